// Writes of a unit that the file already holds stop after the last non-zero byte of the old
// or the new image, whichever lies further: the file must still end up holding exactly the
// new image, and must never be left short of a unit it was given.
#include <gtest/gtest.h>

#include <vector>

#include "engine/files/buffered_file.h"
#include "tests/engine/buffered_file_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

constexpr std::uint32_t UnitBytes = 64;

// Remembers the byte count of every write.
class TCountingMemoryFile : public TFaultyMemoryFile {
 public:
  using TFaultyMemoryFile::TFaultyMemoryFile;
  TFileResult WriteData(THandleId id, const void* buffer, std::uint32_t count) override {
    if (count > 0) Counts.push_back(count);
    return TFaultyMemoryFile::WriteData(id, buffer, count);
  }
  std::vector<std::uint32_t> Counts;
};

class UnitWriteExtentTest : public ::testing::Test {
 protected:
  // A file of `units` units filled to their last byte.
  void SetUp() override { Open(4); }
  void Open(std::uint32_t units) {
    Name = UniqueMemoryName("extent");
    auto file = std::make_unique<TCountingMemoryFile>(Name);
    Disk = file.get();
    ASSERT_EQ(DataEngine().FileRegistry().AdoptFile(std::move(file)), 0);
    File = std::make_unique<TTestBufferedFile>(Owner, ukRecord, UnitBytes);
    File->FileName = Name;
    File->InMemory = true;
    File->OpenFile();
    Owner.File = File.get();
    File->SeekFile(soBeginning, TTestBufferedFile::HeaderBytes);
    for (std::uint32_t u = 1; u <= units; ++u) {
      const std::vector<std::uint8_t> image = Image(u, UnitBytes);
      File->WriteBuffer(image.data(), UnitBytes);
    }
    File->NextUnit = units + 1;
    File->ResetCache();
    Disk->Counts.clear();
  }
  void TearDown() override {
    File.reset();
    DataEngine().FileRegistry().DeleteSharedFile(Name, true);
  }

  // Unit u's image with non-zero bytes up to extent and zeros after.
  static std::vector<std::uint8_t> Image(std::uint32_t u, std::uint32_t extent) {
    std::vector<std::uint8_t> image(UnitBytes, 0);
    for (std::uint32_t k = 0; k < extent; ++k) image[k] = Pattern(u, k) | 1;
    return image;
  }
  TBuffer* Change(std::uint32_t u, std::uint32_t extent) {
    TBufferPin pin = File->PinBuffer(nullptr, u);
    pin->SetData(Image(u, extent).data());
    return pin.Get();
  }
  std::vector<std::uint8_t> OnDisk(std::uint32_t u) {
    std::vector<std::uint8_t> image(UnitBytes);
    File->SeekFile(soBeginning, File->UnitOffset(u));
    EXPECT_EQ(File->ReadBuffer(image.data(), UnitBytes, true), UnitBytes);
    return image;
  }

  TStandInOwner Owner;
  std::string Name;
  TCountingMemoryFile* Disk = nullptr;
  std::unique_ptr<TTestBufferedFile> File;
};

TEST_F(UnitWriteExtentTest, RewritesCoverTheLongerOfOldAndNewImage) {
  // One unit, read from the file once, then changed again and again.
  const struct {
    std::uint32_t Extent;
    std::vector<std::uint32_t> Written;
  } steps[] = {
      {10, {UnitBytes}},  // the tail read from the file must be cleared
      {20, {20}},
      {5, {20}},
      {0, {5}},
      {0, {}},  // zeros over zeros: nothing to write, and no truncation either
      {UnitBytes, {UnitBytes}},
      {UnitBytes - 1, {UnitBytes}},
  };
  for (const auto& step : steps) {
    Change(2, step.Extent);
    Disk->Counts.clear();
    File->FlushBuffers(false);
    EXPECT_EQ(Disk->Counts, step.Written) << "extent " << step.Extent;
    EXPECT_EQ(OnDisk(2), Image(2, step.Extent)) << "extent " << step.Extent;
    EXPECT_FALSE(File->CachedBuffer(2)->Dirty);
    EXPECT_EQ(File->GetFileSize(), File->DataEnd());
  }
  EXPECT_EQ(OnDisk(3), Image(3, UnitBytes));
}

TEST_F(UnitWriteExtentTest, AppendedUnitIsWrittenWholeSoTheFileReachesIt) {
  {
    TBufferPin pin = File->PinBuffer(nullptr, 5);  // appended: in the cache only
    pin->SetData(Image(5, 3).data());
  }
  File->FlushBuffers(false);
  EXPECT_EQ(Disk->Counts, std::vector<std::uint32_t>{UnitBytes});
  EXPECT_EQ(File->GetFileSize(), File->DataEnd());
  EXPECT_EQ(OnDisk(5), Image(5, 3));
  Change(5, 7);
  Disk->Counts.clear();
  File->FlushBuffers(false);
  EXPECT_EQ(Disk->Counts, std::vector<std::uint32_t>{7});
}

TEST_F(UnitWriteExtentTest, RunIsWholeUpToItsLastUnit) {
  Change(2, 4);
  Change(3, 4);
  File->FlushBuffers(false);  // both ends now known: four bytes each
  Change(2, 6);
  Change(3, 6);
  Disk->Counts.clear();
  File->FlushBuffers(false);
  EXPECT_EQ(Disk->Counts, std::vector<std::uint32_t>{UnitBytes + 6});
  EXPECT_EQ(OnDisk(2), Image(2, 6));
  EXPECT_EQ(OnDisk(3), Image(3, 6));
}

TEST_F(UnitWriteExtentTest, FailedWriteForgetsWhatTheFileHolds) {
  Change(2, 4);
  File->FlushBuffers(false);
  // Half of a full image reaches the file before the write fails.
  Change(2, UnitBytes);
  Disk->ResetCounts();
  Disk->FailWriteNumber = 1;
  Disk->ShortWrite = true;
  EXPECT_EQ(CodeOf([&] { File->FlushBuffers(false); }), TARNIX_WRITEERR);
  Disk->FailWriteNumber = 0;
  Change(2, 3);
  Disk->Counts.clear();
  File->FlushBuffers(false);
  EXPECT_EQ(Disk->Counts, std::vector<std::uint32_t>{UnitBytes});
  EXPECT_EQ(OnDisk(2), Image(2, 3));
}

TEST_F(UnitWriteExtentTest, ReadBackUnitKnowsItsOwnTail) {
  // Unit 3 left the cache and comes back by a read: its 40 bytes must still be cleared.
  Change(3, 40);
  File->FlushBuffers(false);
  File->DiscardBuffers();
  Change(3, 8);
  Disk->Counts.clear();
  File->FlushBuffers(false);
  EXPECT_EQ(Disk->Counts, std::vector<std::uint32_t>{40});
  EXPECT_EQ(OnDisk(3), Image(3, 8));
}

}  // namespace
}  // namespace tarnix::test
