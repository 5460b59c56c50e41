#include "engine/table/journal.h"

#include <libdeflate.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/files/file_registry.h"
#include "engine/os/os_file.h"

namespace tarnix {

namespace {

constexpr char Magic[8] = {'T', 'N', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint32_t StateOffset = 8;
constexpr std::uint32_t HeaderDigested = 64;
// Old images are read and appended in pieces of at most this size.
constexpr std::int64_t PieceBytes = 1 << 20;
// Kept images at the least, whatever the engine's transaction buffer size.
constexpr std::size_t MinImageBytes = 256 * 1024;

// The same CRC-32 as zlib's, computed with the processor's carry-less multiply where it has
// one: the journal's checksums were a fifth of a written-through append.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  return libdeflate_crc32(crc, bytes, count);
}

// Changed spans closer than this are journaled as one: an entry's own header costs as much.
constexpr std::uint32_t MergeGap = 64;

// Bit i set: byte i of the 16 at a and b differs.
std::uint32_t DifferingBytes(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
#else
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= static_cast<std::uint32_t>(a[i] != b[i]) << i;
  return mask;
#endif
}

// Bit i set: byte i of the count (at most 16) at a and b differs.
std::uint32_t DifferingTail(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count) {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < count; ++i) mask |= static_cast<std::uint32_t>(a[i] != b[i]) << i;
  return mask;
}

// The spans of the n bytes where a and b differ, as [from, to) pairs, one pass in blocks of
// 16 bytes.
void ChangedSpans(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n,
                  std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  out.clear();
  const std::uint32_t whole = n & ~15u;
  const auto maskAt = [&](std::uint32_t at) {
    return at < whole ? DifferingBytes(a + at, b + at) : DifferingTail(a + at, b + at, n - at);
  };
  std::uint32_t at = 0;
  while (at < n) {
    // Equal blocks, then the first differing byte.
    std::uint32_t mask = 0;
    while (at < whole && (mask = DifferingBytes(a + at, b + at)) == 0) at += 16;
    if (at >= whole) {
      if (at >= n || (mask = DifferingTail(a + at, b + at, n - at)) == 0) break;
    }
    const std::uint32_t start = at + static_cast<std::uint32_t>(__builtin_ctz(mask));
    // Blocks on while a difference lies within MergeGap of the last one.
    std::uint32_t lastAt = at;  // the block of the last difference
    std::uint32_t lastMask = mask;
    for (at += 16; at < n && at - lastAt < MergeGap + 16; at += 16) {
      if (const std::uint32_t m = maskAt(at); m != 0) {
        lastAt = at;
        lastMask = m;
      }
    }
    out.emplace_back(start, lastAt + 32 - static_cast<std::uint32_t>(__builtin_clz(lastMask)));
    at = lastAt + 16;
  }
}

std::uint64_t NextNonce() {
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::uint64_t nonce = 0;
  while (nonce == 0) nonce = random();
  return nonce;
}

std::int32_t NextCounter(std::int32_t value) {
  return value == INT32_MAX ? 1 : value + 1;
}

// Journals of this process with an operation open, by file name: the live byte cannot tell
// another table object of the process that one of ours is still writing (a transaction that
// wrote units early stays open between its operations).
class TOpenOperations {
 public:
  static TOpenOperations& Get() {
    static TOpenOperations open;
    return open;
  }
  void Add(const std::string& name) {
    std::lock_guard lock(Lock_);
    ++Names_[name];
  }
  void Remove(const std::string& name) {
    std::lock_guard lock(Lock_);
    auto it = Names_.find(name);
    if (it != Names_.end() && --it->second == 0) Names_.erase(it);
  }
  bool Contains(const std::string& name) {
    std::lock_guard lock(Lock_);
    return Names_.contains(name);
  }

 private:
  std::mutex Lock_;
  std::map<std::string, int> Names_;
};

class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : Flag_(flag) { Flag_ = true; }
  ~TFlagGuard() { Flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& Flag_;
};

}  // namespace

TTableJournal::TTableJournal(std::array<TEngineFile*, FileCount> files) : Files_(files) {
  Sizes_.fill(-1);
}

TTableJournal::~TTableJournal() = default;

void TTableJournal::Configure(std::string fileName, bool usable) {
  if (File_.IsOpen && File_.FileName != fileName) Close();
  File_.FileName = std::move(fileName);
  File_.InMemory = false;
  File_.Hidden = false;
  Usable_ = usable;
  ForgetSizes();
}

void TTableJournal::Close() {
  if (Active_) TOpenOperations::Get().Remove(File_.FileName);
  Active_ = false;
  HoldsLiveByte_ = false;
  for (auto& covered : Covered_) covered.clear();
  Prepared_.clear();
  std::vector<std::uint8_t>().swap(PreparedBytes_);
  Scratch_.Release();
  File_.CloseFile();
  ForgetSizes();
}

void TTableJournal::OpenFile() {
  if (File_.IsOpen) return;
  File_.ReadOnly = !Writable_;
  if (Writable_ && !DataEngine().FileRegistry().SharedFileExists(File_.FileName, false)) {
    // A created file is held exclusively; it is made once and then opened shared like the
    // table's files. Another creator racing us leaves its file, which is as good.
    try {
      File_.CreateNewFile();
    } catch (const ETARNIXEngineError&) {
    }
    File_.CloseFile();
  }
  File_.OpenFile();
  // The byte stays locked as long as this process has the journal open; another table
  // object of the process that shares the file finds it taken, which is as good.
  Pid_ = static_cast<std::uint32_t>(::getpid());
  HoldsLiveByte_ = File_.LockBytes(1, WriterLockBase + Pid_);
}

std::int64_t TTableJournal::KnownSize(int file) {
  if (Sizes_[file] < 0) Sizes_[file] = Files_[file]->GetFileSize();
  return Sizes_[file];
}

// --- the writer's side -----------------------------------------------------------------------

void TTableJournal::BeforeWrite(int file, std::int64_t offset, std::uint32_t count,
                                const void* bytes) {
  if (!Enabled() || InHook_) return;
  TFlagGuard hook(InHook_);
  if (!Active_) Begin();
  const std::int64_t size = Header_.Sizes[file];
  const std::int64_t to = count == 0 ? size : std::min<std::int64_t>(offset + count, size);
  if (offset < to) {
    if (count != 0 && bytes != nullptr) {
      const auto* written = static_cast<const std::uint8_t*>(bytes);
      std::int64_t from = offset;
      std::int64_t end = to;
      if (TakePrepared(file, from, end, written)) {
        // Around the prepared part the write goes as any other.
        if (offset < from) AddChanged(file, offset, from, written, INT64_MAX);
        if (end < to) AddChanged(file, end, to, written + (end - offset), INT64_MAX);
      } else {
        AddChanged(file, offset, to, written, INT64_MAX);
      }
    } else {
      AddEntries(file, offset, to);
    }
  }
  Publish();
}

bool TTableJournal::TakePrepared(int file, std::int64_t& from, std::int64_t& to,
                                 const std::uint8_t* bytes) {
  for (auto it = Prepared_.begin(); it != Prepared_.end(); ++it) {
    if (it->File != file || it->From < from || to < it->To) continue;
    // The write Prepare saw coming: its changes are journaled, unless it brings others.
    const bool same = std::memcmp(PreparedBytes_.data() + it->At, bytes + (it->From - from),
                                  static_cast<std::size_t>(it->To - it->From)) == 0;
    if (same) {
      from = it->From;
      to = it->To;
    }
    Prepared_.erase(it);
    return same;
  }
  return false;
}

bool TTableJournal::Prepare(std::span<const TRange> ranges, bool headerNext) {
  if (!Enabled() || InHook_) return false;
  TFlagGuard hook(InHook_);
  if (!Active_) Begin();
  if (headerNext) CounterDue_ = false;
  Prepared_.clear();
  PreparedBytes_.clear();
  for (const TRange& range : ranges) {
    const std::int64_t to = std::min(range.To, Header_.Sizes[range.File]);
    if (range.From >= to) continue;
    const std::int64_t known =
        range.NewBytes == nullptr ? to : std::clamp(range.NewFrom, range.From, to);
    if (range.From < known) AddEntries(range.File, range.From, known, range.ZeroFrom);
    if (known < to) {
      const std::uint8_t* bytes = range.NewBytes + (known - range.NewFrom);
      AddChanged(range.File, known, to, bytes, range.ZeroFrom);
      Prepared_.push_back({range.File, known, to, PreparedBytes_.size()});
      PreparedBytes_.insert(PreparedBytes_.end(), bytes, bytes + (to - known));
    }
  }
  Publish();
  return true;
}

void TTableJournal::AddEntries(int file, std::int64_t from, std::int64_t to,
                               std::int64_t zeroFrom) {
  Uncovered_.clear();
  TakeUncovered(file, from, to, Uncovered_);
  for (auto [start, end] : Uncovered_) {
    for (std::int64_t at = start; at < end; at += PieceBytes) {
      AddEntry(file, at, static_cast<std::uint32_t>(std::min(PieceBytes, end - at)), Scratch_,
               zeroFrom);
      if (static_cast<std::int64_t>(Scratch_.Size()) >= PieceBytes) Append(Scratch_);
    }
  }
}

void TTableJournal::AddChanged(int file, std::int64_t from, std::int64_t to,
                               const std::uint8_t* bytes, std::int64_t zeroFrom) {
  Unjournaled_.clear();
  FindUncovered(file, from, to, Unjournaled_);
  for (auto [start, end] : Unjournaled_) {
    for (std::int64_t at = start; at < end; at += PieceBytes) {
      const auto length = static_cast<std::uint32_t>(std::min(PieceBytes, end - at));
      const std::uint8_t* old = OldBytes(file, at, length, zeroFrom);
      if (old == nullptr) {
        AddEntries(file, at, at + length, zeroFrom);
        continue;
      }
      ChangedSpans(old, bytes + (at - from), length, Changes_);
      for (auto [a, b] : Changes_) {
        // Inside a part found uncovered: this marks [at + a, at + b) and yields it back.
        Uncovered_.clear();
        TakeUncovered(file, at + a, at + b, Uncovered_);
        AddEntry(file, at + a, b - a, Scratch_, zeroFrom, old + a);
      }
      if (static_cast<std::int64_t>(Scratch_.Size()) >= PieceBytes) Append(Scratch_);
    }
  }
}

const std::uint8_t* TTableJournal::OldBytes(int file, std::int64_t offset, std::uint32_t length,
                                            std::int64_t zeroFrom) {
  OldScratch_.Resize(length);
  if (Images_.Copy(file, offset, length, zeroFrom, OldScratch_.Data())) return OldScratch_.Data();
  const auto wanted = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(zeroFrom - offset, 0, static_cast<std::int64_t>(length)));
  if (wanted != 0 && Files_[file]->ReadAt(offset, OldScratch_.Data(), wanted, true) != wanted) {
    return nullptr;
  }
  std::memset(OldScratch_.Data() + wanted, 0, length - wanted);
  Images_.Keep(file, offset, OldScratch_.Data(), length, ImageLimit());
  return OldScratch_.Data();
}

void TTableJournal::Publish() {
  Append(Scratch_);
  if (!CounterDue_) return;
  CounterDue_ = false;
  // Readers look at this counter alone when they take their lock: once it moved, one that
  // comes after a crash looks here before it trusts a unit.
  std::uint8_t counter[4];
  StoreI32(counter, NextCounter(Header_.ChangeCount));
  Files_[0]->WriteAt(0, counter, sizeof counter);
}

std::size_t TTableJournal::ImageLimit() {
  return std::max<std::size_t>(MinImageBytes,
                               static_cast<std::size_t>(DataEngine().MaxTransactionBufferSize()));
}

void TTableJournal::AfterWrite(int file, std::int64_t offset, std::uint32_t count,
                               const void* bytes) {
  if (!Enabled()) {
    ForgetImages();  // a write they did not follow
    return;
  }
  // The kept images follow the write; a truncation drops what it cuts.
  if (count == 0) {
    Images_.Drop(file, offset, INT64_MAX);
  } else if (bytes == nullptr) {
    Images_.Drop(file, offset, offset + count);
  } else {
    Images_.Written(file, offset, static_cast<const std::uint8_t*>(bytes), count, ImageLimit());
  }
  if (Sizes_[file] < 0) return;
  if (count == 0) {
    Sizes_[file] = offset;
  } else {
    Sizes_[file] = std::max(Sizes_[file], offset + count);
  }
}

void TTableJournal::Begin() {
  OpenFile();
  Header_ = {};
  Header_.State = TransactionId_ != 0 ? StateInDirectoryTransaction : StateValid;
  Header_.Pid = Pid_;
  Header_.Nonce = NextNonce();
  Header_.TransactionId = TransactionId_;
  for (int i = 0; i < FileCount; ++i) {
    Header_.Sizes[i] = Files_[i]->IsOpen ? KnownSize(i) : -1;
  }
  for (auto& covered : Covered_) covered.clear();
  // The data header's change counter goes first: its old value is what a rollback moves
  // past, and it is overwritten at once below. The rest of the header is journaled as any
  // other bytes, as far as its write changes them.
  Scratch_.Resize(HeaderSize);
  std::memset(Scratch_.Data(), 0, HeaderSize);
  const std::int64_t counter = std::min<std::int64_t>(4, Header_.Sizes[0]);
  if (counter > 0) {
    Uncovered_.clear();
    TakeUncovered(0, 0, counter, Uncovered_);
    AddEntry(0, 0, static_cast<std::uint32_t>(counter), Scratch_);
    if (Scratch_.Size() >= HeaderSize + EntryHeaderSize + 4) {
      Header_.ChangeCount = LoadI32(Scratch_.Data() + HeaderSize + EntryHeaderSize);
    }
  }
  EncodeHeader(Scratch_.Data());
  // Written with the first entries that follow, in one call.
  End_ = 0;
  Active_ = true;
  TOpenOperations::Get().Add(File_.FileName);
  CounterDue_ = counter >= 4;
}

void TTableJournal::EncodeHeader(std::uint8_t* h) const {
  std::memcpy(h, Magic, sizeof Magic);
  StoreU32(h + StateOffset, Header_.State);
  StoreU32(h + 12, Header_.Pid);
  StoreU64(h + 16, Header_.Nonce);
  for (int i = 0; i < FileCount; ++i) StoreI64(h + 24 + 8 * i, Header_.Sizes[i]);
  StoreI32(h + 48, Header_.ChangeCount);
  StoreU64(h + 56, Header_.TransactionId);
  StoreU32(h + HeaderDigested, Crc(0, h, HeaderDigested));
}

void TTableJournal::SetDirectoryTransaction(std::uint64_t id) {
  TransactionId_ = id;
  // Back to 0 only once the commit record is written or the transaction failed: an open
  // operation keeps naming the transaction until it is finished or rolled back.
  if (!Active_ || id == 0 || Header_.TransactionId == id) return;
  Header_.State = StateInDirectoryTransaction;
  Header_.TransactionId = id;
  std::uint8_t h[HeaderSize] = {};
  EncodeHeader(h);
  File_.WriteAt(0, h, HeaderSize);
  if (Durable_) File_.FlushFile();
}

void TTableJournal::AddEntry(int file, std::int64_t offset, std::uint32_t length,
                             TJournalBytes& out, std::int64_t zeroFrom, const std::uint8_t* old) {
  const std::size_t at = out.Size();
  std::uint32_t got = length;
  out.Resize(at + EntryHeaderSize + length);
  std::uint8_t* bytes = out.Data() + at + EntryHeaderSize;
  if (old != nullptr) {
    std::memcpy(bytes, old, length);
  } else if (!Images_.Copy(file, offset, length, zeroFrom, bytes)) {
    // A known zero tail needs no read.
    const auto wanted = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(zeroFrom - offset, 0, static_cast<std::int64_t>(length)));
    const std::uint32_t read = wanted == 0 ? 0 : Files_[file]->ReadAt(offset, bytes, wanted, true);
    got = read == wanted ? length : read;
    if (got == length) {
      std::memset(bytes + wanted, 0, length - wanted);
      Images_.Keep(file, offset, bytes, length, ImageLimit());
    }
  }
  if (got < length) out.Resize(at + EntryHeaderSize + got);
  std::uint8_t* e = out.Data() + at;
  std::memset(e, 0, EntryHeaderSize);
  StoreU64(e, Header_.Nonce);
  e[8] = static_cast<std::uint8_t>(file);
  StoreU32(e + 12, got);
  StoreI64(e + 16, offset);
  StoreU32(e + 24, Crc(Crc(0, e, 24), e + EntryHeaderSize, got));
}

void TTableJournal::Append(TJournalBytes& bytes) {
  if (bytes.Size() == 0) return;
  File_.WriteAt(End_, bytes.Data(), static_cast<std::uint32_t>(bytes.Size()));
  End_ += static_cast<std::int64_t>(bytes.Size());
  bytes.Clear();
  if (Durable_) File_.FlushFile();
}

void TTableJournal::FindUncovered(int file, std::int64_t from, std::int64_t to,
                                  std::vector<std::pair<std::int64_t, std::int64_t>>& out) const {
  const auto& covered = Covered_[file];
  auto it = std::lower_bound(covered.begin(), covered.end(), std::make_pair(from, from),
                             [](const auto& a, const auto& b) { return a.second < b.first; });
  std::int64_t at = from;
  for (; it != covered.end() && it->first < to; ++it) {
    if (at < it->first) out.emplace_back(at, it->first);
    at = std::max(at, it->second);
  }
  if (at < to) out.emplace_back(at, to);
}

void TTableJournal::TakeUncovered(int file, std::int64_t from, std::int64_t to,
                                  std::vector<std::pair<std::int64_t, std::int64_t>>& out) {
  auto& covered = Covered_[file];  // sorted, disjoint, not touching
  auto it = std::lower_bound(covered.begin(), covered.end(), std::make_pair(from, from),
                             [](const auto& a, const auto& b) { return a.second < b.first; });
  std::int64_t at = from;
  std::int64_t start = from;
  std::int64_t end = to;
  auto first = it;
  for (; it != covered.end() && it->first <= to; ++it) {
    if (at < it->first) out.emplace_back(at, it->first);
    at = std::max(at, it->second);
    start = std::min(start, it->first);
    end = std::max(end, it->second);
  }
  if (at < to) out.emplace_back(at, to);
  // Everything from start to end is journaled now: one interval replaces the ones it met.
  it = covered.erase(first, it);
  covered.insert(it, {start, end});
}

void TTableJournal::Finish() {
  Prepared_.clear();
  PreparedBytes_.clear();
  if (!Active_) return;
  Clear();
  Active_ = false;
  TOpenOperations::Get().Remove(File_.FileName);
  TransactionId_ = 0;
  for (auto& covered : Covered_) covered.clear();
  // Entries go out in pieces of PieceBytes, so the scratch of a large operation stays a
  // little past that; only one that grew far more is given back.
  if (Scratch_.Capacity() > static_cast<std::size_t>(4 * PieceBytes)) Scratch_.Release();
  if (PreparedBytes_.capacity() > static_cast<std::size_t>(PieceBytes)) {
    std::vector<std::uint8_t>().swap(PreparedBytes_);
  }
}

void TTableJournal::Clear() {
  const std::uint8_t none[4] = {0, 0, 0, 0};
  File_.WriteAt(StateOffset, none, sizeof none);
  if (Durable_) File_.FlushFile();
}

void TTableJournal::RollBack() {
  if (!Active_) return;
  {
    TFlagGuard hook(InHook_);
    Restore(Header_);
  }
  Finish();
}

void TTableJournal::Restore(const THeader& header) {
  TEngineFile& data = *Files_[0];
  std::uint8_t counter[4] = {0, 0, 0, 0};
  std::int32_t onDisk = header.ChangeCount;
  if (data.IsOpen && data.ReadAt(0, counter, sizeof counter, true) == sizeof counter) {
    onDisk = LoadI32(counter);
  }
  std::vector<std::uint8_t> entry;
  std::uint8_t head[EntryHeaderSize];
  for (std::int64_t at = HeaderSize;;) {
    if (File_.ReadAt(at, head, EntryHeaderSize, true) != EntryHeaderSize) break;
    if (LoadU64(head) != header.Nonce) break;
    const int file = head[8];
    const std::uint32_t length = LoadU32(head + 12);
    const std::int64_t offset = LoadI64(head + 16);
    if (file >= FileCount || length > PieceBytes || offset < 0) break;
    entry.resize(length);
    if (File_.ReadAt(at + EntryHeaderSize, entry.data(), length, true) != length) break;
    if (Crc(Crc(0, head, 24), entry.data(), length) != LoadU32(head + 24)) break;
    if (Files_[file]->IsOpen) Files_[file]->WriteAt(offset, entry.data(), length);
    at += EntryHeaderSize + length;
  }
  for (int i = 0; i < FileCount; ++i) {
    TEngineFile& file = *Files_[i];
    if (!file.IsOpen || header.Sizes[i] < 0) continue;
    if (file.GetFileSize() > header.Sizes[i]) {
      TEngineIOLock io(file);
      file.SeekFile(soBeginning, header.Sizes[i]);
      file.WriteBuffer(nullptr, 0);
    }
  }
  if (data.IsOpen && header.Sizes[0] >= 4) {
    // Past the old value and every one the interrupted writer may have written, so that
    // every process drops what it cached.
    StoreI32(counter, NextCounter(onDisk));
    data.WriteAt(0, counter, sizeof counter);
  }
  if (Durable_) {
    for (TEngineFile* file : Files_) {
      if (file->IsOpen) file->FlushFile();
    }
  }
  ForgetSizes();
}

// --- recovery --------------------------------------------------------------------------------

bool TTableJournal::ReadHeader(THeader& header) {
  std::uint8_t h[HeaderSize];
  if (File_.ReadAt(0, h, HeaderSize, true) != HeaderSize) return false;
  if (std::memcmp(h, Magic, sizeof Magic) != 0) return false;
  if (Crc(0, h, HeaderDigested) != LoadU32(h + HeaderDigested)) return false;
  header.State = LoadU32(h + StateOffset);
  if (header.State != StateValid && header.State != StateInDirectoryTransaction &&
      header.State != StateSwap) {
    return false;
  }
  header.Pid = LoadU32(h + 12);
  header.Nonce = LoadU64(h + 16);
  for (int i = 0; i < FileCount; ++i) header.Sizes[i] = LoadI64(h + 24 + 8 * i);
  header.ChangeCount = LoadI32(h + 48);
  header.TransactionId = LoadU64(h + 56);
  header.SwapForm = LoadU32(h + 52);
  return true;
}

bool TTableJournal::WriterAlive(std::uint32_t pid) {
  // Our own process: alive while one of our table objects has its operation open.
  if (pid == static_cast<std::uint32_t>(::getpid()))
    return TOpenOperations::Get().Contains(File_.FileName);
  const std::int64_t byte = WriterLockBase + pid;
  if (!File_.LockBytes(1, byte)) return true;
  File_.UnlockBytes(1, byte);
  return false;
}

TTableJournal::TJournalState TTableJournal::Inspect(std::uint64_t* transactionId,
                                                    std::uint32_t* state) {
  if (transactionId != nullptr) *transactionId = 0;
  if (state != nullptr) *state = StateNone;
  if (!Usable_ || File_.FileName.empty()) return TJournalState::jsNone;
  if (Active_) return TJournalState::jsLive;
  if (!File_.IsOpen) {
    if (!DataEngine().FileRegistry().SharedFileExists(File_.FileName, false)) {
      return TJournalState::jsNone;
    }
    OpenFile();
  }
  THeader header;
  if (!ReadHeader(header)) return TJournalState::jsNone;
  if (WriterAlive(header.Pid)) return TJournalState::jsLive;
  if (transactionId != nullptr) *transactionId = header.TransactionId;
  if (state != nullptr) *state = header.State;
  return TJournalState::jsHot;
}

bool TTableJournal::Recover(bool committed) {
  std::uint32_t state = StateNone;
  if (Inspect(nullptr, &state) != TJournalState::jsHot || state == StateSwap) return false;
  THeader header;
  if (!ReadHeader(header)) return false;
  {
    TFlagGuard hook(InHook_);
    if (!committed) Restore(header);
  }
  Clear();
  ForgetSizes();
  return true;
}

void TTableJournal::ReplaceFile(const std::string& from, const std::string& to) {
  const int error = TOsFile::Replace(from, to);
  if (error != 0) {
    TDataEngine& engine = DataEngine();
    engine.RaiseError(engine.RecordOSError(error), {.TableName = to});
  }
}

void TTableJournal::BeginSwap(std::uint32_t form) {
  OpenFile();
  std::uint8_t h[HeaderSize] = {};
  std::memcpy(h, Magic, sizeof Magic);
  StoreU32(h + StateOffset, StateSwap);
  StoreU32(h + 52, form);
  StoreU32(h + 12, static_cast<std::uint32_t>(::getpid()));
  StoreU64(h + 16, NextNonce());
  StoreU32(h + HeaderDigested, Crc(0, h, HeaderDigested));
  File_.WriteAt(0, h, HeaderSize);
  if (Durable_) File_.FlushFile();
}

void TTableJournal::MoveUpgradeCopies(const TSwapNames& names, std::uint32_t form, bool inMemory) {
  TFileRegistry& registry = DataEngine().FileRegistry();
  const auto exists = [&](const std::string& name) {
    return !name.empty() && registry.SharedFileExists(name, inMemory);
  };
  const auto replace = [&](const std::string& from, const std::string& to) {
    if (!inMemory) {
      ReplaceFile(from, to);
      return;
    }
    if (exists(to)) TEngineFile(to, true).DeleteFile();
    TEngineFile(from, true).RenameFile(to);
  };
  const bool backups = (form & SwapKeepBackups) != 0;
  for (int i = 0; i < FileCount; ++i) {
    const std::string& final = names.Finals[i];
    if (final.empty()) continue;
    const bool drops = (form & (SwapDropsFile << i)) != 0;
    if (!drops && !exists(names.Upgrades[i])) continue;
    if (exists(final)) {
      if (backups && !names.Backups[i].empty()) {
        // A second name for the old file, so that the table's own name never goes missing:
        // the copy replaces it in one rename.
        const std::string& backup = names.Backups[i];
        if (exists(backup)) TEngineFile(backup, inMemory).DeleteFile();
        if (inMemory || drops || ::link(final.c_str(), backup.c_str()) != 0) replace(final, backup);
      } else if (drops) {
        TEngineFile(final, inMemory).DeleteFile();
      }
    }
    if (!drops) replace(names.Upgrades[i], final);
  }
}

bool TTableJournal::FinishSwap(const std::array<std::string, FileCount>& names,
                               const TSwapNames* upgrades) {
  std::uint32_t state = StateNone;
  if (Inspect(nullptr, &state) != TJournalState::jsHot || state != StateSwap) return false;
  THeader header;
  if (!ReadHeader(header)) return false;
  if (!Writable_) {
    DataEngine().RaiseError(TARNIX_READERR,
                            {.TableName = File_.FileName,
                             .ErrorMessage = "an interrupted rewrite awaits a process that "
                                             "may write the table"});
  }
  if ((header.SwapForm & SwapUpgradeCopies) != 0) {
    if (upgrades == nullptr) return false;
    MoveUpgradeCopies(*upgrades, header.SwapForm);
    Clear();
    return true;
  }
  TFileRegistry& registry = DataEngine().FileRegistry();
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const std::string fresh = name + SwapSuffix;
    if (!registry.SharedFileExists(fresh, false)) continue;
    ReplaceFile(fresh, name);
  }
  Clear();
  return true;
}

}  // namespace tarnix
