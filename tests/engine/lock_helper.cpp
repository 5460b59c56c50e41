// A second process for the lock tests. It takes locks through its own directory object,
// reports on stdout, and holds them until its stdin closes (or until it is killed).
//
//   lock_helper <dir> read <table>                   read lock
//   lock_helper <dir> write <table> <attempts> <ms>   write lock with the transaction byte
//   lock_helper <dir> status                         "disabled 0|1"
//   lock_helper <dir> record <file> <n>              record byte n of a data file
//   lock_helper <dir> hold <table> <file>            write lock, record 7, table 2's read
//                                                    lock and semaphore 3; then waits
// Replies: "locked", "error <code>", "released".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/engine_file.h"
#include "engine/locks/directory_locks.h"
#include "engine/locks/table_locks.h"
#include "tests/engine/lock_test_support.h"

using namespace tarnix;

namespace {

void Reply(const std::string& text) {
  std::cout << text << std::endl;
}

// Blocks until the test closes our stdin.
void WaitForRelease() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
}

int Run(int argc, char** argv) {
  const std::string dir = argv[1];
  const std::string command = argv[2];
  DataEngine().Startup();
  testing::FakeLockDirectory directory(dir, {"List", "Maps"});
  TDataDirectoryLocks locks(directory);
  locks.OpenLockFile();

  if (command == "status") {
    Reply(std::string("disabled ") + (locks.LockingDisabled() ? "1" : "0"));
    return 0;
  }
  if (command == "read" && argc == 4) {
    TDataTableLocks& slot = locks.FindOrAddSlot(argv[3]);
    slot.ReadLock();
    Reply("locked");
    WaitForRelease();
    slot.ReadUnlock();
    Reply("released");
    return 0;
  }
  if (command == "write" && argc == 6) {
    DataEngine().SetTableWriteLockRetryCount(static_cast<std::uint16_t>(std::atoi(argv[4])));
    DataEngine().SetTableWriteLockWaitTime(static_cast<std::uint16_t>(std::atoi(argv[5])));
    TDataTableLocks& slot = locks.FindOrAddSlot(argv[3]);
    slot.WriteLock(true);
    Reply("locked");
    WaitForRelease();
    slot.WriteUnlock(true);
    Reply("released");
    return 0;
  }
  if ((command == "record" && argc == 5) || (command == "hold" && argc == 5)) {
    TEngineFile dataFile(command == "record" ? argv[3] : argv[4]);
    dataFile.OpenFile();
    TDataFileLocks bytes(dataFile, locks.Regions());
    if (command == "record") {
      const auto record = static_cast<std::uint32_t>(std::atoi(argv[4]));
      bytes.LockRecord(record, 1, 0);
      Reply("locked");
      WaitForRelease();
      bytes.UnlockRecord(record);
      Reply("released");
      return 0;
    }
    locks.FindOrAddSlot(argv[3]).WriteLock(true);
    locks.FindOrAddSlot("Maps").ReadLock();
    bytes.LockRecord(7, 1, 0);
    if (!bytes.LockSemaphore(3, 1, 0)) return 3;
    Reply("locked");
    WaitForRelease();
    return 0;
  }
  std::cerr << "unknown command\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: lock_helper <dir> <command> ...\n";
    return 2;
  }
  try {
    return Run(argc, argv);
  } catch (const ETARNIXEngineError& e) {
    Reply("error " + std::to_string(e.ErrorCode));
    return 1;
  }
}
