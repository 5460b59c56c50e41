// Start-up of zkw-sozai. The text modes run without a display; the rest needs the windows.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#ifdef ZKW_WINDOWS
#include "app/windows/program_start.h"
#endif

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#ifdef ZKW_WINDOWS
  if (!zkw::IsCommandLineMode(args)) return zkw::RunProgram(argc, argv);
#endif
  return zkw::RunCommandLine(args, std::cout, std::cerr);
}
