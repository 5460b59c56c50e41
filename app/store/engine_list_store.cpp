/*
 * Fills List and shows a SELECT over it, calling the engine directly. A row is built in Record:
 * SetActive(true) sizes it, Begin initialises it, the setters fill it and Post appends it. Open
 * parses and executes SQL into a Statement; cell reads then go through BufferedRow, which copies
 * the needed stretch of the result into Buffer, and FieldText, which turns one field into text.
 * Rows is counted once in Open, so rows posted later are not counted until the query is closed and
 * opened again.
 */
#include "app/store/engine_list_store.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/formats/field_types.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/parser/expression_parser.h"
#include "sql/statements/select_execution.h"

namespace zkw {
namespace {

using tarnix::TFieldDesc;

TFieldDesc Field(std::string_view name, tarnix::TDataType type, std::uint16_t size = 0) {
  TFieldDesc f;
  f.FieldName = std::string(name);
  f.DataType = type;
  f.Size = size;
  return f;
}

// The record layout of List as shipped: HR first, QName last.
tarnix::TTableCreateParams ListParams() {
  tarnix::TTableCreateParams p;
  p.Fields = {Field(kFieldHR, tarnix::dtInteger),      Field(kFieldMap, tarnix::dtString, 16),
              Field(kFieldArea, tarnix::dtString, 12), Field(kFieldKisetsu, tarnix::dtString, 24),
              Field(kFieldJikan, tarnix::dtString, 6), Field(kFieldHouhou, tarnix::dtString, 30),
              Field(kFieldQName, tarnix::dtString, 20)};
  return p;
}

// Cut to Size bytes without splitting a UTF-8 sequence, trailing blanks dropped.
std::string StoredText(std::string_view value, std::size_t size) {
  // value[cut] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character and moves back. Six 3-byte characters in 16 bytes: byte 16 belongs to the sixth,
  // which starts at 15, so 15 bytes and five characters stay. Blanks are dropped last, as the cut
  // can expose new ones.
  if (value.size() > size) {
    std::size_t cut = size;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value = value.substr(0, cut);
  }
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

// What one open SELECT needs. Members are destroyed in reverse order, so Select goes before the
// Query and Verifier it was given, and Query before its Parser; keep that order. Result is
// obtained from Select and must not be used after it.
struct EngineListStore::Statement {
  std::unique_ptr<tarnix::TExpressionParser> Parser = std::make_unique<tarnix::TExpressionParser>();
  tarnix::TExpressionVerifier Verifier;
  std::unique_ptr<tarnix::TDataQuery> Query = std::make_unique<tarnix::TDataQuery>(*Parser);
  std::unique_ptr<tarnix::TSelectExecution> Select;
  tarnix::TDataCursor* Result = nullptr;
};

EngineListStore::EngineListStore(std::filesystem::path dir)
    : Dir(std::move(dir)), Session(std::make_unique<tarnix::TDataSession>()) {
  Session->SetPrivateDir(Dir.string());
  Directory = &Session->OpenDirectory("", Dir.string());
  Table = std::make_unique<tarnix::TDataCursor>(*Directory);
  Table->SetTableName(kListTableName);
  CreateListIfMissing();
}

EngineListStore::~EngineListStore() {
  // Query and Table work in Directory, so they go before it is closed. Resetting Query directly,
  // not through Close, keeps Changed from being called during destruction.
  Query.reset();
  Table.reset();
  Session->CloseDirectory(Directory);
}

void EngineListStore::CreateListIfMissing() {
  if (Directory->TableExists(kListTableName)) return;
  tarnix::TDataCursor creator(*Directory);
  creator.SetTableName(kListTableName);
  creator.SetExclusive(true);
  creator.CreateTable(ListParams());
}

void EngineListStore::SetActive(bool active) {
  if (active == Table->IsOpen()) return;
  if (!active) {
    Table->CloseCursor();
    Appending = false;
    return;
  }
  CreateListIfMissing();
  Table->SetExclusive(false);
  Table->OpenCursor();
  Record.assign(Table->GetRecordSize(), 0);
}

void EngineListStore::EmptyTable() {
  CreateListIfMissing();
  tarnix::TDataCursor maintenance(*Directory);
  maintenance.SetTableName(kListTableName);
  maintenance.SetExclusive(true);
  maintenance.OpenCursor();
  maintenance.EmptyTable();
}

std::int64_t EngineListStore::RecordCount() {
  return Table->IsOpen() ? Table->GetRecordCount() : 0;
}

int EngineListStore::FieldNumber(tarnix::TDataCursor& cursor, std::string_view field) const {
  return cursor.FindField(field).FieldNumber;
}

void EngineListStore::Begin() {
  Table->InitRecord(Record.data());
  Appending = true;
}

void EngineListStore::SetText(std::string_view field, std::string_view value) {
  const TFieldDesc& f = Table->FindField(field);
  const std::string stored = StoredText(value, f.Size);
  // A null pointer stores null, so text that is empty or only blanks becomes null.
  Table->SetField(f.FieldNumber, Record.data(), stored.empty() ? nullptr : stored.c_str());
}

void EngineListStore::SetInteger(std::string_view field, std::int32_t value) {
  Table->SetField(FieldNumber(*Table, field), Record.data(), &value);
}

void EngineListStore::Clear(std::string_view field) {
  Table->SetField(FieldNumber(*Table, field), Record.data(), nullptr);
}

void EngineListStore::Post() {
  if (!Appending) return;
  // Cleared before the append: if AppendRecord throws, a further Post does nothing instead of
  // appending again.
  Appending = false;
  Table->AppendRecord(Record.data());
}

void EngineListStore::Cancel() {
  Appending = false;
}

void EngineListStore::Close() {
  const bool wasOpen = Query != nullptr;
  Query.reset();
  Rows = 0;
  Current = -1;
  Buffer.clear();
  // Told last, when the rows and the buffer are already reset, and only if a query was open.
  if (wasOpen) Notify();
}

void EngineListStore::SetSQL(std::string_view text) {
  SQL = std::string(text);
}

void EngineListStore::Open() {
  // An open query is kept as it is: new text from SetSQL runs only after Close.
  if (Query) return;
  auto statement = std::make_unique<Statement>();
  statement->Parser->SetDatabaseName(Directory->DatabaseName());
  statement->Parser->SetText(SQL, 1, 1);
  statement->Parser->NextToken();
  statement->Query->ParseStatement(nullptr);
  statement->Verifier.SetDatabaseName(Directory->DatabaseName());
  statement->Verifier.SetDescription("SQL statement");
  statement->Select = std::make_unique<tarnix::TSelectExecution>(*statement->Query, *Session,
                                                                 *Directory, statement->Verifier);
  statement->Select->PrepareSelect();
  statement->Result = &statement->Select->ExecuteQuery();
  // Taken over only once the SELECT has run, so an exception above leaves the store closed.
  Query = std::move(statement);
  Rows = static_cast<int>(Query->Result->GetRecordCount());
  Current = Rows > 0 ? 0 : -1;
  Buffer.clear();
  Notify();
}

bool EngineListStore::QueryOpen() {
  return Query != nullptr;
}

tarnix::TDataCursor& EngineListStore::ResultCursor() const {
  return *Query->Result;
}

std::vector<tarnix::TGridColumn> EngineListStore::Columns() {
  std::vector<tarnix::TGridColumn> columns;
  for (const DisplayField& f : kDisplayFields) {
    if (!f.Visible) continue;
    columns.push_back(
        {std::string(f.FieldName), std::string(f.Label), f.DisplayWidth,
         f.RightAligned ? tarnix::TGridAlignment::gaRight : tarnix::TGridAlignment::gaLeft});
  }
  return columns;
}

int EngineListStore::RowCount() {
  return Rows;
}

void EngineListStore::SetWindow(int first, int count) {
  WindowFirst = std::max(first, 0);
  WindowCount = std::max(count, 1);
}

// Returns a row from Buffer, refilling it in one forward run if needed. With 25 rows and a window
// of 10 from row 20, asking for row 22 reads rows 20 to 24, as min(10, 25 - 20) = 5; asking for
// row 3 reads 3 to 12. The pointer holds only until the next refill. Null means no query, a row
// out of range or a failed read.
const std::vector<std::uint8_t>* EngineListStore::BufferedRow(int row) {
  if (!Query || row < 0 || row >= Rows) return nullptr;
  if (row >= BufferFirst && row < BufferFirst + static_cast<int>(Buffer.size()))
    return &Buffer[row - BufferFirst];
  // The window moved: buffer the rows on screen, or the screenful that starts at Row.
  int first = WindowFirst;
  if (row < first || row >= first + WindowCount) first = row;
  const int count = std::min(WindowCount, Rows - first);
  tarnix::TDataCursor& cursor = ResultCursor();
  Buffer.assign(count, std::vector<std::uint8_t>(cursor.GetRecordSize(), 0));
  BufferFirst = first;
  if (!cursor.SetToRecNo(static_cast<std::uint32_t>(first + 1))) {
    Buffer.clear();
    return nullptr;
  }
  int got = 0;
  if (cursor.GetCurRecord(Buffer[0].data()) == 0) {
    ++got;
    while (got < count && cursor.GetNextRecord(Buffer[got].data()) == 0) ++got;
  }
  // A run that stops early keeps only the rows obtained, so a later call for the others reads
  // again.
  Buffer.resize(got);
  Reads += got;
  if (row - first >= got) return nullptr;
  return &Buffer[row - first];
}

std::optional<std::string> EngineListStore::FieldText(const std::vector<std::uint8_t>& record,
                                                      std::string_view field) {
  tarnix::TDataCursor& cursor = ResultCursor();
  const TFieldDesc& f = cursor.FindField(field);
  bool blank = true;
  if (f.DataType == tarnix::dtString) {
    // One byte more than the field, zeroed, so the text ends in a zero even at full length.
    std::vector<char> value(f.PhysicalSize + 1, 0);
    cursor.GetField(f.FieldNumber, record.data(), blank, value.data());
    if (blank) return std::nullopt;
    return std::string(value.data());
  }
  // Whatever is not dtString is read as a 32-bit integer; in List that is HR alone.
  std::int32_t value = 0;
  cursor.GetField(f.FieldNumber, record.data(), blank, &value);
  if (blank) return std::nullopt;
  return std::to_string(value);
}

std::optional<std::string> EngineListStore::CellText(int row, int column) {
  const std::vector<tarnix::TGridColumn> columns = Columns();
  if (column < 0 || column >= static_cast<int>(columns.size())) return std::nullopt;
  const std::vector<std::uint8_t>* record = BufferedRow(row);
  if (!record) return std::nullopt;
  return FieldText(*record, columns[column].FieldName);
}

void EngineListStore::SetCurrentRow(int row) {
  // -1 means no current row; a number out of range leaves Current as it was.
  if (row < -1 || row >= Rows) return;
  Current = row;
}

std::string EngineListStore::CurrentText(std::string_view field) {
  const std::vector<std::uint8_t>* record = BufferedRow(Current);
  // Current is -1 for an empty result, which BufferedRow answers with null. No row and a null
  // field both give the empty text.
  if (!record) return {};
  return FieldText(*record, field).value_or(std::string());
}

std::optional<std::int32_t> EngineListStore::RowHR(int row) {
  const std::vector<std::uint8_t>* record = BufferedRow(row);
  if (!record) return std::nullopt;
  const std::optional<std::string> text = FieldText(*record, kFieldHR);
  if (!text) return std::nullopt;
  return std::stoi(*text);
}

void EngineListStore::Notify() {
  if (Changed) Changed();
}

}  // namespace zkw
