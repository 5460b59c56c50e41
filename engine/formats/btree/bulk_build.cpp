/*
 * Builds an index tree from sorted entries one level at a time, leaves first. The pages of a
 * finished level, each with its first key and key count, become the entries of the level above,
 * until a level has a single page, which is made the root. The same loop serves leaves and
 * branches; only the page type and the stored counts differ.
 */
#include "engine/formats/btree/bulk_build.h"

#include <utility>

namespace tarnix {

namespace {

struct TChild {
  const std::uint8_t* Key;
  std::uint32_t Pointer;  // record of a leaf entry, page of a branch entry
  std::uint64_t Count;    // keys below
};

}  // namespace

void BuildTreeFromSorted(TIndexFile& index, unsigned slot, TDataCursor* cursor,
                         const std::vector<TSortedKey>& keys) {
  index.NoteTreeChange();
  if (keys.empty()) return;
  const unsigned k = index.KeyFormat(slot).KeySize();
  const bool stats = !index.PageFormat(slot).NoKeyStats;
  std::vector<TChild> level(keys.size());
  for (std::size_t j = 0; j < keys.size(); ++j) level[j] = {keys[j].Key, keys[j].Record, 1};
  // The first keys of each built level: the entries of the level above point into them.
  std::vector<std::vector<std::uint8_t>> levels;
  bool leaf = true;
  for (;;) {
    std::vector<TChild> parents;
    std::vector<std::uint8_t> firstKeys;
    firstKeys.reserve(level.size() * k / 2 + k);
    TBufferPin current, previous;
    const TPageType type = leaf ? ptLeaf : ptBranch;
    auto start = [&] {
      previous = std::move(current);
      current = index.AllocatePage(cursor, slot, type);
      TIndexPage& page = *current.As<TIndexPage>();
      if (previous) {
        TIndexPage& left = *previous.As<TIndexPage>();
        left.Content.NextPage = page.Number;
        page.Content.PrevPage = left.Number;
        left.MarkDirty();
      }
      // The key stays null for now because firstKeys may still reallocate; it is filled in once
      // the level is complete.
      parents.push_back({nullptr, page.Number, 0});
    };
    start();
    for (const TChild& child : level) {
      TPageContent* content = &current.As<TIndexPage>()->Content;
      const std::uint32_t sub = leaf || !stats ? 0 : static_cast<std::uint32_t>(child.Count);
      content->Insert(content->KeyCount(), child.Key, child.Pointer, sub);
      // Fullness is found by inserting first and undoing it: if the fifth entry overfills a page,
      // it is removed and becomes entry 0 of a new page. An entry alone on its page stays.
      if (content->Overfull() && content->KeyCount() > 1) {
        content->Remove(content->KeyCount() - 1);
        start();
        content = &current.As<TIndexPage>()->Content;
        content->Insert(0, child.Key, child.Pointer, sub);
      }
      if (content->KeyCount() == 1) firstKeys.insert(firstKeys.end(), child.Key, child.Key + k);
      parents.back().Count += child.Count;
      current->MarkDirty();
    }
    previous = TBufferPin();
    if (parents.size() == 1) {
      TIndexPage& root = *current.As<TIndexPage>();
      root.Content.Type = leaf ? ptRootLeaf : ptRootBranch;
      root.MarkDirty();
      index.SetRootPage(slot, root.Number);
      return;
    }
    current = TBufferPin();
    levels.push_back(std::move(firstKeys));
    const std::vector<std::uint8_t>& held = levels.back();
    // Moving a vector keeps its heap buffer, so these pointers stay good when levels grows. With k
    // = 10, parent 2 finds its key at byte 20.
    for (std::size_t j = 0; j < parents.size(); ++j) parents[j].Key = &held[j * k];
    level = std::move(parents);
    leaf = false;
  }
}

}  // namespace tarnix
