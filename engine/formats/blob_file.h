// TBlobFile: the BLOB file of a table, a buffered file whose units are blocks (layout in
// engine/formats/blob_layout.h). A value is a chain of blocks linked by NextBlock/PrevBlock; every
// block of a chain carries the value's BlobVersion, so a reader notices a chain that another
// process rewrote after the reader took its record. Free blocks form a chain from
// FirstFreeBlock, reused last-freed-first.
//
// TBlobBuffer: one open BLOB value of a cursor, read whole, changed in memory and written
// whole when the record is posted.
//
// Every link, length and count read from disk is checked before use: a link outside the
// file or a pinned block gives TARNIX_MEMOCORRUPT, a chain shorter than its length
// TARNIX_ENDOFBLOB. A rewrite reuses only blocks that still carry the old version.
//
// Other processes watch only the data file's change counter, so the table writes its data
// header whenever this header was written.
//
// Ownership: the table object owns the file and is its owner link. Threads: none of its
// own; the table object's users are serialised. Requires for WriteBlob and FreeBlob: the
// table's write lock is held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/buffered_file.h"
#include "engine/formats/blob_layout.h"

namespace tarnix {

struct TFieldDesc;

// What the BLOB file needs of its table beyond what the cache needs.
class TBlobFileOwner : public TBufferedFileOwner {
 public:
  // Re-reads the headers and drops the caches when another process changed the table.
  virtual bool CheckForChanges() = 0;
};

struct TBlobBuffer {
  TDataCursor* Cursor = nullptr;
  const TFieldDesc* Field = nullptr;  // its Compression (1..9) selects deflate
  std::uint32_t FirstBlock = 0;       // the record's reference; 0 = empty value
  std::uint32_t BlobVersion = 0;
  std::vector<std::uint8_t> Data;      // the value
  std::vector<std::uint8_t> Original;  // the value as read, for cancelling
  bool Changed = false;
  std::uint16_t OpenCount = 0;
  // The record the value belongs to: the number the image it was opened with carried, 0
  // for a record not appended yet. Only that record's post writes it.
  std::uint32_t Record = 0;

  std::size_t Length() const { return Data.size(); }
  void Cancel() {
    Data = Original;
    Changed = false;
  }
};

class TBlobFile : public TBufferedFile {
 public:
  // blockSize: the data file's BlobBlockSize (checked when the file is opened or created).
  TBlobFile(TBlobFileOwner& owner, std::uint32_t blockSize);
  ~TBlobFile() override;

  void SetBlockSize(std::uint32_t blockSize) { BlockSize_ = blockSize; }
  std::uint32_t BlockSize() const { return BlockSize_; }

  // Opens the file, reads the header and checks FormatVersion and SignatureDigest.
  // TARNIX_HEADERCORRUPT for a block size outside 64..65536.
  void OpenFile() override;
  // Creates the file with an empty header (version 6, the engine's digest, NextBlockNumber
  // 1) flagged for writing. TARNIX_BLOBLIMIT for a block size outside 64..65536.
  void CreateFile() override;

  const TBlobHeader& Header() const { return Header_; }
  bool HeaderFlagged() const { return HeaderFlagged_; }
  std::uint32_t GetFirstFreeBlock() const { return Header_.FirstFreeBlock; }
  void SetFirstFreeBlock(std::uint32_t block);
  // FirstFreeBlock when not 0, else NextBlockNumber.
  std::uint32_t NewBlockNumber() const;

  // Up to count bytes from offset of the block's data, at most UsedBytes; the bytes copied.
  // TARNIX_INVALIDBLOBLEN when count is above the block's data size.
  std::uint32_t ReadBlockData(const TBlock& block, std::uint32_t offset, std::uint32_t count,
                              std::uint8_t* destination) const;
  // Copies count bytes to offset and sets UsedBytes to offset + count; marks it dirty.
  // TARNIX_INVALIDBLOBLEN when that passes the block's data size.
  void WriteBlockData(TBlock& block, std::uint32_t offset, std::uint32_t count,
                      const std::uint8_t* source);

  // Reads the value buffer.FirstBlock/BlobVersion name into buffer.Data (inflated when the
  // field is compressed). True when the chain belongs to another version (the table was
  // checked for changes; the cursor re-reads its record): buffer.Data is then empty.
  bool ReadBlob(TBlobBuffer& buffer);
  // Writes buffer.Data as version `version`, rewriting the old chain in place, and sets
  // buffer.FirstBlock and BlobVersion for the record.
  void WriteBlob(TBlobBuffer& buffer, std::uint32_t version);
  // Frees the chain (stamping `version` on its blocks) and sets the reference to 0. True
  // when the first block carried another version: nothing was freed.
  bool FreeBlob(TBlobBuffer& buffer, std::uint32_t version);

  // Texts of the last Repair, each as reported (with ", error fixed" when fixed).
  const std::vector<std::string>& RepairMessages() const { return RepairMessages_; }

  // --- buffered file kind ----------------------------------------------------------------
  std::unique_ptr<TBuffer> NewBuffer() override;
  void AfterAppend() override;
  std::uint32_t PageSize() const override { return BlockSize_; }
  std::uint32_t BufferDataSize() const override {
    return BlockSize_ - TBlobLayout::BlockHeaderSize;
  }
  std::int64_t DataStart() const override { return TBlobLayout::HeaderSize; }
  std::uint32_t PageCount() const override;
  std::int32_t ChangeCount() const override {
    return static_cast<std::int32_t>(Header_.ChangeCount);
  }
  // The cache caps each read at ReadAheadSize; a value is read ahead by the blocks it still
  // needs, so the cap is the cache capacity rather than one block.
  std::uint32_t ReadAheadSize() const override;
  // The blocks the value being read or rewritten still needs.
  std::uint32_t ReadAheadCount(TDataCursor* cursor, TReadDirection direction) override;
  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderChanged() override;
  void EmptyFile() override;
  void VerifyHeader() override;
  bool Repair(TDataCursor* cursor, bool reportOnly) override;
  bool HeaderChanged() override;

 private:
  // The block of a chain link, pinned; checks the number and that nobody else holds it.
  // Empty when the cache found the table changed.
  TBufferPin PinChainBlock(TDataCursor* cursor, std::uint32_t number);
  TBufferPin AllocateBlock(TDataCursor* cursor);
  void FreeBlock(TBlock& block, std::uint32_t version);
  // Frees the chain from `first` while its blocks carry oldVersion.
  void FreeChain(TDataCursor* cursor, std::uint32_t first, std::uint32_t oldVersion,
                 std::uint32_t version);
  std::uint32_t BlocksFor(std::uint64_t bytes) const;

  std::uint32_t BlockSize_;
  TBlobHeader Header_;
  bool HeaderFlagged_ = false;
  std::uint32_t ReadAheadBlocks_ = 1;
  std::vector<std::string> RepairMessages_;
};

// The decoded header of a block and its encoding back (marks the block dirty).
TBlockHeader GetBlockHeader(const TBlock& block);
void SetBlockHeader(TBlock& block, const TBlockHeader& header);

}  // namespace tarnix
