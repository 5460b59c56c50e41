// The full consistency walk of a TBTree, used by verification, tests and the fuzzer.
#include <cstring>

#include "engine/formats/btree/btree.h"

namespace tarnix {

TTreeShape TBTree::CheckTree(std::vector<bool>& used, const TLeafVisitor& visit) {
  TTreeShape shape;
  const std::uint32_t root = File_.GetRootPage(Slot_);
  if (root == 0) return shape;
  const unsigned k = Format_.KeySize;
  std::vector<std::uint32_t> level{root}, next;
  // Expected first key and count of each page of the level, from its parent entry.
  std::vector<std::uint8_t> expectKeys, nextKeys;
  std::vector<std::uint32_t> expectCounts, nextCounts;
  std::vector<std::uint8_t> lastKey(k);
  for (unsigned depth = 0; !level.empty(); ++depth) {
    if (depth >= MaxTreeDepth) Corrupt();
    next.clear();
    nextKeys.clear();
    nextCounts.clear();
    bool haveLast = false;
    bool leaves = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::uint32_t number = level[i];
      if (number >= used.size() || used[number]) Corrupt();
      used[number] = true;
      TBufferPin pin = Pin(number);
      if (!pin) Corrupt();
      const TPageContent& c = PageOf(pin).Content;
      const unsigned n = c.KeyCount();
      if (n == 0 || c.IsRoot() != (depth == 0) || c.Overfull()) Corrupt();
      if (i == 0) leaves = c.IsLeaf();
      if (c.IsLeaf() != leaves) Corrupt();
      if (c.PrevPage != (i == 0 ? 0 : level[i - 1])) Corrupt();
      if (c.NextPage != (i + 1 == level.size() ? 0 : level[i + 1])) Corrupt();
      if (depth > 0) {
        if (std::memcmp(c.Key(0), &expectKeys[i * k], k) != 0) Corrupt();
        if (!Format_.NoKeyStats && expectCounts[i] != c.SubtreeCount()) Corrupt();
      }
      for (unsigned e = 0; e < n; ++e) {
        if (haveLast && Key_.Compare(lastKey.data(), c.Key(e), k) >= 0) Corrupt();
        std::memcpy(lastKey.data(), c.Key(e), k);
        haveLast = true;
        if (leaves) {
          if (visit) visit(c.Key(e), c.Pointer(e));
          continue;
        }
        next.push_back(c.Pointer(e));
        nextKeys.insert(nextKeys.end(), c.Key(e), c.Key(e) + k);
        nextCounts.push_back(c.SubCount(e));
      }
      ++shape.Pages;
      if (leaves) shape.Keys += n;
    }
    ++shape.Levels;
    if (leaves) break;
    // A page shared by two parents shows up as a repeat in the next level's list.
    level.swap(next);
    expectKeys.swap(nextKeys);
    expectCounts.swap(nextCounts);
  }
  return shape;
}

}  // namespace tarnix
