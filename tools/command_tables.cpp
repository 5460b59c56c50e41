// Whole-table commands: tarnix empty DIR TABLE, drop DIR TABLE, rename DIR TABLE NEWNAME.
#include <ostream>

#include "engine/core/data_engine.h"
#include "engine/table/table_names.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

// Deleting and renaming work on closed files. Opening the table exclusively first makes
// sure no other process has it open (and that it exists); it is closed again right away.
void RequireUnused(TDataDirectory& directory, const std::string& name) {
  TToolCursor probe(directory, name, true, false);
  probe.Close();
}

}  // namespace

int RunEmpty(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  const std::string name = ToolTableName(a.Positional[1]);
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), name, true, false);
  cursor->EmptyTable();
  cursor.Close();
  out << "emptied " << name << '\n';
  return 0;
}

int RunDrop(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  const std::string name = ToolTableName(a.Positional[1]);
  TToolDatabase database(a.Positional[0]);
  RequireUnused(database.Directory(), name);
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(name);
  cursor.DeleteTable();
  out << "dropped " << name << '\n';
  return 0;
}

int RunRename(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {3, 3, {}});
  const std::string name = ToolTableName(a.Positional[1]);
  const std::string newName = ToolTableName(a.Positional[2]);
  if (newName.empty()) throw EUsageError("empty table name");
  TToolDatabase database(a.Positional[0]);
  TDataDirectory& directory = database.Directory();
  RequireUnused(directory, name);
  // Renaming onto another table's files would destroy that table.
  if (directory.TableExists(newName) && !SameTableName(name, newName)) {
    DataEngine().RaiseError(TARNIX_TABLEEXISTS,
                            {.DatabaseName = directory.DatabaseName(), .TableName = newName});
  }
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.RenameTable(newName);
  out << "renamed " << name << " to " << newName << '\n';
  return 0;
}

}  // namespace tarnix::tool
