// Table maintenance in another process, to be killed at a random moment: repeats repair,
// optimize or alter of a table until it is killed (or the count runs out). The alter toggles
// a trailing Integer field "Extra" (default 7) in and out, so every finished alter leaves
// the same rows in one of two shapes.
//
//   maintenance_kill_helper <directory> <table> repair|optimize|alter <count>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

using namespace tarnix;

namespace {

// The table's definition as it stands, with "Extra" added at the end or taken away.
TTableCreateParams Toggled(TDataCursor& c) {
  TTableCreateParams p;
  bool had = false;
  for (int n = 1; n <= c.GetFieldCount(); ++n) {
    TFieldDesc f = c.GetFieldDef(n);
    if (f.FieldName == "Extra") {
      had = true;
      continue;
    }
    f.FieldNumber = 0;
    p.Fields.push_back(f);
  }
  if (!had) {
    TFieldDesc extra;
    extra.FieldName = "Extra";
    extra.DataType = dtInteger;
    extra.DefaultValue = "7";
    p.Fields.push_back(extra);
  }
  for (unsigned slot = 0; slot < c.GetIndexCount(); ++slot) {
    const TIndexDesc& d = c.GetIndexDef(slot);
    TIndexDefinition def;
    def.Name = std::string(d.Name());
    def.Unique = d.Unique();
    def.CaseInsensitive = d.CaseInsensitive();
    for (unsigned i = 0; i < d.FieldCount(); ++i)
      def.Fields.push_back({d.IndexField(i), d.FieldDescending(i)});
    p.Indexes.push_back(def);
  }
  p.BlobBlockSize = c.Table()->DataFile().BlobBlockSize();
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[3];
  const int count = std::atoi(argv[4]);
  try {
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", argv[1]);
    for (int i = 0; i < count; ++i) {
      TDataCursor c(db);
      c.SetTableName(argv[2]);
      c.SetExclusive(true);
      c.OpenCursor();
      if (mode == "repair") {
        c.RepairTable(true);
      } else if (mode == "optimize") {
        c.OptimizeTable();
      } else if (mode == "alter") {
        c.AlterTable(Toggled(c));
      } else {
        return 2;
      }
      c.CloseCursor();
    }
  } catch (const ETARNIXEngineError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
