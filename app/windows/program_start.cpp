/*
 * Chooses between three ways to run: the map lookup, which needs neither display nor application
 * object, the headless print, and the open window. The last two share one set-up, whose order
 * matters: environment variables first, then QApplication, then the data and the window that
 * refers to it. PrintRun drives the window through its public handlers and turns its hooks into
 * standard error output and an exit status.
 */
#include "app/windows/program_start.h"

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/map_links.h"
#include "app/store/component_list_store.h"
#include "app/windows/browser_environment.h"
#include "app/windows/main_window.h"
#include "app/windows/program_options.h"
#include "components/grid/tarnix_dbgrid.h"

namespace zkw {
namespace {

constexpr const char* kApplicationName = "ZKW_Sozai";

int PrintMapAddress(const ProgramOptions& options) {
  const MapLinkOutcome outcome = ResolveMapLink(options.MapName, options.AreaName, options.Wiki);
  if (outcome.Code != MapLinkResult::mlPageFound) {
    std::cerr << outcome.Message << '\n';
    return kExitUnreadable;
  }
  std::cout << outcome.Address << '\n';
  return kExitOk;
}

// The grid as the window shows it, one TSV line per row.
std::string GridText(tarnix::TTARNIXDBGrid& grid) {
  tarnix::TGridModel& model = grid.GridModel();
  const int hr = grid.ColumnOfField(std::string(kFieldHR));
  const QColor red(kHighlightColour.Red, kHighlightColour.Green, kHighlightColour.Blue);
  std::string text;
  // Each title is followed by a tab, so the closing "red" column needs no separator of its own.
  // The rows below are built the same way.
  for (const tarnix::TGridColumn& column : model.Columns()) text += TsvValue(column.Title) + '\t';
  text += "red\n";
  for (int row = 0; row < model.rowCount(); ++row) {
    for (int column = 0; column < model.columnCount(); ++column)
      text += TsvValue(grid.CellText(row, column).value_or(std::string())) + '\t';
    // A negative index means the grid has no HR column; each row then gets 0.
    text += (hr >= 0 && grid.CellTextColour(row, hr) == red) ? "1\n" : "0\n";
  }
  return text;
}

int PrintRun(TFZKW& window, const std::vector<int>& clicks) {
  bool failed = false;
  // The hooks are set before show, because the flow already runs during the first show event and a
  // modal box would block a run nobody watches.
  window.MessageHook = [](const QString& text) { std::cerr << text.toStdString() << '\n'; };
  window.ErrorHook = [&failed](const QString& text) {
    std::cerr << text.toStdString() << '\n';
    failed = true;
  };
  window.show();
  if (!window.WaitForPage()) {
    std::cerr << "zkw-sozai: the page could not be loaded\n";
    window.CloseWindow();
    return kExitUnreadable;
  }
  window.BRunClick();
  // An error stops the remaining clicks, whereas a message does not.
  for (std::size_t i = 0; i < clicks.size() && !failed; ++i) window.DBGTitleClick(clicks[i]);
  std::string text;
  // The text is taken while the window is still open but printed only after the close, since the
  // close handler can also report an error; then nothing goes to standard output.
  if (!failed) text = GridText(*window.DBG()) + window.LCnt()->text().toStdString() + '\n';
  window.CloseWindow();
  if (failed) return kExitUnreadable;
  std::cout << text << std::flush;
  return kExitOk;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // Drops the program name, and copes with an argc of 0, where there is none to drop.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ProgramOptions options;
  try {
    options = ParseProgramOptions(args);
  } catch (const EUsageError& e) {
    std::cerr << "zkw-sozai: " << e.what() << '\n' << UsageText() << '\n';
    return kExitUsage;
  }
  ApplySettings(options);
  if (options.Map) return PrintMapAddress(options);

  // Must be set before QApplication is constructed, which is when Qt picks its platform. It also
  // lets a print run pass the display test below.
  if (options.Print && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Without a display the toolkit would abort; say what to do instead.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    std::cerr << "zkw-sozai: no display; set DISPLAY, or run without a window with --print\n";
    return kExitUnreadable;
  }
  PrepareBrowserEnvironment();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  InstallFontFallback();
  QuietBrowserStartup();
  try {
    // Declared before the window, so it is destroyed after it; the window keeps a reference to it.
    ComponentListStore data(std::filesystem::current_path());
    TFZKW window(data, options);
    if (options.Print) return PrintRun(window, options.Clicks);
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return kExitUnreadable;
  }
}

}  // namespace zkw
