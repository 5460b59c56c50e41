// Importing delimited text into a cursor's table: every line one appended record, all of
// them in one transaction of the table, so that the table keeps the whole file or nothing.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/formats/delimited_text.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/cursor/maintenance_steps.h"
#include "engine/session/cursor/text_transfer_support.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

// The import's own transaction: rolled back, with the cursor's view renewed, unless
// committed.
class TImportTransaction {
 public:
  // Starts the transaction at once; from here until Commit returns, leaving the scope by return or
  // by exception undoes every record appended.
  TImportTransaction(TDataDirectory& directory, TDataCursor& cursor)
      : Directory_(directory), Cursor_(cursor) {
    // The list holds just the cursor's table, so the transaction is confined to it.
    const std::vector<std::string> tables{cursor.Table()->TableName()};
    Directory_.StartTransaction(&tables);
  }
  ~TImportTransaction() {
    if (Done_) return;
    try {
      // The order matters: the cursor lets go of its BLOBs before the rollback, and its view is
      // refreshed only afterwards, when the appended records are gone.
      Cursor_.ReleaseBlobs();
      Directory_.Rollback();
      Cursor_.Refresh();
    } catch (const ETARNIXEngineError&) {
      // The failure that ended the import is the one its caller hears.
    }
  }
  TImportTransaction(const TImportTransaction&) = delete;
  TImportTransaction& operator=(const TImportTransaction&) = delete;

  void Commit() {
    Directory_.Commit();
    // Set only once the directory's commit has returned: a commit that throws is still rolled back
    // by the destructor, while a failure in the snapshot renewal below no longer is.
    Done_ = true;
    Cursor_.RenewChangeSnapshot();
  }

 private:
  TDataDirectory& Directory_;
  TDataCursor& Cursor_;
  bool Done_ = false;
};

// Fields whose text is stored as it stands and so must be UTF-8: strings other than GUIDs, and
// memo BLOBs.
bool TakesText(const TFieldDesc& f) {
  return (f.DataType == dtString && f.SubType != stGUID) ||
         (f.DataType == dtBlob && f.SubType == stMemo);
}

// The text as a string field keeps it: trailing blanks go unless the field is fixed.
std::size_t KeptLength(const TFieldDesc& f, std::string_view text) {
  // Text ends at its first zero byte, so whatever follows it does not count as cut off.
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
    text = text.substr(0, zero);
  }
  if (f.SubType != stFixedChar) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  return text.size();
}

}  // namespace

// The header and columns are settled before the transaction starts, so an error in them has
// nothing to undo. After that any bad line, engine error or stop request leaves through the
// transaction's destructor, and no record of the file stays.
TMaintenanceReport TDataCursor::ImportTable(std::istream& in, std::uint64_t size,
                                            const TTextTransferOptions& options,
                                            const TMaintenanceHooks& hooks) {
  RequireOpen();
  // Work pending on the cursor is committed before the access checks, so it stays committed even
  // when one of them raises.
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) RaiseReadOnly();
  TTextTransfer transfer(*this, options, TARNIX_IMPORTERROR);
  transfer.CheckOptions(true);
  TDelimitedReader reader(in, options.Format);
  std::vector<std::string> fields;
  // Reads the next record into the shared fields, replacing the last one; false means the end of
  // the input, and malformed text raises with its line.
  auto next = [&] {
    const TDelimitedReader::TResult result = reader.Next(fields);
    if (result == TDelimitedReader::TResult::Error) {
      transfer.Raise(reader.Problem(), reader.RecordLine());
    }
    return result == TDelimitedReader::TResult::Record;
  };
  std::vector<const TFieldDesc*> columns;
  // The header chooses the columns only when the options name none.
  if (options.WithHeaders && options.Columns.empty()) {
    if (!next()) transfer.Raise("the file holds no header line");
    columns = transfer.Columns(&fields, reader.RecordLine());
  } else {
    columns = transfer.Columns();
    // The options' columns win, so the header line is read merely to step past it.
    if (options.WithHeaders) next();
  }

  TMaintenanceSteps steps(hooks, Session());
  TMaintenanceReport report;
  if (!steps.Start(report)) return report;
  const TFieldTextFormats& formats = transfer.Formats();
  std::vector<std::uint8_t> record(RecordSize_);
  std::vector<std::uint8_t> value;
  std::string stored;
  std::uint32_t count = 0;
  TImportTransaction transaction(Directory_, *this);
  while (next()) {
    const std::uint64_t line = reader.RecordLine();
    // Neither short nor long lines are accepted: two values where three columns are expected raise
    // "2 values for 3 columns".
    if (fields.size() != columns.size()) {
      auto counted = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
      };
      transfer.Raise(counted(fields.size(), "value") + " for " + counted(columns.size(), "column"),
                     line);
    }
    // One buffer serves all lines, so it is initialized anew before each is filled in.
    InitRecord(record.data());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TFieldDesc& f = *columns[i];
      const std::string& text = fields[i];
      if (TakesText(f) && !IsValidUtf8(text)) {
        transfer.Raise(
            "the value of the field " + TTextTransfer::Quoted(f.FieldName) + " is not UTF-8 text",
            line);
      }
      bool ok = true;
      if (f.DataType == dtBlob) {
        // Empty BLOB values stop at this blank; others are opened on it, truncated to nothing and
        // written from offset 0.
        SetFieldBlank(record.data(), f);
        ok = BlobValueFromText(f, text, value);
        if (ok && !value.empty()) {
          OpenBlob(f.FieldNumber, record.data());  // a blank value: nothing to read
          TruncateBlob(f.FieldNumber, 0);
          WriteBlob(f.FieldNumber, 0, value);
        }
      } else if (TakesText(f) && !text.empty()) {
        // The cursor's own write maps the case as the field asks.
        ok = SetFieldText(f.FieldNumber, record.data(), text);
        // Reading the field back shows whether text was lost. If "Berlin" comes back as "Berli", 5
        // is less than 6 and the cut is logged, but the import goes on; trailing blanks lost by a
        // field that is not fixed are not reported.
        if (ok && formats.Format(record.data(), f, stored) && stored.size() < KeptLength(f, text)) {
          steps.Log("line " + std::to_string(line) + ": the value of the field " +
                    TTextTransfer::Quoted(f.FieldName) + " was cut to " + std::to_string(f.Size) +
                    (IsWideString(f.DataType, f.SubType) ? " characters" : " bytes"));
        }
      } else {
        // Also takes empty text for string fields, which the branch above leaves out.
        ok = formats.Parse(record.data(), f, text);
      }
      if (!ok) {
        const std::string_view type = FieldTypeName(f.DataType, f.SubType);
        transfer.Raise(TTextTransfer::Quoted(text) + " is no " +
                           std::string(type.empty() ? "String" : type) + " value for the field " +
                           TTextTransfer::Quoted(f.FieldName),
                       line);
      }
    }
    try {
      AppendRecord(record.data(), false);
    } catch (const ETARNIXEngineError& e) {
      // Raised again as an import error so that the message carries the line number.
      transfer.Raise(TTextTransfer::EngineMessage(e), line);
    }
    ++count;
    // Capped at 99 because 100 is reported only after the commit: 500 of 2000 bytes give 25, and
    // all 2000 still give 99. An unknown size keeps it at 0.
    const unsigned percent =
        size == 0
            ? 0
            : static_cast<unsigned>(std::min<std::uint64_t>(99, reader.BytesRead() * 100 / size));
    if (!steps.Report(percent)) {
      report.Aborted = true;
      return report;
    }
  }
  transaction.Commit();
  SetToBegin();
  // The answer is ignored, since the records are committed and stopping is no longer possible.
  steps.Report(100);
  report.RecordsKept = count;
  return report;
}

TMaintenanceReport TDataCursor::ImportTable(std::string_view fileName,
                                            const TTextTransferOptions& options,
                                            const TMaintenanceHooks& hooks) {
  RequireOpen();
  // Used here only to raise file errors in the import's form; the stream overload creates its own
  // and checks the options.
  TTextTransfer transfer(*this, options, TARNIX_IMPORTERROR);
  const std::string name(fileName);
  if (name.empty()) transfer.Raise("no file name was given");
  std::error_code error;
  // A directory opens as an empty file would read: no rows, and no word of why.
  if (std::filesystem::is_directory(name, error)) {
    transfer.Raise("the file " + TTextTransfer::Quoted(name) + " is a directory");
  }
  // Binary mode passes line ends through unchanged, so the bytes read can be measured against the
  // file's size.
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    transfer.Raise("the file " + TTextTransfer::Quoted(name) +
                   " cannot be opened: " + std::strerror(errno));
  }
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  // A failed tellg gives -1, which is passed on as 0, the unknown size.
  return ImportTable(in, end > 0 ? static_cast<std::uint64_t>(end) : 0, options, hooks);
}

}  // namespace tarnix
