// The B-tree's range walk: bounds open or closed at either end, an early stop, and a leaf
// that another process split, merged or freed while the walk stood at its edge (the walk
// must search again from its last key instead of following the link its cached leaf held).
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/formats/btree/btree.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/engine/writer_process.h"

namespace tarnix::test {
namespace {

constexpr int Spacing = 1000;  // room for new IDs between two old ones
constexpr int Records = 800;   // many leaves of 1024 bytes

class RangeWalk : public CursorTest {
 protected:
  void Make(const std::string& table) {
    TTableCreateParams params = ItemsTable();
    params.IndexPageSize = 1024;
    CreateTable(params, table);
    std::unique_ptr<TDataCursor> writer = Open(table);
    for (int i = 1; i <= Records; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "n%06d", i * Spacing);
      Append(*writer, {i * Spacing, name, i * Spacing % 7, {}});
      Model_.insert(i * Spacing);
    }
  }

  // The primary key of id.
  static std::vector<std::uint8_t> KeyOf(TDataCursor& c, std::int32_t id) {
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fID, r.data(), &id);
    const TKeyFormat& format = c.Table()->IndexFile().KeyFormat(0);
    std::vector<std::uint8_t> key(format.KeySize());
    format.BuildKey(r.data(), r.size(), key.data());
    return key;
  }

  // The IDs of the walk between low and high (inclusive unless said), stopping after limit;
  // during runs the writer when the walk visits the ID given.
  std::vector<std::int32_t> Walk(TDataCursor& c, std::optional<std::int32_t> low, bool lowIn,
                                 std::optional<std::int32_t> high, bool highIn,
                                 std::size_t limit = SIZE_MAX,
                                 const std::function<void(std::int32_t)>& during = {}) {
    TDataTable& t = *c.Table();
    const std::vector<std::uint8_t> lowKey = low ? KeyOf(c, *low) : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t> highKey = high ? KeyOf(c, *high) : std::vector<std::uint8_t>{};
    const unsigned length = t.IndexFile().KeyFormat(0).KeySize();
    std::vector<std::uint32_t> slots;
    TBTree tree(t.IndexFile(), 0, &c);
    tree.ForEachInRange(TRangeBound{low ? lowKey.data() : nullptr, lowIn},
                        TRangeBound{high ? highKey.data() : nullptr, highIn}, length,
                        [&](const std::uint8_t*, std::uint32_t record) {
                          slots.push_back(record);
                          if (during) during(static_cast<std::int32_t>(slots.size()));
                          return slots.size() < limit;
                        });
    t.ReadUnlockTable();
    std::vector<std::int32_t> ids;
    for (std::uint32_t slot : slots) ids.push_back(ReadID(t, slot));
    return ids;
  }

  std::set<std::int32_t> Model_;
};

TEST_F(RangeWalk, BoundsAndStops) {
  Make("Items");
  std::unique_ptr<TDataCursor> c = Open();
  const auto ids = [&](int from, int to) {  // the model's IDs in [from, to]
    return std::vector<std::int32_t>(Model_.lower_bound(from), Model_.upper_bound(to));
  };
  const std::int32_t end = Records * Spacing;
  const struct {
    const char* what;
    std::optional<std::int32_t> low;
    bool lowIn;
    std::optional<std::int32_t> high;
    bool highIn;
    std::size_t limit;
    std::vector<std::int32_t> expected;
  } cases[] = {
      {"everything", {}, true, {}, true, SIZE_MAX, ids(0, end)},
      {"closed", 5000, true, 90000, true, SIZE_MAX, ids(5000, 90000)},
      {"open ends", 5000, false, 90000, false, SIZE_MAX, ids(5001, 89999)},
      {"between keys", 5500, true, 9500, true, SIZE_MAX, ids(5500, 9500)},
      {"from a key on", 700000, true, {}, true, SIZE_MAX, ids(700000, end)},
      {"up to a key", {}, true, 3000, false, SIZE_MAX, ids(0, 2999)},
      {"before every key", -5, true, 0, true, SIZE_MAX, {}},
      {"after every key", end, false, {}, true, SIZE_MAX, {}},
      {"empty", 9000, true, 8000, true, SIZE_MAX, {}},
      {"stopped", 100000, true, {}, true, 3, {100000, 101000, 102000}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Walk(*c, k.low, k.lowIn, k.high, k.highIn, k.limit), k.expected) << k.what;
  }
}

TEST_F(RangeWalk, ALeafChangedByAnotherProcessIsSearchedAgainFromTheLastKey) {
  // at: the last ID of a leaf in the middle; beyond: the IDs of the leaf after it.
  const struct {
    const char* what;
    std::function<std::vector<TWriterRun>(std::int32_t at, const std::vector<std::int32_t>&)>
        writes;
  } cases[] = {
      {"its leaf split by keys right after it",
       [](std::int32_t at, const std::vector<std::int32_t>& beyond) {
         return std::vector<TWriterRun>{{"append", at + 1, std::min(at + 599, beyond[0] - 1), 3}};
       }},
      {"the leaf beyond emptied and merged away",
       [](std::int32_t, const std::vector<std::int32_t>& beyond) {
         return std::vector<TWriterRun>{{"delete", beyond.front(), beyond.back(), Spacing}};
       }},
      {"the leaf beyond freed and its page taken by keys at the start",
       [](std::int32_t, const std::vector<std::int32_t>& beyond) {
         return std::vector<TWriterRun>{{"delete", beyond.front(), beyond.back(), Spacing},
                                        {"append", 1, 900, 3}};
       }},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string table = "Walk" + std::to_string(++n);
    Model_.clear();
    Make(table);
    std::unique_ptr<TDataCursor> c = Open(table);
    TIndexFile& index = c->Table()->IndexFile();
    // The leaves' IDs, by following the links of a fresh read (the cache is dropped after).
    std::vector<std::vector<std::int32_t>> leaves;
    {
      std::uint32_t page = index.GetRootPage(0);
      for (;;) {
        TBufferPin pin = index.PinPage(c.get(), page, 0);
        const TPageContent& content = pin.As<TIndexPage>()->Content;
        if (content.IsLeaf()) break;
        page = content.Pointer(0);
      }
      std::vector<std::vector<std::uint32_t>> slots;
      while (page != 0) {
        TBufferPin pin = index.PinPage(c.get(), page, 0);
        const TPageContent& content = pin.As<TIndexPage>()->Content;
        slots.emplace_back();
        for (unsigned i = 0; i < content.KeyCount(); ++i)
          slots.back().push_back(content.Pointer(i));
        page = content.NextPage;
      }
      for (const auto& leaf : slots) {
        leaves.emplace_back();
        for (std::uint32_t slot : leaf) leaves.back().push_back(ReadID(*c->Table(), slot));
      }
      c->Table()->DiscardBuffers(false, false, false);
    }
    ASSERT_GT(leaves.size(), 6u);
    const std::size_t middle = leaves.size() / 2;
    const std::int32_t at = leaves[middle].back();
    const std::vector<TWriterRun> runs = k.writes(at, leaves[middle + 1]);

    // Only the leaves up to at's are cached when the writer runs (a walk up to at itself
    // would read the next leaf to see its end): the next one is a miss, which finds the
    // change.
    ASSERT_EQ(Walk(*c, {}, true, at, false).back(), leaves[middle].end()[-2]);
    const std::int32_t first = leaves[middle].front();
    const std::size_t atIndex = leaves[middle].size();
    const std::vector<std::int32_t> seen =
        Walk(*c, first, true, {}, true, SIZE_MAX, [&](std::int32_t visited) {
          if (static_cast<std::size_t>(visited) != atIndex) return;
          for (const TWriterRun& w : runs) {
            ASSERT_EQ(RunWriter(Dir_.Path(), table, w), 0) << w.Mode << " " << w.First;
          }
        });
    for (const TWriterRun& w : runs) {
      for (int id = w.First; id <= w.Last; id += w.Step) {
        if (w.Mode[0] == 'a') {
          Model_.insert(id);
        } else {
          Model_.erase(id);
        }
      }
    }
    std::vector<std::int32_t> expected(leaves[middle].begin(), leaves[middle].end());
    expected.insert(expected.end(), Model_.upper_bound(at), Model_.end());
    std::size_t same = 0;
    while (same < seen.size() && same < expected.size() && seen[same] == expected[same]) ++same;
    EXPECT_EQ(seen, expected) << "the same up to " << same << " of " << seen.size() << " and "
                              << expected.size() << "; at " << at;
  }
}

}  // namespace
}  // namespace tarnix::test
