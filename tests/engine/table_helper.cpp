// A second process for the table tests: it opens one database directory and runs one
// command per stdin line against one table, answering one line on stdout. It holds what it
// took until told otherwise, until stdin closes, or until it is killed.
//
//   tables <retries> <waitMs>          engine table lock settings (read, write, transaction)
//   open <table> shared|exclusive      close                 count
//   readlock | readunlock              writelock | writeunlock
//   lockrecord <n> | unlockrecord <n>  locktable | unlocktable
//   append <id>                        readonly
// Answers: "ok", "ok <value>", "count <n>", "readonly <table> <database>", "error <code>".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/table_fixture.h"

using namespace tarnix;

namespace {

class THelper {
 public:
  explicit THelper(const std::string& path) {
    Session_.RetryCount = 3;
    Session_.WaitTime = 5;
    Directory_ = std::make_unique<TDataDirectory>(Session_, "Games", path);
  }
  ~THelper() {
    if (Table_ != nullptr) Directory_->CloseTable(*Table_);
  }

  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "tables") {
      unsigned retries = 0, wait = 0;
      in >> retries >> wait;
      TDataEngine& engine = DataEngine();
      engine.SetTableReadLockRetryCount(static_cast<std::uint16_t>(retries));
      engine.SetTableWriteLockRetryCount(static_cast<std::uint16_t>(retries));
      engine.SetTableTransLockRetryCount(static_cast<std::uint16_t>(retries));
      engine.SetTableReadLockWaitTime(static_cast<std::uint16_t>(wait));
      engine.SetTableWriteLockWaitTime(static_cast<std::uint16_t>(wait));
      engine.SetTableTransLockWaitTime(static_cast<std::uint16_t>(wait));
      return "ok";
    }
    if (command == "open") {
      std::string name, mode;
      in >> name >> mode;
      Table_ = &Directory_->OpenTable(name, {.Exclusive = mode == "exclusive"});
      return "ok";
    }
    if (command == "readonly") {
      return "readonly " + std::to_string(Table_ != nullptr && Table_->ReadOnly()) + " " +
             std::to_string(Directory_->ReadOnlyDatabase());
    }
    if (Table_ == nullptr) return "error 0";
    TDataTable& table = *Table_;
    std::uint32_t n = 0;
    in >> n;
    if (command == "close") {
      Table_ = nullptr;
      Directory_->CloseTable(table);
      return "ok";
    }
    if (command == "count") return "count " + std::to_string(table.RecordCount());
    if (command == "readlock") return "ok " + std::to_string(table.ReadLockTable());
    if (command == "readunlock") {
      table.ReadUnlockTable();
      return "ok";
    }
    if (command == "writelock") return "ok " + std::to_string(table.WriteLockTable(true));
    if (command == "writeunlock") {
      table.WriteUnlockTable();
      return "ok";
    }
    if (command == "lockrecord") {
      const bool changed = table.LockRecord(n);
      table.ReadUnlockTable();
      return "ok " + std::to_string(changed);
    }
    if (command == "unlockrecord") {
      table.UnlockRecord(n);
      return "ok";
    }
    if (command == "locktable") return "ok " + std::to_string(table.LockTable());
    if (command == "unlocktable") {
      table.UnlockTable();
      return "ok";
    }
    if (command == "append") {
      return "ok " + std::to_string(test::AppendRecord(table, static_cast<std::int32_t>(n), "x"));
    }
    return "error 0";
  }

 private:
  TDefaultSessionSettings Session_;
  std::unique_ptr<TDataDirectory> Directory_;
  TDataTable* Table_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DataEngine().Startup();
  try {
    THelper helper(argv[1]);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "exit") {
      std::string answer;
      try {
        answer = helper.Run(line);
      } catch (const ETARNIXEngineError& error) {
        answer = "error " + std::to_string(error.ErrorCode);
      }
      std::cout << answer << std::endl;
    }
  } catch (const ETARNIXEngineError& error) {
    std::cout << "error " << error.ErrorCode << std::endl;
    return 1;
  }
  return 0;
}
