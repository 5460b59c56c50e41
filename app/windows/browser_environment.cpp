/*
 * Prepares process-wide settings for the embedded Chromium browser and the fonts.
 * PrepareBrowserEnvironment must run before the browser engine starts, since the flags are read
 * from the environment then. InstallFontFallback needs the application object to exist, as
 * QFontDatabase does.
 */
#include "app/windows/browser_environment.h"

#include <unistd.h>

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdlib>
#include <string>

namespace zkw {
namespace {

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Families that stand in for the window font, best first; the rest of the installed
// Japanese families follow them.
const char* const kGothicFamilies[] = {"IPAPGothic", "IPAGothic",    "Noto Sans CJK JP",
                                       "VL PGothic", "TakaoPGothic", "Droid Sans Japanese"};

}  // namespace

void PrepareBrowserEnvironment() {
  std::string flags;
  if (const char* set = std::getenv(kFlagsVariable)) flags = set;
  const auto add = [&flags](const std::string& flag) {
    // A flag already present is not repeated: with "--disable-gpu" set beforehand, the flags still
    // missing are appended after it.
    if (flags.find(flag) != std::string::npos) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) add("--no-sandbox");
  for (const char* flag : {"--disable-gpu", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync"})
    add(flag);
  ::setenv(kFlagsVariable, flags.c_str(), 1);
}

void QuietBrowserStartup() {
  // Rules set by the user in the environment take the place of this filter.
  if (!std::getenv("QT_LOGGING_RULES"))
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext*=false"));
}

void InstallFontFallback() {
  const QStringList installed = QFontDatabase::families();
  QStringList gothic;
  for (const char* family : kGothicFamilies)
    if (installed.contains(QString::fromUtf8(family))) gothic << QString::fromUtf8(family);
  // The other Japanese families follow, except those already listed and the Mincho ones, whose
  // serif shapes do not match a gothic font.
  for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
    if (!gothic.contains(family) && !family.contains(QStringLiteral("Mincho"), Qt::CaseInsensitive))
      gothic << family;
  const QString window = QString::fromUtf8(kWindowFontFamily);
  if (!installed.contains(window) && !gothic.isEmpty()) QFont::insertSubstitutions(window, gothic);
  const QString map = QString::fromUtf8(kMapFontFamily);
  if (!installed.contains(map) && !gothic.isEmpty()) QFont::insertSubstitutions(map, gothic);
}

QFont PixelFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace zkw
