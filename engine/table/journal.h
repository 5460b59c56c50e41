// TTableJournal: the rollback journal of one table, a file beside its data, index and BLOB
// files (the engine's journal extension). Before a byte that a table file held when an
// operation began is first overwritten, its old image goes to the journal; bytes past a
// file's original end need none, a rollback cuts the file back to its size, and neither do
// bytes a write leaves as they were (a leaf that gains an entry keeps its head). The
// operation is done when its writes are out and the journal header is cleared; the file
// stays for reuse.
//
// A valid journal whose writer is gone is hot: whoever next opens or write-locks the table
// rolls it back before reading anything (Recover). The writer marks itself alive with a lock
// on one byte of the journal, named in the header by its process id, so a free byte means
// the writer died; the lock goes with the process.
//
// Before the first overwrite of an operation the data file's change counter on disk moves,
// so a reader that newly takes the read lock after a writer died notices a change and looks
// at the journal (CheckForChanges); a reader therefore never reads half-written units.
//
// File layout (little-endian):
//
//   0     8  magic "TNXJRNL1"
//   8     4  state: 0 none, 1 valid (roll back unless the writer lives), 2 valid, part of a
//            directory transaction (roll back unless its commit record names it committed),
//            3 a swap: the table's files are being replaced by complete new ones named as
//            they are with SwapSuffix appended (roll forward: rename what is left into place)
//   12    4  writer's process id (its live byte: WriterLockBase + id)
//   16    8  nonce of this operation; every entry repeats it
//   24   24  original sizes of the data, index and BLOB file (-1: not open)
//   48    4  data file change counter when the operation began
//   52    4  swap form (state 3): 0 the new files carry SwapSuffix; otherwise bit 0 set: they
//            are the table's upgrade copies, bit 1: the old files become the backups, bits
//            2..4: data, index or BLOB file goes away (the new table has none)
//   56    8  directory transaction id (state 2)
//   64    4  CRC-32 of bytes 0..63
//   68   60  zero
//   128      entries, one after another:
//            0 8 nonce | 8 1 file (0 data, 1 index, 2 BLOB) | 9 3 zero | 12 4 length n
//            16 8 offset in the file | 24 4 CRC-32 of bytes 0..23 and the n bytes | 28 4 zero
//            32 n the bytes the file held there
//   Entries end at the first one whose nonce or CRC does not match (old ones stay behind).
//
// Durability: with durable set (ForceBufferFlush, COMMIT ... FLUSH) the journal reaches the
// disk before any table byte it protects is overwritten, and the table files before the
// journal is cleared. Without it, a process crash still loses nothing committed.
//
// Owned by the table object; used on the thread that uses the table.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/engine_file.h"
#include "engine/table/journal_images.h"

namespace tarnix {

class TTableJournal {
 public:
  static constexpr int FileCount = 3;  // data, index, BLOB
  static constexpr std::uint32_t HeaderSize = 128;
  static constexpr std::uint32_t EntryHeaderSize = 32;
  static constexpr std::int64_t WriterLockBase = std::int64_t{1} << 40;
  static constexpr std::uint32_t StateNone = 0;
  static constexpr std::uint32_t StateValid = 1;
  static constexpr std::uint32_t StateInDirectoryTransaction = 2;
  static constexpr std::uint32_t StateSwap = 3;
  static constexpr const char* SwapSuffix = "~";

  // files: the table's data, index and BLOB file, in that order (links).
  explicit TTableJournal(std::array<TEngineFile*, FileCount> files);
  ~TTableJournal();
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  // Where the journal lives; usable false (memory and temporary tables: they die with the
  // process) makes every call below do nothing. Writes are journaled only when writable.
  void Configure(std::string fileName, bool usable);
  void SetWritable(bool writable) { Writable_ = writable; }
  bool Enabled() const { return Usable_ && Writable_; }
  const std::string& FileName() const { return File_.FileName; }
  // Closes the journal file (an active operation must have ended).
  void Close();

  // --- the writer's side -----------------------------------------------------------------
  // Before count bytes (0: truncation) are written at offset of file; the file's position is
  // the caller's to restore. bytes: what is written (nullptr: not known, all count are kept).
  void BeforeWrite(int file, std::int64_t offset, std::uint32_t count, const void* bytes = nullptr);
  void AfterWrite(int file, std::int64_t offset, std::uint32_t count, const void* bytes);
  // Bytes of file from From to To that the writes to come overwrite: journaled at once, in
  // one write of the journal, so that the writes themselves find them covered.
  struct TRange {
    int File;
    std::int64_t From;
    std::int64_t To;
    // The file holds zeros from here to To: they need no read.
    std::int64_t ZeroFrom = INT64_MAX;
    // What the writes put from NewFrom to To (nullptr: not known); only the bytes that
    // change are journaled there.
    std::int64_t NewFrom = INT64_MAX;
    const std::uint8_t* NewBytes = nullptr;
  };
  // The writes then bring the NewBytes of the ranges (one that brings others journals what
  // it changes itself). headerNext: the caller's next write is the data file's header with a
  // new change counter, which then needs no write of its own. Returns whether it journaled.
  bool Prepare(std::span<const TRange> ranges, bool headerNext = false);
  // An operation is open: something was overwritten since the last Finish.
  bool Active() const { return Active_; }
  void SetDurable(bool durable) { Durable_ = durable; }
  // The operation is complete: clears the header (the table files are on disk already when
  // durable).
  void Finish();
  // The operation failed: writes the old images back, cuts the files to their sizes, moves
  // the change counter on and clears the header. On failure the journal stays valid (hot).
  void RollBack();
  // The next operation is part of directory transaction id (0: none): a crash then rolls it
  // back unless the transaction's commit record says otherwise. An operation already open
  // (units written early inside the transaction) joins it: its header says so from now on.
  void SetDirectoryTransaction(std::uint64_t id);
  // The files' sizes and contents are no longer known (another process may have written).
  void ForgetSizes() {
    Sizes_.fill(-1);
    ForgetImages();
  }
  // Old images read once are kept, with every write of ours applied to them, so that the
  // next operation on the same units journals them without reading the files again; valid
  // only while nobody else writes (every change elsewhere moves the change counter, and
  // the table then forgets them here). They stay within the engine's transaction buffer
  // size: enough for the units a portion of a large statement changes.
  void ForgetImages() { Images_.Clear(); }

  // A table rewritten into new files (complete and closed): BeginSwap records that they
  // replace the old ones (form: see the header layout), EndSwap once they are in place.
  static constexpr std::uint32_t SwapUpgradeCopies = 1;
  static constexpr std::uint32_t SwapKeepBackups = 2;
  static constexpr std::uint32_t SwapDropsFile = 4;  // << file number
  void BeginSwap(std::uint32_t form = 0);
  void EndSwap() { Clear(); }
  // Renames from over to (neither open anywhere); TARNIX_OSEACCES when that fails.
  static void ReplaceFile(const std::string& from, const std::string& to);
  // The names one swap of upgrade copies works with, per file (data, index, BLOB).
  struct TSwapNames {
    std::array<std::string, FileCount> Finals;
    std::array<std::string, FileCount> Upgrades;
    std::array<std::string, FileCount> Backups;
  };
  // The moves of a swap of upgrade copies, each safe to repeat after a crash: a file whose
  // new copy is there keeps its old one as the backup (with SwapKeepBackups; a second link,
  // so the table's file name never goes missing) and has the copy renamed over it; a file
  // that goes away is moved to the backup or deleted.
  // inMemory: the files of a memory database (their registry, no swap record).
  static void MoveUpgradeCopies(const TSwapNames& names, std::uint32_t form, bool inMemory = false);
  // A swap whose writer died is finished: every new file left is renamed into place.
  // Requires: the table's files closed. Returns whether there was one; raises when the
  // journal cannot be written (read-only). upgrades: the names for a swap of upgrade copies.
  bool FinishSwap(const std::array<std::string, FileCount>& names,
                  const TSwapNames* upgrades = nullptr);

  // --- recovery --------------------------------------------------------------------------
  enum class TJournalState { jsNone, jsHot, jsLive };
  // Looks at the journal on disk: none (missing or cleared), hot, or live (its writer still
  // holds its byte). transactionId gets a directory transaction's id (0 for none).
  TJournalState Inspect(std::uint64_t* transactionId = nullptr, std::uint32_t* state = nullptr);
  // Rolls a hot journal back (committed: the directory transaction it belongs to committed,
  // so only the header is cleared). Returns whether it found one. Requires: the table's
  // write lock or exclusive use.
  bool Recover(bool committed = false);

 private:
  // Bytes that growing leaves unset: what goes there is read or copied over them at once,
  // and zeroing them first cost as much as the copy.
  class TJournalBytes {
   public:
    std::uint8_t* Data() { return Bytes_.get(); }
    std::size_t Size() const { return Size_; }
    std::size_t Capacity() const { return Capacity_; }
    void Clear() { Size_ = 0; }
    void Resize(std::size_t size) {
      if (size > Capacity_) {
        const std::size_t capacity = std::max(size, Capacity_ * 2);
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (Size_ != 0) std::memcpy(bytes.get(), Bytes_.get(), Size_);
        Bytes_ = std::move(bytes);
        Capacity_ = capacity;
      }
      Size_ = size;
    }
    // Gives the memory back.
    void Release() {
      Bytes_.reset();
      Size_ = 0;
      Capacity_ = 0;
    }

   private:
    std::unique_ptr<std::uint8_t[]> Bytes_;
    std::size_t Size_ = 0;
    std::size_t Capacity_ = 0;
  };
  struct THeader {
    std::uint32_t State = StateNone;
    std::uint32_t Pid = 0;
    std::uint64_t Nonce = 0;
    std::array<std::int64_t, FileCount> Sizes{};
    std::int32_t ChangeCount = 0;
    std::uint64_t TransactionId = 0;
    std::uint32_t SwapForm = 0;
  };
  void OpenFile();
  bool ReadHeader(THeader& header);
  void Begin();
  void EncodeHeader(std::uint8_t* h) const;
  void AddEntries(int file, std::int64_t from, std::int64_t to, std::int64_t zeroFrom = INT64_MAX);
  // The collected entries out; then, first in an operation, the moved change counter.
  void Publish();
  void Append(TJournalBytes& bytes);
  // old: the bytes the file holds there, when known (else a kept image or the file).
  void AddEntry(int file, std::int64_t offset, std::uint32_t length, TJournalBytes& out,
                std::int64_t zeroFrom = INT64_MAX, const std::uint8_t* old = nullptr);
  // The bytes of [from, to) not yet journaled that bytes (what is written there) changes.
  void AddChanged(int file, std::int64_t from, std::int64_t to, const std::uint8_t* bytes,
                  std::int64_t zeroFrom);
  // What file holds from offset on (a kept image, else read and kept); nullptr when the file
  // is shorter.
  const std::uint8_t* OldBytes(int file, std::int64_t offset, std::uint32_t length,
                               std::int64_t zeroFrom);
  // The parts of [from, to) not yet journaled, marked journaled.
  void TakeUncovered(int file, std::int64_t from, std::int64_t to,
                     std::vector<std::pair<std::int64_t, std::int64_t>>& out);
  // A part of the write of bytes to [from, to) of file that Prepare journaled the changes of
  // and that brings the bytes Prepare saw: true with from and to narrowed to it, which then
  // needs nothing more. A prepared part is taken once.
  bool TakePrepared(int file, std::int64_t& from, std::int64_t& to, const std::uint8_t* bytes);
  // The same without marking them.
  void FindUncovered(int file, std::int64_t from, std::int64_t to,
                     std::vector<std::pair<std::int64_t, std::int64_t>>& out) const;
  std::int64_t KnownSize(int file);
  void Clear();
  // Old images back, files cut, counter moved on; the header as read.
  void Restore(const THeader& header);
  bool WriterAlive(std::uint32_t pid);

  std::array<TEngineFile*, FileCount> Files_;
  TEngineFile File_;
  bool Usable_ = false;
  bool Writable_ = false;
  bool Active_ = false;
  bool Durable_ = false;
  bool InHook_ = false;
  bool HoldsLiveByte_ = false;
  std::uint32_t Pid_ = 0;  // of this process, taken when the journal opens
  std::uint64_t TransactionId_ = 0;
  THeader Header_;
  std::int64_t End_ = HeaderSize;
  bool CounterDue_ = false;
  std::vector<std::pair<std::int64_t, std::int64_t>> Uncovered_;
  std::vector<std::pair<std::int64_t, std::int64_t>> Unjournaled_;  // scratch of AddChanged
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Changes_;    // scratch of AddChanged
  TJournalBytes OldScratch_;                                        // scratch of OldBytes
  // The writes the last Prepare journaled the changes of, with a copy of their bytes: one
  // that brings them changes nothing else, whenever it comes.
  struct TPrepared {
    int File;
    std::int64_t From;
    std::int64_t To;
    std::size_t At;  // of its bytes in PreparedBytes_
  };
  std::vector<TPrepared> Prepared_;
  std::vector<std::uint8_t> PreparedBytes_;
  std::array<std::int64_t, FileCount> Sizes_;
  std::array<std::vector<std::pair<std::int64_t, std::int64_t>>, FileCount> Covered_;
  TJournalBytes Scratch_;
  // What the files hold at these places, as far as this object knows (see ForgetImages).
  TJournalImages Images_;
  static std::size_t ImageLimit();
};

}  // namespace tarnix
