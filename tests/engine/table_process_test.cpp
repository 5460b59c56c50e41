// Several processes on one database directory: each helper (table_helper) is a process of
// its own with its own engine, talking to the test over pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/table_fixture.h"

// Checks table and record locks, open modes and cache refresh between processes: the test works on
// the table through its own directory object and drives helpers with one-line commands, comparing
// each one-line answer. The fixture writes a table of seven rows and closes it, and Helper() then
// starts a process and has it open that table. Send() pairs a command with its answer, while
// Post() and Receive() split the pair so that the test can act while a helper is still waiting for
// a lock.
extern char** environ;

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::AppendRecord;
using test::CodeOf;
using test::ListTable;
using test::ReadID;

// One helper process. Spawned, never forked bare: a forked child would share our open file
// descriptions and so our byte-range locks.
class THelperProcess {
 public:
  explicit THelperProcess(const std::string& directory) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these four descriptors out of the spawned programs; the copies made on 0
    // and 1 do not carry the flag. Without it a later helper would inherit the write end of an
    // earlier one's input, and closing In_ would no longer give that helper an end of file.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string path = std::string(TARNIX_BIN_DIR) + "/table_helper";
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(directory.c_str()), nullptr};
    // After a failed spawn Pid_ has no defined value, so it is set back to -1, which Kill() and
    // Wait() take as no process.
    if (posix_spawn(&Pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With this end still open here, a read after the helper's death would block instead of
    // meeting end of file.
    close(fromChild[1]);
    In_ = fdopen(toChild[1], "w");
    Out_ = fdopen(fromChild[0], "r");
    // Blocks until the helper's first line. If the spawn failed, the read ends at once with "no
    // answer" and Ready_ stays false.
    Ready_ = Receive() == "ready";
  }
  ~THelperProcess() {
    // The pipes are closed before the wait, so that the helper meets the end of its input; waiting
    // first could block for good.
    if (In_ != nullptr) std::fclose(In_);
    if (Out_ != nullptr) std::fclose(Out_);
    Wait();
  }
  // A copy would close the same streams and wait for the same process a second time.
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;

  bool Ready() const { return Ready_; }
  void Post(const std::string& command) {
    std::fputs((command + "\n").c_str(), In_);
    // A stream on a pipe is fully buffered, so without the flush the command would stay here while
    // Receive() waits for its answer.
    std::fflush(In_);
  }
  std::string Receive() {
    char line[256];
    if (Out_ == nullptr || std::fgets(line, sizeof line, Out_) == nullptr) return "no answer";
    std::string answer(line);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  std::string Send(const std::string& command) {
    Post(command);
    return Receive();
  }
  // SIGKILL cannot be caught, so the helper runs no unlock code of its own. The wait makes sure
  // that it has ended before the test tries the locks.
  void Kill() {
    if (Pid_ > 0) kill(Pid_, SIGKILL);
    Wait();
  }

 private:
  void Wait() {
    if (Pid_ <= 0) return;
    int status = 0;
    waitpid(Pid_, &status, 0);
    // Makes a second call harmless: after Kill() the destructor neither waits again nor touches a
    // process number that may have been given out anew.
    Pid_ = -1;
  }

  pid_t Pid_ = -1;
  FILE* In_ = nullptr;
  FILE* Out_ = nullptr;
  bool Ready_ = false;
};

class TableProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataEngine().Startup();
    Session.RetryCount = 3;
    Session.WaitTime = 5;
    Directory = std::make_unique<TDataDirectory>(Session, "Games", Dir.Path());
    TDataTable& table = Directory->CreateTable("List", false, ListTable());
    for (int i = 1; i <= 7; ++i) AppendRecord(table, i, "row");
    // Closed here so that a test can let a helper open the table exclusively.
    Directory->CloseTable(table);
  }
  void TearDown() override { Directory.reset(); }
  // Uses EXPECT, not ASSERT, since a fatal assertion needs a function returning void. A test whose
  // helper must fail to open the table builds THelperProcess directly.
  std::unique_ptr<THelperProcess> Helper(const std::string& openMode = "shared") {
    auto helper = std::make_unique<THelperProcess>(Dir.Path());
    EXPECT_TRUE(helper->Ready());
    EXPECT_EQ(helper->Send("tables 20 5"), "ok");
    EXPECT_EQ(helper->Send("open List " + openMode), "ok");
    return helper;
  }

  test::TTableDir Dir;
  TDefaultSessionSettings Session;
  std::unique_ptr<TDataDirectory> Directory;
};

TEST_F(TableProcessTest, ReadersProceedTogetherWhileAWriterWaitsAndGivesUp) {
  auto first = Helper();
  auto second = Helper();
  auto writer = Helper();
  EXPECT_EQ(first->Send("readlock"), "ok 0");
  EXPECT_EQ(second->Send("readlock"), "ok 0");
  EXPECT_EQ(first->Send("count"), "count 7");
  EXPECT_EQ(writer->Send("writelock"), "error 10227");

  // A writer that is still trying gets the lock once both readers are gone.
  EXPECT_EQ(writer->Send("tables 2000 5"), "ok");
  // Posted, not sent: Send() would block the test on the answer, and the readers below could never
  // let go.
  writer->Post("writelock");
  EXPECT_EQ(first->Send("readunlock"), "ok");
  EXPECT_EQ(second->Send("readunlock"), "ok");
  EXPECT_EQ(writer->Receive(), "ok 0");
  EXPECT_EQ(first->Send("readlock"), "error 10225");
  EXPECT_EQ(writer->Send("writeunlock"), "ok");
  EXPECT_EQ(first->Send("readlock"), "ok 0");
}

TEST_F(TableProcessTest, RecordLockInOneProcessBlocksTheTableLockOfAnother) {
  auto helper = Helper();
  TDataTable& table = Directory->OpenTable("List");
  EXPECT_EQ(helper->Send("lockrecord 7"), "ok 0");
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), TARNIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { table.LockRecord(7); }), TARNIX_RECLOCKFAILED);
  // Drops the read lock still held after the refused attempts, before the table lock is tried
  // again.
  table.ReadUnlockTable();
  EXPECT_EQ(helper->Send("unlockrecord 7"), "ok");
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), 0);
  // The other direction: nobody has locked record 1 by itself, but the table lock covers it.
  EXPECT_EQ(helper->Send("lockrecord 1"), "error 10258");
  table.UnlockTable();
  Directory->CloseTable(table);
}

TEST_F(TableProcessTest, RecordAppendedElsewhereIsSeenAtTheNextCacheMissOrRecordLock) {
  auto helper = Helper();
  TDataTable& table = Directory->OpenTable("List");
  {
    // Brings record 1 into the cache; the pin ends with the block, the cached buffer stays.
    TBufferPin first = table.DataFile().PinBuffer(nullptr, 1);
    ASSERT_TRUE(first);
  }
  table.ReadUnlockTable();
  EXPECT_EQ(helper->Send("append 8"), "ok 8");
  // Still 7, since nothing has made this process look at the files again. Reading the uncached
  // record 2 does: the count becomes 8 and the cached record 1 is dropped.
  EXPECT_EQ(table.RecordCount(), 7);
  EXPECT_EQ(ReadID(table, 2), 2);  // a miss
  EXPECT_EQ(table.RecordCount(), 8);
  EXPECT_EQ(table.DataFile().CachedBuffer(1), nullptr);

  EXPECT_EQ(ReadID(table, 1), 1);
  ASSERT_NE(table.DataFile().CachedBuffer(1), nullptr);
  EXPECT_EQ(helper->Send("append 9"), "ok 9");
  // Record 1 is cached again, so no miss can reveal record 9; the lock itself must notice the
  // change, which it reports by returning true.
  EXPECT_TRUE(table.LockRecord(1));
  table.ReadUnlockTable();
  EXPECT_EQ(table.RecordCount(), 9);
  EXPECT_EQ(table.DataFile().CachedBuffer(1), nullptr);
  EXPECT_EQ(ReadID(table, 9), 9);
  table.UnlockRecord(1);
  // And the other way round: our append reaches the other process when it completes.
  AppendRecord(table, 10, "mine");
  EXPECT_EQ(helper->Send("lockrecord 2"), "ok 1");
  EXPECT_EQ(helper->Send("count"), "count 10");
  Directory->CloseTable(table);
}

TEST_F(TableProcessTest, ExclusiveOpenRefusesTheOthers) {
  auto owner = Helper("exclusive");
  auto other = std::make_unique<THelperProcess>(Dir.Path());
  EXPECT_EQ(other->Send("open List shared"), "error 11013");
  EXPECT_EQ(CodeOf([&] { Directory->OpenTable("List"); }), TARNIX_OSEACCES);
  // The refused open must not leave a table entry behind in the directory.
  EXPECT_EQ(Directory->TableCount(), 0u);
  EXPECT_EQ(owner->Send("close"), "ok");
  TDataTable& table = Directory->OpenTable("List");
  EXPECT_EQ(other->Send("open List exclusive"), "error 11013");
  EXPECT_EQ(other->Send("open List shared"), "ok");
  Directory->CloseTable(table);
}

TEST_F(TableProcessTest, UnwritableLockFileSwitchesLockingOffAndTablesToReadOnly) {
  fs::permissions(Dir.File("tarnix.lck"), fs::perms::owner_read | fs::perms::group_read);
  auto helper = Helper();
  EXPECT_EQ(helper->Send("readonly"), "readonly 1 1");
  // Without locking nothing waits, not even for a writer of this process.
  TDataTable& table = Directory->OpenTable("List");
  table.WriteLockTable(true);
  EXPECT_EQ(helper->Send("readlock"), "ok 0");
  EXPECT_EQ(helper->Send("count"), "count 7");
  table.WriteUnlockTable();
  Directory->CloseTable(table);
}

TEST_F(TableProcessTest, KilledProcessLeavesNoLocksBehind) {
  test::TTableRetryGuard retries(20);
  TDataTable& table = Directory->OpenTable("List");
  auto helper = Helper();
  EXPECT_EQ(helper->Send("lockrecord 3"), "ok 0");
  EXPECT_EQ(helper->Send("writelock"), "ok 0");
  EXPECT_EQ(helper->Send("locktable"), "error 10241");  // holds a record lock

  EXPECT_EQ(CodeOf([&] { table.WriteLockTable(true); }), TARNIX_WRITELOCK);
  EXPECT_EQ(CodeOf([&] { table.ReadLockTable(); }), TARNIX_READLOCK);
  helper->Kill();
  // Succeeds only if the write lock died with the process; LockRecord(3) below checks the same for
  // the record lock.
  EXPECT_EQ(CodeOf([&] { table.WriteLockTable(true); }), 0);
  table.WriteUnlockTable();
  EXPECT_EQ(CodeOf([&] { table.LockRecord(3); }), 0);
  table.ReadUnlockTable();
  table.UnlockRecord(3);
  // The others go on: a new process opens, reads and appends.
  auto next = Helper();
  EXPECT_EQ(next->Send("append 8"), "ok 8");
  EXPECT_EQ(next->Send("count"), "count 8");
  Directory->CloseTable(table);
}

}  // namespace
}  // namespace tarnix
