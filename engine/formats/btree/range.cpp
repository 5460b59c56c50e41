// Range walks of TBTree: one descent to the first entry of the range, then along the leaf
// links, searching again from the last key whenever a miss found the table changed.
#include <array>
#include <cstring>

#include "engine/files/unit_retry.h"
#include "engine/formats/btree/btree.h"

namespace tarnix {

std::uint32_t TBTree::RangeLeaf(const TRangeBound& bound, unsigned length, bool& changed) {
  changed = false;
  std::uint32_t page = File_.GetRootPage(Slot_);
  for (unsigned level = 0; page != 0; ++level) {
    if (level >= MaxTreeDepth) {
      Corrupt(page, "the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
    }
    TBufferPin pin = Pin(page);
    if (!pin) {
      changed = true;
      return 0;
    }
    const TPageContent& c = PageOf(pin).Content;
    if (c.IsLeaf()) return page;
    const unsigned n = c.KeyCount();
    if (n == 0) Corrupt(page, "a branch without entries");
    // The last child whose smallest key still lies before the bound: keys equal in their
    // first bytes may continue from the child before.
    unsigned child = 0;
    if (bound.Key != nullptr) {
      unsigned lo = 1, hi = n;
      while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        const int cmp = Key_.Compare(c.Key(mid), bound.Key, length);
        if (bound.Inclusive ? cmp >= 0 : cmp > 0) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      child = lo - 1;
    }
    page = c.Pointer(child);
  }
  return 0;
}

void TBTree::WalkRange(const TRangeBound& low, const TRangeBound& high, unsigned length,
                       void* visit, TRangeVisit call) {
  const unsigned keySize = Format_.KeySize;
  // After a change the walk starts again after the last key it visited (the whole key).
  std::array<std::uint8_t, MaxKeySize> last{};
  TRangeBound from = low;
  unsigned fromLength = length;
  int rounds = 0;  // starts in a row without a leaf read
  std::uint32_t page = 0;
  auto restart = [&] {
    if (++rounds >= UnitRetryLimit) RaiseRetriesExhausted(File_, page);
  };
  for (;;) {
    bool changed = false;
    page = RangeLeaf(from, fromLength, changed);
    if (changed) {
      restart();
      continue;
    }
    const std::uint32_t pages = File_.PageCount();
    std::uint32_t visited = 0;
    while (page != 0) {
      // A link cycle in a damaged file must not loop for ever.
      if (++visited > pages) {
        Corrupt(page, "the leaf links run in a cycle");
      }
      std::uint32_t next = 0;
      {
        TBufferPin pin = Pin(page);
        if (!pin) break;
        const TPageContent& c = PageOf(pin).Content;
        if (!c.IsLeaf()) {
          Corrupt(page, "a leaf link leads to a branch");
        }
        rounds = 0;
        const unsigned n = c.KeyCount();
        unsigned i = 0;
        // Only the first leaf of a search holds keys before its start.
        if (from.Key != nullptr) {
          while (i < n) {
            const int cmp = Key_.Compare(c.Key(i), from.Key, fromLength);
            if (from.Inclusive ? cmp >= 0 : cmp > 0) break;
            ++i;
          }
          if (i < n) from.Key = nullptr;
        }
        const unsigned first = i;
        for (; i < n; ++i) {
          const std::uint8_t* key = c.Key(i);
          if (high.Key != nullptr) {
            const int cmp = Key_.Compare(key, high.Key, length);
            if (high.Inclusive ? cmp > 0 : cmp >= 0) return;
          }
          if (!call(visit, key, c.Pointer(i))) return;
        }
        if (n > first) {
          std::memcpy(last.data(), c.Key(n - 1), keySize);
          from = {last.data(), false};
          fromLength = keySize;
        }
        next = c.NextPage;
      }
      page = next;
    }
    if (page == 0) return;
    restart();  // the leaf at page was read after a miss had dropped the cache
  }
}

}  // namespace tarnix
