// The program's modes that need no display:
//   zkw-sozai --extract FILE   one line per acquisition row of a saved page
//   zkw-sozai --markup FILE    the page's markup as the lookup flow reads it
// A row line holds QName, HR, Map, Area, Kisetsu, Jikan and Houhou separated by TAB and ended
// by LF; HR is decimal or empty for null; backslash, TAB, CR and LF inside a value are written
// \\, \t, \r and \n. A file that cannot be read gives one line on the error stream, status 1.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/acquisition_list.h"

namespace zkw {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUsage = 2;

// Whether Args (without the program name) ask for one of the modes above.
bool IsCommandLineMode(const std::vector<std::string>& args);

// Runs the mode Args ask for; anything else prints the usage line to Err and gives kExitUsage.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Value with backslash, TAB, CR and LF written as \\, \t, \r and \n.
std::string TsvValue(std::string_view value);

// The row as one output line, LF included.
std::string FormatRowLine(const AcquisitionRecord& row);

// The whole file; throws std::runtime_error naming the file and the reason.
std::string ReadWholeFile(const std::string& path);

}  // namespace zkw
