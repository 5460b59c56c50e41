// The operating-system layer: locks that never wait and exclude every other open of the
// file, share modes, the read-only attribute, and the same points between processes.
#include "engine/os/os_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "tests/engine/file_lock_client.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

// Tests files opened through the operating system, whose opens and byte-range locks must exclude
// each other both inside one process and between processes. Open takes the path, then whether to
// write and whether to be exclusive; Open, Create and Lock return 0 or an errno value, here EACCES
// when another open is in the way. The later tests repeat the lock and share checks against a
// helper process that is driven by text commands and answers "ok" or "err 13", 13 being EACCES on
// Linux.
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
// SmallT - 65535 is 4294901760, the offset that the tests between processes write out in full.
constexpr std::int64_t SmallT = 4294967295;

class OsFileTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  std::string Path = Dir.Make("t.dat", "0123456789");
};

TEST_F(OsFileTest, LocksExcludeOtherOpensOfThisProcessAtOnce) {
  // Traditional POSIX record locks belong to the process, so two opens in it would never refuse
  // each other; here each TOsFile must own its locks.
  TOsFile a, b;
  ASSERT_EQ(a.Open(Path, true, false, false), 0);
  ASSERT_EQ(b.Open(Path, true, false, false), 0);
  const struct {
    TOsFile* File;
    std::int64_t Offset, Length;
    int Expected;
  } steps[] = {
      {&a, 100, 10, 0},
      {&b, 105, 1, EACCES},  // any byte of the range
      {&b, 90, 20, EACCES},
      {&b, 110, 5, 0},                 // adjacent
      {&a, SmallT - 65535, 65535, 0},  // far beyond the end
      {&b, SmallT - 1, 1, EACCES},
      {&a, Highest, 1, 0},  // the highest lockable byte
      {&b, Highest, 1, EACCES},
      {&b, Highest - 10, 10, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(s.File->Lock(s.Offset, s.Length), s.Expected) << s.Offset << "+" << s.Length;
  }
  EXPECT_EQ(a.Unlock(100, 10), 0);
  EXPECT_EQ(b.Lock(105, 1), 0);
  a.Close();  // closing drops every lock of that open
  EXPECT_EQ(b.Lock(Highest, 1), 0);
}

TEST_F(OsFileTest, ReadOnlyOpenTakesSharedLocks) {
  TOsFile reader, other, writer;
  ASSERT_EQ(reader.Open(Path, false, false, false), 0);
  ASSERT_EQ(other.Open(Path, false, false, false), 0);
  ASSERT_EQ(writer.Open(Path, true, false, false), 0);
  EXPECT_EQ(reader.Lock(500, 1), 0);
  EXPECT_EQ(writer.Lock(400, 200), EACCES);  // a writer's lock is refused by a reader's
  EXPECT_EQ(other.Lock(500, 1), 0);          // two readers do not exclude each other
  EXPECT_EQ(writer.Lock(700, 1), 0);
  EXPECT_EQ(reader.Lock(700, 1), EACCES);  // and a reader is refused by a writer
}

TEST_F(OsFileTest, ShareModes) {
  // Two opens coexist only if neither is exclusive; whether they write makes no difference in
  // these cases. Both files close at the end of each pass, so no case is affected by the one
  // before.
  const struct {
    bool FirstWrite, FirstExclusive, SecondWrite, SecondExclusive;
    int Expected;
  } cases[] = {
      {true, false, true, false, 0},
      {true, false, false, false, 0},
      {true, false, true, true, EACCES},
      {true, false, false, true, EACCES},
      {true, true, true, false, EACCES},
      {true, true, false, false, EACCES},
      {false, false, true, true, EACCES},
      {false, false, false, true, EACCES},
      // An exclusive open that can only read holds no exclusive lock, yet refuses later opens.
      {false, true, true, false, EACCES},
      {false, true, false, false, EACCES},
      {false, true, true, true, EACCES},
      {false, true, false, true, EACCES},
  };
  for (const auto& c : cases) {
    TOsFile first, second;
    ASSERT_EQ(first.Open(Path, c.FirstWrite, c.FirstExclusive, false), 0);
    EXPECT_EQ(second.Open(Path, c.SecondWrite, c.SecondExclusive, false), c.Expected)
        << c.FirstWrite << c.FirstExclusive << c.SecondWrite << c.SecondExclusive;
    EXPECT_EQ(second.IsOpen(), c.Expected == 0);
  }
}

TEST_F(OsFileTest, CreateReplacesOnlyAFileNobodyHolds) {
  {
    TOsFile holder, created;
    ASSERT_EQ(holder.Open(Path, false, false, false), 0);
    // The holder only reads and shares, yet Create must fail, and it must fail before the file is
    // emptied, as the size of 10 shows.
    EXPECT_EQ(created.Create(Path, false), EACCES);
    EXPECT_EQ(std::filesystem::file_size(Path), 10u);  // content untouched
  }
  TOsFile created;
  ASSERT_EQ(created.Create(Path, true), 0);
  EXPECT_EQ(created.Size(), 0);
  TOsFile other;
  EXPECT_EQ(other.Open(Path, false, false, false), EACCES);  // a created file is exclusive
}

TEST_F(OsFileTest, RenameAndRemoveAreRefusedWhileOpenElsewhere) {
  const std::string target = Dir.File("u.dat");
  {
    TOsFile holder;
    ASSERT_EQ(holder.Open(Path, false, false, false), 0);
    EXPECT_EQ(TOsFile::Rename(Path, target), EACCES);
    EXPECT_EQ(TOsFile::Remove(Path), EACCES);
  }
  // A plain POSIX rename would silently replace v.dat, while this one must refuse an existing
  // target.
  EXPECT_EQ(TOsFile::Rename(Path, Dir.Make("v.dat")), EEXIST);
  EXPECT_EQ(TOsFile::Rename(Path, target), 0);
  // On POSIX, removing a file needs write permission on its directory, not on the file, so the
  // refusal for mode 0444 is a rule of TOsFile itself.
  chmod(target.c_str(), 0444);
  EXPECT_EQ(TOsFile::Remove(target), EACCES);
  chmod(target.c_str(), 0644);
  EXPECT_EQ(TOsFile::Remove(target), 0);
  EXPECT_EQ(TOsFile::Remove(target), ENOENT);
}

TEST_F(OsFileTest, ReadOnlyAttributeComesFromTheMode) {
  // The group's write bit counts as well: 0464 gives the owner no write access and still is not
  // read-only, while 0400 has no write bit at all.
  const struct {
    mode_t Mode;
    bool ReadOnly;
  } cases[] = {{0444, true},  {0400, true},  {0000, true},
               {0644, false}, {0200, false}, {0464, false}};
  for (const auto& c : cases) {
    chmod(Path.c_str(), c.Mode);
    EXPECT_EQ(TOsFile::Attributes(Path).ReadOnly, c.ReadOnly) << std::oct << c.Mode;
  }
  EXPECT_FALSE(TOsFile::Attributes(Dir.File("none")).Exists);
  EXPECT_TRUE(TOsFile::Attributes(Dir.Path()).IsDirectory);
}

TEST_F(OsFileTest, DescriptorsCloseOnExec) {
  TOsFile opened, created;
  ASSERT_EQ(opened.Open(Path, true, false, false), 0);
  ASSERT_EQ(created.Create(Dir.File("c.dat"), false), 0);
  for (const TOsFile* file : {&opened, &created}) {
    // An inherited descriptor would keep the open file alive in a started program after Close
    // here, so both ways of opening must set the flag.
    EXPECT_NE(fcntl(file->Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST_F(OsFileTest, TransfersAtOffsets) {
  TOsFile file;
  ASSERT_EQ(file.Open(Path, true, false, false), 0);
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(buffer, 16, 4), 6);  // stops at the end
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.ReadAt(buffer, 4, 100), 0);
  EXPECT_EQ(file.WriteAt("ab", 2, 20), 2);
  EXPECT_EQ(file.Size(), 22);
  EXPECT_EQ(file.Truncate(3), 0);
  EXPECT_EQ(file.Size(), 3);
  TOsFile reader;
  ASSERT_EQ(reader.Open(Path, false, false, false), 0);
  // Transfers report failure as -1, unlike Open and Lock, which return the errno value itself.
  EXPECT_EQ(reader.WriteAt("x", 1, 0), -1);
}

// --- between processes -----------------------------------------------------------------------

TEST_F(OsFileTest, LocksExcludeAnotherProcess) {
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");
  TOsFile file;
  ASSERT_EQ(file.Open(Path, true, false, false), 0);
  // Covers 4294901760 to 4294967294, so the byte 100 further in is refused and 4294967295 is the
  // first free byte after it.
  EXPECT_EQ(helper.Send("lock 4294901760 65535"), "ok");
  EXPECT_EQ(file.Lock(4294901760 + 100, 1), EACCES);
  EXPECT_EQ(file.Lock(4294901760 + 65535, 1), 0);  // the byte after the range
  EXPECT_EQ(helper.Send("unlock 4294901760 65535"), "ok");
  EXPECT_EQ(file.Lock(4294901760 + 100, 1), 0);
  // The offset is 4294901760 + 100, the byte this process has just locked, so the refusal is shown
  // in both directions.
  EXPECT_EQ(helper.Send("lock 4294901860 1"), "err 13");
  EXPECT_EQ(helper.Send("lock " + std::to_string(Highest) + " 1"), "ok");
  EXPECT_EQ(file.Lock(Highest, 1), EACCES);
}

TEST_F(OsFileTest, ProcessEndReleasesItsLocks) {
  TOsFile file;
  ASSERT_EQ(file.Open(Path, true, false, false), 0);
  {
    // The helper gets neither an unlock nor a close command; the end of its scope has to free the
    // lock by itself.
    TLockHelper helper;
    ASSERT_EQ(helper.Send("open " + Path + " rw shared"), "ok");
    ASSERT_EQ(helper.Send("lock 1000 10"), "ok");
    EXPECT_EQ(file.Lock(1000, 10), EACCES);
  }
  EXPECT_EQ(file.Lock(1000, 10), 0);
}

TEST_F(OsFileTest, ShareModesBetweenProcesses) {
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " rw excl"), "ok");
  TOsFile file;
  EXPECT_EQ(file.Open(Path, false, false, false), EACCES);
  EXPECT_EQ(file.Create(Path, false), EACCES);
  EXPECT_EQ(TOsFile::Remove(Path), EACCES);
  helper.Send("close");
  ASSERT_EQ(helper.Send("open " + Path + " ro shared"), "ok");
  EXPECT_EQ(file.Open(Path, true, true, false), EACCES);
  ASSERT_EQ(file.Open(Path, true, false, false), 0);
  helper.Send("close");
  // The helper's reader and the writer opened here both have to go before an exclusive open can
  // succeed.
  file.Close();
  ASSERT_EQ(file.Open(Path, true, true, false), 0);
  EXPECT_EQ(helper.Send("open " + Path + " ro shared"), "err 13");
  file.Close();
  // A reader's exclusive open keeps writers of this process out, and is refused by them.
  ASSERT_EQ(helper.Send("open " + Path + " ro excl"), "ok");
  EXPECT_EQ(file.Open(Path, true, false, false), EACCES);
  EXPECT_EQ(file.Open(Path, false, true, false), EACCES);
  EXPECT_EQ(TOsFile::Rename(Path, Dir.File("w.dat")), EACCES);
  helper.Send("close");
  ASSERT_EQ(file.Open(Path, true, false, false), 0);
  EXPECT_EQ(helper.Send("open " + Path + " ro excl"), "err 13");
}

TEST_F(OsFileTest, ReadOnlyProcessCoordinatesWithWriters) {
  TLockHelper helper;
  ASSERT_TRUE(helper.Running());
  ASSERT_EQ(helper.Send("open " + Path + " ro shared"), "ok");
  TOsFile writer;
  ASSERT_EQ(writer.Open(Path, true, false, false), 0);
  // A reader's single byte keeps a writer out of the whole region, and the other way round.
  ASSERT_EQ(helper.Send("lock 4294836000 1"), "ok");
  // The range runs from 4294835000 to 4294900534 and takes in the helper's byte at 4294836000, so
  // one shared lock refuses it.
  EXPECT_EQ(writer.Lock(4294835000, 65535), EACCES);
  EXPECT_EQ(helper.Send("unlock 4294836000 1"), "ok");
  EXPECT_EQ(writer.Lock(4294835000, 65535), 0);
  EXPECT_EQ(helper.Send("lock 4294836000 1"), "err 13");
}

}  // namespace
}  // namespace tarnix::test
