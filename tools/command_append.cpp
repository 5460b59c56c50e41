// tarnix append DIR TABLE [FILE] [--transaction] [--exclusive] [--strict]: one AppendRecord
// per TSV row (the first line names the fields; fields not named keep their defaults).
// Strings the engine cuts to their field are counted and reported on standard error; with
// --strict the first row with such a cell fails as a cell that cannot convert does (the
// rows before it stay unless --transaction rolls them back). The hidden
// RecordID and RecordHash columns of a dump are accepted and ignored: the engine gives out
// both.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "engine/core/data_engine.h"
#include "engine/formats/record_image.h"
#include "tools/arguments.h"
#include "tools/blob_values.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"
#include "tools/tsv_codec.h"
#include "tools/value_cuts.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef AppendOptions[] = {
    {"transaction", false, false}, {"exclusive", false, false}, {"strict", false, false}};

// The whole input in one buffer, read in large blocks (a file in one read of its size):
// the lines and cells are views into it.
std::string ReadAll(std::istream& in, std::size_t sizeHint) {
  std::string text;
  std::size_t used = 0;
  std::size_t capacity = std::max<std::size_t>(sizeHint + 1, 1 << 16);
  for (;;) {
    text.resize(capacity);
    in.read(text.data() + used, static_cast<std::streamsize>(capacity - used));
    used += static_cast<std::size_t>(in.gcount());
    if (used < capacity) break;
    capacity *= 2;
  }
  text.resize(used);
  return text;
}

std::string ReadInput(const TArguments& a, std::istream& in) {
  if (a.Positional.size() < 3 || a.Positional[2] == "-") return ReadAll(in, 0);
  std::error_code ignored;
  if (std::filesystem::is_directory(a.Positional[2], ignored)) {
    throw std::runtime_error("tarnix: the input '" + a.Positional[2] + "' is a directory");
  }
  std::ifstream file(a.Positional[2], std::ios::binary);
  if (!file) throw EUsageError("cannot read '" + a.Positional[2] + "'");
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(a.Positional[2], error);
  return ReadAll(file, error ? 0 : static_cast<std::size_t>(size));
}

std::vector<std::string_view> Lines(std::string_view text) {
  // Editors may begin a UTF-8 file with a byte order mark; it is no part of the first name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF files
    lines.push_back(line);
    start = end + 1;
  }
  // Blank lines at the end are no rows (an editor's or a shell's closing newline); only a
  // blank line between rows is a row of empty cells.
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

class TAppender {
 public:
  TAppender(TDataCursor& cursor, std::string tableName, bool strict)
      : Cursor_(cursor),
        TableName_(std::move(tableName)),
        Record_(cursor.GetRecordSize()),
        Strict_(strict) {}

  const TCutCounter& Cuts() const { return Cuts_; }

  [[noreturn]] void Refuse(const std::string& message) const {
    DataEngine().RaiseError(TARNIX_IMPORTERROR, {.TableName = TableName_, .ErrorMessage = message});
  }

  void SetHeader(std::string_view line) {
    for (std::string_view raw : SplitCells(line)) {
      std::string name;
      if (!UnescapeCell(raw, name)) Refuse("bad escape in the header line");
      const TFieldDesc& field = Cursor_.FindField(name);  // unknown names raise
      for (const TFieldDesc* other : Columns_) {
        if (other != nullptr && other == &field) Refuse("field '" + name + "' named twice");
      }
      Columns_.push_back(field.IsHidden() ? nullptr : &field);
    }
  }

  void AppendRow(std::size_t row, std::string_view line) {
    std::vector<std::string_view>& cells = Cells_;
    SplitCellsInto(line, cells);
    if (cells.size() != Columns_.size()) {
      Refuse("row " + std::to_string(row) + " has " + std::to_string(cells.size()) +
             " cells, the header names " + std::to_string(Columns_.size()) + " fields");
    }
    std::uint8_t* record = Record_.data();
    Cursor_.InitRecord(record);
    std::string_view text;
    // BLOB values are written last, once every other cell converted.
    std::vector<std::pair<const TFieldDesc*, std::vector<std::uint8_t>>> blobs;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const TFieldDesc* field = Columns_[i];
      if (field == nullptr) continue;
      bool ok = UnescapedCellText(cells[i], Scratch_, text);
      if (ok && IsBlobType(field->DataType)) {
        blobs.emplace_back(field, std::vector<std::uint8_t>());
        ok = CellTextToBlob(*field, text, blobs.back().second);
        if (!ok) blobs.pop_back();
        if (ok && text.empty()) SetFieldBlank(record, *field);
      } else if (ok) {
        ok = CellTextToRecord(Cursor_, record, *field, text);
        if (ok && ValueWasCut(record, *field, text)) NoteCut(row, *field);
      }
      if (!ok) {
        Refuse("row " + std::to_string(row) + ", field '" + field->FieldName +
               "': cannot convert '" + std::string(cells[i]) + "'");
      }
    }
    try {
      for (auto& [field, value] : blobs) SetBlobValue(Cursor_, *field, record, value);
      Cursor_.AppendRecord(record);
    } catch (...) {
      DropBlobValues(Cursor_);  // the values were for this row only
      Cuts_.DropRow();
      throw;
    }
    Cuts_.CommitRow();
  }

 private:
  TDataCursor& Cursor_;
  std::string TableName_;
  void NoteCut(std::size_t row, const TFieldDesc& field) {
    if (Strict_) {
      Cuts_.DropRow();
      Refuse("row " + std::to_string(row) + ", field '" + field.FieldName +
             "': the value would be " + CutLimitText(field));
    }
    Cuts_.Note(field);
  }

  std::vector<const TFieldDesc*> Columns_;  // nullptr: a hidden column, ignored
  std::vector<std::uint8_t> Record_;
  bool Strict_;
  TCutCounter Cuts_;
  // Kept from row to row so that a row allocates nothing of its own.
  std::vector<std::string_view> Cells_;
  std::string Scratch_;
};

}  // namespace

int RunAppend(const TCommandArgs& args, std::istream& in, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 3, AppendOptions});
  const std::string input = ReadInput(a, in);
  const std::vector<std::string_view> lines = Lines(input);
  const std::string name = ToolTableName(a.Positional[1]);
  TToolDatabase database(a.Positional[0]);
  TDataDirectory& directory = database.Directory();
  TToolCursor cursor(directory, name, a.Has("exclusive"), false);
  TAppender appender(*cursor, name, a.Has("strict"));
  if (lines.empty()) {
    DataEngine().RaiseError(TARNIX_IMPORTERROR,
                            {.TableName = name, .ErrorMessage = "the header line is missing"});
  }
  appender.SetHeader(lines[0]);
  const bool transaction = a.Has("transaction");
  if (transaction) {
    const std::vector<std::string> tables{name};
    directory.StartTransaction(&tables);
  }
  std::size_t appended = 0;
  try {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      appender.AppendRow(i, lines[i]);
      ++appended;
    }
    if (transaction) directory.Commit();
  } catch (...) {
    if (transaction) {
      try {
        directory.Rollback();
      } catch (const ETARNIXEngineError&) {
      }
    } else {
      appender.Cuts().Report(std::cerr);  // the rows before the failing one stay
    }
    throw;
  }
  cursor.Close();
  appender.Cuts().Report(std::cerr);
  out << appended << '\n';
  return 0;
}

}  // namespace tarnix::tool
