// The process set-up the embedded browser and the window fonts need.
//
// PrepareBrowserEnvironment runs before the application object exists: the browser engine
// reads its flags from the environment once. As root the engine's sandbox cannot start, so
// it is switched off; GPU use, background networking, component updates and sync are off
// always (the program runs offline, often without a GPU). Flags the user set are kept.
// InstallFontFallback runs after: the window fonts are asked for by their own names, and
// when such a family is not installed the font system's Japanese Gothic family stands in.
// Main thread only.
#pragma once

#include <QFont>
#include <QString>

namespace zkw {

inline const char* const kWindowFontFamily = "ＭＳ Ｐゴシック";
inline const char* const kMapFontFamily = "Tahoma";

void PrepareBrowserEnvironment();
void InstallFontFallback();
// The engine's start-up report would fill the error stream of every headless run; a user's
// QT_LOGGING_RULES still decide.
void QuietBrowserStartup();

// Family at a character height of PixelSize.
QFont PixelFont(const QString& family, int pixelSize);

}  // namespace zkw
