/*
 * Keeps pieces of several files in memory and hands them back without touching the files. A
 * request is split at chunk boundaries, and each piece goes from file and chunk number through a
 * hash of groups to a place in one shared store. Nothing here reads a file, so Copy is only as
 * current as the Written and Drop calls that followed each change. Lookups share a one-entry
 * memory of the last group, even in const methods, so concurrent readers would race on it.
 */
#include "engine/table/journal_images.h"

#include <algorithm>
#include <cstring>

namespace tarnix {

TJournalImages::TGroup* TJournalImages::FindGroup(int file, std::int64_t chunk) const {
  const std::uint64_t key = GroupKey(file, chunk);
  if (Last_ != nullptr && LastKey_ == key) return Last_;
  const auto it = Groups_.find(key);
  if (it == Groups_.end()) return nullptr;
  // Only hits are remembered. LastKey_ means something only while Last_ is set, so whoever erases
  // a group must reset Last_.
  LastKey_ = key;
  // Elements of an unordered_map stay where they are until erased.
  Last_ = const_cast<TGroup*>(&it->second);
  return Last_;
}

TJournalImages::TChunk* TJournalImages::Find(int file, std::int64_t chunk) {
  const TGroup* group = FindGroup(file, chunk);
  if (group == nullptr) return nullptr;
  const std::uint32_t place = group->Places[chunk % GroupChunks];
  return place == 0 ? nullptr : &Chunks_[place - 1];
}

const TJournalImages::TChunk* TJournalImages::Find(int file, std::int64_t chunk) const {
  const TGroup* group = FindGroup(file, chunk);
  if (group == nullptr) return nullptr;
  const std::uint32_t place = group->Places[chunk % GroupChunks];
  return place == 0 ? nullptr : &Chunks_[place - 1];
}

// The chunk must not be present yet, which callers establish with Find: a second Add would
// overwrite its place number and count it twice. A limit of 1024 admits two chunks and refuses the
// third.
TJournalImages::TChunk* TJournalImages::Add(int file, std::int64_t chunk, std::size_t limit) {
  if (Bytes() + ChunkSize > limit) return nullptr;
  std::uint32_t place = 0;
  if (!Free_.empty()) {
    place = Free_.back();
    Free_.pop_back();
  } else {
    place = static_cast<std::uint32_t>(Chunks_.size());
    Chunks_.emplace_back();
  }
  TGroup* group = FindGroup(file, chunk);
  if (group == nullptr) {
    group = &Groups_[GroupKey(file, chunk)];
    LastKey_ = GroupKey(file, chunk);
    Last_ = group;
  }
  group->Places[chunk % GroupChunks] = place + 1;
  ++group->Used;
  ++Count_;
  TChunk& added = Chunks_[place];
  // A reused place still holds the range and bytes of its former chunk; emptying the range keeps
  // them from being served.
  added.From = 0;
  added.To = 0;
  return &added;
}

void TJournalImages::Remove(int file, std::int64_t chunk) {
  TGroup* group = FindGroup(file, chunk);
  if (group == nullptr) return;
  std::uint32_t& place = group->Places[chunk % GroupChunks];
  if (place == 0) return;
  Free_.push_back(place - 1);
  place = 0;
  --Count_;
  // FindGroup has just made this group the remembered one, so erasing it leaves Last_ dangling
  // unless it is reset. The reference place dies with the group too.
  if (--group->Used == 0) {
    Groups_.erase(GroupKey(file, chunk));
    Last_ = nullptr;
  }
}

void TJournalImages::Put(TChunk& chunk, std::uint32_t from, std::uint32_t to,
                         const std::uint8_t* bytes) {
  std::memcpy(chunk.Bytes.data() + from, bytes, to - from);
  // Ranges that merely touch are joined: [100, 200) and [200, 260) give [100, 260). With [300,
  // 340) instead, joining would declare the unset bytes between them known.
  if (chunk.From < chunk.To && from <= chunk.To && chunk.From <= to) {
    chunk.From = static_cast<std::uint16_t>(std::min<std::uint32_t>(chunk.From, from));
    chunk.To = static_cast<std::uint16_t>(std::max<std::uint32_t>(chunk.To, to));
  } else {
    // Apart from what was known: one known range per chunk, and the newer one is the one
    // the next operation is likelier to overwrite again.
    chunk.From = static_cast<std::uint16_t>(from);
    chunk.To = static_cast<std::uint16_t>(to);
  }
}

// With [100, 400) known, cutting [50, 150) leaves [150, 400), and cutting [200, 300) leaves [100,
// 200), giving up the known bytes above. On true the range is left unchanged, and the caller has
// to remove the chunk.
bool TJournalImages::Cut(TChunk& chunk, std::uint32_t from, std::uint32_t to) {
  if (to <= chunk.From || chunk.To <= from) return false;
  if (from <= chunk.From && chunk.To <= to) return true;
  if (from <= chunk.From) {
    chunk.From = static_cast<std::uint16_t>(to);
  } else {
    chunk.To = static_cast<std::uint16_t>(from);  // the lower side stays when cut in two
  }
  return chunk.From >= chunk.To;
}

bool TJournalImages::Copy(int file, std::int64_t offset, std::uint32_t length,
                          std::int64_t zeroFrom, std::uint8_t* out) const {
  const std::int64_t end = offset + length;
  // For offset 1000, length 100 and zeroFrom 1060, 60 bytes come from chunks, as [488, 512) of
  // chunk 1 and [0, 36) of chunk 2, and 40 are zeroed. On failure out may already be partly
  // filled.
  const std::int64_t known = std::clamp(zeroFrom, offset, end);
  const bool all =
      ForEachPiece(offset, known,
                   [&](std::int64_t chunk, std::uint32_t from, std::uint32_t to, std::size_t done) {
                     const TChunk* c = Find(file, chunk);
                     if (c == nullptr || from < c->From || c->To < to) return false;
                     std::memcpy(out + done, c->Bytes.data() + from, to - from);
                     return true;
                   });
  if (!all) return false;
  std::memset(out + (known - offset), 0, static_cast<std::size_t>(end - known));
  return true;
}

void TJournalImages::Keep(int file, std::int64_t offset, const std::uint8_t* bytes,
                          std::uint32_t length, std::size_t limit) {
  ForEachPiece(offset, offset + length,
               [&](std::int64_t chunk, std::uint32_t from, std::uint32_t to, std::size_t done) {
                 TChunk* c = Find(file, chunk);
                 // At the limit the walk ends, but the pieces stored before it stay.
                 if (c == nullptr && (c = Add(file, chunk, limit)) == nullptr) return false;
                 Put(*c, from, to, bytes + done);
                 return true;
               });
}

void TJournalImages::Written(int file, std::int64_t offset, const std::uint8_t* bytes,
                             std::uint32_t length, std::size_t limit) {
  const std::int64_t end = offset + length;
  // Whether the byte before the next piece is known: only then may a chunk be added.
  bool before = false;
  if (offset % ChunkSize == 0 && offset > 0) {
    const TChunk* previous = Find(file, offset / ChunkSize - 1);
    before = previous != nullptr && previous->To == ChunkSize;
  }
  ForEachPiece(offset, end,
               [&](std::int64_t chunk, std::uint32_t from, std::uint32_t to, std::size_t done) {
                 TChunk* c = Find(file, chunk);
                 if (c == nullptr && before) c = Add(file, chunk, limit);
                 if (c != nullptr) Put(*c, from, to, bytes + done);
                 // Writing 100 bytes at 500 with chunk 0 known fills its [500, 512), which lets
                 // chunk 1 be added with [0, 88).
                 before = c != nullptr && to == ChunkSize;
                 // The walk goes on even when a chunk was not added, since a later one may be
                 // known and would otherwise keep outdated bytes.
                 return true;
               });
}

void TJournalImages::Drop(int file, std::int64_t from, std::int64_t to) {
  if (from >= to || Count_ == 0) return;
  const std::int64_t first = from / ChunkSize;
  // to is exclusive: a range ending on a chunk boundary leaves the next chunk alone.
  const std::int64_t last = (to - 1) / ChunkSize;
  const auto cut = [&](std::int64_t chunk) {
    TChunk* c = Find(file, chunk);
    if (c == nullptr) return;
    const std::int64_t base = chunk * ChunkSize;
    const auto a = static_cast<std::uint32_t>(std::max<std::int64_t>(from - base, 0));
    const auto b = static_cast<std::uint32_t>(std::min<std::int64_t>(to - base, ChunkSize));
    if (Cut(*c, a, b)) Remove(file, chunk);
  };
  if (static_cast<std::uint64_t>(last - first) < Count_) {
    for (std::int64_t chunk = first; chunk <= last; ++chunk) cut(chunk);
    return;
  }
  // A long range (a truncation): the known chunks are fewer than the range's.
  std::vector<std::int64_t> groups;
  // The keys are collected first because cut may erase a group, which would invalidate the
  // iteration over Groups_.
  for (const auto& [key, group] : Groups_) {
    if (static_cast<int>(key >> 56) == file) {
      groups.push_back(static_cast<std::int64_t>(key & ((std::uint64_t{1} << 56) - 1)));
    }
  }
  for (const std::int64_t g : groups) {
    // A group wholly outside the range gets begin above end and is skipped.
    const std::int64_t begin = std::max(first, g * GroupChunks);
    const std::int64_t end = std::min(last, g * GroupChunks + GroupChunks - 1);
    for (std::int64_t chunk = begin; chunk <= end; ++chunk) cut(chunk);
  }
}

void TJournalImages::Clear() {
  // Called for every write of a table without a journal: nothing to do then.
  if (Chunks_.empty()) return;
  Groups_.clear();
  Last_ = nullptr;
  Count_ = 0;
  Free_.clear();
  std::deque<TChunk>().swap(Chunks_);
}

}  // namespace tarnix
