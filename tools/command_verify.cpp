// tarnix verify DIR TABLE: "ok", or one line per problem and exit status 1.
#include <ostream>

#include "engine/table/table_verifier.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

int RunVerify(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, {}});
  TToolDatabase database(a.Positional[0]);
  TTableUse use(database.Directory(), ToolTableName(a.Positional[1]), false, false);
  const std::vector<std::string> problems = VerifyTable(use.Table());
  if (problems.empty()) {
    out << "ok\n";
    return 0;
  }
  for (const std::string& problem : problems) out << problem << '\n';
  return 1;
}

}  // namespace tarnix::tool
