// tarnix optimize DIR TABLE [--index NAME] [--no-backup]: rewrites the table without free
// slots and blocks (its records in the order of index NAME when given), the indexes rebuilt;
// prints the backups made (none with --no-backup) and a summary, then "ok".
#include <ostream>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef OptimizeOptions[] = {{"index", true, false}, {"no-backup", false, false}};

}  // namespace

int RunOptimize(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, OptimizeOptions});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), true, false, true);
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { out << line << '\n'; };
  const TMaintenanceReport report = cursor->OptimizeTable(
      TMaintenanceOptions{.NoBackup = a.Has("no-backup"), .IndexName = a.Value("index")}, hooks);
  cursor.Close();
  if (!report.Remaining.empty()) return 1;
  out << "ok\n";
  return 0;
}

}  // namespace tarnix::tool
