/*
 * Stores each BLOB value as a chain of fixed-size blocks in a cached file, under a header that
 * counts the blocks and heads the free chain. Reading follows the chain from the record's first
 * block and reports the record as stale when a block carries another version. Rewriting overwrites
 * old blocks first, then takes free or new ones, and frees what is left of the old chain. Header
 * changes stay in memory, flagged, until WriteHeader. ReadAheadBlocks_ is set before pins, so that
 * the cache reads ahead only as far as the value at hand reaches.
 */
#include "engine/formats/blob_file.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/core/data_engine.h"
#include "engine/core/engine_hooks.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

namespace {

// A value is gathered block by block; a length read from disk is trusted only this far
// before the chain itself has proved it.
constexpr std::size_t kTrustedReserve = 1 << 20;

// Level 0 means stored as is; a missing field or a level such as 12 counts as 0. ReadBlob and
// WriteBlob both ask here, so they agree on whether a chain holds compressed bytes.
int CompressionOf(const TBlobBuffer& buffer) {
  if (buffer.Field == nullptr) return 0;
  const int level = buffer.Field->Compression;
  return level >= 1 && level <= 9 ? level : 0;
}

}  // namespace

// Gives a copy: a change to it reaches the block only through SetBlockHeader.
TBlockHeader GetBlockHeader(const TBlock& block) {
  return TBlockHeader::Decode(block.UnitHeader());
}

void SetBlockHeader(TBlock& block, const TBlockHeader& header) {
  header.Encode(block.UnitHeader());
  block.MarkDirty();
}

TBlobFile::TBlobFile(TBlobFileOwner& owner, std::uint32_t blockSize)
    : TBufferedFile(owner, ukBlock), BlockSize_(blockSize) {}

TBlobFile::~TBlobFile() = default;

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() {
  return std::make_unique<TBlock>(*this, BufferDataSize());
}

// --- header ------------------------------------------------------------------------------

void TBlobFile::OpenFile() {
  TEngineFile::OpenFile();
  // The file is open from here on, so a failed check must close it before the error goes on to the
  // caller.
  try {
    if (!ValidBlobBlockSize(BlockSize_)) {
      RaiseFileError(TARNIX_HEADERCORRUPT,
                     "BLOB header: BlobBlockSize " + std::to_string(BlockSize_) + " invalid");
    }
    ReadHeader();
    if (Header_.FormatVersion != TBlobLayout::FormatVersion) {
      // Version 5 is reported as old, version 7 as a bad signature.
      RaiseFileError(Header_.FormatVersion <= 5 ? TARNIX_OLDVERSION : TARNIX_BADSIGNATURE);
    }
    const TDataEngine& engine = DataEngine();
    // Either digest will do, so a file made with the default one opens even when the engine now
    // uses another.
    if (Header_.SignatureDigest != engine.SignatureDigest() &&
        Header_.SignatureDigest != engine.DefaultSignatureDigest()) {
      RaiseFileError(TARNIX_BADSIGNATURE);
    }
    ResetCache();
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TBlobFile::CreateFile() {
  // Checked before the file is made, so that a bad block size leaves no new file behind.
  if (!ValidBlobBlockSize(BlockSize_)) RaiseFileError(TARNIX_BLOBLIMIT);
  TEngineFile::CreateFile();
  Header_ = TBlobHeader{};
  Header_.SignatureDigest = DataEngine().SignatureDigest();
  HeaderFlagged_ = true;
  ResetCache();
}

void TBlobFile::ReadHeader() {
  std::array<std::uint8_t, TBlobLayout::HeaderSize> image;
  {
    // The file has one position for all its users, so the lock covers seek and read together;
    // another seek in between would make this read the wrong bytes.
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    ReadBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  }
  Header_ = TBlobHeader::Decode(image);
  HeaderFlagged_ = false;
}

// The count is raised in a copy that replaces Header_ only after the write, so an exception on the
// way leaves the header and its flag as they were.
bool TBlobFile::WriteHeader(bool force) {
  if (!force && !HeaderFlagged_) return false;
  TBlobHeader next = Header_;
  ++next.ChangeCount;
  std::array<std::uint8_t, TBlobLayout::HeaderSize> image;
  next.Encode(image);
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    WriteBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  }
  Header_ = next;
  Owner().MarkTableWritten();
  HeaderFlagged_ = false;
  return true;
}

// The count goes up at once and again in WriteHeader: from 7 the disk gets 9. HeaderChanged tests
// only for a difference, so the size of the step does not matter.
void TBlobFile::MarkHeaderChanged() {
  ++Header_.ChangeCount;
  HeaderFlagged_ = true;
  Owner().MarkTableWritten();
}

// ReadHeader replaces Header_ and clears its flag, so the old count is taken first. Call this only
// with no header change waiting to be written, or that change is lost.
bool TBlobFile::HeaderChanged() {
  const std::uint32_t before = Header_.ChangeCount;
  ReadHeader();
  return Header_.ChangeCount != before;
}

void TBlobFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  Header_.ChangeCount = 0;
  Header_.NextBlockNumber = 1;
  Header_.FirstFreeBlock = 0;
  HeaderFlagged_ = true;
}

void TBlobFile::VerifyHeader() {
  // A FirstFreeBlock of 0 is an empty free chain and passes. With NextBlockNumber 11 the blocks
  // are 1 to 10, so a free block 11 is refused.
  if (Header_.FirstFreeBlock > PageCount()) {
    RaiseFileError(TARNIX_HEADERCORRUPT,
                   "BLOB header: FirstFreeBlock " + std::to_string(Header_.FirstFreeBlock) +
                       " beyond the last block " + std::to_string(PageCount()));
  }
}

bool TBlobFile::Repair(TDataCursor* /*cursor*/, bool reportOnly) {
  RepairMessages_.clear();
  const std::string fixed = reportOnly ? "" : ", error fixed";
  bool found = false;
  const std::int64_t size = GetFileSize();
  const std::int64_t dataBytes = std::max<std::int64_t>(size - DataStart(), 0);
  if (dataBytes % BlockSize_ != 0) {
    found = true;
    RepairMessages_.push_back("BLOB blocks not aligned on even block size boundaries" + fixed);
    if (!reportOnly) {
      TEngineIOLock io(*this);
      // With blocks of 512 bytes and 1300 data bytes, 1300 / 512 * 512 = 1024 keeps two whole
      // blocks. The write of no bytes then cuts the file at that position, as
      // TPhysicalFile::WriteData does for a count of 0.
      SeekFile(soBeginning, DataStart() + dataBytes / BlockSize_ * BlockSize_);
      WriteBuffer(nullptr, 0);
    }
  }
  // The file's length decides, not the header: three whole blocks give NextBlockNumber 4. The
  // division drops a partial tail, so the result is the same whether or not the tail was cut
  // above.
  const auto blocks = static_cast<std::uint64_t>(dataBytes / BlockSize_);
  if (blocks != PageCount()) {
    found = true;
    RepairMessages_.push_back("Physical BLOB block count not correct" + fixed);
    if (!reportOnly) {
      Header_.NextBlockNumber = static_cast<std::uint32_t>(blocks + 1);
      HeaderFlagged_ = true;
    }
  }
  // Comes after the count is corrected, because PageCount is derived from it. The fix empties the
  // free chain; its blocks stay in the file but are no longer handed out.
  if (Header_.FirstFreeBlock > PageCount()) {
    found = true;
    RepairMessages_.push_back("Invalid free BLOB block pointer in header" + fixed);
    if (!reportOnly) SetFirstFreeBlock(0);
  }
  return found;
}

// --- kind values -------------------------------------------------------------------------

std::uint32_t TBlobFile::PageCount() const {
  // A NextBlockNumber of 0 must not wrap round to the largest block count, which would let any
  // link pass the range checks.
  return Header_.NextBlockNumber == 0 ? 0 : Header_.NextBlockNumber - 1;
}

void TBlobFile::AfterAppend() {
  ++Header_.NextBlockNumber;
  HeaderFlagged_ = true;
}

std::uint32_t TBlobFile::ReadAheadSize() const {
  return std::max<std::uint32_t>(MaxBuffers(), 1);
}

std::uint32_t TBlobFile::ReadAheadCount(TDataCursor* /*cursor*/, TReadDirection /*direction*/) {
  // More blocks than the cache holds would only push out the first ones again.
  return std::clamp<std::uint32_t>(ReadAheadBlocks_, 1, std::max<std::uint32_t>(MaxBuffers(), 1));
}

void TBlobFile::SetFirstFreeBlock(std::uint32_t block) {
  Header_.FirstFreeBlock = block;
  HeaderFlagged_ = true;
}

std::uint32_t TBlobFile::NewBlockNumber() const {
  return Header_.FirstFreeBlock != 0 ? Header_.FirstFreeBlock : Header_.NextBlockNumber;
}

// Rounds up: with 500 data bytes to a block, 1000 bytes need 2 blocks and 1001 need 3. No bytes
// need no block, and the result stops at the 32-bit maximum.
std::uint32_t TBlobFile::BlocksFor(std::uint64_t bytes) const {
  const std::uint64_t size = BufferDataSize();
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>((bytes + size - 1) / size, 0xFFFFFFFFu));
}

// --- block data ----------------------------------------------------------------------------

std::uint32_t TBlobFile::ReadBlockData(const TBlock& block, std::uint32_t offset,
                                       std::uint32_t count, std::uint8_t* destination) const {
  if (count > BufferDataSize()) RaiseFileError(TARNIX_INVALIDBLOBLEN);
  // UsedBytes comes from disk, so the block's real size caps it before it bounds the copy. With
  // 100 bytes used, offset 90 and count 20 copy 10.
  const std::uint32_t used =
      std::min<std::uint32_t>(GetBlockHeader(block).UsedBytes, block.DataSize());
  if (offset >= used) return 0;
  const std::uint32_t n = std::min(count, used - offset);
  std::memcpy(destination, block.Data() + offset, n);
  return n;
}

void TBlobFile::WriteBlockData(TBlock& block, std::uint32_t offset, std::uint32_t count,
                               const std::uint8_t* source) {
  // Added in 64 bits, so that a large offset cannot wrap and pass the test.
  if (std::uint64_t{offset} + count > BufferDataSize()) RaiseFileError(TARNIX_INVALIDBLOBLEN);
  if (count > 0) std::memcpy(block.Data() + offset, source, count);
  TBlockHeader header = GetBlockHeader(block);
  // This can also shrink the block: 10 bytes written at offset 0 leave 10 used, whatever was there
  // before.
  header.UsedBytes = static_cast<std::uint16_t>(offset + count);
  SetBlockHeader(block, header);
}

// --- chains ------------------------------------------------------------------------------

TBufferPin TBlobFile::PinChainBlock(TDataCursor* cursor, std::uint32_t number) {
  if (number == 0 || number > PageCount()) {
    RaiseCorrupt(number, "a chain link outside blocks 1 to " + std::to_string(PageCount()));
  }
  TBufferPin pin = PinBuffer(cursor, number, true, rdForward);
  // The pin just taken counts as 1. A higher count means that the block is still held elsewhere,
  // so going on could overwrite data in use.
  if (pin && pin->PinCount > 1) RaiseCorrupt(number, "the chain returns to a block it holds");
  return pin;
}

// Takes the head of the free chain or, when that is empty, the number after the last block. The
// block comes back pinned, with zeroed data and a blank header, so the caller has to stamp and
// link it.
TBufferPin TBlobFile::AllocateBlock(TDataCursor* cursor) {
  const std::uint32_t number = NewBlockNumber();
  const bool reused = Header_.FirstFreeBlock != 0;
  if (reused && number > PageCount()) {
    RaiseCorrupt(number,
                 "the free block chain leads beyond the last block " + std::to_string(PageCount()));
  }
  ReadAheadBlocks_ = 1;
  TBufferPin pin = PinBuffer(cursor, number);
  if (!pin) RaiseCorrupt(number, "the table changed under the write lock");
  if (pin->PinCount > 1) RaiseCorrupt(number, "a block of the free chain is in use");
  auto& block = *pin.As<TBlock>();
  if (reused) {
    // Read before the header is blanked below, or the rest of the free chain would be lost. A link
    // of 0 is valid: this was the last free block.
    const std::uint32_t next = GetBlockHeader(block).NextBlock;
    // The head must move on; a free chain that points back at itself is damaged.
    if (next > PageCount() || next == number) {
      RaiseCorrupt(number, "the free block chain goes on to block " + std::to_string(next));
    }
    SetFirstFreeBlock(next);
  }
  std::memset(block.Data(), 0, block.DataSize());
  SetBlockHeader(block, TBlockHeader{});
  return pin;
}

// Puts the block at the head: with 7 free first, freeing 4 links 4 to 7 and makes 4 the head. The
// block's old link is overwritten, so a caller walking a chain must have copied it.
void TBlobFile::FreeBlock(TBlock& block, std::uint32_t version) {
  TBlockHeader header;
  header.NextBlock = Header_.FirstFreeBlock;
  header.BlobVersion = version;
  SetBlockHeader(block, header);
  SetFirstFreeBlock(block.Number);
}

void TBlobFile::FreeChain(TDataCursor* cursor, std::uint32_t first, std::uint32_t oldVersion,
                          std::uint32_t version) {
  // Freed blocks carry the new version, so a chain that loops back stops there.
  std::uint32_t number = first;
  // With equal versions a freed block would look like one still to be freed, so nothing is freed
  // then.
  for (std::uint32_t steps = 0; number != 0 && oldVersion != version; ++steps) {
    if (steps > PageCount()) RaiseCorrupt(first, "the chain is longer than the file");
    ReadAheadBlocks_ = 1;
    TBufferPin pin = PinChainBlock(cursor, number);
    if (!pin) RaiseCorrupt(number, "the table changed under the write lock");
    auto& block = *pin.As<TBlock>();
    const TBlockHeader header = GetBlockHeader(block);
    // A block with another version is not part of this value any more; the walk ends there without
    // an error.
    if (header.BlobVersion != oldVersion) break;
    FreeBlock(block, version);
    number = header.NextBlock;
  }
}

// The value is gathered aside and reaches buffer.Data only when complete, so an error or a stale
// chain leaves Data empty. A FirstBlock of 0 is an empty value, not a stale one.
bool TBlobFile::ReadBlob(TBlobBuffer& buffer) {
  buffer.Data.clear();
  buffer.Original.clear();
  buffer.Changed = false;
  if (buffer.FirstBlock == 0) return false;
  auto& owner = static_cast<TBlobFileOwner&>(Owner());
  TBufferPin pin;
  const auto changed = [&] {
    // A change found drops every cached block: none may stay pinned through it.
    pin.Release();
    buffer.Data.clear();
    ReadAheadBlocks_ = 1;
    owner.CheckForChanges();
    return true;
  };
  const std::uint32_t dataSize = BufferDataSize();
  ReadAheadBlocks_ = 1;
  pin = PinChainBlock(buffer.Cursor, buffer.FirstBlock);
  if (!pin) return true;  // the cache saw the table change: the record is stale
  TBlockHeader header = GetBlockHeader(*pin.As<TBlock>());
  if (header.BlobVersion != buffer.BlobVersion) return changed();
  const std::uint64_t length = header.BlobLength;
  // With 500 data bytes to a block and 3 blocks in the file, a length of 1501 would need 4 and is
  // taken for damage before anything is gathered.
  if (BlocksFor(length) > PageCount()) {
    RaiseCorrupt(buffer.FirstBlock,
                 "BlobLength " + std::to_string(length) + " needs more blocks than the file has");
  }
  std::vector<std::uint8_t> stored;
  stored.reserve(std::min<std::uint64_t>(length, kTrustedReserve));
  std::uint64_t left = length;
  while (left > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataSize, left));
    // Every block but the last must be full: 1200 bytes at 500 to a block are read as 500, 500 and
    // 200.
    if (header.UsedBytes < n) RaiseFileError(TARNIX_ENDOFBLOB);
    const std::uint8_t* data = pin->Data();
    stored.insert(stored.end(), data, data + n);
    left -= n;
    if (left == 0) break;
    const std::uint32_t next = header.NextBlock;
    if (next == 0) RaiseFileError(TARNIX_ENDOFBLOB);
    // The next pin may find the table changed and drop the cache, so this block is let go first. A
    // looping chain thus escapes the pin count test, but the walk still ends, since each round
    // lowers left.
    pin.Release();
    ReadAheadBlocks_ = BlocksFor(left);
    pin = PinChainBlock(buffer.Cursor, next);
    if (!pin) return true;
    header = GetBlockHeader(*pin.As<TBlock>());
    if (header.BlobVersion != buffer.BlobVersion) return changed();
  }
  pin.Release();
  ReadAheadBlocks_ = 1;
  if (const int level = CompressionOf(buffer); level != 0 && !stored.empty()) {
    buffer.Data = DataEngine().Hooks().Decompress(stored);
  } else {
    buffer.Data = std::move(stored);
  }
  buffer.Original = buffer.Data;
  return false;
}

void TBlobFile::WriteBlob(TBlobBuffer& buffer, std::uint32_t version) {
  // Declared outside the branch because stored may point into it until the last block is filled.
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> stored(buffer.Data);
  if (const int level = CompressionOf(buffer); level != 0 && !buffer.Data.empty()) {
    compressed = DataEngine().Hooks().Compress(buffer.Data, level);
    stored = compressed;
  }
  // BlobLength has 32 bits and counts the bytes as stored, so the limit applies after compression.
  if (stored.size() > 0xFFFFFFFFu) RaiseFileError(TARNIX_INVALIDBLOBLEN);
  const std::uint32_t oldFirst = buffer.FirstBlock;
  const std::uint32_t oldVersion = buffer.BlobVersion;
  if (stored.empty()) {
    // No block is used, so the whole old chain is the part left over.
    if (oldFirst != 0) FreeChain(buffer.Cursor, oldFirst, oldVersion, version);
    buffer.FirstBlock = 0;
    buffer.BlobVersion = version;
    buffer.Original = buffer.Data;
    buffer.Changed = false;
    return;
  }
  const std::uint32_t dataSize = BufferDataSize();

  // Blocks of the old chain are reused only while they still carry the old version.
  std::uint32_t oldNext = 0;
  std::uint64_t oldLeft = 0;
  // Pins a block of the old chain and leaves its link in oldNext. An empty pin means another
  // version was found; oldNext is then 0, so the old chain is given up and further blocks come
  // from AllocateBlock.
  const auto takeOld = [&](std::uint32_t number) -> TBufferPin {
    ReadAheadBlocks_ = std::max<std::uint32_t>(BlocksFor(oldLeft), 1);
    TBufferPin pin = PinChainBlock(buffer.Cursor, number);
    if (!pin) RaiseCorrupt(number, "the table changed under the write lock");
    const TBlockHeader header = GetBlockHeader(*pin.As<TBlock>());
    oldNext = 0;
    if (header.BlobVersion != oldVersion) return TBufferPin();
    if (number == oldFirst) oldLeft = header.BlobLength;
    oldNext = header.NextBlock;
    return pin;
  };

  TBufferPin current;
  if (oldFirst != 0) current = takeOld(oldFirst);
  if (!current) current = AllocateBlock(buffer.Cursor);
  // May differ from oldFirst when the old first block could not be reused, so the record's
  // reference has to be set anew.
  const std::uint32_t first = current->Number;

  std::size_t written = 0;
  std::uint32_t previous = 0;
  while (true) {
    auto& block = *current.As<TBlock>();
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(dataSize, stored.size() - written));
    std::memcpy(block.Data(), stored.data() + written, n);
    std::memset(block.Data() + n, 0, dataSize - n);
    written += n;
    // Only guides the read-ahead: an old length of 1200 at 500 to a block goes to 700, 200 and 0,
    // and the minimum keeps it from wrapping below 0.
    oldLeft -= std::min<std::uint64_t>(oldLeft, dataSize);
    TBlockHeader header;
    header.PrevBlock = previous;
    header.UsedBytes = static_cast<std::uint16_t>(n);
    header.BlobVersion = version;
    // Only the first block carries the length of the whole value; ReadBlob takes it from there.
    header.BlobLength = block.Number == first ? static_cast<std::uint32_t>(stored.size()) : 0;
    // Stamped before the next old block is taken: should the old chain lead back here, the new
    // version marks the block as already rewritten.
    SetBlockHeader(block, header);
    if (written >= stored.size()) break;

    TBufferPin next;
    if (oldNext != 0) next = takeOld(oldNext);
    if (!next) next = AllocateBlock(buffer.Cursor);
    // The link is known only once the next block is pinned, hence a second header write. The last
    // block never gets here and keeps a link of 0.
    header.NextBlock = next->Number;
    SetBlockHeader(block, header);
    previous = block.Number;
    current = std::move(next);
  }
  current.Release();
  if (written < stored.size()) RaiseFileError(TARNIX_ENDOFBLOB);
  // If 5 old blocks shrink to 2, oldNext names the third and the last 3 are freed.
  if (oldNext != 0) FreeChain(buffer.Cursor, oldNext, oldVersion, version);
  ReadAheadBlocks_ = 1;
  buffer.FirstBlock = first;
  buffer.BlobVersion = version;
  buffer.Original = buffer.Data;
  buffer.Changed = false;
}

bool TBlobFile::FreeBlob(TBlobBuffer& buffer, std::uint32_t version) {
  if (buffer.FirstBlock == 0) return false;
  ReadAheadBlocks_ = 1;
  bool stale = false;
  {
    // The pin must end with this scope, as FreeChain pins the same block again and would take a
    // second pin for damage. The version is tested here because FreeChain stops at a mismatch
    // without telling its caller.
    TBufferPin pin = PinChainBlock(buffer.Cursor, buffer.FirstBlock);
    if (!pin) RaiseCorrupt(buffer.FirstBlock, "the table changed under the write lock");
    stale = GetBlockHeader(*pin.As<TBlock>()).BlobVersion != buffer.BlobVersion;
  }
  if (stale) {
    // Only once the block is released: a change found drops every cached block.
    static_cast<TBlobFileOwner&>(Owner()).CheckForChanges();
    return true;
  }
  FreeChain(buffer.Cursor, buffer.FirstBlock, buffer.BlobVersion, version);
  // With the reference at 0, a second call returns at once and frees nothing.
  buffer.FirstBlock = 0;
  buffer.BlobVersion = 0;
  buffer.Data.clear();
  buffer.Original.clear();
  buffer.Changed = false;
  return false;
}

}  // namespace tarnix
