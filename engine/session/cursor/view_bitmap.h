// TViewBitmap: the record numbers (1-based slots) a cursor's view or one filter admits, as a
// fixed-size bitmap with a running count, and the walks navigation needs: the next or prior
// set bit, the n-th set bit and the rank of a bit. Sized once per rebuild; Set/Clear/Test do
// not allocate. One thread at a time (the cursor's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnix {

class TViewBitmap {
 public:
  // Bits 1..slots, all clear (or all set).
  void Reset(std::uint32_t slots, bool set = false);
  std::uint32_t Slots() const { return Slots_; }
  std::uint32_t Count() const { return Count_; }

  bool Test(std::uint32_t n) const {
    return n >= 1 && n <= Slots_ && (Words_[(n - 1) / 64] >> ((n - 1) % 64) & 1u) != 0;
  }
  // A number beyond Slots grows the bitmap (appended records). Inline: index walks set one
  // bit per entry.
  void Set(std::uint32_t n) {
    if (n == 0) return;
    if (n > Slots_) Grow(n);
    std::uint64_t& word = Words_[(n - 1) / 64];
    const std::uint64_t bit = std::uint64_t{1} << ((n - 1) % 64);
    Count_ += (word & bit) == 0;
    word |= bit;
  }
  void Clear(std::uint32_t n);
  // Keeps only the bits also set in other (same size or smaller: missing bits count as clear).
  void IntersectWith(const TViewBitmap& other);
  void UniteWith(const TViewBitmap& other);

  // The first set bit above n (0 when none); Next(0) is the first set bit.
  std::uint32_t Next(std::uint32_t n) const;
  // The last set bit below n (0 when none); Prior(Slots + 1) is the last set bit.
  std::uint32_t Prior(std::uint32_t n) const;
  // The k-th set bit (1-based), 0 when there are fewer.
  std::uint32_t Nth(std::uint32_t k) const;
  // Set bits in 1..n.
  std::uint32_t Rank(std::uint32_t n) const;

 private:
  void Recount();
  void Grow(std::uint32_t slots);

  std::vector<std::uint64_t> Words_;
  std::uint32_t Slots_ = 0;
  std::uint32_t Count_ = 0;
};

}  // namespace tarnix
