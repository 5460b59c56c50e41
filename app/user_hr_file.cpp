/*
 * Reads and writes a one-line setting with C file calls. A line read from the file passes through
 * UserHRFromLine, so loading normalises it, while SaveUserHR writes the edit text as given.
 * Failures go through RaiseFileError, which reports the error number or, where none was set, EIO.
 */
#include "app/user_hr_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/NeoLib.h"

namespace zkw {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void RaiseFileError(const std::filesystem::path& path, const char* action, int error) {
  throw EHRFileError("Cannot " + std::string(action) + " \"" + path.string() +
                     "\": " + std::strerror(error != 0 ? error : EIO));
}

FileHandle OpenFile(const std::filesystem::path& path, const char* mode, const char* action) {
  errno = 0;
  FileHandle file(std::fopen(path.c_str(), mode));
  if (!file) RaiseFileError(path, action, errno);
  return file;
}

std::string ReadFirstLine(const std::filesystem::path& path) {
  FileHandle file = OpenFile(path, "rb", "read");
  std::string line;
  for (;;) {
    const int c = std::fgetc(file.get());
    if (c == EOF || c == '\r' || c == '\n') break;
    line += static_cast<char>(c);
  }
  // fgetc gives EOF for a read error as well as for the end of the file; ferror tells them apart.
  if (std::ferror(file.get())) RaiseFileError(path, "read", errno);
  return line;
}

}  // namespace

UserHRSetting UserHRFromLine(std::string_view line) {
  // Text that is no number becomes 0, and 0 shows as an empty box: "abc" gives 0 and "", "42"
  // gives 42 and "42".
  const std::int32_t hr = TextToInt(line).value_or(0);
  return {hr, hr == 0 ? std::string() : std::to_string(hr)};
}

UserHRSetting LoadUserHR(const std::filesystem::path& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  // A missing file is not an error for exists; error is set when the path could not be examined.
  if (error) RaiseFileError(path, "read", error.value());
  if (!exists) {
    OpenFile(path, "wb", "create");
    return UserHRFromLine({});
  }
  return UserHRFromLine(ReadFirstLine(path));
}

void SaveUserHR(const std::filesystem::path& path, std::string_view editText) {
  FileHandle file = OpenFile(path, "wb", "write");
  const std::string content = std::string(editText) + "\r\n";
  errno = 0;
  if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size())
    RaiseFileError(path, "write", errno);
  // The close flushes; a failure there is a lost write too.
  if (std::fclose(file.release()) != 0) RaiseFileError(path, "write", errno);
}

}  // namespace zkw
