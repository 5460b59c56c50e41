// A fresh directory under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnix::test {

class TTempDir {
 public:
  TTempDir() {
    char pattern[] = "/tmp/tarnix_files_XXXXXX";
    Path_ = mkdtemp(pattern);
    chmod(Path_.c_str(), 0755);  // helpers running as another user must reach its files
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path_, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(Path_, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Path_; }
  std::string File(const std::string& name) const { return Path_ + "/" + name; }
  // Writes a file with the given content and returns its path.
  std::string Make(const std::string& name, const std::string& content = "content") const {
    std::ofstream(File(name), std::ios::binary) << content;
    return File(name);
  }

 private:
  std::string Path_;
};

}  // namespace tarnix::test
