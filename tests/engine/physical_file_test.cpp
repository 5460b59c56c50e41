// Physical files: one shared position for all handles, and byte-range locks that exclude
// every other user, in this process through the range record and in others through the
// operating system.
#include "engine/files/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "engine/core/error_codes.h"
#include "engine/os/os_file.h"
#include "tests/engine/file_lock_client.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();

class PhysicalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    First = static_cast<THandleId>(File.OpenHandle());
    Second = static_cast<THandleId>(File.OpenHandle());
    ASSERT_GT(First, 0u);
    ASSERT_GT(Second, First);
  }
  TTempDir Dir;
  std::string Path = Dir.Make("p.dat", "0123456789");
  TPhysicalFile File{Path};
  THandleId First = 0;
  THandleId Second = 0;
};

TEST_F(PhysicalFileTest, HandlesShareOnePosition) {
  EXPECT_EQ(File.SeekData(First, soBeginning, 4), 4);
  EXPECT_EQ(File.SeekData(Second, soCurrent, 0), 4);
  char c = 0;
  EXPECT_EQ(File.ReadData(Second, &c, 1), 1);
  EXPECT_EQ(c, '4');
  EXPECT_EQ(File.SeekData(First, soCurrent, 0), 5);
  EXPECT_EQ(File.GetSize(), 10);
  EXPECT_EQ(File.SeekData(First, soCurrent, 0), 10);  // GetSize leaves it at the end
  EXPECT_EQ(File.SeekData(First, soEnd, -3), 7);
  EXPECT_LT(File.SeekData(First, soBeginning, -1), 0);
  EXPECT_EQ(File.SeekData(First, soCurrent, 0), 7);
  EXPECT_EQ(File.SeekData(999, soBeginning, 1), 0);  // unknown id
  EXPECT_EQ(File.ReadData(999, &c, 1), -1);
}

TEST_F(PhysicalFileTest, WritingZeroBytesSetsTheEndOfFile) {
  File.SeekData(First, soBeginning, 3);
  EXPECT_EQ(File.WriteData(First, nullptr, 0), 0);
  EXPECT_EQ(File.GetSize(), 3);
  File.SeekData(First, soBeginning, 8);
  EXPECT_EQ(File.WriteData(First, "ab", 2), 2);
  EXPECT_EQ(File.GetSize(), 10);
  char back[10];
  File.SeekData(First, soBeginning, 0);
  ASSERT_EQ(File.ReadData(First, back, 10), 10);
  EXPECT_EQ(std::string(back, 10), std::string("012\0\0\0\0\0ab", 10));
  EXPECT_EQ(File.ReadData(First, back, 10), 0);  // at the end
  EXPECT_EQ(File.FlushData(First), 0);
}

TEST_F(PhysicalFileTest, LocksAreNotReentrantAndUnlocksMustBeExact) {
  struct TStep {
    bool Lock;
    std::int64_t Length, Offset;
    bool Expected;
  };
  const TStep steps[] = {
      {true, 10, 100, true},
      {true, 10, 100, false},  // the same range again, through the same object
      {true, 1, 109, false},
      {true, 5, 110, true},    // adjacent
      {false, 5, 100, false},  // not the locked range
      {false, 20, 100, false},
      {false, 10, 101, false},
      {false, 10, 100, true},
      {false, 10, 100, false},  // no longer locked
      {true, 1, Highest, true},
      {true, 0, 200, false},            // empty
      {true, 1, ShareModeByte, false},  // the share-mode byte is reserved
      {true, 10, ShareModeByte - 5, false},
      {true, 1, ShareModeByte + 1, false},  // and so is the exclusive reader's
      {true, 1, ShareModeByte + 2, true},
  };
  for (const TStep& s : steps) {
    const bool result =
        s.Lock ? File.LockRange(s.Length, s.Offset) : File.UnlockRange(s.Length, s.Offset);
    EXPECT_EQ(result, s.Expected) << (s.Lock ? "lock " : "unlock ") << s.Offset << "+" << s.Length;
  }
}

TEST_F(PhysicalFileTest, LastCloseReleasesLocksForOthers) {
  ASSERT_TRUE(File.LockRange(10, 1000));
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");
  EXPECT_EQ(helper.Send("lock 1005 1"), "err 13");
  File.CloseHandle(First);
  EXPECT_EQ(helper.Send("lock 1005 1"), "err 13");  // one handle still open
  File.CloseHandle(Second);
  EXPECT_EQ(helper.Send("lock 1005 1"), "ok");
  EXPECT_FALSE(File.LockRange(1, 2000));  // no open file any more
}

TEST_F(PhysicalFileTest, RunUnlockReleasesExactlyItsBytesForOthers) {
  for (std::int64_t b = 1004; b >= 1000; --b) ASSERT_TRUE(File.LockRange(1, b));
  ASSERT_TRUE(File.LockRange(2, 1005));
  EXPECT_FALSE(File.UnlockRun(4, 1003));  // reaches into the lock of two bytes
  EXPECT_FALSE(File.UnlockRun(2, 999));   // a byte that is not held
  ASSERT_TRUE(File.UnlockRun(3, 1001));
  EXPECT_FALSE(File.UnlockRun(1, 1002));  // gone already
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");
  EXPECT_EQ(helper.Send("lock 1000 1"), "err 13");
  EXPECT_EQ(helper.Send("lock 1001 3"), "ok");
  EXPECT_EQ(helper.Send("lock 1004 1"), "err 13");
  EXPECT_EQ(helper.Send("lock 1005 1"), "err 13");
  // The bytes left are still single locks: the one-byte unlock of each works.
  EXPECT_TRUE(File.UnlockRange(1, 1000));
  EXPECT_TRUE(File.UnlockRange(1, 1004));
  EXPECT_TRUE(File.UnlockRange(2, 1005));
  EXPECT_EQ(helper.Send("lock 1004 3"), "ok");
}

// Bytes locked as one run hold each byte as a lock of its own: others are shut out of all of
// them, and they come free one by one or in runs.
TEST_F(PhysicalFileTest, RunLockHoldsEachByteForItself) {
  ASSERT_TRUE(File.LockRange(1, 3005));
  EXPECT_FALSE(File.LockRun(8, 3000));  // reaches a byte held already
  ASSERT_TRUE(File.LockRun(5, 3000));
  EXPECT_FALSE(File.LockRange(1, 3002));
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");
  EXPECT_EQ(helper.Send("lock 3000 1"), "err 13");
  EXPECT_EQ(helper.Send("lock 3004 1"), "err 13");
  EXPECT_TRUE(File.UnlockRange(1, 3000));
  EXPECT_TRUE(File.UnlockRun(2, 3002));
  EXPECT_EQ(helper.Send("lock 3000 1"), "ok");
  EXPECT_EQ(helper.Send("lock 3002 2"), "ok");
  EXPECT_EQ(helper.Send("lock 3001 1"), "err 13");
  EXPECT_EQ(helper.Send("lock 3004 1"), "err 13");
  EXPECT_TRUE(File.UnlockRun(1, 3001));
  EXPECT_TRUE(File.UnlockRange(1, 3004));
  EXPECT_EQ(helper.Send("lock 3001 1"), "ok");
  EXPECT_EQ(helper.Send("lock 3004 1"), "ok");
  EXPECT_EQ(helper.Send("lock 3005 1"), "err 13");  // the lock beside the run is untouched
  EXPECT_TRUE(File.UnlockRange(1, 3005));
}

TEST_F(PhysicalFileTest, ReadOnlyFileLocksCoordinateWithWritersElsewhere) {
  File.CloseHandle(First);
  File.CloseHandle(Second);
  chmod(Path.c_str(), 0444);
  TPhysicalFile reader(Path);
  ASSERT_GT(reader.OpenHandle(), 0);
  EXPECT_TRUE(reader.ReadOnly);
  EXPECT_TRUE(reader.ReadOnlyByAttribute);
  TLockHelper helper;
  ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");  // root writes regardless
  ASSERT_TRUE(reader.LockRange(1, 4294900000));
  EXPECT_EQ(helper.Send("lock 4294899000 65535"), "err 13");
  ASSERT_EQ(helper.Send("lock 4294800000 65535"), "ok");
  EXPECT_FALSE(reader.LockRange(1, 4294800100));
  EXPECT_TRUE(reader.UnlockRange(1, 4294900000));
  EXPECT_EQ(helper.Send("lock 4294899000 65535"), "ok");
}

TEST(PhysicalFileOpen, MissingFileIsNoEntryBeforeAnyOpen) {
  TTempDir dir;
  TPhysicalFile file(dir.File("none.dat"));
  EXPECT_EQ(file.OpenHandle(), -TFileResult{TARNIX_OSENOENT});
  EXPECT_EQ(file.HandleCount(), 0);
}

}  // namespace
}  // namespace tarnix::test
