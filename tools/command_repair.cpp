// tarnix repair DIR TABLE [--force-index-rebuild]: one line for each problem found, record
// lost, value cut and backup made, then "ok" when the table is sound afterwards (else what
// is still wrong, and exit status 1).
#include <ostream>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef RepairOptions[] = {{"force-index-rebuild", false, false}};

}  // namespace

int RunRepair(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, RepairOptions});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), true, false, true);
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { out << line << '\n'; };
  const TMaintenanceReport report = cursor->RepairTable(a.Has("force-index-rebuild"), hooks);
  cursor.Close();
  if (!report.Remaining.empty()) return 1;
  out << "ok\n";
  return 0;
}

}  // namespace tarnix::tool
