// TJournalImages: what a table's files hold at the places its journal has read them or the
// table has written them, so that the next operation journals those bytes without reading
// the files again. The bytes are kept in chunks of ChunkSize at multiples of ChunkSize in
// the file (index pages and the data header fill whole chunks), each with one known range;
// chunks are found through groups of GroupChunks neighbours, one hash probe per group, and
// the whole stays under a byte limit given by the caller.
//
// Valid only while nobody else writes the files: the owner forgets everything whenever that
// may have happened, and tells every write of its own (Written, Drop).
//
// Owned by the table's journal; used on the thread that uses the table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace tarnix {

class TJournalImages {
 public:
  static constexpr std::uint32_t ChunkSize = 512;

  // Bytes [offset, offset + length) of file into out when each is known; those from zeroFrom
  // on are zeros on disk and need not be. Returns whether it could (out is then filled).
  bool Copy(int file, std::int64_t offset, std::uint32_t length, std::int64_t zeroFrom,
            std::uint8_t* out) const;
  // bytes are what file holds at offset (read from it): kept as far as limit bytes allow.
  void Keep(int file, std::int64_t offset, const std::uint8_t* bytes, std::uint32_t length,
            std::size_t limit);
  // bytes were written at offset: known places take them, and a write that starts at a
  // known byte makes the rest known too (a leaf grows a little with each write).
  void Written(int file, std::int64_t offset, const std::uint8_t* bytes, std::uint32_t length,
               std::size_t limit);
  // Bytes from..to of file are no longer known (a truncation, or a write of unknown bytes).
  void Drop(int file, std::int64_t from, std::int64_t to);
  // Forgets everything; a large store gives its memory back.
  void Clear();
  std::size_t Bytes() const { return Count_ * std::size_t{ChunkSize}; }

 private:
  struct TChunk {
    std::uint16_t From = 0;  // the known range inside the chunk
    std::uint16_t To = 0;
    std::array<std::uint8_t, ChunkSize> Bytes;
  };
  static constexpr std::uint32_t GroupChunks = 64;
  // Places in Chunks_ + 1 of a group's chunks (0: not known).
  struct TGroup {
    std::array<std::uint32_t, GroupChunks> Places{};
    std::uint32_t Used = 0;
  };
  static std::uint64_t GroupKey(int file, std::int64_t chunk) {
    return (static_cast<std::uint64_t>(file) << 56) |
           static_cast<std::uint64_t>(chunk / GroupChunks);
  }
  // The group of chunk, or nullptr; the last one found is remembered (runs of chunks).
  TGroup* FindGroup(int file, std::int64_t chunk) const;
  TChunk* Find(int file, std::int64_t chunk);
  const TChunk* Find(int file, std::int64_t chunk) const;
  // A new chunk (nothing known in it), or nullptr at the limit.
  TChunk* Add(int file, std::int64_t chunk, std::size_t limit);
  void Remove(int file, std::int64_t chunk);
  // bytes as the file's [from, to) inside chunk: joined to its known range when they meet,
  // else in its place.
  static void Put(TChunk& chunk, std::uint32_t from, std::uint32_t to, const std::uint8_t* bytes);
  // visit(chunk, from, to, done) for each chunk's piece [from, to) of [offset, end), done
  // being the bytes before the piece; a visit returning false stops the walk (false then).
  template <class TVisit>
  static bool ForEachPiece(std::int64_t offset, std::int64_t end, TVisit visit) {
    for (std::int64_t at = offset; at < end;) {
      const std::int64_t chunk = at / ChunkSize;
      const std::int64_t base = chunk * ChunkSize;
      const auto from = static_cast<std::uint32_t>(at - base);
      const auto to = static_cast<std::uint32_t>(std::min<std::int64_t>(end - base, ChunkSize));
      if (!visit(chunk, from, to, static_cast<std::size_t>(at - offset))) return false;
      at = base + to;
    }
    return true;
  }
  // [from, to) inside the chunk no longer known; true when nothing known is left.
  static bool Cut(TChunk& chunk, std::uint32_t from, std::uint32_t to);

  std::unordered_map<std::uint64_t, TGroup> Groups_;
  mutable std::uint64_t LastKey_ = 0;
  mutable TGroup* Last_ = nullptr;   // of LastKey_; nullptr: none remembered
  std::deque<TChunk> Chunks_;        // stable places
  std::vector<std::uint32_t> Free_;  // places given up
  std::size_t Count_ = 0;            // chunks in use
};

}  // namespace tarnix
