// tarnix verify DIR TABLE: "ok", or one line per problem and exit status 1. The check is the
// cursor's (read-only, natural order, so that a damaged primary index does not stop it).
#include <ostream>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

int RunVerify(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, true, true);
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { out << line << '\n'; };
  const TMaintenanceReport report = cursor->VerifyTable(hooks);
  cursor.Close();
  if (!report.Problems.empty()) return 1;
  out << "ok\n";
  return 0;
}

}  // namespace tarnix::tool
