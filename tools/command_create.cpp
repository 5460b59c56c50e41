// tarnix create DIR TABLE FIELD... [--primary KEYFIELDS] [--index INDEX]... [--locale NAME]
//   [--index-page-size N] [--blob-block-size N] [--description TEXT]
#include <charconv>
#include <cstdint>
#include <ostream>

#include "engine/core/data_engine.h"
#include "engine/session/cursor/data_cursor.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/field_definition.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef CreateOptions[] = {
    {"primary", true, false},         {"index", true, true},
    {"locale", true, false},          {"index-page-size", true, false},
    {"blob-block-size", true, false}, {"description", true, false},
};

// A locale by display name, or by its numeric id.
std::uint32_t LocaleIdOf(std::string_view text, std::string_view tableName) {
  TDataEngine& engine = DataEngine();
  std::uint32_t id = 0;
  const char* end = text.data() + text.size();
  // Digits are tried first: "1033" is returned as an id without a check that such a locale exists,
  // while "1033x" or a number beyond 32 bits is looked up as a name.
  auto [ptr, error] = std::from_chars(text.data(), end, id);
  if (!text.empty() && error == std::errc() && ptr == end) return id;
  if (engine.LocaleExists(text)) return engine.GetLocaleId(text);
  engine.RaiseError(TARNIX_CANNOTLOADLDDRV, {.TableName = tableName});
}

}  // namespace

int RunCreate(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {3, SIZE_MAX, CreateOptions});
  const std::string tableName = ToolTableName(a.Positional[1]);
  if (tableName.empty()) throw EUsageError("empty table name");

  TTableCreateParams params;
  // Words 0 and 1 are DIR and TABLE; the minimum of three positional words guarantees at least one
  // field.
  for (std::size_t i = 2; i < a.Positional.size(); ++i) {
    params.Fields.push_back(ParseFieldDefinition(a.Positional[i]));
  }
  TIndexText primary;
  if (a.Has("primary")) {
    primary.Fields = ParseKeyFields(a.Value("primary"));
  } else {
    primary.Fields = {{std::string(RecordIDFieldName), false}};
  }
  // Set for both branches: the primary index is unique whether its fields were named or defaulted.
  primary.Unique = true;
  std::vector<TIndexText> secondary;
  for (const std::string& definition : a.Values("index"))
    secondary.push_back(ParseIndexDefinition(definition));
  if (a.Has("index-page-size")) {
    // The bounds span all 32 bits, so this refuses only text that is no such number; 0 passes.
    params.IndexPageSize =
        ParseUnsignedOption("index-page-size", a.Value("index-page-size"), 0, UINT32_MAX);
  }
  if (a.Has("blob-block-size")) {
    params.BlobBlockSize =
        ParseUnsignedOption("blob-block-size", a.Value("blob-block-size"), 0, UINT32_MAX);
  }
  params.Description = a.Value("description");

  // Field, key and number texts are parsed by now, so one that is refused ends the command before
  // DIR is opened.
  TToolDatabase database(a.Positional[0]);
  if (a.Has("locale")) params.LocaleId = LocaleIdOf(a.Value("locale"), tableName);
  // Indexes are resolved against params.Fields, which must be complete here; the primary goes in
  // first, the others follow in command-line order.
  params.Indexes.push_back(ResolveIndex(primary, params.Fields, tableName));
  for (const TIndexText& definition : secondary) {
    params.Indexes.push_back(ResolveIndex(definition, params.Fields, tableName));
  }
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(tableName);
  cursor.SetExclusive(true);
  cursor.CreateTable(params);
  cursor.CloseCursor();
  // Reached only after the table is created and the cursor closed; an exception before this prints
  // nothing to out.
  out << "created " << tableName << '\n';
  return 0;
}

}  // namespace tarnix::tool
