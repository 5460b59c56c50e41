// EngineListStore: List and QData straight over the engine: a cursor on the table List of
// the working directory and a SELECT execution whose result cursor the grid reads.
//
// The grid reads through a window of buffered rows: only the rows on screen (and the one
// asked for) are read from the result, so a large result scrolls without reading it whole.
// List is created with its seven fields when it is missing at start. A string longer than its field
// is cut to the field's size (at a character boundary), trailing blanks dropped; an empty
// one is stored as null.
//
// Owns its session, directory, cursors and statement. Window thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/list_data.h"

namespace tarnix {
class TDataCursor;
class TDataDirectory;
class TDataSession;
}  // namespace tarnix

namespace zkw {

inline constexpr std::string_view kListTableName = "List";

class EngineListStore : public ListData {
 public:
  // Dir: the working directory, which holds List and the temporary results.
  explicit EngineListStore(std::filesystem::path dir);
  ~EngineListStore() override;
  EngineListStore(const EngineListStore&) = delete;
  EngineListStore& operator=(const EngineListStore&) = delete;

  // ListTable
  void SetActive(bool active) override;
  void EmptyTable() override;
  std::int64_t RecordCount() override;
  void Begin() override;
  void SetText(std::string_view field, std::string_view value) override;
  void SetInteger(std::string_view field, std::int32_t value) override;
  void Clear(std::string_view field) override;
  void Post() override;
  void Cancel() override;

  // ListQuery
  void Close() override;
  void SetSQL(std::string_view text) override;
  void Open() override;

  // TGridRows
  std::vector<tarnix::TGridColumn> Columns() override;
  int RowCount() override;
  void SetWindow(int first, int count) override;
  std::optional<std::string> CellText(int row, int column) override;
  int CurrentRow() override { return Current; }
  void SetCurrentRow(int row) override;

  // ListData
  std::string CurrentText(std::string_view field) override;
  std::optional<std::int32_t> RowHR(int row) override;
  std::string SQLText() override { return SQL; }
  bool QueryOpen() override;

  // Rows read from the result so far (for the window's scrolling check).
  std::uint64_t RowsRead() const { return Reads; }

 private:
  struct Statement;
  void CreateListIfMissing();
  tarnix::TDataCursor& ResultCursor() const;
  // The buffered row of Row, read with its window when it is not buffered.
  const std::vector<std::uint8_t>* BufferedRow(int row);
  std::optional<std::string> FieldText(const std::vector<std::uint8_t>& record,
                                       std::string_view field);
  int FieldNumber(tarnix::TDataCursor& cursor, std::string_view field) const;
  void Notify();

  std::filesystem::path Dir;
  std::unique_ptr<tarnix::TDataSession> Session;
  tarnix::TDataDirectory* Directory = nullptr;
  std::unique_ptr<tarnix::TDataCursor> Table;
  std::vector<std::uint8_t> Record;
  bool Appending = false;

  std::string SQL;
  std::unique_ptr<Statement> Query;
  int Rows = 0;
  int Current = -1;
  int WindowFirst = 0;
  int WindowCount = 1;
  int BufferFirst = 0;
  std::vector<std::vector<std::uint8_t>> Buffer;
  std::uint64_t Reads = 0;
};

}  // namespace zkw
