// tarnix copy DIR TABLE NEWNAME [--to DIR2]: the table's files under the new name, in DIR or
// DIR2, copied under the table's read lock.
#include <ostream>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef CopyOptions[] = {{"to", true, false}};

}  // namespace

int RunCopy(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {3, 3, CopyOptions});
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, true, true);
  cursor->CopyTable(ToolTableName(a.Positional[2]), a.Has("to") ? a.Value("to") : "");
  cursor.Close();
  out << "ok\n";
  return 0;
}

}  // namespace tarnix::tool
