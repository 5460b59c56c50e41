// tarnix delete DIR TABLE --recordid N[,N...]: removes the records of those RecordIDs. Every
// id is looked up first (one scan for all of them), so an unknown one removes nothing.
#include <algorithm>
#include <charconv>
#include <ostream>

#include "engine/core/data_engine.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/record_deletion.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef DeleteOptions[] = {{"recordid", true, false}};

std::vector<std::int32_t> ParseRecordIDs(std::string_view text) {
  std::vector<std::int32_t> ids;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view part = text.substr(start, comma - start);
    std::int32_t id = 0;
    auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (part.empty() || error != std::errc() || ptr != part.data() + part.size() || id <= 0) {
      throw EUsageError("--recordid needs positive record ids, not '" + std::string(part) + "'");
    }
    ids.push_back(id);
    if (comma == text.size()) return ids;
    start = comma + 1;
  }
}

}  // namespace

int RunDelete(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {2, 2, DeleteOptions});
  if (!a.Has("recordid")) throw EUsageError("delete needs --recordid");
  const std::vector<std::int32_t> ids = ParseRecordIDs(a.Value("recordid"));
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, false);
  const std::size_t deleted = DeleteRecordIDs(*cursor, ids);
  cursor.Close();
  out << deleted << '\n';
  return 0;
}

}  // namespace tarnix::tool
