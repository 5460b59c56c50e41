// Any bytes as SQL text, cut into statements and run one by one on a small fixed database:
// each statement either runs or raises an engine error; nothing crashes, leaks or trips a
// sanitizer. The database lives in memory and is built anew for every input, so one input's
// changes never reach the next; texts that name paths are skipped, lest the fuzzer write
// files outside the database.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_scanner.h"
#include "sql/statements/table_statement.h"

namespace {

constexpr std::string_view Setup[] = {
    "CREATE TABLE List (QName VARCHAR(20), HR INTEGER, Map VARCHAR(16), Note MEMO)",
    "CREATE INDEX ByHR ON List (HR DESC)",
    "INSERT INTO List VALUES ('q1', 31, '密林', 'first')",
    "INSERT INTO List VALUES ('q2', 9, 'Jungle', NULL)",
    "INSERT INTO List VALUES ('q3', NULL, NULL, 'third')",
    "CREATE TABLE K (id INTEGER, name VARCHAR(8) UNIQUE, PRIMARY KEY (id))",
    "INSERT INTO K VALUES (1, 'one')",
};

void Run(tarnix::TDataDirectory& db, std::string_view text, std::uint32_t line = 1,
         std::uint32_t column = 1) {
  tarnix::TQueryStatement statement(db);
  statement.Prepare(text, line, column);
  if (tarnix::TDataCursor* result = statement.Execute()) {
    std::vector<std::uint8_t> record(result->GetRecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 4096 || text.find_first_of("/\\") != std::string_view::npos) return 0;
  static const bool started = [] {
    tarnix::DataEngine().SetCreateTempTablesInDatabase(true);
    tarnix::DataEngine().Startup();
    return true;
  }();
  (void)started;
  tarnix::TDataSession session;
  tarnix::TDataDirectory& db = session.OpenDirectory("Memory", "");
  // In-memory tables outlive their directory object: the last input's go first.
  for (const std::string& name : db.GetTableNames()) db.DeleteTable(name);
  for (std::string_view statement : Setup) Run(db, statement);
  tarnix::TStatementScanner scanner(text);
  for (int i = 0; i < 32 && !scanner.AtEnd(); ++i) {
    const tarnix::TScannedStatement statement = scanner.Next();
    if (!statement.HasContent) continue;
    try {
      Run(db, statement.Text, statement.Start.Line, statement.Start.Column);
    } catch (const tarnix::ETARNIXEngineError&) {
    }
  }
  session.CloseDirectory(&db);
  return 0;
}
