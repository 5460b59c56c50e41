// tarnix export DIR TABLE FILE and tarnix import DIR TABLE FILE: the table as delimited text
// through the cursor's export and import, with the options of EXPORT TABLE and IMPORT TABLE
// and the quote character. FILE "-" is standard output or input. Export prints
// "N records exported" (nothing when it writes to standard output), import
// "N records imported" and, on standard error, one warning line per value cut to its field.
#include <istream>
#include <ostream>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/tool_cursor.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

constexpr TOptionDef TransferOptions[] = {{"delimiter", true, false}, {"quote", true, false},
                                          {"headers", false, false},  {"columns", true, false},
                                          {"date", true, false},      {"time", true, false},
                                          {"decimal", true, false},   {"exclusive", false, false}};

// A tab is hard to type in a shell: "\t" stands for it.
std::string CharacterOption(const TArguments& a, std::string_view name, std::string_view fallback) {
  std::string value = a.Value(name, fallback);
  if (value == "\\t") value = "\t";
  return value;
}

TTextTransferOptions OptionsOf(const TArguments& a) {
  TTextTransferOptions options;
  options.Format.Delimiter = CharacterOption(a, "delimiter", ",");
  options.Format.Quote = CharacterOption(a, "quote", "\"");
  options.DecimalSeparator = CharacterOption(a, "decimal", ".");
  options.WithHeaders = a.Has("headers");
  options.DateFormat = a.Value("date");
  options.TimeFormat = a.Value("time");
  if (a.Has("columns")) {
    const std::string list = a.Value("columns");
    std::size_t at = 0;
    for (;;) {
      const std::size_t comma = list.find(',', at);
      std::string name =
          list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (name.empty()) throw EUsageError("--columns names an empty column");
      options.Columns.push_back(std::move(name));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  return options;
}

}  // namespace

int RunExport(const TCommandArgs& args, std::ostream& out) {
  const TArguments a = ParseArguments(args, {3, 3, TransferOptions});
  const TTextTransferOptions options = OptionsOf(a);
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), a.Has("exclusive"),
                     true);
  const std::string& file = a.Positional[2];
  const TMaintenanceReport report =
      file == "-" ? cursor->ExportTable(out, options) : cursor->ExportTable(file, options);
  cursor.Close();
  if (file != "-")
    out << report.RecordsKept << (report.RecordsKept == 1 ? " record" : " records")
        << " exported\n";
  return 0;
}

int RunImport(const TCommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const TArguments a = ParseArguments(args, {3, 3, TransferOptions});
  if (a.Has("exclusive")) throw EUsageError("import always opens the table exclusively");
  const TTextTransferOptions options = OptionsOf(a);
  TToolDatabase database(a.Positional[0]);
  TToolCursor cursor(database.Directory(), ToolTableName(a.Positional[1]), true, false);
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { err << "warning: " << line << '\n'; };
  const std::string& file = a.Positional[2];
  const TMaintenanceReport report = file == "-" ? cursor->ImportTable(in, 0, options, hooks)
                                                : cursor->ImportTable(file, options, hooks);
  cursor.Close();
  out << report.RecordsKept << (report.RecordsKept == 1 ? " record" : " records") << " imported\n";
  return 0;
}

}  // namespace tarnix::tool
