// A process that changes a table and is killed in the middle: it creates table k (id, v) in
// the directory given, fills it with the rows given (v = 0), says "filled", then runs
//   update: UPDATE k SET v = 1 COMMIT INTERVAL n
//   delete: DELETE FROM k COMMIT INTERVAL n
// and, once half of the rows have been visited, says "stopped" and waits on its input for
// the kill.
//
//   dml_kill_helper DIR update|delete ROWS INTERVAL
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/statements/query_statement.h"

int main(int argc, char** argv) {
  using namespace tarnix;
  if (argc != 5) return 2;
  const std::string mode = argv[2];
  const int rows = std::stoi(argv[3]);
  const std::string interval = argv[4];
  try {
    TDataSession session;
    session.SetProgressSteps(100);
    TDataDirectory& db = session.OpenDirectory("Db", argv[1]);
    auto run = [&](const std::string& sql, TQueryStatement::TQueryProgress progress = {}) {
      TQueryStatement statement(db);
      statement.Prepare(sql);
      statement.SetQueryProgress(std::move(progress));
      statement.Execute();
    };
    run("CREATE TABLE k (id INTEGER, v INTEGER, PRIMARY KEY (id))");
    {
      TDataCursor cursor(db);
      cursor.SetTableName("k");
      cursor.OpenCursor();
      std::vector<std::uint8_t> record(cursor.GetRecordSize());
      db.StartTransaction();
      for (std::int32_t id = 1; id <= rows; ++id) {
        const std::int32_t zero = 0;
        cursor.InitRecord(record.data());
        cursor.SetField(1, record.data(), &id);
        cursor.SetField(2, record.data(), &zero);
        cursor.AppendRecord(record.data(), false);
      }
      db.Commit(true);
    }
    std::puts("filled");
    std::fflush(stdout);
    const std::string sql = mode == "update" ? "UPDATE k SET v = 1" : "DELETE FROM k";
    run(sql + " COMMIT INTERVAL " + interval, [](unsigned percent, bool&) {
      if (percent < 50) return;
      std::puts("stopped");
      std::fflush(stdout);
      char c;
      while (read(0, &c, 1) > 0) {
      }
    });
    std::puts("finished");
  } catch (const ETARNIXEngineError& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 0;
}
