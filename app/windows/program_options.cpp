/*
 * Turns the argument list into ProgramOptions, then settles what it left open. ParseProgramOptions
 * must come first, ApplySettings second, and StartPageUrl last, because it builds the search
 * page's address from the Site that ApplySettings filled in.
 */
#include "app/windows/program_options.h"

#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <charconv>

#include "app/lookup_flow.h"
#include "app/map_links.h"

namespace zkw {
namespace {

bool LooksLikeUrl(const std::string& text) {
  const std::size_t colon = text.find("://");
  return colon != std::string::npos && colon > 1;
}

}  // namespace

std::string UsageText() {
  return "usage: zkw-sozai [--site URL] [--wiki URL] [--page FILE|URL] [--ini FILE] "
         "[--print [--click N]... | --map MAP AREA]\n"
         "       zkw-sozai --extract FILE | --markup FILE";
}

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  bool clicks = false;
  // Moves the loop's own index onto the value: for "--site" at 0 it returns argument 1, and the
  // loop goes on at 2. The value is taken as it is, even if it begins with "--".
  const auto value = [&args](std::size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw EUsageError(args[i] + " needs a value");
    return args[++i];
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--site") {
      options.Site = value(i);
    } else if (arg == "--wiki") {
      options.Wiki = value(i);
    } else if (arg == "--page") {
      options.Page = value(i);
    } else if (arg == "--ini") {
      options.Ini = value(i);
    } else if (arg == "--print") {
      options.Print = true;
    } else if (arg == "--click") {
      const std::string& n = value(i);
      int column = 0;
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), column);
      // from_chars stops at the first character that is no digit, so "3x" parses as 3 with end one
      // short of the text's end and is refused. An empty value fails with an error code.
      if (error != std::errc() || end != n.data() + n.size())
        throw EUsageError("--click needs a column number, not \"" + n + "\"");
      options.Clicks.push_back(column);
      clicks = true;
    } else if (arg == "--map") {
      options.Map = true;
      options.MapName = value(i);
      options.AreaName = value(i);
    } else {
      throw EUsageError("unknown argument \"" + arg + "\"");
    }
  }
  // Checked after the loop so that the order of the options does not matter.
  if (clicks && !options.Print) throw EUsageError("--click needs --print");
  if (options.Print && options.Map) throw EUsageError("--print and --map exclude each other");
  return options;
}

void ApplySettings(ProgramOptions& options) {
  // With both hosts given, the ini file is not read at all.
  if (!options.Site.empty() && !options.Wiki.empty()) return;
  std::string site, wiki;
  if (QFileInfo::exists(QString::fromStdString(options.Ini))) {
    const QSettings ini(QString::fromStdString(options.Ini), QSettings::IniFormat);
    site = ini.value(QStringLiteral("Hosts/Site")).toString().toStdString();
    wiki = ini.value(QStringLiteral("Hosts/Wiki")).toString().toStdString();
  }
  if (options.Site.empty()) options.Site = site.empty() ? std::string(kOfficialSite) : site;
  if (options.Wiki.empty()) options.Wiki = wiki.empty() ? std::string(kWikiSite) : wiki;
}

std::string StartPageUrl(const ProgramOptions& options) {
  if (options.Page.empty()) return OfficialPageUrl(options.Site);
  if (LooksLikeUrl(options.Page)) return options.Page;
  return QUrl::fromLocalFile(QFileInfo(QString::fromStdString(options.Page)).absoluteFilePath())
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

}  // namespace zkw
