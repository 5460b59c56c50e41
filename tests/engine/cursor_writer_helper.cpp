// A writer in another process for the cursor tests: appends or deletes records of a table
// made like "Items" through a cursor, then exits (status 0 on success). Its changes reach
// the test's cursors only through the files, as another program's would.
//
//   cursor_writer_helper <directory> <table> append|delete <first id> <last id> <step>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"

using namespace tarnix;

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string mode = argv[3];
  const int first = std::atoi(argv[4]), last = std::atoi(argv[5]), step = std::atoi(argv[6]);
  if (step <= 0) return 2;
  try {
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", argv[1]);
    TDataCursor c(db);
    c.SetTableName(argv[2]);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.GetRecordSize());
    const int idField = c.FindField("ID").FieldNumber;
    for (int id = first; id <= last; id += step) {
      c.InitRecord(r.data());
      const std::int32_t value = id, grade = id % 7;
      if (mode == "delete") {
        c.SetField(idField, r.data(), &value);
        const int fields[] = {idField};
        if (!c.Locate(fields, r.data()) || c.GetCurRecord(r.data()) != TARNIX_NONE) return 3;
        c.DeleteRecord(r.data(), false);
        continue;
      }
      char name[24], code[12];
      std::snprintf(name, sizeof name, "n%06d", id);
      std::snprintf(code, sizeof code, "c%d", id);
      c.SetField(idField, r.data(), &value);
      c.SetField(c.FindField("Name").FieldNumber, r.data(), name);
      c.SetField(c.FindField("Grade").FieldNumber, r.data(), &grade);
      c.SetField(c.FindField("Code").FieldNumber, r.data(), code);
      c.AppendRecord(r.data(), false);
    }
    c.CloseCursor();
  } catch (const ETARNIXEngineError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
