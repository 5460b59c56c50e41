// tarnix dump DIR TABLE [--index NAME | --natural] [--from KEY] [--to KEY] [--filter EXPR]
//             [--hidden]
// tarnix count DIR TABLE [--index NAME] [--from KEY] [--to KEY] [--filter EXPR]
#include <ostream>
#include <string>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/formats/record_image.h"
#include "sql/filters/expression_filter.h"
#include "tools/arguments.h"
#include "tools/blob_values.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"
#include "tools/tsv_codec.h"
#include "tools/view_options.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef DumpOptions[] = {{"index", true, false},  {"natural", false, false},
                                      {"from", true, false},   {"to", true, false},
                                      {"filter", true, false}, {"hidden", false, false}};
constexpr TOptionDef CountOptions[] = {
    {"index", true, false}, {"from", true, false}, {"to", true, false}, {"filter", true, false}};

// --filter EXPR narrows the view; the parts of it the indexes can answer come from index
// walks, only the rest is evaluated record by record.
void ApplyFilterOption(TDataCursor& cursor, const TArguments& a) {
  if (a.Has("filter")) cursor.ActivateFilter(AddExprFilter(cursor, a.Value("filter")));
}

// A BLOB chain rewritten by another process between the record read and the chain read is
// met again after re-reading the record; a few rounds are plenty.
constexpr int BlobRereads = 16;

class TDumper {
 public:
  TDumper(TDataCursor& cursor, bool hidden, std::ostream& out)
      : Cursor_(cursor), Out_(out), Record_(cursor.GetRecordSize()) {
    if (hidden) {
      Fields_.push_back(&RecordIDFieldDesc());
      Fields_.push_back(&RecordHashFieldDesc());
    }
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) Fields_.push_back(&cursor.GetFieldDef(i));
  }

  void Run() {
    for (const TFieldDesc* field : Fields_) AddCell(field->FieldName);
    EndLine();
    Cursor_.SetToBegin();
    std::uint8_t* record = Record_.data();
    while (Cursor_.GetNextRecord(record) == 0) {
      if (RecordStatus(record) == rsFree) continue;  // natural order meets free slots
      Row();
      EndLine();
    }
  }

 private:
  // A row is built in one buffer, reused from row to row, and written at once.
  void AddCell(std::string_view text) {
    if (CellCount_++ > 0) Line_ += '\t';
    AppendEscapedCell(Line_, text);
  }
  void EndLine() {
    Line_ += '\n';
    Out_.write(Line_.data(), static_cast<std::streamsize>(Line_.size()));
    Line_.clear();
    CellCount_ = 0;
  }

  void Row() {
    std::uint8_t* record = Record_.data();
    for (int round = 0;; ++round) {
      const TFieldDesc* stale = FillRow();
      if (stale == nullptr) return;
      if (Cursor_.GetCurRecord(record) != 0) {
        DataEngine().RaiseError(TARNIX_KEYORRECDELETED, {.TableName = Cursor_.ErrorName()});
      }
      // A chain that stays another value's through every re-read is damage, not a writer.
      if (round == BlobRereads) {
        DataEngine().RaiseError(
            TARNIX_EXPORTERROR,
            {.TableName = Cursor_.ErrorName(),
             .ErrorMessage = "record " + std::to_string(RecordNumberOf(record)) +
                             ": the BLOB field '" + stale->FieldName +
                             "' refers to a block chain that holds another value"});
      }
    }
  }

  // The BLOB field whose chain no longer belongs to the record as read, or nullptr.
  const TFieldDesc* FillRow() {
    const std::uint8_t* record = Record_.data();
    Line_.clear();
    CellCount_ = 0;
    for (const TFieldDesc* field : Fields_) {
      if (field->FieldNumber == RecordHashFieldNumber) {
        Text_ = HexEncode({record + RecordHashOffset, RecordHashSize});
      } else if (field->FieldNumber == RecordIDFieldNumber) {
        Text_ = std::to_string(RecordID(record));
      } else if (IsBlobType(field->DataType)) {
        if (!ReadBlobValue(Cursor_, *field, record, Blob_)) return field;
        Text_ = BlobToCellText(*field, Blob_);
      } else if (!FieldToCellText(record, *field, Text_)) {
        DataEngine().RaiseError(
            TARNIX_EXPORTERROR,
            {.TableName = Cursor_.ErrorName(),
             .ErrorMessage = "the value of the field '" + field->FieldName + "' in record " +
                             std::to_string(RecordNumberOf(record)) + " has no text form"});
      }
      AddCell(Text_);
    }
    return nullptr;
  }

  TDataCursor& Cursor_;
  std::ostream& Out_;
  std::vector<const TFieldDesc*> Fields_;
  std::vector<std::uint8_t> Record_;
  std::vector<std::uint8_t> Blob_;
  std::string Text_;
  std::string Line_;
  std::size_t CellCount_ = 0;
};

}  // namespace

int RunDump(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, DumpOptions});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, true);
  ApplyViewOptions(*cursor, a);
  ApplyFilterOption(*cursor, a);
  TDumper(*cursor, a.Has("hidden"), out).Run();
  cursor.Close();
  return 0;
}

int RunCount(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, CountOptions});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, true);
  ApplyViewOptions(*cursor, a);
  ApplyFilterOption(*cursor, a);
  const std::uint32_t count = cursor->GetRecordCount();
  cursor.Close();
  out << count << '\n';
  return 0;
}

}  // namespace tarnix::tool
