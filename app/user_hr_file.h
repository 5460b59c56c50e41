// The user's own HR, kept between runs in the first line of "HR.txt" in the working directory.
//
// Loading reads the first line only (it ends at CR or LF) and creates a missing file empty;
// saving rewrites the whole file with the edit box's text and CR LF. Failures of the file
// system raise EHRFileError, whose message names the file and the reason. Callable from any
// thread; two calls on the same file must not overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zkw {

inline constexpr std::string_view kHRFileName = "HR.txt";

class EHRFileError : public std::runtime_error {
 public:
  explicit EHRFileError(const std::string& message) : std::runtime_error(message) {}
};

struct UserHRSetting {
  std::int32_t UserHR = 0;  // 0 when the line is not a number
  std::string EditText;     // what the HR edit box shows: empty for 0, else UserHR in decimal

  bool operator==(const UserHRSetting&) const = default;
};

// The setting a first line gives, by the integer rule of the acquisition list's HR column.
UserHRSetting UserHRFromLine(std::string_view line);

// Reads the first line of Path; a missing file is created empty and gives the empty line.
UserHRSetting LoadUserHR(const std::filesystem::path& path);

// Replaces the content of Path with EditText followed by CR LF.
void SaveUserHR(const std::filesystem::path& path, std::string_view editText);

}  // namespace zkw
