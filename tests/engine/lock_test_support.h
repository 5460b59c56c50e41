// Stand-ins shared by the lock tests and their helper process: a directory object that
// only answers what the lock layer asks, and a temporary directory removed at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/directory_locks.h"

namespace tarnix::testing {

class FakeLockDirectory : public TLockDirectory {
 public:
  FakeLockDirectory(std::string path, std::vector<std::string> tables, bool inMemory = false)
      : Path(std::move(path)), Tables(std::move(tables)), InMemory(inMemory) {}
  std::string_view LockDatabaseName() const override { return "Games"; }
  std::string_view LockDirectoryPath() const override { return Path; }
  bool LockInMemory() const override { return InMemory; }
  std::vector<std::string> LockTableNames() override { return Tables; }

  std::string Path;  // with the trailing "/"
  std::vector<std::string> Tables;
  bool InMemory;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tarnixlockXXXXXX";
    Path_ = mkdtemp(pattern);
    Path_ += "/";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

}  // namespace tarnix::testing
