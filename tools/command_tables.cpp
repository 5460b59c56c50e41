// Whole-table commands: tarnix empty DIR TABLE, drop DIR TABLE, rename DIR TABLE NEWNAME.
#include <ostream>

#include "engine/data_engine.h"
#include "engine/table_names.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

// Deleting and renaming need the table to exist; the directory alone would say nothing
// about a name without files.
void RequireTable(TDataDirectory& directory, const std::string& name) {
  if (!directory.TableExists(name)) {
    DataEngine().RaiseError(TARNIX_OSENOENT,
                            {.DatabaseName = directory.DatabaseName(), .TableName = name});
  }
}

}  // namespace

int RunEmpty(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  const std::string name = ToolTableName(a.Positional[1]);
  TToolDatabase database(a.Positional[0]);
  database.Directory().CheckWritable(name);
  // Emptying needs the table to itself, in every process.
  TTableUse table(database.Directory(), name, true, true);
  if (table->ReadOnly()) {
    DataEngine().RaiseError(TARNIX_OSEACCES, {.DatabaseName = database.Directory().DatabaseName(),
                                              .TableName = name});
  }
  table->EmptyTable();
  table->FlushTable(true, true, false, true, true);
  table.Close();
  out << "emptied " << name << '\n';
  return 0;
}

int RunDrop(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  const std::string name = ToolTableName(a.Positional[1]);
  TToolDatabase database(a.Positional[0]);
  database.Directory().CheckWritable(name);
  RequireTable(database.Directory(), name);
  {
    // Another process that has the table open keeps the exclusive open from succeeding.
    TTableUse probe(database.Directory(), name, true, true);
    probe.Close();
  }
  database.Directory().DeleteTable(name);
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
  directory.CheckWritable(name);
  RequireTable(directory, name);
  if (directory.TableExists(newName) && !SameTableName(name, newName)) {
    DataEngine().RaiseError(TARNIX_TABLEEXISTS,
                            {.DatabaseName = directory.DatabaseName(), .TableName = newName});
  }
  {
    TTableUse probe(directory, name, true, true);
    probe.Close();
  }
  directory.RenameTable(name, newName);
  out << "renamed " << name << " to " << newName << '\n';
  return 0;
}

}  // namespace tarnix::tool
