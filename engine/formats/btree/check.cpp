// The full consistency walk of a TBTree, used by verification, tests and the fuzzer.
#include <cstring>

#include "engine/formats/btree/btree.h"

namespace tarnix {

// Goes breadth-first: level lists the pages of one depth from left to right, and the entries read
// from them give the next list, together with the first key and count each child must show. The
// neighbour links are compared with the same list.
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
    // Depth counts from 0, so 64 levels pass and a 65th raises, in line with the steps a
    // TBTreePath can hold.
    if (depth >= MaxTreeDepth) {
      Corrupt(level.front(), "the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
    }
    next.clear();
    nextKeys.clear();
    nextCounts.clear();
    // Reset per level but not per page, so the first key of a page is also compared with the last
    // key of its left neighbour.
    bool haveLast = false;
    bool leaves = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::uint32_t number = level[i];
      // This must come before used is indexed. With 10 pages used has 11 elements, so page 10
      // passes and page 11 raises.
      if (number >= used.size()) {
        Corrupt(number, "a child link beyond the last page " + std::to_string(used.size() - 1));
      }
      if (used[number]) Corrupt(number, "reached twice, or also on the free chain");
      used[number] = true;
      TBufferPin pin = Pin(number);
      if (!pin) Corrupt(number, "the table changed during the check");
      const TPageContent& c = PageOf(pin).Content;
      const unsigned n = c.KeyCount();
      const std::string at = " at level " + std::to_string(depth);
      if (n == 0) Corrupt(number, "a page of the tree without entries" + at);
      if (c.IsRoot() != (depth == 0)) Corrupt(number, "root mark wrong" + at);
      if (c.Overfull()) Corrupt(number, "entries beyond the page's capacity");
      // The first page decides for the level, which holds the tree to having its leaves at one
      // depth.
      if (i == 0) leaves = c.IsLeaf();
      if (c.IsLeaf() != leaves) Corrupt(number, "leaves and branches mixed" + at);
      const std::uint32_t prev = i == 0 ? 0 : level[i - 1];
      const std::uint32_t following = i + 1 == level.size() ? 0 : level[i + 1];
      if (c.PrevPage != prev) {
        Corrupt(number, "PrevPage " + std::to_string(c.PrevPage) + " where the level has " +
                            std::to_string(prev));
      }
      if (c.NextPage != following) {
        Corrupt(number, "NextPage " + std::to_string(c.NextPage) + " where the level has " +
                            std::to_string(following));
      }
      if (depth > 0) {
        // Key i of the list starts at byte i * k; the match is byte for byte, not by the key
        // order.
        if (std::memcmp(c.Key(0), &expectKeys[i * k], k) != 0) {
          Corrupt(number, "its first key is not the key of its parent entry");
        }
        if (!Format_.NoKeyStats && expectCounts[i] != c.SubtreeCount()) {
          Corrupt(number, "holds " + std::to_string(c.SubtreeCount()) +
                              " keys where its parent entry counts " +
                              std::to_string(expectCounts[i]));
        }
      }
      for (unsigned e = 0; e < n; ++e) {
        // Equal keys raise too, since keys are unique. lastKey is a copy because the page it came
        // from may already be unpinned.
        if (haveLast && Key_.Compare(lastKey.data(), c.Key(e), k) >= 0) {
          Corrupt(number, "key " + std::to_string(e + 1) + " is not above the key before it");
        }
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
    // The entries of leaves point to records, not pages, so the walk must end here and not take
    // them as a further level.
    if (leaves) break;
    // A page shared by two parents shows up as a repeat in the next level's list.
    level.swap(next);
    expectKeys.swap(nextKeys);
    expectCounts.swap(nextCounts);
  }
  return shape;
}

}  // namespace tarnix
