#include "engine/files/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/data_engine.h"

namespace tarnix {

namespace {

// Scratch blocks up to this size are kept between operations; larger ones are freed at once.
constexpr std::size_t KeptScratchBytes = 65536;
// One transfer never passes this many bytes (counts are 32-bit).
constexpr std::uint64_t MaxTransferBytes = 0x7FFFFFFF;
// Long dirty runs (a commit of many appends) go out in pieces of this size, so that the
// flush copies through a small scratch block instead of one as large as the run.
constexpr std::uint64_t WriteChunkBytes = 262144;

void ReleaseScratch(std::vector<std::uint8_t>& scratch) {
  if (scratch.capacity() > KeptScratchBytes) {
    std::vector<std::uint8_t>().swap(scratch);
  }
}

// At least size bytes; a scratch block never shrinks, so that the next larger use does not
// zero-fill what it overwrites anyway.
std::uint8_t* ScratchOf(std::vector<std::uint8_t>& scratch, std::size_t size) {
  if (scratch.size() < size) scratch.resize(size);
  return scratch.data();
}

// Bytes of a unit image up to and including its last non-zero one.
std::uint32_t ImageExtent(const std::uint8_t* image, std::uint32_t size) {
  std::uint32_t end = size;
  // A page's zero tail may be most of it: 64 bytes a step, in words the compiler can widen.
  constexpr std::uint32_t Block = 64;
  for (; end >= Block; end -= Block) {
    std::uint64_t words[Block / 8];
    std::memcpy(words, image + end - Block, Block);
    std::uint64_t any = 0;
    for (const std::uint64_t w : words) any |= w;
    if (any != 0) break;
  }
  for (std::uint64_t word = 0; end >= sizeof word; end -= sizeof word) {
    std::memcpy(&word, image + end - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (end > 0 && image[end - 1] == 0) --end;
  return end;
}

std::uint32_t MaxUnitsPerTransfer(std::uint32_t pageSize) {
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, MaxTransferBytes / pageSize));
}

}  // namespace

TBufferedFile::TBufferedFile(TBufferedFileOwner& owner, TUnitKind kind)
    : Owner_(owner), Kind_(kind) {}

TBufferedFile::~TBufferedFile() {
  TBufferedFile::CloseFile();
  Detached_.clear();
}

std::string TBufferedFile::GetFileName() const {
  const std::string_view name = Owner_.OwnerTableName();
  return name.empty() ? FileName : std::string(name);
}

void TBufferedFile::CloseFile() {
  DiscardBuffers();
  TEngineFile::CloseFile();
}

void TBufferedFile::WriteBuffer(const void* buffer, std::uint32_t count) {
  TEngineIOLock io(*this);
  const std::int64_t at = SeekFile(soCurrent, 0);
  WritingOver(at, count);
  Owner_.BeforeWrite(*this, at, count, buffer);
  SeekFile(soBeginning, at);  // the owner may have read the file
  TEngineFile::WriteBuffer(buffer, count);
  Owner_.AfterWrite(*this, at, count, buffer);
}

// --- settings-derived values -------------------------------------------------------------

std::uint32_t TBufferedFile::MaxBuffers() const {
  const TDataEngine& engine = DataEngine();
  std::int64_t count = 0;
  std::int64_t size = 0;
  switch (Kind_) {
    case ukRecord:
      count = engine.MaxTableDataBufferCount();
      size = engine.MaxTableDataBufferSize();
      break;
    case ukPage:
      count = engine.MaxTableIndexBufferCount();
      size = engine.MaxTableIndexBufferSize();
      break;
    case ukBlock:
      count = engine.MaxTableBlobBufferCount();
      size = engine.MaxTableBlobBufferSize();
      break;
  }
  const std::uint32_t dataSize = BufferDataSize();
  std::int64_t result = count;
  if (dataSize != 0) {
    result = std::min<std::int64_t>(count, size / (dataSize + UnitTraits(Kind_).BufferCharge));
  }
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, result));
}

std::uint32_t TBufferedFile::ReadAheadSize() const {
  if (Kind_ != ukRecord) return 1;
  return static_cast<std::uint32_t>(std::max<std::size_t>(Capacity_ / 2, 1));
}

std::uint32_t TBufferedFile::ReadAheadCount(TDataCursor* /*cursor*/, TReadDirection /*direction*/) {
  return 1;
}

void TBufferedFile::ResetCache() {
  Statistics_ = {};
  Capacity_ = MaxBuffers();
  ReadAheadMax_ = ReadAheadSize();
  CacheReady_ = true;
}

void TBufferedFile::EnsureCache() {
  if (!CacheReady_) ResetCache();
}

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer() {
  switch (Kind_) {
    case ukPage:
      return std::make_unique<TPage>(*this, BufferDataSize());
    case ukBlock:
      return std::make_unique<TBlock>(*this, BufferDataSize());
    case ukRecord:
    default:
      return TRecord::Make(*this, BufferDataSize());
  }
}

void TBufferedFile::RaiseCorrupt() const {
  RaiseFileError(UnitTraits(Kind_).CorruptCode);
}

void TBufferedFile::RaiseCorrupt(std::string_view detail) const {
  RaiseFileError(UnitTraits(Kind_).CorruptCode, detail);
}

void TBufferedFile::RaiseCorrupt(std::uint32_t unit, std::string_view detail) const {
  const char* name = Kind_ == ukPage ? "page " : Kind_ == ukBlock ? "block " : "record ";
  RaiseCorrupt(name + std::to_string(unit) + ": " + std::string(detail));
}

void TBufferedFile::CheckGrow() {
  const TDataEngine& engine = DataEngine();
  if (Kind_ == ukRecord && PageCount() >= engine.MaxTableRecordCount()) {
    RaiseFileError(TARNIX_TABLEFULL);
  }
  if (static_cast<std::uint64_t>(DataEnd()) + PageSize() > engine.MaxTableFileSize()) {
    RaiseFileError(TARNIX_TABLEFULL);
  }
}

void TBufferedFile::EmptyFile() {
  DiscardBuffers();  // no cached unit survives the truncation
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, DataStart());
    WriteBuffer(nullptr, 0);
  }
  if (Owner_.ForceBufferFlush()) FlushFile();
  Owner_.MarkTableWritten();
}

// --- lists -----------------------------------------------------------------------------------

void TBufferedFile::MRUUnlink(TBuffer* buffer) {
  if (InFloor(buffer)) DropFloor();
  if (buffer->MRUPrev_ != nullptr) {
    buffer->MRUPrev_->MRUNext_ = buffer->MRUNext_;
  } else if (MRUHead_ == buffer) {
    MRUHead_ = buffer->MRUNext_;
  }
  if (buffer->MRUNext_ != nullptr) {
    buffer->MRUNext_->MRUPrev_ = buffer->MRUPrev_;
  } else if (MRUTail_ == buffer) {
    MRUTail_ = buffer->MRUPrev_;
  }
  buffer->MRUPrev_ = nullptr;
  buffer->MRUNext_ = nullptr;
}

void TBufferedFile::MRUPushFront(TBuffer* buffer) {
  buffer->MRUPrev_ = nullptr;
  buffer->MRUNext_ = MRUHead_;
  if (MRUHead_ != nullptr) MRUHead_->MRUPrev_ = buffer;
  MRUHead_ = buffer;
  if (MRUTail_ == nullptr) MRUTail_ = buffer;
}

TBuffer* TBufferedFile::CachedBuffer(std::uint32_t number) const {
  const auto at = Index_.find(number);
  return at == Index_.end() ? nullptr : at->second;
}

TBuffer* TBufferedFile::FindHit(std::uint32_t number) {
  // Access is highly local: the few most recent buffers first, then the lookup.
  TBuffer* buffer = MRUHead_;
  for (std::uint32_t i = MaxMRUScan(); i > 0 && buffer != nullptr; --i) {
    if (buffer->Number == number) return buffer;
    buffer = buffer->MRUNext_;
  }
  // A B-tree descent comes back to the same upper pages for every key: their slot in the
  // table of recent finds spares the lookup.
  TBuffer*& recent = Recent_[number % RecentSlots];
  if (recent != nullptr && recent->Number == number) return recent;
  TBuffer* found = CachedBuffer(number);
  if (found != nullptr) recent = found;
  return found;
}

void TBufferedFile::ForgetRecent(const TBuffer* buffer) {
  TBuffer*& recent = Recent_[buffer->Number % RecentSlots];
  if (recent == buffer) recent = nullptr;
}

void TBufferedFile::Insert(std::unique_ptr<TBuffer> buffer) {
  TBuffer* raw = buffer.get();
  // Room first: the index entry below must not be left without its buffer.
  if (Buffers_.size() == Buffers_.capacity()) Buffers_.reserve(Buffers_.size() * 2 + 16);
  if (SpareNode_.empty()) {
    if (!Index_.emplace(raw->Number, raw).second) {
      RaiseCorrupt(raw->Number, "the unit is cached twice");
    }
  } else {
    // The entry of the buffer replaced last: a replacement does not allocate.
    SpareNode_.key() = raw->Number;
    SpareNode_.mapped() = raw;
    if (!Index_.insert(std::move(SpareNode_)).inserted) {
      SpareNode_ = {};
      RaiseCorrupt(raw->Number, "the unit is cached twice");
    }
  }
  raw->CacheSlot_ = Buffers_.size();
  Buffers_.push_back(std::move(buffer));
  MRUPushFront(raw);
  if (Run_.Covers(raw->Number)) Run_.Taken[raw->Number - Run_.First] = 1;
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(TBuffer* buffer) {
  const std::size_t at = buffer->CacheSlot_;
  if (at >= Buffers_.size() || Buffers_[at].get() != buffer) {
    RaiseCorrupt(buffer->Number, "the buffer is not in the cache's list");
  }
  ++Removals_;
  MRUUnlink(buffer);
  ForgetRecent(buffer);
  SpareNode_ = Index_.extract(buffer->Number);
  std::unique_ptr<TBuffer> removed = std::move(Buffers_[at]);
  // The last one takes the hole: nothing else moves.
  if (at + 1 != Buffers_.size()) {
    Buffers_[at] = std::move(Buffers_.back());
    Buffers_[at]->CacheSlot_ = at;
  }
  Buffers_.pop_back();
  return removed;
}

TBuffer* TBufferedFile::FindVictim() {
  if (NoVictim_) return nullptr;
  // Inside a transaction the least recently used end fills with dirty buffers: the walk
  // starts past those it passed before and grows the floor by those it passes now.
  TBuffer* buffer = Floor_ != nullptr ? Floor_->MRUPrev_ : MRUTail_;
  for (; buffer != nullptr; buffer = buffer->MRUPrev_) {
    if (!buffer->Dirty && buffer->PinCount == 0) return buffer;
    buffer->FloorMark_ = FloorGeneration_;
    Floor_ = buffer;
  }
  NoVictim_ = true;
  return nullptr;
}

void TBufferedFile::DropFloor() {
  Floor_ = nullptr;
  ++FloorGeneration_;  // every mark is stale at once
}

void TBufferedFile::FreeVictims(std::size_t count) {
  if (NoVictim_ || count == 0) return;
  // The least recently used clean buffers go; the most recent clean ones stay.
  std::size_t freed = 0;
  for (TBuffer* buffer = MRUTail_; buffer != nullptr && freed < count;) {
    TBuffer* const next = buffer->MRUPrev_;
    if (!buffer->Dirty && buffer->PinCount == 0) {
      Remove(buffer);
      ++freed;
    }
    buffer = next;
  }
  SpareNode_ = {};  // a trim gives the memory back
  if (freed < count) NoVictim_ = true;
}

TBuffer* TBufferedFile::VictimOrGrow() {
  TBuffer* victim = FindVictim();
  if (victim == nullptr && (!Owner_.InTransaction() || Owner_.SpillDirtyUnits(*this))) {
    FlushBuffers(true);
    victim = FindVictim();
  }
  // All dirty (inside a transaction that cannot write early) or pinned: the cache grows
  // past its limit.
  if (victim == nullptr) Capacity_ += GrowBy();
  return victim;
}

std::unique_ptr<TBuffer> TBufferedFile::Prepared(std::unique_ptr<TBuffer> buffer,
                                                 std::uint32_t number, std::uint32_t indexNumber,
                                                 bool loading) {
  if (buffer == nullptr) buffer = NewBuffer();
  // A record's LoadFrom sets every byte and the flag: zeroing first is wasted.
  if (loading && Kind_ == ukRecord) {
    buffer->Dirty = false;
  } else {
    buffer->Init(indexNumber);
  }
  buffer->Number = number;
  buffer->DiskExtent = TBuffer::UnknownDiskExtent;
  return buffer;
}

std::unique_ptr<TBuffer> TBufferedFile::TakeFreeBuffer(std::uint32_t number,
                                                       std::uint32_t indexNumber, bool loading) {
  std::unique_ptr<TBuffer> buffer;
  TBuffer* victim = Buffers_.size() < Capacity_ ? nullptr : VictimOrGrow();
  if (victim != nullptr) buffer = Remove(victim);
  return Prepared(std::move(buffer), number, indexNumber, loading);
}

// --- GetBuffer -------------------------------------------------------------------------------

TBuffer* TBufferedFile::GetBuffer(TDataCursor* cursor, std::uint32_t number, bool readAhead,
                                  TReadDirection direction, std::uint32_t indexNumber) {
  EnsureCache();
  if (number == 0) RaiseCorrupt(0, "no unit has the number 0");
  const std::uint64_t pageCount = PageCount();

  if (static_cast<std::uint64_t>(number) == pageCount + 1) {
    if (PageSize() == 0 || DataStart() < 0) RaiseCorrupt(number, "the unit size is not known");
    CheckGrow();
    if (CachedBuffer(number) != nullptr) {
      RaiseCorrupt(number, "a unit past the end of the file is cached");
    }
    std::unique_ptr<TBuffer> buffer = TakeFreeBuffer(number, indexNumber);
    TBuffer* raw = buffer.get();
    Insert(std::move(buffer));
    ++raw->PinCount;
    ++Statistics_.Requests;
    AfterAppend();
    return raw;
  }

  // A unit the run still holds is in no buffer (a cached one is marked taken): a write
  // over the record just read spares the search of the cache.
  if (Run_.Holds(number)) return TakeFromRun(number, indexNumber);
  // A cached unit passed the checks below when it was read or appended.
  if (TBuffer* hit = FindHit(number)) {
    TouchHit(hit);
    ++hit->PinCount;
    return hit;
  }

  if (PageSize() == 0 || DataStart() < 0) RaiseCorrupt(number, "the unit size is not known");
  if (Owner_.RequestReadLock(cursor)) return nullptr;
  if (number > PageCount()) {
    RaiseCorrupt(number, "beyond the last unit " + std::to_string(PageCount()));
  }
  TBuffer* buffer = ReadUnits(cursor, number, readAhead, direction, indexNumber);
  ++buffer->PinCount;
  return buffer;
}

void TBufferedFile::TouchHit(TBuffer* hit) {
  if (hit != MRUHead_) {
    MRUUnlink(hit);
    MRUPushFront(hit);
  }
  ++Statistics_.Requests;
}

const std::uint8_t* TBufferedFile::ReadData(TDataCursor* cursor, std::uint32_t number,
                                            TReadDirection direction) {
  EnsureCache();
  if (Run_.Holds(number)) {
    ++Statistics_.Requests;
    return Run_.Bytes.data() + static_cast<std::size_t>(number - Run_.First) * PageSize();
  }
  if (TBuffer* hit = number != 0 ? FindHit(number) : nullptr) {
    TouchHit(hit);
    return hit->Data();
  }
  if (!Sequential(number, direction)) {
    TBuffer* buffer = GetBuffer(cursor, number, direction != rdNone, direction);
    if (buffer == nullptr) return nullptr;
    ReleaseBuffer(buffer);  // still cached: nothing runs on the cache before the caller reads
    return buffer->Data();
  }
  if (PageSize() == 0 || DataStart() < 0) RaiseCorrupt(number, "the unit size is not known");
  if (Owner_.RequestReadLock(cursor)) return nullptr;
  if (number > PageCount()) {
    RaiseCorrupt(number, "beyond the last unit " + std::to_string(PageCount()));
  }
  return ReadRun(cursor, number, direction);
}

const std::uint8_t* TBufferedFile::ReadRun(TDataCursor* cursor, std::uint32_t number,
                                           TReadDirection direction) {
  const std::uint32_t pageSize = PageSize();
  std::uint32_t count = std::min(ReadAheadCount(cursor, direction), ReadAheadMax_);
  const std::uint32_t room = direction == rdForward ? PageCount() - number + 1 : number;
  count = std::max<std::uint32_t>(1, std::min({count, room, MaxUnitsPerTransfer(pageSize)}));
  const std::uint32_t first = direction == rdBackward ? number - count + 1 : number;
  const std::uint32_t bytes = count * pageSize;

  Run_.First = 0;  // its bytes are overwritten below
  Run_.Bytes.resize(bytes);
  const bool allowShort = (Exclusive || Owner_.InTransaction()) && Owner_.TableWritten();
  std::uint32_t got;
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, UnitOffset(first));
    got = ReadBuffer(Run_.Bytes.data(), bytes, allowShort);
  }
  ++Statistics_.Misses;
  ++Statistics_.Reads;
  Statistics_.BytesRead += got;

  const std::uint32_t whole = got / pageSize;
  if (number - first >= whole) RaiseCorrupt(number, "the file ends before the unit");
  Run_.First = first;
  Run_.Count = whole;
  Run_.Taken.assign(whole, 0);
  // A cached unit may be newer than the file (dirty); the cache keeps serving it.
  if (Buffers_.size() < whole) {
    for (const auto& buffer : Buffers_) {
      if (Run_.Covers(buffer->Number)) Run_.Taken[buffer->Number - first] = 1;
    }
  } else {
    for (std::uint32_t k = 0; k < whole; ++k) {
      if (CachedBuffer(first + k) != nullptr) Run_.Taken[k] = 1;
    }
  }
  NoteRead(first, whole, direction);
  if (!Run_.Holds(number)) {
    const TBuffer* cached = CachedBuffer(number);
    if (cached == nullptr) RaiseCorrupt(number, "the run lost the unit it was read for");
    return cached->Data();
  }
  return Run_.Bytes.data() + static_cast<std::size_t>(number - first) * pageSize;
}

TBuffer* TBufferedFile::TakeFromRun(std::uint32_t number, std::uint32_t indexNumber) {
  const std::uint32_t pageSize = PageSize();
  const std::uint8_t* image =
      Run_.Bytes.data() + static_cast<std::size_t>(number - Run_.First) * pageSize;
  std::unique_ptr<TBuffer> fresh;
  // Room or a clean victim costs no write, and the run stays as it is: its bytes load
  // straight into the buffer. Making room by a flush may write, and the run must not be
  // relied on then: the unit is copied out first.
  TBuffer* victim = Buffers_.size() < Capacity_ ? nullptr : FindVictim();
  if (Buffers_.size() < Capacity_ || victim != nullptr) {
    if (victim != nullptr) fresh = Remove(victim);
    fresh = Prepared(std::move(fresh), number, indexNumber, true);
  } else {
    RunUnit_.assign(image, image + pageSize);
    image = RunUnit_.data();
    fresh = TakeFreeBuffer(number, indexNumber, true);
  }
  fresh->LoadFrom(image);
  fresh->DiskExtent = ImageExtent(image, pageSize);
  TBuffer* raw = fresh.get();
  Insert(std::move(fresh));  // leaves the run
  VictimsMayExist();
  ++raw->PinCount;
  ++Statistics_.Requests;
  return raw;
}

void TBufferedFile::NoteRead(std::uint32_t first, std::uint32_t count, TReadDirection direction) {
  if (direction == rdNone) return;
  SeqDirection_ = direction;
  SeqNext_ = direction == rdForward ? first + count : first - 1;
}

void TBufferedFile::DropRun() {
  Run_.First = 0;
  Run_.Count = 0;
}

void TBufferedFile::WritingOver(std::int64_t at, std::uint32_t count) {
  if (Run_.First == 0) return;
  const std::int64_t pageSize = PageSize();
  const std::int64_t start = UnitOffset(Run_.First);
  const std::int64_t end = start + static_cast<std::int64_t>(Run_.Count) * pageSize;
  const std::int64_t stop = count == 0 ? end : std::min(end, at + count);
  const std::int64_t from = std::max(at, start);
  if (from >= stop) return;
  // Flushing cached units writes over units that left the run; any other write makes it stale.
  for (std::int64_t k = (from - start) / pageSize; k <= (stop - 1 - start) / pageSize; ++k) {
    if (Run_.Taken[static_cast<std::size_t>(k)] == 0) {
      DropRun();
      return;
    }
  }
}

TBufferPin TBufferedFile::PinBuffer(TDataCursor* cursor, std::uint32_t number, bool readAhead,
                                    TReadDirection direction, std::uint32_t indexNumber) {
  return TBufferPin(GetBuffer(cursor, number, readAhead, direction, indexNumber));
}

TBuffer* TBufferedFile::ReadUnits(TDataCursor* cursor, std::uint32_t number, bool readAhead,
                                  TReadDirection direction, std::uint32_t indexNumber) {
  const std::uint32_t pageSize = PageSize();
  std::uint32_t count = 1;
  if (readAhead && direction != rdNone) {
    count = std::min(ReadAheadCount(cursor, direction), ReadAheadMax_);
    // A record miss that does not continue a read (an index order jumping about) seldom
    // uses many neighbours.
    if (Kind_ == ukRecord && !Sequential(number, direction)) {
      count = std::min(count, FirstReadAhead);
    }
    // Backwards the window must not reach before unit 1; forwards not past the last unit.
    const std::uint32_t room = direction == rdForward ? PageCount() - number + 1 : number;
    count = std::max<std::uint32_t>(1, std::min({count, room, MaxUnitsPerTransfer(pageSize)}));
  }
  const std::uint32_t first = direction == rdBackward ? number - count + 1 : number;
  const std::uint32_t bytes = count * pageSize;

  struct TWindowGuard {
    TBufferedFile& File;
    ~TWindowGuard() {
      File.ReadWindow_ = {};
      ReleaseScratch(File.ReadScratch_);
    }
  } guard{*this};
  ReadWindow_ = {first, count};
  ScratchOf(ReadScratch_, bytes);

  // Appended units may exist only in the cache, and only a file that nobody else changes
  // can be short for that reason.
  const bool allowShort = (Exclusive || Owner_.InTransaction()) && Owner_.TableWritten();
  std::uint32_t got;
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, UnitOffset(first));
    got = ReadBuffer(ReadScratch_.data(), bytes, allowShort);
  }
  ++Statistics_.Misses;
  ++Statistics_.Reads;
  Statistics_.BytesRead += got;

  const std::uint32_t whole = got / pageSize;
  TBuffer* result = nullptr;
  // From the far end of the window towards unit n, so that n's buffer is taken last and no
  // later victim search can take it.
  for (std::uint32_t step = 0; step < whole; ++step) {
    const std::uint32_t index = direction == rdBackward ? step : whole - 1 - step;
    const std::uint32_t unit = first + index;
    const std::uint8_t* image = ReadScratch_.data() + static_cast<std::size_t>(index) * pageSize;
    const std::uint32_t extent = ImageExtent(image, pageSize);
    TBuffer* buffer = CachedBuffer(unit);
    if (buffer != nullptr) {
      if (!buffer->Dirty && buffer->PinCount == 0) buffer->LoadFrom(image);
      MRUUnlink(buffer);
      MRUPushFront(buffer);
    } else {
      std::unique_ptr<TBuffer> fresh = TakeFreeBuffer(unit, indexNumber, true);
      fresh->LoadFrom(image);
      buffer = fresh.get();
      Insert(std::move(fresh));
      VictimsMayExist();
    }
    buffer->DiskExtent = extent;  // what the file holds, whatever the buffer keeps
    if (unit == number) result = buffer;
  }
  if (result == nullptr) RaiseCorrupt(number, "the file ends before the unit");
  if (readAhead) NoteRead(first, whole, direction);
  return result;
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) {
  if (buffer == nullptr || buffer->PinCount == 0) return;
  if (--buffer->PinCount == 0 && !buffer->Dirty) {
    VictimsMayExist();
    if (InFloor(buffer)) DropFloor();
  }
  if (buffer->PinCount > 0 || !buffer->Detached_) return;
  const auto at = std::find_if(Detached_.begin(), Detached_.end(),
                               [buffer](const auto& held) { return held.get() == buffer; });
  if (at != Detached_.end()) Detached_.erase(at);
}

// --- writing ----------------------------------------------------------------------------------

void TBufferedFile::CollectDirty(bool force, std::vector<TBuffer*>& list) {
  list.clear();
  const TBuffer* pinned = nullptr;
  for (const auto& held : Buffers_) {
    TBuffer* buffer = held.get();
    if (!buffer->Dirty) continue;
    if (buffer->PinCount > 0) {
      if (pinned == nullptr || buffer->Number < pinned->Number) pinned = buffer;
      continue;
    }
    if (ReadWindow_.Contains(buffer->Number)) continue;
    list.push_back(buffer);
  }
  if (pinned != nullptr && !force) {
    list.clear();
    RaiseCorrupt(pinned->Number, "a changed buffer is still in use at the flush");
  }
  SortByNumber(list);
}

void TBufferedFile::SortByNumber(std::vector<TBuffer*>& list) {
  // The cache keeps no order; the file is written in unit order. A commit's units mostly lie
  // close together: then each is put in its place in a table as wide as their range.
  if (list.size() < 2) return;
  const auto [low, high] =
      std::minmax_element(list.begin(), list.end(),
                          [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; });
  const std::size_t first = (*low)->Number;
  const std::size_t range = (*high)->Number - first + 1;
  if (range > list.size() * 4) {
    std::sort(list.begin(), list.end(),
              [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; });
    return;
  }
  OrderScratch_.assign(range, nullptr);
  for (TBuffer* buffer : list) OrderScratch_[buffer->Number - first] = buffer;
  list.clear();
  for (TBuffer* buffer : OrderScratch_) {
    if (buffer != nullptr) list.push_back(buffer);
  }
  if (OrderScratch_.capacity() * sizeof(TBuffer*) > KeptScratchBytes) {
    std::vector<TBuffer*>().swap(OrderScratch_);
  }
}

bool TBufferedFile::FlushBuffers(bool force) {
  CollectDirty(force, FlushList_);
  if (FlushList_.empty()) return false;
  const std::uint32_t maxRun = MaxWriteRun();
  std::size_t first = 0;
  while (first < FlushList_.size()) {
    std::size_t end = first + 1;
    while (end < FlushList_.size() && end - first < maxRun &&
           FlushList_[end]->Number == FlushList_[end - 1]->Number + 1) {
      ++end;
    }
    WriteRun(first, end - first);
    first = end;
  }
  FlushList_.clear();
  ReleaseScratch(WriteScratch_);
  return true;
}

void TBufferedFile::DirtyUnits(std::vector<std::uint32_t>& out) {
  // A list of its own: the flush's may be in use.
  CollectDirty(true, DirtyList_);
  for (const TBuffer* buffer : DirtyList_) out.push_back(buffer->Number);
  DirtyList_.clear();
}

std::uint32_t TBufferedFile::MaxWriteRun() const {
  return static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, std::min(WriteChunkBytes, MaxTransferBytes) / PageSize()));
}

// The run's last unit goes out short when the file already holds it: past its old and its
// new image's last non-zero byte both are zeros. A leaf that gains an entry then costs its
// used bytes instead of the page, and often stays inside one page of the OS cache.
std::uint32_t TBufferedFile::LastUnitNeeds(const TBuffer& last) const {
  const std::uint32_t pageSize = PageSize();
  return last.DiskExtent == TBuffer::UnknownDiskExtent ? pageSize
                                                       : std::min(last.DiskExtent, pageSize);
}

std::size_t TBufferedFile::RunLength(std::size_t count, const TBuffer& last,
                                     const std::uint8_t* lastImage, std::uint32_t imageEnd,
                                     std::uint32_t& lastExtent) const {
  const std::uint32_t pageSize = PageSize();
  lastExtent = ImageExtent(lastImage, std::min(imageEnd, pageSize));
  if (last.DiskExtent == TBuffer::UnknownDiskExtent) return count * pageSize;
  return (count - 1) * pageSize + std::max(lastExtent, std::min(last.DiskExtent, pageSize));
}

void TBufferedFile::PlannedWrites(std::vector<TPlannedWrite>& out) {
  const std::uint32_t pageSize = PageSize();
  const std::uint32_t maxRun = MaxWriteRun();
  // A list of its own, as DirtyUnits: the flush's may be in use.
  CollectDirty(true, DirtyList_);
  const auto forEachRun = [&](auto&& use) {
    for (std::size_t first = 0; first < DirtyList_.size();) {
      std::size_t end = first + 1;
      while (end < DirtyList_.size() && end - first < maxRun &&
             DirtyList_[end]->Number == DirtyList_[end - 1]->Number + 1) {
        ++end;
      }
      use(first, end - first);
      first = end;
    }
  };
  // Each run's last unit whose extent on disk is known is encoded, once: its image gives
  // the write's length and, to a journal, the bytes that change. The images of a few runs
  // are kept for that (a written-through change has a few); the rest share one page.
  const std::size_t keep = std::max<std::size_t>(1, KeptScratchBytes / pageSize);
  std::size_t images = 0;
  forEachRun([&](std::size_t first, std::size_t count) {
    if (DirtyList_[first + count - 1]->DiskExtent != TBuffer::UnknownDiskExtent) ++images;
  });
  images = std::min(images, keep);
  std::uint8_t* image = ScratchOf(PlanScratch_, (images + 1) * pageSize);
  std::uint8_t* const spare = image + images * pageSize;
  forEachRun([&](std::size_t first, std::size_t count) {
    TBuffer* const last = DirtyList_[first + count - 1];
    const std::int64_t start = UnitOffset(DirtyList_[first]->Number);
    std::size_t length = count * pageSize;
    std::int64_t zeroFrom = -1;
    const std::uint8_t* newBytes = nullptr;
    if (last->DiskExtent != TBuffer::UnknownDiskExtent) {
      // Past its last non-zero byte the unit on disk holds zeros.
      zeroFrom = UnitOffset(last->Number) + std::min(last->DiskExtent, pageSize);
      const bool dirty = last->Dirty;
      // Clears the flag, which stays as it was.
      const std::uint32_t imageEnd = last->SavePrefixTo(image, LastUnitNeeds(*last));
      last->Dirty = dirty;
      std::uint32_t extent = 0;
      length = RunLength(count, *last, image, imageEnd, extent);
      if (image != spare) {  // kept for the journal
        newBytes = image;
        image += pageSize;
      }
    }
    if (length != 0) {
      const auto stop = start + static_cast<std::int64_t>(length);
      out.push_back({start, static_cast<std::int64_t>(length),
                     zeroFrom < 0 ? stop : std::min(zeroFrom, stop),
                     newBytes == nullptr ? stop : UnitOffset(last->Number), newBytes});
    }
  });
  DirtyList_.clear();
}

void TBufferedFile::WriteRun(std::size_t first, std::size_t count) {
  const std::uint32_t pageSize = PageSize();
  const std::size_t bytes = count * pageSize;
  VictimsMayExist();  // written buffers are clean, and on failure nothing is lost by looking
  DropFloor();
  ScratchOf(WriteScratch_, bytes);
  // Where each unit's image ends at the most; the last one is only encoded as far as the
  // write goes.
  RunEnds_.resize(count);
  for (std::size_t k = 0; k + 1 < count; ++k) {
    RunEnds_[k] =
        FlushList_[first + k]->SavePrefixTo(WriteScratch_.data() + k * pageSize, pageSize);
  }
  TBuffer* const last = FlushList_[first + count - 1];
  const std::size_t lastAt = (count - 1) * pageSize;
  const std::uint32_t lastEnd =
      last->SavePrefixTo(WriteScratch_.data() + lastAt, LastUnitNeeds(*last));
  std::uint32_t lastExtent = 0;
  const std::size_t length =
      RunLength(count, *last, WriteScratch_.data() + lastAt, lastEnd, lastExtent);
  try {
    // Nothing to write is a unit of zeros over zeros; a zero count would truncate the file.
    if (length != 0) {
      TEngineIOLock io(*this);
      SeekFile(soBeginning, UnitOffset(FlushList_[first]->Number));
      WriteBuffer(WriteScratch_.data(), static_cast<std::uint32_t>(length));
    }
  } catch (...) {
    // Not on disk: the run stays dirty, like every later one. What the failed write left
    // in the file is not known.
    for (std::size_t k = 0; k < count; ++k) {
      FlushList_[first + k]->Dirty = true;
      FlushList_[first + k]->DiskExtent = TBuffer::UnknownDiskExtent;
    }
    FlushList_.clear();
    ReleaseScratch(WriteScratch_);
    throw;
  }
  for (std::size_t k = 0; k + 1 < count; ++k) {
    FlushList_[first + k]->DiskExtent =
        ImageExtent(WriteScratch_.data() + k * pageSize, std::min(RunEnds_[k], pageSize));
  }
  last->DiskExtent = lastExtent;
  Owner_.MarkTableWritten();
  ++Statistics_.Writes;
}

// --- shrinking ---------------------------------------------------------------------------------

void TBufferedFile::TrimBuffers() {
  EnsureCache();
  const std::size_t limit = MaxBuffers();
  if (Buffers_.size() > limit) FreeVictims(Buffers_.size() - limit);
  // Dirty buffers of an open transaction must stay in memory until it ends.
  if (Buffers_.size() > limit && !Owner_.InTransaction() && FlushBuffers(true)) {
    FreeVictims(Buffers_.size() - limit);
  }
  Capacity_ = std::max(Buffers_.size(), limit);
}

void TBufferedFile::DiscardBuffers() {
  ++CacheDrops_;
  DropRun();
  std::vector<std::uint8_t>().swap(Run_.Bytes);
  std::vector<std::uint8_t>().swap(Run_.Taken);
  SeqNext_ = 0;
  SeqDirection_ = rdNone;
  Recent_.fill(nullptr);
  NoVictim_ = false;
  DropFloor();
  MRUHead_ = nullptr;
  MRUTail_ = nullptr;
  FlushList_.clear();
  for (auto& buffer : Buffers_) {
    if (buffer->PinCount == 0) continue;
    buffer->Detached_ = true;
    buffer->Dirty = false;
    buffer->MRUPrev_ = nullptr;
    buffer->MRUNext_ = nullptr;
    Detached_.push_back(std::move(buffer));
  }
  Buffers_.clear();
  Index_.clear();
  SpareNode_ = {};
}

}  // namespace tarnix
