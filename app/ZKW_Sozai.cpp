// Start-up of zkw-sozai. The modes that need no display run here; the window comes later.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zkw::RunCommandLine(args, std::cout, std::cerr);
}
