// Engine files: every failure of the layers below becomes an engine error that names the
// file (or the table that owns it), and two users of one file in the process share one base
// file and exclude each other's locks.
#include "engine/files/engine_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/file_registry.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

class EngineFileTest : public ::testing::Test {
 protected:
  TTempDir Dir;
};

// A failed open or create leaves the object closed with handle 0, and the error carries the full
// path in TableName.
TEST_F(EngineFileTest, OpenFailuresRaiseWithTheFileName) {
  TEngineFile missing(Dir.File("none.dat"));
  ETARNIXEngineError raised = Raised([&] { missing.OpenFile(); });
  EXPECT_EQ(raised.ErrorCode, TARNIX_OSENOENT);
  EXPECT_EQ(raised.TableName, Dir.File("none.dat"));
  EXPECT_NE(std::string(raised.what()).find("does not exist"), std::string::npos);
  EXPECT_FALSE(missing.IsOpen);

  const std::string name = Dir.Make("busy.dat");
  TEngineFile holder(name);
  // Set before OpenFile, because sharing is settled at the open. While the file is held this way,
  // a second object can neither open nor create it.
  holder.Exclusive = true;
  holder.OpenFile();
  TEngineFile other(name);
  raised = Raised([&] { other.OpenFile(); });
  EXPECT_EQ(raised.ErrorCode, TARNIX_OSEACCES);
  EXPECT_NE(std::string(raised.what()).find("Access denied to table or backup file"),
            std::string::npos);
  EXPECT_EQ(CodeOf([&] { other.CreateFile(); }), TARNIX_OSEACCES);
  EXPECT_EQ(other.Handle(), 0u);
}

TEST_F(EngineFileTest, LifecycleAndReadOnlyReport) {
  const std::string name = Dir.Make("ro.dat", "abc");
  chmod(name.c_str(), 0444);
  TFileRegistry& registry = DataEngine().FileRegistry();
  // This registry is not private to the test, so the check is relative: one more file while it is
  // open, the same count again afterwards.
  const std::size_t before = registry.Count(false);
  {
    TEngineFile file(name);
    file.OpenFile();
    EXPECT_TRUE(file.IsOpen);
    EXPECT_GT(file.Handle(), 0u);
    EXPECT_TRUE(file.ReadOnly);
    EXPECT_TRUE(file.ReadOnlyByAttribute);
    EXPECT_EQ(registry.Count(false), before + 1);
    EXPECT_EQ(CodeOf([&] { file.WriteBuffer("x", 1); }), TARNIX_WRITEERR);
  }  // destroying an open engine file closes it
  EXPECT_EQ(registry.Count(false), before);
}

TEST_F(EngineFileTest, ShortReadsRaiseUnlessAllowed) {
  // The file holds 10 bytes, so a read of 10 from position 6 finds only 4. With true as the third
  // argument the count 4 is returned; without it the same read raises TARNIX_READERR.
  TEngineFile file(Dir.Make("s.dat", "0123456789"));
  file.OpenFile();
  char buffer[20];
  file.SeekFile(soBeginning, 6);
  EXPECT_EQ(file.ReadBuffer(buffer, 10, true), 4u);
  file.SeekFile(soBeginning, 6);
  const ETARNIXEngineError raised = Raised([&] { file.ReadBuffer(buffer, 10); });
  EXPECT_EQ(raised.ErrorCode, TARNIX_READERR);
  EXPECT_NE(std::string(raised.what()).find("Error reading from the table or backup file"),
            std::string::npos);
  // A full read that stops exactly at the end of the file is not short and does not raise.
  file.SeekFile(soBeginning, 0);
  EXPECT_EQ(file.ReadBuffer(buffer, 10), 10u);
}

TEST_F(EngineFileTest, GetFileSizeKeepsThePosition) {
  for (bool inMemory : {false, true}) {
    TEngineFile file(inMemory ? "mem/size" : Dir.File("size.dat"), inMemory);
    file.CreateFile();
    file.WriteBuffer("0123456789", 10);
    // Writing left the position at 10; moving it to 3 shows whether measuring the size disturbs
    // it. Seeking by 0 from the current position then just reports it.
    file.SeekFile(soBeginning, 3);
    EXPECT_EQ(file.GetFileSize(), 10);
    EXPECT_EQ(file.SeekFile(soCurrent, 0), 3);
    file.CloseFile();
    if (inMemory) file.DeleteFile();
  }
}

TEST_F(EngineFileTest, UsersOfOneFileShareItsLocks) {
  // Two directory objects of one process open the same lock file: they must exclude each
  // other just as two processes would.
  const std::string name = Dir.Make("tarnix.lck");
  TEngineFile first(name), second(name);
  first.OpenFile();
  second.OpenFile();
  EXPECT_EQ(first.BaseFile(), second.BaseFile());
  EXPECT_TRUE(first.LockBytes(1, 4294901760));
  // Read as offset and length, the first lock covers bytes 1 to 4294901760 and this one 65535 to
  // 4294967284. They overlap, so this one is refused.
  EXPECT_FALSE(second.LockBytes(65535, 4294901760 - 10));
  // Locks are not counted: even the user that took the range cannot take it twice.
  EXPECT_FALSE(first.LockBytes(1, 4294901760));
  EXPECT_TRUE(second.UnlockBytes(1, 4294901760));  // the lock is the file's, not the handle's
  EXPECT_TRUE(second.LockBytes(65535, 4294901760 - 10));
  first.CloseFile();
  EXPECT_FALSE(first.LockBytes(1, 10));  // no file held
  EXPECT_FALSE(first.UnlockBytes(1, 10));
}

TEST_F(EngineFileTest, RenameAndDeleteRaise) {
  const std::string name = Dir.Make("r.dat");
  TEngineFile file(name);
  file.OpenFile();
  // The object's own open handle blocks renaming and deleting too, so it has to be closed first.
  EXPECT_EQ(CodeOf([&] { file.RenameFile(Dir.File("q.dat")); }), TARNIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { file.DeleteFile(); }), TARNIX_OSEACCES);
  file.CloseFile();
  file.RenameFile(Dir.File("q.dat"));
  // A successful rename also updates FileName, so the later open and delete act on q.dat.
  EXPECT_EQ(file.FileName, Dir.File("q.dat"));
  file.OpenFile();
  file.CloseFile();
  file.DeleteFile();
  EXPECT_EQ(CodeOf([&] { file.DeleteFile(); }), TARNIX_OSENOENT);
  EXPECT_EQ(CodeOf([&] { file.OpenFile(); }), TARNIX_OSENOENT);
}

TEST_F(EngineFileTest, MemoryFilesOutliveTheirUsers) {
  {
    TEngineFile file("mem/outlive", true);
    file.CreateFile();
    file.WriteBuffer("abc", 3);
  }
  // The first user is gone but its bytes remain, and the name is matched without regard to case.
  TEngineFile again("MEM/OUTLIVE", true);
  again.OpenFile();
  char back[3];
  EXPECT_EQ(again.ReadBuffer(back, 3), 3u);
  EXPECT_EQ(std::string(back, 3), "abc");
  again.CloseFile();
  again.DeleteFile();
  EXPECT_EQ(CodeOf([&] { again.OpenFile(); }), TARNIX_OSENOENT);
}

}  // namespace
}  // namespace tarnix::test
