// Stand-ins shared by the lock tests and their helper process: a directory object that
// only answers what the lock layer asks, and a temporary directory removed at the end.
#pragma once

#include <string>
#include <vector>

#include "engine/locks/directory_locks.h"
#include "tests/engine/temp_dir.h"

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

// The lock layer takes directory paths with the trailing "/".
class TempDir {
 public:
  const std::string& Path() const { return Path_; }

 private:
  test::TTempDir Dir_;
  std::string Path_ = Dir_.Path() + "/";
};

}  // namespace tarnix::testing
