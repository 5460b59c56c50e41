// The short version shown in the main window's version label.
//
// The program's file version ("0.9.1.0") is fixed at build time (ZKW_FILE_VERSION, set in
// app/CMakeLists.txt); the label shows it shortened to «0.910». Pure functions, callable from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

// The file version as built in; empty when the build gave none.
std::string_view FileVersion();

// Characters 1, 3, 5 and 7 of a file version, a "." after the first: "0.9.1.0" -> "0.910".
// Characters beyond the end are omitted; an empty version gives the empty text.
std::string ShortVersion(std::string_view fileVersion);

// ShortVersion(FileVersion()).
std::string VersionText();

}  // namespace zkw
