/*
 * Exercises the blob file, which keeps each value as a chain of fixed-size blocks behind a
 * 512-byte header area and collects freed blocks in a chain of their own. Values go in and come
 * out through references that carry a first block and a version. A fake table stands in as the
 * owner and is asked about changes when a version does not match. Checks on the raw bytes flush
 * first and read the file through a separate stream; damage is patched in the same way and seen
 * after the cache is dropped or the file is reopened.
 */
#include "engine/formats/blob_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/formats/field_desc.h"
#include "tests/engine/plain_owner.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

using test::CodeOf;

namespace fs = std::filesystem;

class FakeTable : public testing::TPlainOwnerOf<TBlobFileOwner> {
 public:
  FakeTable() : TPlainOwnerOf("Pictures") {}
  // With File set it answers as a table that found a change: every cached block goes, so
  // nobody may hold a pin on one at that moment.
  bool CheckForChanges() override {
    ++ChangeChecks;
    if (File == nullptr) return false;
    // Block numbers start at 1, since 0 means no block in the links. Blocks that are not cached
    // come back as null and are passed over.
    for (std::uint32_t n = 1; n <= File->PageCount(); ++n) {
      const TBuffer* cached = File->CachedBuffer(n);
      if (cached != nullptr && cached->PinCount > 0) ++PinnedAtCheck;
    }
    // The blocks are dropped only when none is pinned; a pin is counted instead, so the test fails
    // on the count and not on a buffer taken away from its reader.
    if (PinnedAtCheck == 0) File->DiscardBuffers();
    return true;
  }
  int ChangeChecks = 0;
  TBlobFile* File = nullptr;
  int PinnedAtCheck = 0;
};

// A repeatable pattern that wraps at 256: seed 1 gives 1, 8, 15 and so on. Another seed gives
// other bytes, so a block left over from an earlier value is noticed.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

class BlobFileTest : public ::testing::Test {
 protected:
  void SetUp() override { DataEngine().Startup(); }
  // The file goes while the table it refers to and the directory it lies in still exist.
  void TearDown() override { File.reset(); }

  void Create(std::uint32_t blockSize = 512) {
    File = std::make_unique<TBlobFile>(Table, blockSize);
    File->FileName = Path;
    File->CreateFile();
    File->WriteHeader(true);
  }
  // A new object starts with no cached blocks, so later reads come from the disk. The block size
  // is passed in by the caller and must be the one the file was created with, because the offsets
  // of the blocks depend on it.
  void Reopen(std::uint32_t blockSize = 512) {
    Flush();
    File->CloseFile();
    File = std::make_unique<TBlobFile>(Table, blockSize);
    File->FileName = Path;
    File->OpenFile();
  }
  // Puts the blocks and then the header on disk. Tests call it before they look at the file from
  // outside, which would otherwise show an older state.
  void Flush() {
    File->FlushBuffers(true);
    File->WriteHeader(false);
  }
  // Reads the 18-byte block header straight from the disk, past the cache, so it sees only what
  // has been flushed.
  TBlockHeader BlockAt(std::uint32_t n, std::uint32_t blockSize = 512) {
    std::ifstream in(Path, std::ios::binary);
    std::array<std::uint8_t, 18> raw{};
    in.seekg(static_cast<std::streamoff>(BlobBlockOffset(blockSize, n)));
    in.read(reinterpret_cast<char*>(raw.data()), raw.size());
    return TBlockHeader::Decode(raw);
  }
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Opening for both reading and writing keeps the existing contents; opening for writing alone
    // would cut the file to nothing.
    std::fstream io(Path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  }
  void PatchU32(std::uint64_t offset, std::uint32_t value) {
    std::uint8_t b[4];
    StoreU32(b, value);
    Patch(offset, b);
  }
  // With the default buffer a new value is stored; with an earlier reference that value is
  // rewritten. The version rises by one on each call, so a reference from before the rewrite no
  // longer matches. The returned reference is the one to keep.
  TBlobBuffer Write(const std::vector<std::uint8_t>& value, TBlobBuffer buffer = {}) {
    buffer.Data = value;
    buffer.Field = Field;
    File->WriteBlob(buffer, ++Version);
    return buffer;
  }
  // ReadBlob answers true when the value was changed by someone else, so false is expected here.
  // The reference is a copy, and the caller's stays without data.
  std::vector<std::uint8_t> Read(TBlobBuffer reference) {
    reference.Field = Field;
    EXPECT_FALSE(File->ReadBlob(reference));
    return reference.Data;
  }

  test::TTempDir Dir;  // outlives File
  std::string Path = Dir.File("pictures.blb");
  FakeTable Table;
  std::unique_ptr<TBlobFile> File;
  const TFieldDesc* Field = nullptr;
  std::uint32_t Version = 0;
};

TEST_F(BlobFileTest, ThousandBytesTakeThreeLinkedBlocks) {
  Create(512);
  const auto value = Bytes(1000);
  const TBlobBuffer ref = Write(value);
  Flush();
  EXPECT_EQ(ref.FirstBlock, 1u);
  EXPECT_EQ(File->PageCount(), 3u);
  EXPECT_EQ(fs::file_size(Path), 512u + 3 * 512);
  const TBlockHeader b1 = BlockAt(1), b2 = BlockAt(2), b3 = BlockAt(3);
  // A 512-byte block holds 494 bytes of data after its 18-byte header, so 1000 bytes split into
  // 494 + 494 + 12. The fields are previous block, next block, bytes used, version and, in the
  // first block alone, the length of the whole value.
  EXPECT_EQ(b1, (TBlockHeader{0, 2, 494, ref.BlobVersion, 1000}));
  EXPECT_EQ(b2, (TBlockHeader{1, 3, 494, ref.BlobVersion, 0}));
  EXPECT_EQ(b3, (TBlockHeader{2, 0, 12, ref.BlobVersion, 0}));
  EXPECT_EQ(Read(ref), value);
  Reopen();
  EXPECT_EQ(Read(ref), value);
}

TEST_F(BlobFileTest, ShorterRewriteKeepsFirstBlockAndFreesTheRestForReuse) {
  Create(512);
  TBlobBuffer ref = Write(Bytes(1000));
  // 100 bytes need only block 1, so blocks 2 and 3 are freed. Each goes to the front of the free
  // chain, which then reads 3, 2, end.
  ref = Write(Bytes(100, 9), ref);
  EXPECT_EQ(ref.FirstBlock, 1u);
  // Freed in chain order, so the last one freed is the head.
  EXPECT_EQ(File->GetFirstFreeBlock(), 3u);
  Flush();
  EXPECT_EQ(BlockAt(1), (TBlockHeader{0, 0, 100, ref.BlobVersion, 100}));
  EXPECT_EQ(BlockAt(3).NextBlock, 2u);
  EXPECT_EQ(BlockAt(2).NextBlock, 0u);
  EXPECT_EQ(BlockAt(3).BlobVersion, ref.BlobVersion);

  // 600 bytes need two blocks. They are taken from the front of the free chain, 3 and then 2, so
  // the value starts at 3 and the file does not grow.
  const TBlobBuffer other = Write(Bytes(600, 3));
  EXPECT_EQ(other.FirstBlock, 3u);
  EXPECT_EQ(File->GetFirstFreeBlock(), 0u);
  EXPECT_EQ(File->PageCount(), 3u);
  Flush();
  EXPECT_EQ(BlockAt(3).NextBlock, 2u);
  EXPECT_EQ(Read(other), Bytes(600, 3));
  EXPECT_EQ(Read(ref), Bytes(100, 9));
}

TEST_F(BlobFileTest, SameSizeRewriteReusesExactlyItsBlocksAndLongerOneGrows) {
  // Blocks of 128 bytes hold 110 bytes of data, so the 300 bytes take 3 blocks and the rewrite of
  // equal length must neither add nor free one.
  Create(128);
  TBlobBuffer ref = Write(Bytes(300));
  const std::uint32_t blocks = File->PageCount();
  ref = Write(Bytes(300, 5), ref);
  EXPECT_EQ(File->PageCount(), blocks);
  EXPECT_EQ(File->GetFirstFreeBlock(), 0u);
  ref = Write(Bytes(700, 6), ref);
  EXPECT_EQ(ref.FirstBlock, 1u);
  EXPECT_EQ(File->PageCount(), 7u);  // ceil(700 / 110)
  EXPECT_EQ(Read(ref), Bytes(700, 6));
}

// Values rewritten, shrunk, grown and freed at random read back as a plain copy says, and
// every block of the file is either in exactly one value's chain or in the free chain.
TEST_F(BlobFileTest, RandomRewritesMatchACopyAndLoseNoBlock) {
  Create(128);
  const std::uint32_t dataSize = 128 - 18;
  std::vector<TBlobBuffer> refs(6);
  std::vector<std::vector<std::uint8_t>> copy(6);
  // The fixed seed gives the same sequence in each run, so a failing step can be repeated.
  std::mt19937 rng(7);
  for (int step = 1; step <= 600; ++step) {
    const std::size_t i = rng() % refs.size();
    if (rng() % 4 == 0) {
      // The value picked may already be empty; freeing it again must still succeed and change
      // nothing.
      EXPECT_FALSE(File->FreeBlob(refs[i], ++Version));
      copy[i].clear();
    } else {
      copy[i] = Bytes(rng() % 800, static_cast<std::uint8_t>(step));
      refs[i] = Write(copy[i], refs[i]);
    }
    if (step % 100 != 0) continue;
    Reopen(128);
    std::uint32_t used = 0;
    for (std::size_t k = 0; k < refs.size(); ++k) {
      ASSERT_EQ(Read(refs[k]), copy[k]) << "step " << step << " value " << k;
      // Rounds up to whole blocks of 110 bytes: 111 bytes give 220 / 110 = 2, and an empty value
      // gives 109 / 110 = 0.
      used += static_cast<std::uint32_t>((copy[k].size() + dataSize - 1) / dataSize);
    }
    std::uint32_t free = 0;
    for (std::uint32_t n = File->GetFirstFreeBlock(); n != 0; ++free) {
      // Stops the walk if the free chain runs in a circle; a chain cannot have more blocks than
      // the file.
      ASSERT_LE(free, File->PageCount());
      TBufferPin pin = File->PinBuffer(nullptr, n);
      // The next number is taken while the block is pinned; the pin ends with this turn of the
      // loop.
      n = GetBlockHeader(*pin.As<TBlock>()).NextBlock;
    }
    EXPECT_EQ(used + free, File->PageCount()) << "step " << step;
  }
}

TEST_F(BlobFileTest, EmptyValuesUseNoBlocks) {
  Create(512);
  TBlobBuffer empty = Write({});
  // Block 0 stands for no value at all, so an empty value needs neither a block to read nor one to
  // free.
  EXPECT_EQ(empty.FirstBlock, 0u);
  EXPECT_EQ(File->PageCount(), 0u);
  EXPECT_TRUE(Read(empty).empty());
  EXPECT_FALSE(File->FreeBlob(empty, ++Version));
  EXPECT_EQ(File->PageCount(), 0u);

  // Emptying a stored value gives all of its blocks back.
  TBlobBuffer ref = Write(Bytes(1000));
  ref = Write({}, ref);
  EXPECT_EQ(ref.FirstBlock, 0u);
  EXPECT_EQ(File->GetFirstFreeBlock(), 3u);
}

TEST_F(BlobFileTest, FreeBlobChainsEveryBlockAndClearsTheReference) {
  Create(512);
  TBlobBuffer ref = Write(Bytes(1000));
  const TBlobBuffer kept = Write(Bytes(10));
  EXPECT_FALSE(File->FreeBlob(ref, ++Version));
  EXPECT_EQ(ref.FirstBlock, 0u);
  EXPECT_EQ(File->GetFirstFreeBlock(), 3u);
  // 1400 bytes split into 494 + 494 + 412 and so use exactly the three freed blocks. The small
  // value in block 4 lies outside that chain and must come through unharmed.
  const TBlobBuffer again = Write(Bytes(1400, 2));
  EXPECT_EQ(again.FirstBlock, 3u);
  EXPECT_EQ(File->PageCount(), 4u);  // three reused, none appended
  EXPECT_EQ(Read(again), Bytes(1400, 2));
  EXPECT_EQ(Read(kept), Bytes(10));
}

TEST_F(BlobFileTest, AnotherVersionIsReportedAsChangedNotReturned) {
  Create(512);
  TBlobBuffer ref = Write(Bytes(1000));
  Reopen();
  TBlobBuffer stale = ref;
  stale.BlobVersion = ref.BlobVersion + 1;
  EXPECT_TRUE(File->ReadBlob(stale));
  EXPECT_TRUE(stale.Data.empty());
  // A version that does not match makes the file ask its table about changes, here once. The
  // caller gets true and no data, not the bytes of another version.
  EXPECT_EQ(Table.ChangeChecks, 1);

  // A chain rewritten behind the first block: the second block names another version.
  Reopen();
  // The block header holds the previous block at 0, the next at 4, the bytes used at 8, the
  // version at 10 and the length at 14. Offset 10 of block 2 therefore changes its version and
  // leaves the links as they are.
  PatchU32(BlobBlockOffset(512, 2) + 10, ref.BlobVersion + 5);
  Reopen();
  TBlobBuffer reader = ref;
  EXPECT_TRUE(File->ReadBlob(reader));
  EXPECT_TRUE(reader.Data.empty());

  // Freeing through a stale reference frees nothing.
  EXPECT_TRUE(File->FreeBlob(stale, ++Version));
  EXPECT_EQ(File->GetFirstFreeBlock(), 0u);
}

TEST_F(BlobFileTest, ChangeCheckOnAStaleChainFindsNoBlockPinned) {
  Create(512);
  TBlobBuffer ref = Write(Bytes(1000));
  Flush();
  Table.File = File.get();
  // The blocks are cached, so the version mismatch is found on a hit; the table then
  // drops every block while the reader must no longer hold one.
  TBlobBuffer stale = ref;
  stale.BlobVersion = ref.BlobVersion + 1;
  EXPECT_TRUE(File->ReadBlob(stale));
  // The fake table drops the cache only when it finds no pin, so an empty cache shows that the
  // reader had let go of its block before asking.
  EXPECT_EQ(File->BufferCount(), 0u);
  EXPECT_EQ(Read(ref), Bytes(1000));
  PatchU32(BlobBlockOffset(512, 3) + 10, ref.BlobVersion + 5);
  // The read just above has cached block 3 again. Without dropping it, the next read would use the
  // cached copy and miss the patched version.
  File->DiscardBuffers();
  TBlobBuffer reader = ref;
  EXPECT_TRUE(File->ReadBlob(reader));
  EXPECT_TRUE(File->FreeBlob(stale, ++Version));
  EXPECT_EQ(Table.PinnedAtCheck, 0);
  // Cleared so the table no longer points at the file when that is destroyed.
  Table.File = nullptr;
}

TEST_F(BlobFileTest, CompressedFieldsStoreAZlibStream) {
  TFieldDesc memo;
  memo.DataType = dtBlob;
  memo.SubType = stMemo;
  memo.Compression = 6;
  Field = &memo;
  Create(512);
  std::vector<std::uint8_t> text(5000, 'a');
  for (std::size_t i = 0; i < text.size(); i += 50) text[i] = 'b';
  const TBlobBuffer ref = Write(text);
  Flush();
  const TBlockHeader first = BlockAt(1);
  // Stored plainly, 5000 bytes would take 11 blocks. The repeated text shrinks enough for one, and
  // the length in the block header is that of the compressed data.
  EXPECT_LT(first.BlobLength, 494u);
  EXPECT_EQ(File->PageCount(), 1u);
  std::ifstream in(Path, std::ios::binary);
  in.seekg(512 + 18);
  EXPECT_EQ(in.get(), 0x78);  // zlib header
  EXPECT_EQ(Read(ref), text);

  // Damaged compressed bytes cannot be inflated.
  Reopen();
  // 512 is the start of block 1, 18 skips its header and 4 goes past the two-byte zlib header. The
  // stream therefore still looks like zlib at its start, and the error comes from the data behind
  // it.
  Patch(512 + 18 + 4, std::vector<std::uint8_t>(8, 0xFF));
  Reopen();
  TBlobBuffer damaged = ref;
  damaged.Field = Field;
  EXPECT_EQ(CodeOf([&] { File->ReadBlob(damaged); }), TARNIX_UNCOMPRESS);
}

TEST_F(BlobFileTest, DamagedChainsGiveTheirErrors) {
  struct Case {
    const char* What;
    std::uint64_t Offset;
    std::uint32_t Value;
    std::size_t Width;
    TErrorCode Expected;
  } cases[] = {
      {"next block past the file", BlobBlockOffset(512, 1) + 4, 99, 4, TARNIX_MEMOCORRUPT},
      {"chain ends early", BlobBlockOffset(512, 2) + 4, 0, 4, TARNIX_ENDOFBLOB},
      {"length beyond every block", BlobBlockOffset(512, 1) + 14, 0xFFFFFFF0u, 4,
       TARNIX_MEMOCORRUPT},
      {"length beyond the chain", BlobBlockOffset(512, 1) + 14, 1400, 4, TARNIX_ENDOFBLOB},
      {"short used bytes", BlobBlockOffset(512, 2) + 8, 10, 2, TARNIX_ENDOFBLOB},
  };
  for (const Case& c : cases) {
    Create(512);
    const TBlobBuffer ref = Write(Bytes(1000));
    Write(Bytes(20));  // a fourth block, so links up to 4 are inside the file
    Flush();
    File->CloseFile();
    std::uint8_t value[4];
    StoreU32(value, c.Value);
    // The value is stored with its low byte first, so taking only the first two bytes still writes
    // the right number into the two-byte field.
    Patch(c.Offset, std::span<const std::uint8_t>(value, c.Width));
    File = std::make_unique<TBlobFile>(Table, 512);
    File->FileName = Path;
    File->OpenFile();
    TBlobBuffer reader = ref;
    EXPECT_EQ(CodeOf([&] { File->ReadBlob(reader); }), c.Expected) << c.What;
    File->CloseFile();
  }
}

TEST_F(BlobFileTest, DamagedFreeChainIsRefusedWhenAllocating) {
  for (const std::uint32_t badNext : {77u, 2u}) {  // past the file; pointing at itself
    Create(512);
    TBlobBuffer ref = Write(Bytes(1000));
    EXPECT_FALSE(File->FreeBlob(ref, ++Version));
    Flush();
    File->CloseFile();
    // The format version is at 8 and the 16-byte digest at 9, so the free chain's head follows at
    // 25. It is set to block 2, whose own link is damaged next.
    PatchU32(25, 2);                                 // FirstFreeBlock
    PatchU32(BlobBlockOffset(512, 2) + 4, badNext);  // its NextBlock
    File = std::make_unique<TBlobFile>(Table, 512);
    File->FileName = Path;
    File->OpenFile();
    // 100 bytes need one block, yet the write is refused. Taking block 2 would make its link the
    // new head of the free chain, and that link leads past the file or back to the block just
    // handed out.
    EXPECT_EQ(CodeOf([&] { Write(Bytes(100)); }), TARNIX_MEMOCORRUPT) << badNext;
    File->CloseFile();
  }
}

TEST_F(BlobFileTest, APinnedBlockIsNotReadAsAChain) {
  Create(512);
  const TBlobBuffer ref = Write(Bytes(1000));
  // Block 2 is in the middle of the chain. A pin already held on it when the reader gets there is
  // reported as corruption, although the bytes on disk are in order.
  TBufferPin held = File->PinBuffer(nullptr, 2);
  TBlobBuffer reader = ref;
  EXPECT_EQ(CodeOf([&] { File->ReadBlob(reader); }), TARNIX_MEMOCORRUPT);
}

TEST_F(BlobFileTest, HeaderIsCheckedOnOpen) {
  struct Case {
    const char* What;
    std::uint64_t Offset;
    std::vector<std::uint8_t> Bytes;
    TErrorCode Expected;
  } cases[] = {
      {"older version", 8, {4}, TARNIX_OLDVERSION},
      {"unknown version", 8, {9}, TARNIX_BADSIGNATURE},
      {"foreign digest", 9, std::vector<std::uint8_t>(16, 0xAB), TARNIX_BADSIGNATURE},
  };
  for (const Case& c : cases) {
    Create(512);
    File->CloseFile();
    Patch(c.Offset, c.Bytes);
    File = std::make_unique<TBlobFile>(Table, 512);
    File->FileName = Path;
    EXPECT_EQ(CodeOf([&] { File->OpenFile(); }), c.Expected) << c.What;
    // An open that fails its check must not leave the file marked as open.
    EXPECT_FALSE(File->IsOpen) << c.What;
  }
  Create(512);
  File->CloseFile();
  // Shorter than the 512-byte header area, so the open fails while reading and not at the version
  // check.
  fs::resize_file(Path, 100);
  File = std::make_unique<TBlobFile>(Table, 512);
  File->FileName = Path;
  EXPECT_EQ(CodeOf([&] { File->OpenFile(); }), TARNIX_READERR);
  // A block of 40 bytes, 18 of them header, is refused when the file is created, before any value
  // is written. Blocks of 64 bytes are accepted elsewhere in these tests.
  File = std::make_unique<TBlobFile>(Table, 40);
  File->FileName = Path;
  EXPECT_EQ(CodeOf([&] { File->CreateFile(); }), TARNIX_BLOBLIMIT);
}

TEST_F(BlobFileTest, HeaderRoundTripVerifyAndEmpty) {
  Create(256);
  const TBlobBuffer ref = Write(Bytes(1000));
  File->FreeBlob(const_cast<TBlobBuffer&>(ref), ++Version);
  Reopen(256);
  EXPECT_EQ(File->Header().FormatVersion, 6);
  EXPECT_EQ(File->Header().SignatureDigest, DataEngine().SignatureDigest());
  EXPECT_EQ(File->Header().NextBlockNumber, 6u);  // ceil(1000 / 238) blocks + 1
  // The five blocks were freed from 1 to 5, each put in front of the one before, so 5 is the head.
  EXPECT_EQ(File->GetFirstFreeBlock(), 5u);
  EXPECT_NO_THROW(File->VerifyHeader());
  const std::int32_t before = File->ChangeCount();
  // Asking whether the header changed is a reading check: with nobody else writing, it answers no
  // and leaves the change count as it was.
  EXPECT_FALSE(File->HeaderChanged());
  EXPECT_EQ(File->ChangeCount(), before);

  // 9 differs from the 5 in the file and lies past its five blocks, so the check has to fail.
  File->SetFirstFreeBlock(9);
  EXPECT_EQ(CodeOf([&] { File->VerifyHeader(); }), TARNIX_HEADERCORRUPT);

  // The cached blocks are dropped too, as they belong to the contents just removed, and the header
  // is written last. What remains is the 512-byte header area, which keeps that size even with
  // 256-byte blocks.
  File->EmptyFile();
  File->DiscardBuffers();
  File->WriteHeader(false);
  EXPECT_EQ(fs::file_size(Path), 512u);
  EXPECT_EQ(File->PageCount(), 0u);
  EXPECT_EQ(File->GetFirstFreeBlock(), 0u);
  EXPECT_EQ(File->ChangeCount(), 1);  // reset to 0, then one write
}

TEST_F(BlobFileTest, BlockDataAccessChecksCounts) {
  Create(64);
  TBufferPin pin = File->PinBuffer(nullptr, 1);
  auto& block = *pin.As<TBlock>();
  // 46 is all that a 64-byte block can hold after its 18-byte header.
  const auto data = Bytes(46);
  File->WriteBlockData(block, 6, 40, data.data());
  // The bytes used reach to the end of the write: 6 + 40 = 46.
  EXPECT_EQ(GetBlockHeader(block).UsedBytes, 46);
  std::vector<std::uint8_t> out(46);
  // Asking for 46 bytes from position 6 gives the 40 that are there, and from position 46 gives
  // none. A count of 47 is refused outright because it is larger than a block's data. A write is
  // not shortened in this way: 7 + 40 = 47 is an error.
  EXPECT_EQ(File->ReadBlockData(block, 6, 46, out.data()), 40u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 40, out.begin()));
  EXPECT_EQ(File->ReadBlockData(block, 46, 10, out.data()), 0u);
  EXPECT_EQ(CodeOf([&] { File->ReadBlockData(block, 0, 47, out.data()); }), TARNIX_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { File->WriteBlockData(block, 7, 40, data.data()); }),
            TARNIX_INVALIDBLOBLEN);
}

TEST_F(BlobFileTest, LongValueIsReadAheadInFewReads) {
  Create(512);
  const TBlobBuffer ref = Write(Bytes(494 * 20));
  Reopen();
  // Taken after the reopen, so the reads for opening the file are not counted. The value fills 20
  // blocks, and at most 3 reads for them show that neighbouring blocks are fetched together.
  const std::uint64_t before = File->Statistics().Reads;
  EXPECT_EQ(Read(ref), Bytes(494 * 20));
  EXPECT_LE(File->Statistics().Reads - before, 3u);
}

}  // namespace
}  // namespace tarnix
