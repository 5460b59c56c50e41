// The command line and settings of the program with windows:
//   zkw-sozai [--site URL] [--wiki URL] [--page FILE|URL] [--ini FILE]
//             [--print [--click N]...] | [--map MAP AREA]
// Without --print and --map the main window opens. The hosts come from the command line,
// else from the ini file ("zkw-sozai.ini" in the working directory unless --ini names one;
// keys Hosts/Site and Hosts/Wiki), else they are the built-in placeholders.
// Pure apart from reading the ini file; callable from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zkw {

inline constexpr const char* kDefaultIniFile = "zkw-sozai.ini";

class EUsageError : public std::runtime_error {
 public:
  explicit EUsageError(const std::string& message) : std::runtime_error(message) {}
};

struct ProgramOptions {
  std::string Site;  // the official site (scheme and host)
  std::string Wiki;  // the wiki site
  std::string Page;  // empty: the official search page
  std::string Ini = kDefaultIniFile;
  bool Print = false;
  std::vector<int> Clicks;
  bool Map = false;
  std::string MapName;
  std::string AreaName;
};

// Throws EUsageError naming what is wrong.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// Fills Site and Wiki not given on the command line from the ini file or the defaults.
void ApplySettings(ProgramOptions& options);

// The address show navigates to: the official search page, or Page (a file path becomes a
// file address).
std::string StartPageUrl(const ProgramOptions& options);

std::string UsageText();

}  // namespace zkw
