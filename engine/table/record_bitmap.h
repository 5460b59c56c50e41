// TRecordBitmap: a set of record (or slot) numbers as a bitmap that grows on demand, with a
// count so that "none held" is answered at once. Setting a number inside the current size
// does not allocate. One thread at a time (the owning table object's).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnix {

class TRecordBitmap {
 public:
  explicit TRecordBitmap(std::size_t bits) : Words_((bits + 63) / 64, 0) {}

  bool Test(std::uint32_t n) const {
    const std::size_t word = n / 64;
    return word < Words_.size() && (Words_[word] >> (n % 64) & 1u) != 0;
  }
  void Set(std::uint32_t n) {
    const std::size_t word = n / 64;
    if (word >= Words_.size()) Words_.resize(std::max(word + 1, Words_.size() * 2), 0);
    const std::uint64_t bit = std::uint64_t{1} << (n % 64);
    if ((Words_[word] & bit) == 0) ++Count_;
    Words_[word] |= bit;
  }
  void Clear(std::uint32_t n) {
    const std::size_t word = n / 64;
    if (word >= Words_.size()) return;
    const std::uint64_t bit = std::uint64_t{1} << (n % 64);
    if ((Words_[word] & bit) != 0) --Count_;
    Words_[word] &= ~bit;
  }
  void ClearAll() {
    for (std::uint64_t& w : Words_) w = 0;
    Count_ = 0;
  }
  bool Any() const { return Count_ > 0; }
  std::size_t Count() const { return Count_; }

  // Calls f(n) for every number set, in ascending order. f must not change the bitmap.
  template <class F>
  void ForEach(F&& f) const {
    if (Count_ == 0) return;
    for (std::size_t word = 0; word < Words_.size(); ++word) {
      for (std::uint64_t bits = Words_[word]; bits != 0; bits &= bits - 1) {
        f(static_cast<std::uint32_t>(word * 64 + static_cast<unsigned>(std::countr_zero(bits))));
      }
    }
  }

 private:
  std::vector<std::uint64_t> Words_;
  std::size_t Count_ = 0;
};

}  // namespace tarnix
