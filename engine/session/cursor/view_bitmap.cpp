/*
 * Keeps a set of record numbers as 64-bit words, where number n is bit (n - 1) % 64 of word (n -
 * 1) / 64. Two rules hold the methods together: bits past Slots_ stay clear, and Count_ equals the
 * set bits. Single changes adjust the count, while combining two sets counts the words again. The
 * walks skip empty words whole and return 0 for "none", which is free because numbers start at 1.
 */
#include "engine/session/cursor/view_bitmap.h"

#include <algorithm>
#include <bit>

// A rebuild counts every word of a view; the generic x86-64 target has no popcount
// instruction and calls a library routine per word instead, several times slower.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNIX_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define TARNIX_POPCOUNT_CLONES
#endif

namespace tarnix {

namespace {

// Where the macro is active, two versions are built and the one that suits the processor is picked
// when the program is loaded.
TARNIX_POPCOUNT_CLONES
std::uint32_t CountBits(const std::uint64_t* words, std::size_t count) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < count; ++i)
    bits += static_cast<std::uint32_t>(std::popcount(words[i]));
  return bits;
}

// words &= other (missing words of other count as clear); returns the bits left.
TARNIX_POPCOUNT_CLONES
std::uint32_t IntersectCounting(std::uint64_t* words, std::size_t count, const std::uint64_t* other,
                                std::size_t otherCount) {
  std::uint32_t bits = 0;
  const std::size_t common = std::min(count, otherCount);
  for (std::size_t i = 0; i < common; ++i) {
    words[i] &= other[i];
    bits += static_cast<std::uint32_t>(std::popcount(words[i]));
  }
  // Words that other lacks count as clear, so what is left of this set there is dropped and adds
  // nothing to bits.
  std::fill(words + common, words + count, 0);
  return bits;
}

}  // namespace

void TViewBitmap::Reset(std::uint32_t slots, bool set) {
  Slots_ = slots;
  Words_.assign((std::size_t{slots} + 63) / 64, set ? ~std::uint64_t{0} : 0);
  // With 70 slots there are two words, and the last keeps only its low 6 bits. Bits left set
  // beyond that would be counted by Recount. A multiple of 64 needs no trim, and its last word is
  // already full.
  if (set && slots % 64 != 0) Words_.back() = (std::uint64_t{1} << (slots % 64)) - 1;
  Count_ = set ? slots : 0;
}

// Added words are zero, so Count_ stays right. It is meant for growing only: a smaller size would
// drop bits without counting them.
void TViewBitmap::Grow(std::uint32_t slots) {
  Slots_ = slots;
  Words_.resize((std::size_t{slots} + 63) / 64, 0);
}

void TViewBitmap::Clear(std::uint32_t n) {
  if (n == 0 || n > Slots_) return;
  std::uint64_t& word = Words_[(n - 1) / 64];
  const std::uint64_t bit = std::uint64_t{1} << ((n - 1) % 64);
  // Clearing a bit that is already clear must not lower the count.
  if ((word & bit) != 0) --Count_;
  word &= ~bit;
}

void TViewBitmap::Recount() {
  Count_ = CountBits(Words_.data(), Words_.size());
}

void TViewBitmap::IntersectWith(const TViewBitmap& other) {
  Count_ =
      IntersectCounting(Words_.data(), Words_.size(), other.Words_.data(), other.Words_.size());
}

void TViewBitmap::UniteWith(const TViewBitmap& other) {
  if (other.Slots_ > Slots_) {
    Slots_ = other.Slots_;
    Words_.resize(other.Words_.size(), 0);
  }
  for (std::size_t i = 0; i < other.Words_.size(); ++i) Words_[i] |= other.Words_[i];
  // Numbers in both sets would be counted twice if the two counts were added.
  Recount();
}

std::uint32_t TViewBitmap::Next(std::uint32_t n) const {
  if (n >= Slots_) return 0;
  std::size_t index = n;  // 0-based bit of number n + 1
  std::size_t word = index / 64;
  // The mask drops numbers up to n. With 3 and 70 set, Next(3) finds nothing left in word 0, then
  // bit 5 of word 1, index 69, and returns 70.
  std::uint64_t bits = Words_[word] & (~std::uint64_t{0} << (index % 64));
  while (true) {
    if (bits != 0) {
      const auto found =
          static_cast<std::uint32_t>(word * 64 + static_cast<unsigned>(std::countr_zero(bits)));
      return found < Slots_ ? found + 1 : 0;
    }
    if (++word >= Words_.size()) return 0;
    bits = Words_[word];
  }
}

std::uint32_t TViewBitmap::Prior(std::uint32_t n) const {
  if (n <= 1 || Slots_ == 0) return 0;
  // An n past the end is drawn back to the last slot. Prior(70) starts at index 68 and keeps the
  // low 5 bits of word 1, so 70 itself is left out.
  std::size_t index = std::min<std::size_t>(n - 1, Slots_) - 1;  // 0-based bit of n - 1
  std::size_t word = index / 64;
  const unsigned shift = 63 - static_cast<unsigned>(index % 64);
  std::uint64_t bits = Words_[word] & (~std::uint64_t{0} >> shift);
  while (true) {
    if (bits != 0) {
      return static_cast<std::uint32_t>(word * 64 + 63 -
                                        static_cast<unsigned>(std::countl_zero(bits))) +
             1;
    }
    if (word == 0) return 0;
    bits = Words_[--word];
  }
}

std::uint32_t TViewBitmap::Nth(std::uint32_t k) const {
  if (k == 0 || k > Count_) return 0;
  for (std::size_t word = 0; word < Words_.size(); ++word) {
    const auto c = static_cast<std::uint32_t>(std::popcount(Words_[word]));
    if (k > c) {
      k -= c;
      continue;
    }
    std::uint64_t bits = Words_[word];
    // Each step removes the lowest set bit. For the third bit of binary 10110, two steps leave
    // 10000, which is bit 4 and so number 5 in the first word.
    for (std::uint32_t i = 1; i < k; ++i) bits &= bits - 1;
    return static_cast<std::uint32_t>(word * 64 + static_cast<unsigned>(std::countr_zero(bits))) +
           1;
  }
  return 0;
}

std::uint32_t TViewBitmap::Rank(std::uint32_t n) const {
  n = std::min(n, Slots_);
  std::uint32_t rank = 0;
  const std::size_t full = n / 64;
  for (std::size_t word = 0; word < full; ++word) {
    rank += static_cast<std::uint32_t>(std::popcount(Words_[word]));
  }
  // Rank(70) adds the low 6 bits of word 1 to all of word 0. When n is a multiple of 64 there is
  // no partial word, and Words_[full] could lie past the end.
  if (n % 64 != 0) {
    rank += static_cast<std::uint32_t>(
        std::popcount(Words_[full] & ((std::uint64_t{1} << (n % 64)) - 1)));
  }
  return rank;
}

}  // namespace tarnix
