// The program with windows: the main window and its message loop, the headless Run
// (--print) and the map lookup (--map); see program_options.h for the command line.
//
// --print loads the page on the offscreen platform (unless a platform is set), runs Run and
// the title clicks through the main window's own handlers, closes as the window would, and
// prints the grid as shown: the visible columns' titles and "red", one TSV line per row in
// grid order (red 1 where the HR cell is drawn red), then the count label. Messages such as
// «未対応» go to standard error; an error ends the program with status 1 and its message.
// Main thread only; call once.
#pragma once

#include <string>
#include <vector>

namespace zkw {

int RunProgram(int argc, char** argv);

}  // namespace zkw
