// tarnix delete DIR TABLE --recordid N[,N...]: removes the records of those RecordIDs. Every
// id is looked up first, so an unknown one removes nothing.
#include <algorithm>
#include <charconv>
#include <ostream>

#include "engine/core/data_engine.h"
#include "engine/formats/record_image.h"
#include "tools/arguments.h"
#include "tools/commands.h"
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
  std::vector<std::int32_t> ids;
  for (std::int32_t id : ParseRecordIDs(a.Value("recordid"))) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), false, false);
  std::vector<std::uint8_t> key(cursor->GetRecordSize(), 0);
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  const int fields[] = {RecordIDFieldNumber};
  auto locate = [&](std::int32_t id) {
    SetRecordID(key.data(), id);
    if (!cursor->Locate(fields, key.data())) {
      DataEngine().RaiseError(TARNIX_RECNOTFOUND, {.TableName = cursor->ErrorName()});
    }
  };
  for (std::int32_t id : ids) locate(id);
  std::size_t deleted = 0;
  for (std::int32_t id : ids) {
    locate(id);
    if (cursor->GetCurRecord(record.data()) != 0) {
      DataEngine().RaiseError(TARNIX_RECNOTFOUND, {.TableName = cursor->ErrorName()});
    }
    cursor->DeleteRecord(record.data());  // frees the record's BLOB chains too
    ++deleted;
  }
  cursor.Close();
  out << deleted << '\n';
  return 0;
}

}  // namespace tarnix::tool
