// The file registry: one base file per name, the share rules between users of the process,
// what happens at the last close, renames, deletes and unique names.
#include "engine/files/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/error_codes.h"
#include "engine/files/memory_file.h"
#include "tests/engine/file_lock_client.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

// Checks the file registry through its result values: a positive result is a handle, zero is
// success for calls that return no handle, and a negative one is an engine error code with its
// sign changed. The tests go through small helpers that open, create and close files in a registry
// belonging to the fixture, mostly once for memory files and once for files on disk. The two kinds
// differ at the last close, where a physical file leaves the registry and a memory file stays with
// its content unless it is temporary. Two tests use a helper process to see the rules from
// outside, and the last one puts threads on the same files.
constexpr TFileResult NoEntry = -TFileResult{TARNIX_OSENOENT};
constexpr TFileResult Denied = -TFileResult{TARNIX_OSEACCES};

// Everything one open or create gives back. File is usable only while Result is positive and the
// handle has not been closed, and Result is then also the handle id that reads, writes and the
// close need.
struct TOpened {
  TFileResult Result = 0;
  TBaseFile* File = nullptr;
  bool ReadOnly = false;
  bool ByAttribute = false;
};

class FileRegistryTest : public ::testing::Test {
 protected:
  // ReadOnly goes in as the caller's wish and comes back as what was granted, so a request for
  // writing can return with it set.
  TOpened Open(const std::string& name, bool inMemory, bool exclusive = false,
               bool readOnly = false, bool temporary = false) {
    TOpened opened;
    opened.ReadOnly = readOnly;
    opened.Result = Registry.OpenSharedFile(name, inMemory, false, temporary, exclusive,
                                            opened.ReadOnly, opened.ByAttribute, opened.File);
    return opened;
  }
  TOpened Create(const std::string& name, bool inMemory, bool temporary = false) {
    TOpened created;
    created.Result = Registry.CreateSharedFile(name, inMemory, false, temporary, created.File);
    return created;
  }
  // Needs an opened whose Result is positive, as the value is cast to a handle id. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void Close(const TOpened& opened, bool inMemory) {
    ASSERT_EQ(
        Registry.CloseSharedFile(opened.File, inMemory, static_cast<THandleId>(opened.Result)), 0);
  }

  // Each test gets a new fixture and so an empty registry, which is why the counts below can be
  // exact. It is separate from the one DataEngine() hands out.
  TFileRegistry Registry;
  // File only builds a path inside the directory, while Make also puts a file there, so a test
  // chooses between them to have the name missing or present.
  TTempDir Dir;
};

TEST_F(FileRegistryTest, OpeningAMissingFileRegistersNothing) {
  EXPECT_EQ(Open(Dir.File("none.dat"), false).Result, NoEntry);
  EXPECT_EQ(Open("mem/none", true).Result, NoEntry);
  // A failed open must not leave an entry behind, in either the physical or the memory list.
  EXPECT_EQ(Registry.Count(false), 0u);
  EXPECT_EQ(Registry.Count(true), 0u);
}

TEST_F(FileRegistryTest, ExclusiveUseConflictsInsideTheProcess) {
  const struct {
    const char* What;
    bool FirstCreates;
    bool FirstExclusive;
    bool SecondExclusive;
    bool SecondCreates;
    // Handle numbers vary, so any positive result is reduced to 1 before the comparison, while
    // errors are compared as they are.
    TFileResult Expected;  // 1: any handle
  } cases[] = {
      {"shared then shared", false, false, false, false, 1},
      {"shared then exclusive", false, false, true, false, Denied},
      {"exclusive then shared", false, true, false, false, Denied},
      {"exclusive then exclusive", false, true, true, false, Denied},
      {"created then shared", true, false, false, false, Denied},
      {"shared then create", false, false, false, true, Denied},
  };
  for (bool inMemory : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = inMemory ? "mem/share" : Dir.Make("share.dat");
      if (inMemory) Close(Create(name, true), true);
      // FirstExclusive has no effect when the first user creates: creating holds the file
      // exclusively by itself, as the refused second open in that case shows.
      const TOpened first =
          c.FirstCreates ? Create(name, inMemory) : Open(name, inMemory, c.FirstExclusive);
      ASSERT_GT(first.Result, 0) << c.What;
      const TOpened second =
          c.SecondCreates ? Create(name, inMemory) : Open(name, inMemory, c.SecondExclusive);
      EXPECT_EQ(second.Result > 0 ? 1 : second.Result, c.Expected)
          << c.What << (inMemory ? " (memory)" : "");
      if (second.Result > 0) {
        EXPECT_EQ(second.File, first.File);  // one object per file
        Close(second, inMemory);
      }
      Close(first, inMemory);
      // A memory file outlives its last close, so it is deleted here to let the next case begin
      // without it. The physical one has already left the registry.
      if (inMemory) {
        ASSERT_EQ(Registry.DeleteSharedFile(name, true), 0);
      }
    }
  }
}

TEST_F(FileRegistryTest, NamesAreTrimmedCaseInsensitiveAndUseSlashes) {
  Close(Create("Mem\\Tables\\Parts.DAT", true), true);
  const TOpened opened = Open("  mem/tables/parts.dat ", true);
  ASSERT_GT(opened.Result, 0);
  // Backslashes become slashes, but the stored name keeps the letter case it was created with.
  // Case is ignored only when names are compared.
  EXPECT_EQ(opened.File->FileName(), "Mem/Tables/Parts.DAT");
  EXPECT_TRUE(Registry.SharedFileExists("MEM/TABLES/PARTS.DAT", true));
  Close(opened, true);
  EXPECT_EQ(Registry.Count(true), 1u);
}

TEST_F(FileRegistryTest, LastCloseOfPhysicalFileUnregistersIt) {
  const std::string name = Dir.Make("a.dat");
  const TOpened first = Open(name, false);
  const TOpened second = Open(name, false);
  // Both users share one base file but have their own handles, and a later handle has a higher
  // number. Closing the first must therefore leave the entry in place for the second.
  ASSERT_GT(second.Result, first.Result);
  Close(first, false);
  EXPECT_EQ(Registry.Count(false), 1u);
  Close(second, false);
  EXPECT_EQ(Registry.Count(false), 0u);
  EXPECT_TRUE(std::filesystem::exists(name));
  // Closing again, or an unknown object, is refused.
  EXPECT_EQ(Registry.CloseSharedFile(second.File, false, 1), NoEntry);
}

TEST_F(FileRegistryTest, MemoryFileKeepsItsContentAfterTheLastClose) {
  const TOpened created = Create("mem/kept", true);
  ASSERT_GT(created.Result, 0);
  const auto id = static_cast<THandleId>(created.Result);
  created.File->WriteData(id, "abcdef", 6);
  Close(created, true);
  // The entry is all that holds the content now that no handle is open.
  ASSERT_EQ(Registry.Count(true), 1u);
  const TOpened reopened = Open("mem/kept", true);
  ASSERT_GT(reopened.Result, 0);
  char back[6] = {};
  EXPECT_EQ(reopened.File->GetSize(), 6);
  EXPECT_EQ(reopened.File->ReadData(static_cast<THandleId>(reopened.Result), back, 6), 6);
  EXPECT_EQ(std::string(back, 6), "abcdef");
  Close(reopened, true);
}

// Two processes that both find the directory's lock file missing both create it: only one
// may win, and the other must not empty what the winner wrote.
TEST_F(FileRegistryTest, CreatingANewFileRefusesAnExistingOne) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "physical");
    const std::string name = inMemory ? "mem/lock" : Dir.File("lock.lck");
    TOpened first;
    first.Result = Registry.CreateSharedFile(name, inMemory, false, false, first.File, true);
    ASSERT_GT(first.Result, 0);
    first.File->WriteData(static_cast<THandleId>(first.Result), "abc", 3);
    Close(first, inMemory);
    TOpened second;
    // The first handle is already closed, so this refusal comes from the file's existence and not
    // from the share rules. The true at the end asks for it; the Create helper leaves that
    // argument out.
    EXPECT_EQ(Registry.CreateSharedFile(name, inMemory, false, false, second.File, true), Denied);
    EXPECT_EQ(second.File, nullptr);
    const TOpened reopened = Open(name, inMemory);
    ASSERT_GT(reopened.Result, 0);
    // Size 3 shows that the refused create did not cut the file to zero before giving up.
    EXPECT_EQ(reopened.File->GetSize(), 3);
    Close(reopened, inMemory);
  }
}

TEST_F(FileRegistryTest, TemporaryFilesGoWithTheirLastHandle) {
  Close(Create("mem/temp", true, true), true);
  // For a memory file that is not temporary the count would still be 1 after this close.
  EXPECT_EQ(Registry.Count(true), 0u);
  EXPECT_EQ(Open("mem/temp", true).Result, NoEntry);

  const std::string name = Dir.File("temp.dat");
  const TOpened created = Create(name, false, true);
  ASSERT_GT(created.Result, 0);
  EXPECT_TRUE(std::filesystem::exists(name));
  Close(created, false);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(FileRegistryTest, ReadOnlyAttributeIsReportedAndHoldsForRoot) {
  const std::string name = Dir.Make("ro.dat");
  // Mode 0444 has no write bit for anyone. The system would still let root write, so the registry
  // has to enforce read-only itself, and the write below must return -1 for root as well.
  chmod(name.c_str(), 0444);
  const TOpened opened = Open(name, false);
  ASSERT_GT(opened.Result, 0);
  EXPECT_TRUE(opened.ReadOnly);
  EXPECT_TRUE(opened.ByAttribute);
  EXPECT_EQ(opened.File->WriteData(static_cast<THandleId>(opened.Result), "x", 1), -1);
  // A later user asking for writing still gets the file as it is open: read-only.
  const TOpened second = Open(name, false);
  EXPECT_TRUE(second.ReadOnly);
  Close(second, false);
  Close(opened, false);
  // Replacing a read-only file is refused too.
  EXPECT_EQ(Create(name, false).Result, Denied);
}

TEST_F(FileRegistryTest, FailedReadWriteOpenFallsBackToReadOnly) {
  const std::string name = Dir.Make("fallback.dat");
  if (geteuid() == 0) {
    // Root may write anything: an ordinary user must try the open.
    TLockHelper helper;
    ASSERT_TRUE(helper.Running());
    ASSERT_EQ(helper.Send("setuid 65534"), "ok");
    // The digits are read-only and by-attribute: the file could be opened for reading only, but
    // its mode was not the reason.
    EXPECT_EQ(helper.Send("regopen " + name), "ok 1 0");
  } else {
    // Owner may not write, group may: not read-only by attribute, yet not writable for us.
    chmod(name.c_str(), 0464);
    const TOpened opened = Open(name, false);
    ASSERT_GT(opened.Result, 0);
    // In mode 0464 the owner class decides for the owner, so the group's write bit does not help
    // and opening for writing fails. A write bit is set all the same, hence read-only without
    // ByAttribute.
    EXPECT_TRUE(opened.ReadOnly);
    EXPECT_FALSE(opened.ByAttribute);
    Close(opened, false);
  }
}

TEST_F(FileRegistryTest, RenameRules) {
  // Memory: only the name changes; the content moves with it.
  const TOpened created = Create("mem/old", true);
  created.File->WriteData(static_cast<THandleId>(created.Result), "xyz", 3);
  EXPECT_EQ(Registry.RenameSharedFile("mem/old", true, "mem/new"), Denied);  // open handle
  Close(created, true);
  Close(Create("mem/taken", true), true);
  // The target differs from mem/taken only in case, so it counts as the same name and is refused.
  EXPECT_EQ(Registry.RenameSharedFile("mem/old", true, "MEM/TAKEN"), Denied);
  EXPECT_TRUE(Registry.SharedFileExists("mem/old", true));  // unchanged by the failure
  EXPECT_EQ(Registry.RenameSharedFile("mem/old", true, "mem/new"), 0);
  EXPECT_FALSE(Registry.SharedFileExists("mem/old", true));
  const TOpened moved = Open("mem/new", true);
  ASSERT_GT(moved.Result, 0);
  EXPECT_EQ(moved.File->GetSize(), 3);
  Close(moved, true);
  EXPECT_EQ(Registry.RenameSharedFile("mem/none", true, "mem/other"), NoEntry);

  // Physical, not registered: the operating system moves it, never over another file.
  const std::string from = Dir.Make("from.dat");
  const std::string taken = Dir.Make("taken.dat");
  EXPECT_EQ(Registry.RenameSharedFile(from, false, taken), Denied);
  EXPECT_EQ(Registry.RenameSharedFile(from, false, Dir.File("to.dat")), 0);
  EXPECT_TRUE(std::filesystem::exists(Dir.File("to.dat")));
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(Registry.RenameSharedFile(from, false, Dir.File("x.dat")), NoEntry);
  const TOpened open = Open(taken, false);
  // An open handle blocks the rename of a physical file just as it does for a memory file.
  EXPECT_EQ(Registry.RenameSharedFile(taken, false, Dir.File("y.dat")), Denied);
  Close(open, false);
}

TEST_F(FileRegistryTest, DeleteRules) {
  const TOpened created = Create("mem/gone", true);
  EXPECT_EQ(Registry.DeleteSharedFile("mem/gone", true), Denied);
  Close(created, true);
  EXPECT_EQ(Registry.DeleteSharedFile("mem/gone", true), 0);
  EXPECT_EQ(Registry.Count(true), 0u);
  EXPECT_EQ(Registry.DeleteSharedFile("mem/gone", true), NoEntry);

  const std::string name = Dir.Make("gone.dat");
  const TOpened open = Open(name, false);
  EXPECT_EQ(Registry.DeleteSharedFile(name, false), Denied);
  Close(open, false);
  // The last close has already taken the name out of the registry, so this delete has to work on
  // the file on disk directly.
  EXPECT_EQ(Registry.DeleteSharedFile(name, false), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(Registry.DeleteSharedFile(name, false), NoEntry);
}

TEST_F(FileRegistryTest, SharedFileExistsIgnoresDirectories) {
  std::filesystem::create_directory(Dir.File("sub"));
  EXPECT_FALSE(Registry.SharedFileExists(Dir.File("sub"), false));
  EXPECT_EQ(Open(Dir.File("sub"), false).Result, NoEntry);
  EXPECT_TRUE(Registry.SharedFileExists(Dir.Make("f.dat"), false));
  // The same path exists on disk, but memory files have a name space of their own.
  EXPECT_FALSE(Registry.SharedFileExists(Dir.File("f.dat"), true));
}

TEST_F(FileRegistryTest, MakeUniqueFileNameSkipsNamesInUse) {
  const std::string first = Registry.MakeUniqueFileName(Dir.Path(), ".tmp", false);
  // The name is built from at most five leading digits of the calling thread's id and a counter:
  // thread 1234567 gives 123450.tmp first, thread 812 gives 8120.tmp.
  const std::string tid = std::to_string(gettid()).substr(0, 5);
  EXPECT_EQ(first, Dir.Path() + "/" + tid + "0.tmp");
  Dir.Make(tid + "0.tmp");
  Dir.Make(tid + "1.tmp");
  // With 0 and 1 taken the search ends at 2. The slash at the end of the directory must not be
  // doubled in the result.
  EXPECT_EQ(Registry.MakeUniqueFileName(Dir.Path() + "/", ".tmp", false),
            Dir.Path() + "/" + tid + "2.tmp");
  Close(Create("mem/" + tid + "0.tmp", true), true);
  // Only counter 0 is taken among the memory files, so the answer is 1. The files on disk do not
  // count here, and the search does not go on from the 2 found before.
  EXPECT_EQ(Registry.MakeUniqueFileName("mem", ".tmp", true), "mem/" + tid + "1.tmp");
}

TEST_F(FileRegistryTest, CloseAllClosesEverythingAndDeletesTemporaries) {
  const std::string temp = Dir.File("t.dat");
  ASSERT_GT(Create(temp, false, true).Result, 0);
  ASSERT_GT(Open(Dir.Make("kept.dat"), false).Result, 0);
  ASSERT_GT(Create("mem/a", true).Result, 0);
  // The three handles are still open at this point. Unlike an ordinary last close, this also drops
  // memory files that are not temporary, so both counts fall to zero.
  Registry.CloseAll();
  EXPECT_EQ(Registry.Count(false), 0u);
  EXPECT_EQ(Registry.Count(true), 0u);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(std::filesystem::exists(Dir.File("kept.dat")));
  // The file is no longer held: another user may have it exclusively now.
  EXPECT_GT(Open(Dir.File("kept.dat"), false, true).Result, 0);
}

TEST_F(FileRegistryTest, ExclusiveOpenInAnotherProcessIsRefused) {
  const std::string name = Dir.Make("other.dat");
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  // The lock is held by another process, so this registry has no entry to consult and learns of
  // the conflict only by trying the file.
  ASSERT_EQ(helper.Send("open " + name + " rw excl"), "ok");
  EXPECT_EQ(Open(name, false).Result, Denied);
  EXPECT_EQ(Open(name, false, false, true).Result, Denied);  // not even for reading
  EXPECT_EQ(Create(name, false).Result, Denied);
  // None of the three refused attempts may leave an entry.
  EXPECT_EQ(Registry.Count(false), 0u);
  helper.Send("close");
  const TOpened opened = Open(name, false, true);
  ASSERT_GT(opened.Result, 0);
  // The reverse direction: our exclusive handle keeps the helper out even for shared reading. 13
  // is EACCES on Linux.
  EXPECT_EQ(helper.Send("open " + name + " ro shared"), "err 13");
  Close(opened, false);
}

// Threads of one process opening, locking and closing the same files: the registry keeps one
// object per file and the range record keeps their locks apart.
TEST_F(FileRegistryTest, ThreadsShareFilesSafely) {
  const std::string physical = Dir.Make("threads.dat");
  Close(Create("mem/threads", true), true);
  std::atomic<int> failures{0};
  std::atomic<int> conflicts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The other captures
    // are references, which stay valid since all threads are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (bool inMemory : {false, true}) {
          const TOpened opened = Open(inMemory ? "mem/threads" : physical, inMemory);
          if (opened.Result <= 0) {
            ++failures;
            // No handle was obtained, so there is nothing to lock or close in this pass.
            continue;
          }
          // Every thread tries the shared range; at most one can hold it at a time.
          if (opened.File->LockRange(10, 5000)) {
            // The length comes first, then the offset. The held lock covers 5000 to 5009, so one
            // byte at 5005 must be refused, even to the thread that holds the range.
            if (opened.File->LockRange(1, 5005)) ++failures;
            if (!opened.File->UnlockRange(10, 5000)) ++failures;
          } else {
            // Losing the race for the shared range is expected and is not a failure.
            ++conflicts;
          }
          // Each thread has its own byte, 100 to 107 for the eight threads, so this lock must
          // succeed whatever the others are doing.
          if (!opened.File->LockRange(1, 100 + t) || !opened.File->UnlockRange(1, 100 + t)) {
            ++failures;
          }
          if (Registry.CloseSharedFile(opened.File, inMemory,
                                       static_cast<THandleId>(opened.Result)) != 0) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Once every handle is closed the physical file is gone from the registry, and the memory file
  // keeps its single entry. A close missed by any thread would leave the physical count at 1.
  EXPECT_EQ(Registry.Count(false), 0u);
  EXPECT_EQ(Registry.Count(true), 1u);
}

}  // namespace
}  // namespace tarnix::test
