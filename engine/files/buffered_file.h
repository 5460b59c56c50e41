// TBufferedFile: a table file made of a header area (DataStart bytes) followed by equal
// units of PageSize bytes; unit n (1-based) lies at DataStart + (n - 1) * PageSize. Units are
// read into buffers, kept in a per-file cache with least-recently-used replacement, changed
// in memory and written back in runs of consecutive units, one write per run.
//
// The data, index and BLOB files derive from it: they give the unit size, the header and its
// operations, and their own buffer kind (NewBuffer). Call ResetCache once the unit size is
// known (after reading the header); a cache that was never reset does it on first use.
//
// Ownership: the cache owns its buffers; GetBuffer returns a pinned buffer that stays valid
// until released and never moves. The owner (the table object) is a link, not owned.
// Threads: none of its own; the table object's users are serialised by the session and
// table layers. After a failed read or write the cache is as it was before the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/files/buffer.h"
#include "engine/files/buffered_file_owner.h"
#include "engine/files/engine_file.h"

namespace tarnix {

class TDataCursor;

enum TReadDirection : std::int8_t { rdBackward = -1, rdNone = 0, rdForward = 1 };

struct TCacheStatistics {
  std::uint64_t Requests = 0;  // served from the cache: hits and appends
  std::uint64_t Misses = 0;    // served by reading the file
  std::uint64_t Reads = 0;     // reads of the file, each of one or more units
  std::uint64_t BytesRead = 0;
  std::uint64_t Writes = 0;  // writes of the file, each of one run of units
};

class TBufferedFile : public TEngineFile {
 public:
  TBufferedFile(TBufferedFileOwner& owner, TUnitKind kind);
  ~TBufferedFile() override;

  // A table's files show the table name in errors.
  std::string GetFileName() const override;
  // Empties the cache (dirty buffers are dropped, not written) and closes the file.
  void CloseFile() override;
  // Tells the owner before and after, so that it can journal what the bytes held.
  void WriteBuffer(const void* buffer, std::uint32_t count) override;

  // --- cache --------------------------------------------------------------------------------
  // The buffer of unit number, pinned. Unit PageCount + 1 is appended without file access.
  // Returns nullptr only when a miss found the table changed by another process (every
  // buffer was dropped; start the step again). indexNumber is handed to Init.
  TBuffer* GetBuffer(TDataCursor* cursor, std::uint32_t number, bool readAhead = false,
                     TReadDirection direction = rdNone, std::uint32_t indexNumber = 0);
  // The data of unit number for reading only, without a pin: valid until the next call on
  // this file. Found as GetBuffer finds it, or in the sequential run (below); nullptr as
  // GetBuffer gives it. Requires: a unit the file holds (1..PageCount).
  const std::uint8_t* ReadData(TDataCursor* cursor, std::uint32_t number, TReadDirection direction);
  // The same, as a guard that releases the pin; empty when GetBuffer gave nullptr.
  TBufferPin PinBuffer(TDataCursor* cursor, std::uint32_t number, bool readAhead = false,
                       TReadDirection direction = rdNone, std::uint32_t indexNumber = 0);
  void ReleaseBuffer(TBuffer* buffer);
  // Writes dirty unpinned buffers in runs; a dirty pinned one is corrupt unless force.
  // Returns whether anything was written.
  bool FlushBuffers(bool force);
  // Drops every buffer, dirty or not. A pinned one leaves the cache at once but lives on,
  // detached, until its last pin is released: a change found by a miss inside a step
  // discards the cache while the step still holds the page it came from.
  void DiscardBuffers();
  // Shrinks the cache to MaxBuffers where clean unpinned buffers allow.
  void TrimBuffers();
  // Appends the numbers of the units the next FlushBuffers writes, in order.
  void DirtyUnits(std::vector<std::uint32_t>& out);
  // A byte range the next FlushBuffers(false) writes: one per run, its last unit as short as
  // the write makes it; the file holds zeros from ZeroFrom to the range's end (as far as
  // the cache knows what is on disk; else ZeroFrom is the end).
  struct TPlannedWrite {
    std::int64_t Offset;
    std::int64_t Length;
    std::int64_t ZeroFrom;
    // The bytes the write puts from NewFrom to the range's end (nullptr: not encoded); valid
    // until the next PlannedWrites of the file.
    std::int64_t NewFrom;
    const std::uint8_t* NewBytes;
  };
  // Appends the planned writes: what a journal must keep beforehand. Encodes each run's last
  // unit once to find its extent; nothing else changes.
  void PlannedWrites(std::vector<TPlannedWrite>& out);
  // The cached buffer of unit number or nullptr; no pin, no statistics, no MRU change.
  TBuffer* CachedBuffer(std::uint32_t number) const;

  std::int64_t UnitOffset(std::uint32_t number) const {
    return DataStart() + static_cast<std::int64_t>(number - 1) * PageSize();
  }
  // The logical end of the file.
  std::int64_t DataEnd() const {
    return DataStart() + static_cast<std::int64_t>(PageCount()) * PageSize();
  }

  // --- virtual operations, in slot order ---------------------------------------------------
  // A new buffer of the kind, BufferDataSize bytes.
  virtual std::unique_ptr<TBuffer> NewBuffer();
  [[noreturn]] virtual void RaiseCorrupt() const;
  // The kind's corruption error with detail (the invariant that failed, and where) as the
  // error context's message; with a unit, the text starts "page 12: " (record, block).
  [[noreturn]] void RaiseCorrupt(std::string_view detail) const;
  [[noreturn]] void RaiseCorrupt(std::uint32_t unit, std::string_view detail) const;
  // TARNIX_TABLEFULL when one more unit would pass the engine's limits.
  virtual void CheckGrow();
  // Next unit number + 1; flags the header for writing without touching its change count.
  virtual void AfterAppend() = 0;
  virtual std::uint32_t MaxBuffers() const;
  virtual std::uint32_t ReadAheadSize() const;
  virtual std::uint32_t PageSize() const = 0;
  virtual std::uint32_t BufferDataSize() const = 0;
  virtual std::int64_t DataStart() const = 0;
  // The header's next unit number minus 1.
  virtual std::uint32_t PageCount() const = 0;
  // The header's change counter.
  virtual std::int32_t ChangeCount() const = 0;
  virtual std::uint32_t MaxMRUScan() const { return UnitTraits(Kind_).MaxMRUScan; }
  virtual std::uint32_t GrowBy() const { return UnitTraits(Kind_).GrowBy; }
  // Units one read may fetch for the cursor's access pattern; 1 unless a kind asks more.
  virtual std::uint32_t ReadAheadCount(TDataCursor* cursor, TReadDirection direction);
  // Zeroes the statistics, sets the capacity to MaxBuffers, then ReadAheadMax.
  virtual void ResetCache();
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderChanged() = 0;
  // Drops the cache, truncates the file at DataStart (flushing when the session forces it)
  // and marks the table written; the kinds then reset their headers. Requires: no pins.
  virtual void EmptyFile();
  virtual void VerifyHeader() = 0;
  virtual bool Repair(TDataCursor* cursor, bool reportOnly) = 0;
  virtual bool HeaderChanged() = 0;

  // --- state ---------------------------------------------------------------------------------
  TUnitKind Kind() const { return Kind_; }
  TBufferedFileOwner& Owner() const { return Owner_; }
  const TCacheStatistics& Statistics() const { return Statistics_; }
  std::size_t BufferCount() const { return Buffers_.size(); }
  // The cache limit: the buffer list's capacity.
  std::size_t Capacity() const { return Capacity_; }
  // Units one read may fetch; a record read that does not continue the previous one fetches
  // no more than FirstReadAhead.
  std::uint32_t ReadAheadMax() const { return ReadAheadMax_; }
  static constexpr std::uint32_t FirstReadAhead = 64;
  // Grows by one with every DiscardBuffers: what was learnt from cached units before is
  // stale.
  std::uint64_t CacheDrops() const { return CacheDrops_; }
  // Grows whenever a buffer leaves the cache, alone or with all the others: a buffer found
  // while it stood still is still cached and holds the same unit.
  std::uint64_t CacheRemovals() const { return Removals_ + CacheDrops_; }
  // Pins a buffer of this cache found while CacheRemovals stood where it stands now, as a
  // hit of GetBuffer would.
  TBufferPin PinCached(TBuffer* buffer) {
    TouchHit(buffer);
    ++buffer->PinCount;
    return TBufferPin(buffer);
  }

 private:
  struct TWindow {
    std::uint32_t First = 0;  // first unit of the read in progress; 0: none
    std::uint32_t Count = 0;
    bool Contains(std::uint32_t n) const { return First != 0 && n >= First && n - First < Count; }
  };

  // Units of a record file that a read continuing the previous one in its direction fetched,
  // kept outside the cache: a scan reads each record once, and a unit here costs no buffer
  // (no victim, no lookup entry, no copy) and leaves the cache as it was. Each unit is as
  // the file held it under the read lock, so finding it here is a hit. A unit that enters the cache
  // leaves the run (Taken), so no unit is in both; a write of a unit still here, or a discard,
  // drops the run.
  struct TRun {
    std::uint32_t First = 0;  // 0: no run
    std::uint32_t Count = 0;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::uint8_t> Taken;  // per unit: 1 once it is in the cache
    bool Covers(std::uint32_t n) const { return First != 0 && n >= First && n - First < Count; }
    bool Holds(std::uint32_t n) const { return Covers(n) && Taken[n - First] == 0; }
  };
  void EnsureCache();
  TBuffer* FindHit(std::uint32_t number);
  // A hit moves to the front of the MRU list and counts as a request.
  void TouchHit(TBuffer* hit);
  // Unit number from the run into a new cached buffer, pinned.
  TBuffer* TakeFromRun(std::uint32_t number, std::uint32_t indexNumber);
  // Whether a miss of unit number in direction continues the previous read.
  bool Sequential(std::uint32_t number, TReadDirection direction) const {
    return direction != rdNone && direction == SeqDirection_ && number == SeqNext_ &&
           UnitTraits(Kind_).HeaderSize == 0;
  }
  // Reads the run that holds unit number; its data.
  const std::uint8_t* ReadRun(TDataCursor* cursor, std::uint32_t number, TReadDirection direction);
  // Notes where a read continuing [first, first + count) in direction starts.
  void NoteRead(std::uint32_t first, std::uint32_t count, TReadDirection direction);
  void DropRun();
  // Drops the run when bytes [at, at + count) (count 0: to the end) hold a unit still in it.
  void WritingOver(std::int64_t at, std::uint32_t count);
  // Clears buffer's slot in Recent_ when it holds it: called before a buffer leaves the
  // cache or takes another unit.
  void ForgetRecent(const TBuffer* buffer);
  // A buffer for unit number, Init-ed, not yet in the cache: a victim's, or a new one.
  // loading: the caller LoadFrom-s a whole image next, so a record needs no Init.
  std::unique_ptr<TBuffer> TakeFreeBuffer(std::uint32_t number, std::uint32_t indexNumber,
                                          bool loading = false);
  // The least recently used buffer that is neither dirty nor pinned, or nullptr.
  TBuffer* FindVictim();
  // FindVictim, flushing first when outside a transaction; when there is still none, the
  // capacity grows and nullptr says a new buffer is due.
  TBuffer* VictimOrGrow();
  // buffer (a new one when null) Init-ed for unit number (see TakeFreeBuffer for loading).
  std::unique_ptr<TBuffer> Prepared(std::unique_ptr<TBuffer> buffer, std::uint32_t number,
                                    std::uint32_t indexNumber, bool loading = false);
  // Frees up to count victims, least recently used first.
  void FreeVictims(std::size_t count);
  // Something may have become a victim: the next search looks again.
  void VictimsMayExist() { NoVictim_ = false; }
  // The floor: Floor_ and every buffer between it and the least recently used end were
  // neither clean nor free of pins when a victim search passed them, and none has since
  // become so or moved. Such a buffer carries the current FloorGeneration_ as its mark.
  bool InFloor(const TBuffer* buffer) const {
    return Floor_ != nullptr && buffer->FloorMark_ == FloorGeneration_;
  }
  void DropFloor();
  // Adds buffer under its number, at the front of the MRU list.
  void Insert(std::unique_ptr<TBuffer> buffer);
  // Takes buffer out of the cache, its lists and its lookup entry.
  std::unique_ptr<TBuffer> Remove(TBuffer* buffer);
  TBuffer* ReadUnits(TDataCursor* cursor, std::uint32_t number, bool readAhead,
                     TReadDirection direction, std::uint32_t indexNumber);
  // list := the dirty unpinned buffers outside the read window, in unit order; a dirty
  // pinned one is corrupt unless force.
  void CollectDirty(bool force, std::vector<TBuffer*>& list);
  // Puts list (buffers of distinct units) in unit order.
  void SortByNumber(std::vector<TBuffer*>& list);
  void WriteRun(std::size_t first, std::size_t count);
  std::uint32_t MaxWriteRun() const;
  // Bytes of the last unit's image a write of its run may need: all of them unless the
  // file's extent of it is known.
  std::uint32_t LastUnitNeeds(const TBuffer& last) const;
  // Bytes a run of count units whose last one is last, encoded in lastImage (zeros past
  // imageEnd), writes.
  std::size_t RunLength(std::size_t count, const TBuffer& last, const std::uint8_t* lastImage,
                        std::uint32_t imageEnd, std::uint32_t& lastExtent) const;
  void MRUUnlink(TBuffer* buffer);
  void MRUPushFront(TBuffer* buffer);

  TBufferedFileOwner& Owner_;
  TUnitKind Kind_;
  bool CacheReady_ = false;
  // The cached buffers in no order; each knows its place (CacheSlot_), so that one leaves
  // by taking the last one's place and a replacement moves nothing.
  std::vector<std::unique_ptr<TBuffer>> Buffers_;
  // Discarded while pinned; freed by their last ReleaseBuffer.
  std::vector<std::unique_ptr<TBuffer>> Detached_;
  // Unit number -> its buffer in Buffers_.
  std::unordered_map<std::uint32_t, TBuffer*> Index_;
  // The lookup entry of the buffer removed last, reused by the next Insert.
  std::unordered_map<std::uint32_t, TBuffer*>::node_type SpareNode_;
  std::size_t Capacity_ = 0;
  TBuffer* MRUHead_ = nullptr;
  TBuffer* MRUTail_ = nullptr;
  std::vector<TBuffer*> FlushList_;
  std::vector<TBuffer*> OrderScratch_;  // for SortByNumber
  std::vector<TBuffer*> DirtyList_;     // for DirtyUnits
  std::vector<std::uint8_t> ReadScratch_;
  std::vector<std::uint8_t> WriteScratch_;
  std::vector<std::uint8_t> PlanScratch_;  // the encoded last units of PlannedWrites
  std::vector<std::uint32_t> RunEnds_;     // for WriteRun
  TWindow ReadWindow_;
  TRun Run_;
  std::uint32_t SeqNext_ = 0;
  TReadDirection SeqDirection_ = rdNone;
  TCacheStatistics Statistics_;
  std::uint32_t ReadAheadMax_ = 1;
  std::vector<std::uint8_t> RunUnit_;  // one unit on its way from the run into the cache
  // Set by a search that found every buffer dirty or pinned (the normal state inside a
  // transaction), so that each new unit does not walk the whole cache again. Cleared by
  // whatever can make a buffer clean and unpinned: a release, a write, a read, a discard.
  bool NoVictim_ = false;
  TBuffer* Floor_ = nullptr;
  std::uint64_t FloorGeneration_ = 1;
  std::uint64_t CacheDrops_ = 0;
  std::uint64_t Removals_ = 0;
  // Buffers found by lookup, by unit number modulo the size; every one is in Buffers_.
  static constexpr std::uint32_t RecentSlots = 256;
  std::array<TBuffer*, RecentSlots> Recent_{};
};

}  // namespace tarnix
