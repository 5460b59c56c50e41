/*
 * Exercises the table, directory and record locks, first between several lock objects in one
 * process and then between processes. The fixture gives a test its own directory and short retry
 * settings; the test opens lock objects on it and lets one hold what another asks for. Table and
 * directory locks that run out of tries raise an error code, which CodeOf captures, while the Try,
 * semaphore and range calls return false. The tests between processes start a lock_helper child,
 * wait for its answer line before they go on, and end it through its stdin or by a kill.
 */
#include "engine/locks/table_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/locks/directory_locks.h"
#include "tests/engine/lock_test_support.h"
#include "tests/engine/raised_error.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child gets the environment of this process.
extern char** environ;

namespace tarnix {
namespace {

using testing::FakeLockDirectory;
using testing::TempDir;

using test::CodeOf;

// Short waits: a lock that is taken elsewhere fails within milliseconds.
class LocksTest : public ::testing::Test {
 protected:
  // The retry settings belong to the one engine object of the process, so they hold for all lock
  // objects a test opens, and TearDown has to set them back.
  void SetUp() override {
    TDataEngine& engine = DataEngine();
    engine.Startup();
    engine.SetTableReadLockRetryCount(3);
    engine.SetTableReadLockWaitTime(1);
    engine.SetTableWriteLockRetryCount(3);
    engine.SetTableWriteLockWaitTime(1);
    engine.SetTableTransLockRetryCount(3);
    engine.SetTableTransLockWaitTime(1);
  }
  // Writes fixed values, not the ones SetUp found: a test that ran with other settings before
  // would not get them back.
  void TearDown() override {
    TDataEngine& engine = DataEngine();
    engine.SetTableReadLockRetryCount(32768);
    engine.SetTableReadLockWaitTime(3);
    engine.SetTableWriteLockRetryCount(32768);
    engine.SetTableWriteLockWaitTime(3);
    engine.SetTableTransLockRetryCount(32768);
    engine.SetTableTransLockWaitTime(3);
  }
  // A directory object of its own, as another session of this process would have.
  std::unique_ptr<TDataDirectoryLocks> Open() {
    auto locks = std::make_unique<TDataDirectoryLocks>(Directory);
    locks->OpenLockFile();
    // The tries for directory locks are set on each object, apart from the engine settings made in
    // SetUp.
    locks->SetDirLockRetry(3, 1);
    return locks;
  }

  TempDir Dir;
  // Declared after Dir because its initializer reads Dir.Path(), and members are built in order of
  // declaration. The two names take slots 1 and 2, so the next table added gets slot 3.
  FakeLockDirectory Directory{Dir.Path(), {"List", "Maps"}};
};

TEST_F(LocksTest, ReadersShareAndExcludeWriters) {
  auto a = Open(), b = Open(), c = Open();
  TDataTableLocks& readerA = a->FindOrAddSlot("List");
  TDataTableLocks& readerB = b->FindOrAddSlot("List");
  TDataTableLocks& writer = c->FindOrAddSlot("List");
  EXPECT_TRUE(readerA.ReadLock());
  EXPECT_FALSE(readerA.ReadLock());  // held already: nothing to do
  EXPECT_TRUE(readerB.ReadLock());
  // With true the write lock includes the transaction byte. When the readers block the region,
  // that byte must be given back as well, which the next checks prove from both sides.
  EXPECT_EQ(CodeOf([&] { writer.WriteLock(true); }), TARNIX_WRITELOCK);
  // Nothing stays locked from the failed attempt: the transaction byte is free again.
  EXPECT_FALSE(writer.TransLocked());
  EXPECT_TRUE(b->FindOrAddSlot("List").TransLock());
  b->FindOrAddSlot("List").TransUnlock();

  readerA.ReadUnlock();
  // One remaining reader is enough to keep the writer out.
  EXPECT_EQ(CodeOf([&] { writer.WriteLock(true); }), TARNIX_WRITELOCK);
  readerB.ReadUnlock();
  // Failure is raised, so the result does not mean success. In the checks here it is true when the
  // call also took the transaction byte, and false when the lock was held already or the byte was
  // not asked for.
  EXPECT_TRUE(writer.WriteLock(true));
  EXPECT_TRUE(writer.WriteLocked());
  EXPECT_TRUE(writer.TransLocked());
  EXPECT_FALSE(writer.WriteLock(true));
  EXPECT_EQ(CodeOf([&] { readerA.ReadLock(); }), TARNIX_READLOCK);
  // Another table's slot is not affected.
  EXPECT_TRUE(a->FindOrAddSlot("Maps").ReadLock());
  writer.WriteUnlock(true);
  EXPECT_FALSE(writer.TransLocked());
  EXPECT_TRUE(readerA.ReadLock());
}

TEST_F(LocksTest, WriteLockTakenOverOwnReadLockStillExcludesOthers) {
  auto a = Open(), b = Open();
  TDataTableLocks& mine = a->FindOrAddSlot("List");
  TDataTableLocks& theirs = b->FindOrAddSlot("List");
  ASSERT_TRUE(mine.ReadLock());
  // False is no failure here: the lock is taken, as the next line shows, but without the
  // transaction byte.
  EXPECT_FALSE(mine.WriteLock(false));
  EXPECT_TRUE(mine.WriteLocked());
  EXPECT_EQ(CodeOf([&] { theirs.ReadLock(); }), TARNIX_READLOCK);
  EXPECT_EQ(CodeOf([&] { theirs.WriteLock(false); }), TARNIX_WRITELOCK);
  // Giving up the write region must not take the read byte inside it along, since the earlier read
  // lock still counts.
  mine.WriteUnlock(false);
  // The read lock is still held.
  EXPECT_TRUE(mine.ReadLocked());
  EXPECT_EQ(CodeOf([&] { theirs.WriteLock(false); }), TARNIX_WRITELOCK);
  mine.ReadUnlock();
  EXPECT_FALSE(theirs.WriteLock(false));
  theirs.WriteUnlock(false);

  // Released the other way round: the read byte stays part of the write lock.
  ASSERT_TRUE(mine.ReadLock());
  // The offset of the read byte within the write region. Releasing the read lock must not open a
  // hole there, so the other object tries to lock exactly this one byte.
  const std::uint64_t hole = mine.ReadByte();
  mine.WriteLock(false);
  mine.ReadUnlock();
  EXPECT_FALSE(b->LockRange(1, hole, 1, 0));
  mine.WriteUnlock(false);
  // With the read lock already given up, the write unlock has to free the read byte too.
  EXPECT_TRUE(b->LockRange(1, hole, 1, 0));
  EXPECT_TRUE(b->UnlockRange(1, hole));
  EXPECT_FALSE(theirs.WriteLock(false));
}

TEST_F(LocksTest, DatabaseTransactionAndTableTransactionsExcludeEachOther) {
  auto a = Open(), b = Open();
  a->TransLockAll();
  EXPECT_TRUE(a->FindOrAddSlot("List").TransLocked());
  // A slot added during the transaction is covered too.
  EXPECT_TRUE(a->FindOrAddSlot("Seasons").TransLocked());
  EXPECT_EQ(CodeOf([&] { b->FindOrAddSlot("List").TransLock(); }), TARNIX_TRANSLOCK);
  // The cause is the transaction byte held by the database transaction, but the caller sees the
  // error of the call it made, the write lock.
  EXPECT_EQ(CodeOf([&] { b->FindOrAddSlot("Maps").WriteLock(true); }), TARNIX_WRITELOCK);
  // Covered by the database lock: no byte of its own, nothing to change detect.
  EXPECT_FALSE(a->FindOrAddSlot("List").WriteLock(true));
  // Unlocking one table must not end the transaction that covers the whole database, so the slot
  // still counts as transaction-locked afterwards.
  a->FindOrAddSlot("List").WriteUnlock(true);
  EXPECT_TRUE(a->FindOrAddSlot("List").TransLocked());
  a->TransUnlockAll();
  EXPECT_FALSE(a->FindOrAddSlot("List").TransLocked());

  EXPECT_TRUE(b->FindOrAddSlot("Maps").TransLock());
  // A transaction on a single table is enough to stop the one on the database. The failed attempt
  // leaves nothing behind that would hinder the next.
  EXPECT_EQ(CodeOf([&] { a->TransLockAll(); }), TARNIX_TRANSLOCK);
  b->FindOrAddSlot("Maps").TransUnlock();
  EXPECT_NO_THROW(a->TransLockAll());
  a->TransUnlockAll();
}

TEST_F(LocksTest, AllTablesWriteLockExcludesEveryTable) {
  auto a = Open(), b = Open();
  ASSERT_TRUE(b->FindOrAddSlot("Maps").ReadLock());
  // The obstacle is a read lock, yet WriteLockAll reports the transaction code and not the write
  // lock one.
  EXPECT_EQ(CodeOf([&] { a->WriteLockAll(); }), TARNIX_TRANSLOCK);
  b->FindOrAddSlot("Maps").ReadUnlock();
  a->WriteLockAll();
  EXPECT_TRUE(a->FindOrAddSlot("List").WriteLocked());
  EXPECT_EQ(CodeOf([&] { b->FindOrAddSlot("List").ReadLock(); }), TARNIX_READLOCK);
  EXPECT_EQ(CodeOf([&] { b->FindOrAddSlot("Maps").ReadLock(); }), TARNIX_READLOCK);
  a->WriteUnlockAll();
  EXPECT_FALSE(a->FindOrAddSlot("List").WriteLocked());
  EXPECT_TRUE(b->FindOrAddSlot("List").ReadLock());
}

TEST_F(LocksTest, DirectoryLocksExcludeEachOther) {
  auto a = Open(), b = Open();
  a->DirReadLock();
  b->DirReadLock();
  // Adding a slot needs the directory write lock, which the read locks shut out. The attempt must
  // not use up a slot number: the later one still gets 3.
  EXPECT_EQ(CodeOf([&] { a->FindOrAddSlot("New"); }), TARNIX_LOCKWRITELOCK);
  b->DirReadUnlock();
  a->DirReadUnlock();
  a->DirWriteLock();
  EXPECT_EQ(CodeOf([&] { b->DirReadLock(); }), TARNIX_LOCKREADLOCK);
  a->DirWriteUnlock();
  EXPECT_EQ(a->FindOrAddSlot("New").Slot(), 3u);
}

TEST_F(LocksTest, ClosingOneDirectoryObjectReleasesItsLocksWhileOthersKeepTheFile) {
  auto kept = Open();
  {
    // Nothing is unlocked by hand in this block, not even the write lock laid over the read lock
    // on List. The destructor has to let go of all of it, although kept still uses the same lock
    // file.
    auto closing = Open();
    closing->FindOrAddSlot("List").ReadLock();
    closing->FindOrAddSlot("Maps").WriteLock(true);
    closing->FindOrAddSlot("List").WriteLock(false);
  }
  EXPECT_TRUE(kept->FindOrAddSlot("List").WriteLock(true));
  EXPECT_TRUE(kept->FindOrAddSlot("Maps").WriteLock(true));
  kept->FindOrAddSlot("List").WriteUnlock(true);
  kept->FindOrAddSlot("Maps").WriteUnlock(true);
  // The locks over all tables would meet any byte left behind, including ones outside the two
  // slots tried above.
  EXPECT_NO_THROW(kept->WriteLockAll());
  EXPECT_NO_THROW(kept->TransLockAll());
}

// The offsets near 2^63 must be lockable on a real file too, not only computed.
TEST_F(LocksTest, LargeFileOffsetsAreLockable) {
  const TLockRegions large = TLockRegions::ForLargeFileSupport(true);
  // Open() uses the default regions, so these objects are built by hand with the large ones.
  auto open = [&] {
    auto locks = std::make_unique<TDataDirectoryLocks>(Directory, large);
    locks->OpenLockFile();
    locks->SetDirLockRetry(3, 1);
    return locks;
  };
  auto a = open(), b = open();
  // If locking were switched off, the checks below would say nothing about the offsets.
  ASSERT_FALSE(a->LockingDisabled());
  ASSERT_TRUE(a->FindOrAddSlot("List").ReadLock());
  EXPECT_EQ(CodeOf([&] { b->FindOrAddSlot("List").WriteLock(true); }), TARNIX_WRITELOCK);
  a->FindOrAddSlot("List").ReadUnlock();
  EXPECT_TRUE(b->FindOrAddSlot("List").WriteLock(true));
  b->FindOrAddSlot("List").WriteUnlock(true);
  EXPECT_NO_THROW(a->TransLockAll());
  EXPECT_NO_THROW(a->WriteLockAll());
  a->WriteUnlockAll();
  a->TransUnlockAll();

  std::ofstream(Dir.Path() + "List.dat") << "data";
  TEngineFile first(Dir.Path() + "List.dat"), second(Dir.Path() + "List.dat");
  first.OpenFile();
  second.OpenFile();
  TDataFileLocks mine(first, large), theirs(second, large);
  EXPECT_TRUE(mine.TryLockRecord(7));
  // The whole-table lock spans the record bytes, so one record held elsewhere refuses it. The
  // semaphore bytes lie outside that span and stay available.
  EXPECT_FALSE(theirs.TryLockTable());
  EXPECT_TRUE(theirs.TryLockSemaphore(1024));
  EXPECT_TRUE(mine.UnlockRecord(7));
  EXPECT_TRUE(theirs.TryLockTable());
}

TEST_F(LocksTest, UnlockingWhatIsNotHeldFails) {
  auto a = Open(), b = Open();
  TDataTableLocks& mine = a->FindOrAddSlot("List");
  mine.WriteLock(false);
  ASSERT_TRUE(mine.WriteLocked());
  // Release the region behind the slot's back: the slot's own unlock then fails.
  const TLockRange region = a->Regions().Table(mine.Slot());
  // Length comes first and offset second in this call.
  ASSERT_TRUE(a->UnlockRange(region.Length, region.Offset));
  EXPECT_EQ(CodeOf([&] { mine.WriteUnlock(false); }), TARNIX_WRITEUNLOCK);
  // The slot forgets the lock even though the unlock raised an error, so it does not go on
  // claiming a region it no longer has.
  EXPECT_FALSE(mine.WriteLocked());
}

// --- data file bytes ---------------------------------------------------------------------

class DataFileLocksTest : public LocksTest {
 protected:
  void SetUp() override {
    LocksTest::SetUp();
    std::ofstream(Dir.Path() + "List.dat") << "data";
    // Two file objects on one path act as two owners: what is locked through First is refused
    // through Second.
    First.FileName = Second.FileName = Dir.Path() + "List.dat";
    First.OpenFile();
    Second.OpenFile();
  }
  TEngineFile First, Second;
};

TEST_F(DataFileLocksTest, RecordAndWholeTableBytes) {
  const TLockRegions regions = TLockRegions::FromEngine(DataEngine());
  TDataFileLocks mine(First, regions), theirs(Second, regions);
  EXPECT_TRUE(mine.TryLockRecord(7));
  EXPECT_FALSE(theirs.TryLockRecord(7));
  EXPECT_TRUE(theirs.TryLockRecord(8));
  // Record 7 is the byte T - 7.
  const auto t = static_cast<std::int64_t>(regions.MaxLockOffset());
  EXPECT_FALSE(Second.LockBytes(1, t - 7));
  // The byte at T - 9 belongs to record 9, which nobody holds. T - 8 would not do as a free byte,
  // because record 8 is locked at this point.
  EXPECT_TRUE(Second.LockBytes(1, t - 9));
  EXPECT_TRUE(Second.UnlockBytes(1, t - 9));
  EXPECT_TRUE(theirs.UnlockRecord(8));

  EXPECT_EQ(CodeOf([&] { theirs.LockTable(3, 1); }), TARNIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(7, 2, 1); }), TARNIX_RECLOCKFAILED);
  int between = 0;
  // The callback runs between tries and not after the last one: three tries have two gaps, hence
  // the count of 2.
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(7, 3, 1, [&] { ++between; }); }), TARNIX_RECLOCKFAILED);
  EXPECT_EQ(between, 2);
  EXPECT_TRUE(mine.UnlockRecord(7));
  EXPECT_NO_THROW(theirs.LockTable(3, 1));
  // The lowest and the highest record number are both tried, to show that the table lock reaches
  // from one end to the other.
  EXPECT_FALSE(mine.TryLockRecord(1));
  EXPECT_FALSE(mine.TryLockRecord(regions.MaxRecordCount()));
  EXPECT_TRUE(theirs.UnlockTable());
  // A second unlock returns false and raises nothing.
  EXPECT_FALSE(theirs.UnlockTable());
  // No lock is held any more, so the refusal comes from the number itself: records count from 1.
  EXPECT_FALSE(mine.TryLockRecord(0));
}

TEST_F(DataFileLocksTest, SemaphoresOneTo1024) {
  const TLockRegions regions = TLockRegions::FromEngine(DataEngine());
  TDataFileLocks mine(First, regions), theirs(Second, regions);
  // Numbers on either side of 1 to 1024 are refused with false, in locking and unlocking alike,
  // and not with an error.
  EXPECT_FALSE(mine.LockSemaphore(0, 1, 0));
  EXPECT_FALSE(mine.LockSemaphore(1025, 1, 0));
  EXPECT_FALSE(mine.UnlockSemaphore(0));
  EXPECT_TRUE(mine.LockSemaphore(1, 1, 0));
  EXPECT_TRUE(mine.LockSemaphore(1024, 1, 0));
  EXPECT_FALSE(theirs.LockSemaphore(1, 2, 1));
  EXPECT_TRUE(theirs.LockSemaphore(2, 1, 0));
  // Semaphores lie below every record byte: the whole-table lock does not cover them.
  EXPECT_TRUE(theirs.TryLockTable());
  EXPECT_TRUE(mine.UnlockSemaphore(1));
  EXPECT_TRUE(theirs.LockSemaphore(1, 1, 0));
}

TEST_F(DataFileLocksTest, DisabledLockingSucceedsAtOnce) {
  const TLockRegions regions = TLockRegions::FromEngine(DataEngine());
  // The third argument switches locking off: both objects then get record 7, and the table lock
  // goes through beside it.
  TDataFileLocks mine(First, regions, true), theirs(Second, regions, true);
  EXPECT_TRUE(mine.TryLockRecord(7));
  EXPECT_TRUE(theirs.TryLockRecord(7));
  EXPECT_NO_THROW(theirs.LockTable(1, 0));
  // The range check on semaphore numbers still applies with locking off.
  EXPECT_FALSE(mine.LockSemaphore(1025, 1, 0));
}

// --- between processes -------------------------------------------------------------------

// lock_helper as a child process with pipes on its stdin and stdout.
class Helper {
 public:
  // The arguments are taken by value because argv points into these strings, which must stay in
  // place until the spawn has happened.
  explicit Helper(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends of this process out of the children. A child holding a
    // copy of a write end would keep a helper's stdin open, and Finish would wait forever. The
    // copies made on 0 and 1 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string path = std::string(TARNIX_BIN_DIR) + "/lock_helper";
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&Pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here; with out[1] still open in this process, ReadLine would not
    // see the end of the output when the helper exits.
    close(in[0]);
    close(out[1]);
    Stdin_ = in[1];
    Stdout_ = out[0];
  }
  ~Helper() {
    if (Stdin_ >= 0) close(Stdin_);
    // The check matters because kill with -1 signals every process it may reach. After Finish or
    // Kill the value is -1 and there is nothing left to reap.
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
    if (Stdout_ >= 0) close(Stdout_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The next line of output, or "" after the timeout.
  std::string ReadLine(int timeoutMs = 20000) {
    // Reads byte by byte so that nothing behind the newline is taken from the next call. The
    // timeout applies to each byte, not to the line. A timeout drops what was read so far, while
    // the end of the output returns it.
    std::string line;
    while (true) {
      pollfd p{Stdout_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return "";
      char c;
      if (read(Stdout_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line += c;
    }
  }
  // Lets the helper release its locks and end; returns its exit status.
  int Finish() {
    close(Stdin_);
    // Marks the descriptor as closed, so that the destructor does not close a number that may have
    // been given to another file.
    Stdin_ = -1;
    int status = 0;
    waitpid(Pid_, &status, 0);
    Pid_ = -1;
    // A helper ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    kill(Pid_, SIGKILL);
    // Waiting makes sure the process is gone, and its files closed with it, before the caller
    // tests the locks.
    waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }

 private:
  pid_t Pid_ = -1;
  int Stdin_ = -1;
  int Stdout_ = -1;
};

TEST_F(LocksTest, TwoReaderProcessesShutOutAWriterProcessUntilTheyLeave) {
  Helper readerA({Dir.Path(), "read", "List"});
  Helper readerB({Dir.Path(), "read", "List"});
  // The answers show that both read locks are in place before the writer starts; without this wait
  // the writer could come first.
  ASSERT_EQ(readerA.ReadLine(), "locked");
  ASSERT_EQ(readerB.ReadLine(), "locked");
  Helper writer({Dir.Path(), "write", "List", "20", "5"});
  EXPECT_EQ(writer.ReadLine(), "error " + std::to_string(TARNIX_WRITELOCK));
  EXPECT_EQ(writer.Finish(), 1);

  // This process is a reader too, and can still read-lock beside them.
  auto here = Open();
  EXPECT_TRUE(here->FindOrAddSlot("List").ReadLock());
  here->FindOrAddSlot("List").ReadUnlock();

  EXPECT_EQ(readerA.Finish(), 0);
  Helper stillBlocked({Dir.Path(), "write", "List", "20", "5"});
  // The second reader alone still blocks a writer in another process.
  EXPECT_EQ(stillBlocked.ReadLine(), "error " + std::to_string(TARNIX_WRITELOCK));
  EXPECT_EQ(readerB.Finish(), 0);
  Helper later({Dir.Path(), "write", "List", "20", "5"});
  EXPECT_EQ(later.ReadLine(), "locked");
  EXPECT_EQ(CodeOf([&] { here->FindOrAddSlot("List").ReadLock(); }), TARNIX_READLOCK);
  EXPECT_EQ(later.Finish(), 0);
}

// Processes meeting a directory without a lock file race to create it; the losers wait for
// the winner instead of going on without locks (they once fell back to a read-only open
// when the winner's creation held the file at the wrong moment).
TEST_F(LocksTest, ProcessesOpeningAFreshDirectoryTogetherAllLock) {
  constexpr int Rounds = 50;
  constexpr int Racers = 8;
  for (int round = 0; round < Rounds; ++round) {
    // The race exists only while the lock file is missing, so each round needs a new directory. It
    // is declared before the helpers and thus removed after they have ended.
    TempDir fresh;
    std::vector<std::unique_ptr<Helper>> racers;
    for (int i = 0; i < Racers; ++i)
      racers.push_back(std::make_unique<Helper>(std::vector<std::string>{fresh.Path(), "status"}));
    // All eight are started before the first answer is read, which lets them overlap. The 0 says
    // that locking is not disabled.
    for (auto& racer : racers) ASSERT_EQ(racer->ReadLine(), "disabled 0") << "round " << round;
  }
}

// A write unlock lets go of the region and the transaction byte together, in one system call
// when this process holds nothing between them. List is slot 1 and Maps slot 2: Maps'
// transaction byte lies between List's region and List's transaction byte, and List's region
// between Maps' region and Maps' transaction byte. What this process holds there must stay
// held for other processes, and the written table must be free for them.
TEST_F(LocksTest, WriteUnlockKeepsThisProcessesOtherLocksBetween) {
  struct Case {
    const char* name;
    const char* written;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*holdHere)(TDataDirectoryLocks&);
    const char* probe;  // a table another process then tries to write-lock
    bool probeLocks;
  };
  const Case cases[] = {
      {"nothing else held", "List", [](TDataDirectoryLocks&) {}, "List", true},
      {"another table's transaction byte", "List",
       [](TDataDirectoryLocks& l) { l.FindOrAddSlot("Maps").TransLock(); }, "Maps", false},
      {"another table's read byte", "Maps",
       [](TDataDirectoryLocks& l) { l.FindOrAddSlot("List").ReadLock(); }, "List", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case: its destruction at the end of the round drops what holdHere took.
    auto here = Open();
    c.holdHere(*here);
    TDataTableLocks& slot = here->FindOrAddSlot(c.written);
    slot.WriteLock(true);
    slot.WriteUnlock(true);
    EXPECT_FALSE(slot.WriteLocked());
    EXPECT_FALSE(slot.TransLocked());
    // The probe is another process because this one's own records would not show a byte that was
    // released by mistake.
    Helper probe({Dir.Path(), "write", c.probe, "20", "5"});
    EXPECT_EQ(probe.ReadLine(),
              c.probeLocks ? std::string("locked") : "error " + std::to_string(TARNIX_WRITELOCK));
    // In the first case probe and writer want the same table, so the probe must be gone before the
    // writer starts.
    probe.Finish();
    Helper writer({Dir.Path(), "write", c.written, "20", "5"});
    EXPECT_EQ(writer.ReadLine(), "locked");
    EXPECT_EQ(writer.Finish(), 0);
  }
}

TEST_F(LocksTest, ReadOnlyLockFileSwitchesLockingOffInAnotherProcess) {
  // The temporary object is destroyed at once, so the file exists but is no longer open here when
  // its permissions change.
  Open();  // creates the lock file
  std::filesystem::permissions(Dir.Path() + DataEngine().StartupLockFileName(),
                               std::filesystem::perms::owner_read);
  Helper status({Dir.Path(), "status"});
  EXPECT_EQ(status.ReadLine(), "disabled 1");
}

TEST_F(LocksTest, AKilledProcessLeavesNoLockBehind) {
  std::ofstream(Dir.Path() + "List.dat") << "data";
  Helper holder({Dir.Path(), "hold", "List", Dir.Path() + "List.dat"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  auto here = Open();
  TEngineFile data(Dir.Path() + "List.dat");
  data.OpenFile();
  // Uses the regions of the lock object, so both work with the same offsets.
  TDataFileLocks bytes(data, here->Regions());
  // These four refusals show that the helper really holds its locks. Without them the successes
  // after the kill would prove nothing.
  EXPECT_EQ(CodeOf([&] { here->FindOrAddSlot("List").WriteLock(true); }), TARNIX_WRITELOCK);
  EXPECT_EQ(CodeOf([&] { here->FindOrAddSlot("Maps").WriteLock(false); }), TARNIX_WRITELOCK);
  EXPECT_FALSE(bytes.TryLockRecord(7));
  EXPECT_FALSE(bytes.TryLockSemaphore(3));

  holder.Kill();
  EXPECT_TRUE(here->FindOrAddSlot("List").WriteLock(true));
  EXPECT_FALSE(here->FindOrAddSlot("Maps").WriteLock(false));
  EXPECT_TRUE(bytes.TryLockRecord(7));
  EXPECT_TRUE(bytes.TryLockSemaphore(3));
  here->FindOrAddSlot("List").WriteUnlock(true);
  // List was released just before and Maps was locked without its transaction byte, so nothing of
  // this process is in the way either.
  EXPECT_NO_THROW(here->TransLockAll());
}

TEST_F(LocksTest, RecordLockOfAnotherProcessBlocksTheTableLock) {
  std::ofstream(Dir.Path() + "List.dat") << "data";
  Helper holder({Dir.Path(), "record", Dir.Path() + "List.dat", "7"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  TEngineFile data(Dir.Path() + "List.dat");
  data.OpenFile();
  TDataFileLocks bytes(data, TLockRegions::FromEngine(DataEngine()));
  EXPECT_EQ(CodeOf([&] { bytes.LockTable(5, 2); }), TARNIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { bytes.LockRecord(7, 2, 1); }), TARNIX_RECLOCKFAILED);
  // Just the byte of record 7 is held, and its neighbour can be locked. It is released again
  // before the table lock is tried for the last time.
  EXPECT_TRUE(bytes.TryLockRecord(6));
  EXPECT_TRUE(bytes.UnlockRecord(6));
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_NO_THROW(bytes.LockTable(5, 2));
}

}  // namespace
}  // namespace tarnix
