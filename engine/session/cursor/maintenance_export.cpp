// Exporting a cursor's view as delimited text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/unit_retry.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/cursor/maintenance_steps.h"
#include "engine/session/cursor/text_transfer_support.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"

namespace tarnix {

namespace {

// Puts the cursor back where the export found it, on every path.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TDataCursor& cursor) : Cursor_(cursor) {
    // A bookmark is taken only when the cursor stands on a record; from any other state the
    // destructor goes to the beginning instead.
    Had_ = !cursor.Bof() && !cursor.Eof() && cursor.CurrentRecordNumber() != 0;
    if (Had_) {
      Bookmark_.resize(cursor.GetBookmarkSize());
      cursor.GetBookmark(Bookmark_.data());
    }
  }
  // Runs during unwinding too, when the export has raised, so an engine error from the
  // repositioning must not leave the destructor: that would end the process.
  ~TPositionKeeper() {
    try {
      if (Had_) {
        Cursor_.SetToBookmark(Bookmark_.data(), true);
      } else {
        Cursor_.SetToBegin();
      }
    } catch (const ETARNIXEngineError&) {
      // The export's own outcome is what the caller hears; the position is a courtesy.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TDataCursor& Cursor_;
  bool Had_ = false;
  std::vector<std::uint8_t> Bookmark_;
};

// A name beside target that no other file has yet.
std::string SiblingName(const std::string& target) {
  // The name stays in the target's directory, so the later rename does not have to cross file
  // systems. The mask keeps the random part to eight hex digits, well within the suffix buffer. An
  // error from the existence test reads as "not there" and ends the loop; opening the file is then
  // where the trouble shows.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    std::string name = target + suffix;
    std::error_code error;
    if (!std::filesystem::exists(name, error)) return name;
  }
}

}  // namespace

TMaintenanceReport TDataCursor::ExportTable(std::ostream& out, const TTextTransferOptions& options,
                                            const TMaintenanceHooks& hooks) {
  RequireOpen();
  TTextTransfer transfer(*this, options, TARNIX_EXPORTERROR);
  transfer.CheckOptions(false);
  const std::vector<const TFieldDesc*> columns = transfer.Columns();
  TMaintenanceSteps steps(hooks, Session());
  TMaintenanceReport report;
  // A stop here comes before the header line, so the stream has received nothing.
  if (!steps.Start(report)) return report;
  const TDelimitedFormat& format = options.Format;
  std::string line;
  // Ends the row collected in line, hands it to the stream and empties the buffer for the next
  // one. The stream is tested after each row, so a full disk or closed pipe stops the export once
  // the stream notices it.
  auto write = [&] {
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) transfer.Raise("the file cannot be written");
    line.clear();
  };
  if (options.WithHeaders) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += format.Delimiter;
      AppendDelimitedField(line, columns[i]->FieldName, format);
    }
    write();
  }

  // Has to exist before SetToBegin moves the cursor; its destructor then covers the normal end,
  // the abort and every raise below.
  TPositionKeeper keep(*this);
  const std::uint32_t total = GetRecordCount();
  std::vector<std::uint8_t> record(RecordSize_);
  std::vector<std::uint8_t> value;
  std::string text;
  std::uint32_t count = 0;
  SetToBegin();
  while (GetNextRecord(record.data()) == TARNIX_NONE) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TFieldDesc& f = *columns[i];
      if (i > 0) line += format.Delimiter;
      if (f.DataType == dtBlob) {
        // The buffer is shared by all BLOB columns and records; without clearing it, a blank BLOB
        // would be written with the previous value.
        value.clear();
        if (FieldHasValue(record.data(), f)) {
          // Another process may have rewritten the chain since the record was read: the
          // record is read again, with the chain it now refers to.
          std::int32_t block = 0;
          std::uint32_t size = 0;
          GetFieldBlobRef(record.data(), f, block, size);
          RetryUnitChange(Table_->BlobFile(), static_cast<std::uint32_t>(block), [&] {
            if (OpenBlob(f.FieldNumber, record.data())) return true;
            if (GetCurRecord(record.data()) != TARNIX_NONE) return false;
            return OpenBlob(f.FieldNumber, record.data());
          });
          value.resize(GetBlobSize(f.FieldNumber));
          // ReadBlob fills the buffer at the size announced by GetBlobSize, and the second resize
          // trims it to the number of bytes actually read.
          value.resize(ReadBlob(f.FieldNumber, 0, value));
          CloseBlob(f.FieldNumber);
        }
        AppendDelimitedField(line, BlobValueText(f, value), format);
        continue;
      }
      // A value that cannot be shown ends the whole export instead of leaving an empty column that
      // would pass for a blank field.
      if (!transfer.Formats().Format(record.data(), f, text)) {
        transfer.Raise("the stored value of the field " + TTextTransfer::Quoted(f.FieldName) +
                       " in the record " + std::to_string(RecordID(record.data())) +
                       " has no text form");
      }
      AppendDelimitedField(line, text, format);
    }
    write();
    ++count;
    // Held at 99 until the stream is flushed: 150 of 200 records give 75, but 200 of 200 give 99.
    // The cap also holds if more records turn up than were counted at the start. The product is
    // taken in 64 bits because count * 100 passes the 32-bit range above 42,949,672 records.
    const unsigned percent = total == 0 ? 100
                                        : static_cast<unsigned>(std::min<std::uint64_t>(
                                              99, std::uint64_t{count} * 100 / total));
    // The record just written is included in the count. The rows already in the stream stay there,
    // so discarding them is up to the caller, as the overload for file names does.
    if (!steps.Report(percent)) {
      report.Aborted = true;
      report.RecordsKept = count;
      return report;
    }
  }
  // Rows may still sit in the stream's buffer; flushing brings out a late write error before 100
  // percent is reported.
  out.flush();
  if (!out) transfer.Raise("the file cannot be written");
  steps.Report(100);
  report.RecordsKept = count;
  return report;
}

// Writes to a temporary file beside the target and renames it only when complete, so a failed or
// aborted export leaves an existing file as it was. Devices and pipes are the exception and are
// written directly.
TMaintenanceReport TDataCursor::ExportTable(std::string_view fileName,
                                            const TTextTransferOptions& options,
                                            const TMaintenanceHooks& hooks) {
  RequireOpen();
  TTextTransfer transfer(*this, options, TARNIX_EXPORTERROR);
  const std::string given(fileName);
  if (given.empty()) transfer.Raise("no file name was given");
  std::error_code failed;
  // A failed status query yields neither a directory nor an existing file, so such a name takes
  // the ordinary path below and the attempt to create the file reports the error.
  const std::filesystem::file_status status = std::filesystem::status(given, failed);
  if (std::filesystem::is_directory(status)) {
    transfer.Raise("the file " + TTextTransfer::Quoted(given) + " is a directory");
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // A device or a pipe is written as it is: renaming over it would replace it.
    std::ofstream out(given, std::ios::binary);
    if (!out) {
      transfer.Raise("the file " + TTextTransfer::Quoted(given) +
                     " cannot be opened: " + std::strerror(errno));
    }
    return ExportTable(out, options, hooks);
  }
  // A link keeps pointing at the file it named; the new file takes that file's place.
  std::string target = given;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(given, failed))) {
    const std::filesystem::path resolved = std::filesystem::canonical(given, failed);
    // A link whose file does not exist cannot be resolved; target then stays the link's own name.
    if (!failed) target = resolved.string();
  }
  const std::string work = SiblingName(target);
  std::error_code ignored;
  TMaintenanceReport report;
  try {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    if (!out) {
      transfer.Raise("the file " + TTextTransfer::Quoted(given) +
                     " cannot be created: " + std::strerror(errno));
    }
    report = ExportTable(out, options, hooks);
    // Closing comes before the check and the rename: it writes out what is still buffered, and a
    // failure there must keep the incomplete file from taking the target's name.
    out.close();
    if (!out) transfer.Raise("the file " + TTextTransfer::Quoted(given) + " cannot be written");
    if (report.Aborted) {
      std::filesystem::remove(work, ignored);
      return report;
    }
    std::error_code error;
    std::filesystem::rename(work, target, error);
    if (error) {
      transfer.Raise("the file " + TTextTransfer::Quoted(given) +
                     " cannot be replaced: " + error.message());
    }
  } catch (...) {
    // Whatever was written is no export; what the name held stays.
    std::filesystem::remove(work, ignored);
    // Unwinding has already closed the stream, and the removal reports into an ignored error code,
    // so the caller gets the original exception.
    throw;
  }
  return report;
}

}  // namespace tarnix
