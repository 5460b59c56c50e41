// Randomized runs of inserts, deletes and finds against an ordered in-memory model, for every
// compression kind, unique and non-unique, ascending and descending keys and several page
// sizes. After every batch the whole file is walked: key order, ordinals, subtree counts,
// neighbour links, the free chain, and (now and then) the same tree after reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"
#include "tests/engine/index_fixture.h"

namespace tarnix {
namespace {

using testing::TTestOwner;
using testing::TTestTable;
using Bytes = std::vector<std::uint8_t>;

// Long: keys of a third of a 1024-byte page, three to a page, so that trees grow deep.
enum class TShape { Integer, String, Long };

struct TModelCase {
  TShape Shape;
  TKeyCompression Compression;
  bool Unique;
  bool Descending;
  unsigned PageSize;
  bool NoKeyStats;
  std::uint32_t Locale = 0;
};

std::string CaseName(const ::testing::TestParamInfo<TModelCase>& info) {
  const TModelCase& c = info.param;
  static const char* const comp[] = {"None", "DupByte", "TrailByte", "Full"};
  static const char* const shapes[] = {"Int", "Str", "Long"};
  return std::string(shapes[static_cast<int>(c.Shape)]) + comp[static_cast<int>(c.Compression)] +
         (c.Unique ? "Unique" : "Dups") + (c.Descending ? "Desc" : "Asc") +
         std::to_string(c.PageSize) + (c.NoKeyStats ? "NoStats" : "") +
         (c.Locale ? "Locale" + std::to_string(c.Locale) : "");
}

class BTreeModelTest : public ::testing::TestWithParam<TModelCase> {
 protected:
  static constexpr unsigned Primary = 0;
  static constexpr unsigned Secondary = 1;

  void SetUp() override {
    const TModelCase& c = GetParam();
    if (c.Locale != 0 && !DataEngine().IsValidLocale(c.Locale)) GTEST_SKIP() << "locale missing";
    table_.Add("N", dtInteger)
        .Add("S", dtString, stNone, 40)
        .Add("L", dtString, stNone, 300)
        .Layout();
    fileName_ = "/mem/btree_model_" + CaseName({c, 0}) + ".idx";
    Open(true);
    TIndexDefinition def;
    def.Name = "ByValue";
    def.Fields = {{static_cast<std::int16_t>(static_cast<int>(c.Shape) + 1), false}};
    def.Descending = c.Descending;
    def.Unique = c.Unique;
    def.NoKeyStats = c.NoKeyStats;
    def.Compression = c.Compression;
    file_->DropIndex(Primary, false);  // the default primary index
    ASSERT_EQ(file_->AddSecondaryIndex(def), Secondary);
    model_ = std::make_unique<TModel>(TCompare{&file_->KeyFormat(Secondary)});
  }

  void TearDown() override {
    file_.reset();
    DataEngine().FileRegistry().DeleteSharedFile(fileName_, true);
  }

  void Open(bool create) {
    file_ = std::make_unique<TIndexFile>(owner_, fileName_, true);
    file_->SetTableInfo(GetParam().PageSize, table_.Lookup(), GetParam().Locale);
    if (create)
      file_->CreateIndexFile();
    else
      file_->OpenIndexFile();
  }

  void Reopen() {
    file_->FlushBuffers(true);
    file_->WriteHeader(true);
    file_->WriteIndexDescs(true);
    file_->CloseFile();
    Open(false);
    file_->VerifyHeader();
    model_ = std::make_unique<TModel>(model_->begin(), model_->end(),
                                      TCompare{&file_->KeyFormat(Secondary)});
  }

  Bytes MakeRecord(std::int32_t id) {
    Bytes rec = table_.NewRecord(id);
    const bool dups = !GetParam().Unique;
    if (GetParam().Shape == TShape::Integer) {
      // Few values when duplicates are allowed, so that equal values pile up.
      std::int32_t v = dups ? static_cast<std::int32_t>(rng_() % 400) - 200
                            : static_cast<std::int32_t>(rng_() % 2000001) - 1000000;
      if (rng_() % 50 != 0) SetFieldInteger(rec.data(), table_.Field(1), v);
    } else {
      // Shared prefixes and trailing blanks in the key let every compression kind work.
      static const char* const prefixes[] = {"", "Alpha", "AlphaBeta", "Zeta", "ZetaZetaZeta"};
      std::string s = prefixes[rng_() % 5];
      unsigned tail = rng_() % (dups ? 2 : 12);
      // Mixed case, so that a locale's order differs from byte order.
      for (unsigned i = 0; i < tail; ++i) s += "aAbB"[rng_() % 4];
      SetFieldString(rec.data(), table_.Field(GetParam().Shape == TShape::Long ? 3 : 2), s);
    }
    return rec;
  }

  Bytes KeyOf(unsigned slot, const Bytes& rec) {
    const TKeyFormat& f = file_->KeyFormat(slot);
    Bytes key(f.KeySize());
    f.BuildKey(rec.data(), rec.size(), key.data());
    return key;
  }

  void Insert() {
    const std::int32_t id = ++lastId_;
    InsertRecord(id, MakeRecord(id));
  }

  // A run of new keys in index order, as an INSERT ... SELECT of sorted rows adds them: one
  // leaf after another gains entries above its first (the primary index's keys grow).
  void InsertRun(unsigned count) {
    struct TNew {
      Bytes Key;
      Bytes Rec;
      std::int32_t Id;
    };
    std::vector<TNew> run;
    for (unsigned i = 0; i < count; ++i) {
      const std::int32_t id = ++lastId_;
      Bytes rec = MakeRecord(id);
      run.push_back({KeyOf(Secondary, rec), std::move(rec), id});
    }
    const TCompare less{&file_->KeyFormat(Secondary)};
    std::stable_sort(run.begin(), run.end(),
                     [&](const TNew& a, const TNew& b) { return less(a.Key, b.Key); });
    for (const TNew& n : run) {
      InsertRecord(n.Id, n.Rec);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  void InsertRecord(std::int32_t id, const Bytes& rec) {
    Bytes key = KeyOf(Secondary, rec);
    if (model_->count(key)) return;  // a unique index refuses it before the tree sees it
    const std::uint32_t recNo = static_cast<std::uint32_t>(id) * 3;
    lastKey_ = key;
    const TInsertedKey placed = TBTree(*file_, Secondary).InsertKey(key.data(), recNo);
    TBTree(*file_, Primary).InsertKey(KeyOf(Primary, rec).data(), recNo);
    (*model_)[key] = recNo;
    primary_[recNo] = KeyOf(Primary, rec);
    // The place reported is where a search finds the key, after any split.
    const TKeyPosition found = TBTree(*file_, Secondary).FindKey(key.data());
    ASSERT_TRUE(found.Found);
    EXPECT_EQ(placed.LeafPage, found.LeafPage) << id;
    EXPECT_EQ(placed.Index + 1, found.Position) << id;
    const std::uint64_t ordinal = std::distance(model_->begin(), model_->find(key)) + 1;
    EXPECT_EQ(placed.Ordinal, GetParam().NoKeyStats ? 0 : ordinal) << id;
  }

  void Delete() {
    if (model_->empty()) return;
    auto it = model_->begin();
    std::advance(it, rng_() % model_->size());
    DeleteAt(it);
  }

  // Removes the entry at it from both indexes; returns the entry that followed it.
  template <class TIter>
  TIter DeleteAt(TIter it) {
    TBTree(*file_, Secondary).DeleteKey(it->first.data());
    TBTree(*file_, Primary).DeleteKey(primary_[it->second].data());
    primary_.erase(it->second);
    return model_->erase(it);
  }

  // A run of neighbouring keys in index order, forwards or backwards, as a range DELETE
  // removes them: one leaf after another loses its first (or last) entries. Now and then
  // some of the keys just removed come back, splitting the leaves behind the run.
  struct TGone {
    Bytes Key;
    std::uint32_t RecNo;
    Bytes Primary;
  };

  // Inserts a removed entry again; the place reported is where a search finds it.
  void PutBack(const TGone& g) {
    const TInsertedKey placed = TBTree(*file_, Secondary).InsertKey(g.Key.data(), g.RecNo);
    TBTree(*file_, Primary).InsertKey(g.Primary.data(), g.RecNo);
    (*model_)[g.Key] = g.RecNo;
    primary_[g.RecNo] = g.Primary;
    const TKeyPosition found = TBTree(*file_, Secondary).FindKey(g.Key.data());
    ASSERT_TRUE(found.Found);
    EXPECT_EQ(placed.LeafPage, found.LeafPage);
    EXPECT_EQ(placed.Index + 1, found.Position);
  }

  // from: the run starts at the first key not below it instead of a random one. Returns the
  // entries removed and not put back, in the order of their removal.
  std::vector<TGone> DeleteRun(unsigned count, bool backwards, const Bytes* from = nullptr) {
    std::vector<TGone> gone;
    if (model_->empty()) return gone;
    auto it = model_->begin();
    if (from != nullptr) {
      it = model_->lower_bound(*from);
      if (it == model_->end()) it = std::prev(it);
    } else {
      std::advance(it, rng_() % model_->size());
    }
    for (unsigned i = 0; i < count && !model_->empty(); ++i) {
      if (it == model_->end()) it = model_->begin();
      gone.push_back({it->first, it->second, primary_[it->second]});
      auto next = DeleteAt(it);
      if (!backwards) {
        it = next;
      } else {
        if (model_->empty()) break;
        it = next == model_->begin() ? std::prev(model_->end()) : std::prev(next);
      }
      if (rng_() % 16 != 0) continue;
      for (unsigned back = 1 + rng_() % 40; back > 0 && !gone.empty(); --back) {
        PutBack(gone.back());
        gone.pop_back();
      }
    }
    return gone;
  }

  void Find() {
    Bytes key;
    if (!model_->empty() && rng_() % 2 == 0) {
      auto it = model_->begin();
      std::advance(it, rng_() % model_->size());
      key = it->first;
    } else {
      key = KeyOf(Secondary, MakeRecord(lastId_ + 1 + static_cast<std::int32_t>(rng_() % 1000)));
    }
    TBTree tree(*file_, Secondary);
    TKeyPosition pos = tree.FindKey(key.data());
    if (model_->empty()) {
      EXPECT_EQ(pos.LeafPage, 0u);
      return;
    }
    auto it = model_->lower_bound(key);
    const std::size_t before = std::distance(model_->begin(), it);
    EXPECT_EQ(pos.Found, it != model_->end() && it->first == key);
    std::size_t landing = std::min(before, model_->size() - 1);
    // A key above every entry of the leaf it descends to lands on that leaf's last entry.
    if (!pos.Found && landing == before && before > 0 &&
        pos.Position == tree.SubtreeCount(pos.LeafPage)) {
      auto prev = model_->begin();
      std::advance(prev, before - 1);
      if (pos.RecordNumber == prev->second) landing = before - 1;
    }
    auto at = model_->begin();
    std::advance(at, landing);
    EXPECT_EQ(pos.RecordNumber, at->second);
    if (!GetParam().NoKeyStats) {
      EXPECT_EQ(pos.Ordinal, landing);
      EXPECT_EQ(tree.CountBefore(pos.LeafPage, pos.Position), pos.Position - 1u);
    }
  }

  // The whole file against the model.
  void CheckAll() {
    std::vector<bool> used(file_->PageCount() + 1, false);
    std::vector<std::pair<Bytes, std::uint32_t>> seen;
    TBTree secondary(*file_, Secondary);
    const unsigned k = secondary.KeyFormat().KeySize();
    TTreeShape shape = secondary.CheckTree(used, [&](const std::uint8_t* key, std::uint32_t n) {
      seen.emplace_back(Bytes(key, key + k), n);
    });
    ASSERT_EQ(seen.size(), model_->size());
    std::size_t i = 0;
    for (const auto& [key, recNo] : *model_) {
      ASSERT_EQ(seen[i].first, key) << "entry " << i;
      ASSERT_EQ(seen[i].second, recNo) << "entry " << i;
      ++i;
    }
    TBTree primary(*file_, Primary);
    TTreeShape primaryShape = primary.CheckTree(used);
    EXPECT_EQ(primaryShape.Keys, primary_.size());
    const std::uint32_t free = file_->CheckFreeChain(nullptr, used);
    EXPECT_EQ(shape.Pages + primaryShape.Pages + free, file_->PageCount());
    if (!GetParam().NoKeyStats) {
      EXPECT_EQ(secondary.KeyCount(), model_->size());
    }
    if (model_->empty()) {
      EXPECT_EQ(file_->GetRootPage(Secondary), 0u);
    }
    maxLevels_ = std::max(maxLevels_, shape.Levels);
    for (std::size_t j = 1; j < seen.size(); ++j)
      if (seen[j - 1].first > seen[j].first) bytesDisagree_ = true;
    maxKeys_ = std::max<std::size_t>(maxKeys_, model_->size());
  }

  struct TCompare {
    const TKeyFormat* Format;
    bool operator()(const Bytes& a, const Bytes& b) const {
      return Format->Compare(a.data(), b.data(), Format->KeySize()) < 0;
    }
  };
  using TModel = std::map<Bytes, std::uint32_t, TCompare>;

  TTestTable table_;
  TTestOwner owner_;
  std::string fileName_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TModel> model_;
  std::map<std::uint32_t, Bytes> primary_;
  std::mt19937 rng_{12345};
  std::int32_t lastId_ = 0;
  Bytes lastKey_;  // of the last insertion
  unsigned maxLevels_ = 0;
  std::size_t maxKeys_ = 0;
  bool bytesDisagree_ = false;  // the index order is not plain byte order somewhere
};

TEST_P(BTreeModelTest, MixedOperationsMatchTheModel) {
  // Grow, shrink to nothing, grow again: the second growth runs on reused pages.
  struct Phase {
    int Ops;
    unsigned InsertPercent, DeletePercent;
  };
  const Phase phases[] = {{5000, 70, 15}, {5000, 10, 75}, {2500, 60, 30}};
  int batch = 0;
  for (const Phase& phase : phases) {
    for (int op = 0; op < phase.Ops; ++op) {
      unsigned r = rng_() % 100;
      if (r < phase.InsertPercent)
        Insert();
      else if (r < phase.InsertPercent + phase.DeletePercent)
        Delete();
      else
        Find();
      if (op % 500 == 499) {
        ASSERT_NO_FATAL_FAILURE(CheckAll());
        if (++batch % 4 == 0) {
          Reopen();
          ASSERT_NO_FATAL_FAILURE(CheckAll());
        }
      }
    }
    if (&phase == &phases[1]) {
      while (!model_->empty()) Delete();
      ASSERT_NO_FATAL_FAILURE(CheckAll());
    }
  }
  Reopen();
  ASSERT_NO_FATAL_FAILURE(CheckAll());
  // The small pages must have produced trees of several levels.
  if (GetParam().Locale != 0) {
    EXPECT_TRUE(bytesDisagree_) << "the locale never changed the order";
  }
  // The long keys on small pages must have grown trees of several levels.
  if (GetParam().PageSize == 1024 && GetParam().Shape == TShape::String) {
    EXPECT_GE(maxLevels_, 3u) << maxKeys_ << " keys at most";
  }
  // Deeper than the levels a change keeps pinned from its descent.
  if (GetParam().Shape == TShape::Long) {
    EXPECT_GT(maxLevels_, 8u) << maxKeys_ << " keys at most";
  }
}

// Index files opened meanwhile cache only a few pages.
struct TSmallCache {
  std::int32_t Kept = DataEngine().MaxTableIndexBufferCount();
  TSmallCache() { DataEngine().SetMaxTableIndexBufferCount(TDataEngine::MinTableIndexBufferCount); }
  ~TSmallCache() { DataEngine().SetMaxTableIndexBufferCount(Kept); }
};

TEST_P(BTreeModelTest, DeletionsInIndexOrderMatchTheModel) {
  // Runs of neighbouring keys between inserts and searches that change the same leaves, in
  // a cache of a few pages that the deletions' pages keep leaving.
  TSmallCache smallCache;
  Reopen();
  for (int op = 0; op < 6000 && model_->size() < 4000; ++op) Insert();
  ASSERT_NO_FATAL_FAILURE(CheckAll());
  for (int round = 0; round < 60; ++round) {
    DeleteRun(1 + rng_() % 120, round % 3 == 2);
    for (unsigned i = rng_() % 4; i > 0; --i) {
      Insert();
      Find();
    }
    if (round % 10 == 9) {
      ASSERT_NO_FATAL_FAILURE(CheckAll());
      Reopen();
    }
  }
  while (!model_->empty()) DeleteRun(500, false);
  ASSERT_NO_FATAL_FAILURE(CheckAll());
}

TEST_P(BTreeModelTest, InsertionsInIndexOrderMatchTheModel) {
  // Runs of keys in order, each broken off by deletions next to the last key inserted
  // (which empty, merge or shift the leaves of the last insertions' paths), by scattered
  // deletions and searches, in a cache of a few pages.
  TSmallCache smallCache;
  Reopen();
  for (int round = 0; round < 90; ++round) {
    ASSERT_NO_FATAL_FAILURE(InsertRun(1 + rng_() % 300));
    switch (round % 5) {
      case 0:
      case 1: {
        // Half of them come back in order, over the trail the last insertion left.
        std::vector<TGone> gone = DeleteRun(1 + rng_() % 150, round % 2 == 1, &lastKey_);
        const TCompare less{&file_->KeyFormat(Secondary)};
        std::sort(gone.begin(), gone.end(),
                  [&](const TGone& a, const TGone& b) { return less(a.Key, b.Key); });
        for (std::size_t i = 0; i < gone.size(); i += 2) ASSERT_NO_FATAL_FAILURE(PutBack(gone[i]));
        break;
      }
      case 2:
      case 4: {
        // The last key of a leaf, deleted and put back, leaves a trail there. The leaves
        // left of it go (their parents' entries shift, pages merge), then the key is deleted
        // and put back again: on the trail's path as it was, but not as it is.
        if (model_->size() < 2) break;
        TBTree tree(*file_, Secondary);
        auto it = model_->begin();
        std::advance(it, rng_() % model_->size());
        const std::uint32_t leaf = tree.FindKey(it->first.data()).LeafPage;
        while (std::next(it) != model_->end() &&
               tree.FindKey(std::next(it)->first.data()).LeafPage == leaf)
          ++it;
        const TGone g{it->first, it->second, primary_[it->second]};
        DeleteAt(it);
        ASSERT_NO_FATAL_FAILURE(PutBack(g));
        auto first = model_->find(g.Key);
        for (unsigned i = tree.FindKey(g.Key.data()).Position; i > 1 && first != model_->begin();
             --i)
          --first;
        if (first != model_->begin()) {
          const Bytes before = std::prev(first)->first;
          DeleteRun(1 + rng_() % 150, true, &before);
        }
        it = model_->find(g.Key);
        if (it == model_->end()) break;
        DeleteAt(it);
        ASSERT_NO_FATAL_FAILURE(PutBack(g));
        break;
      }
      case 3:
        for (unsigned i = 1 + rng_() % 20; i > 0; --i) Find();
        break;
    }
    if (round % 10 == 9) {
      ASSERT_NO_FATAL_FAILURE(CheckAll());
      Reopen();
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckAll());
}

std::vector<TModelCase> AllCases() {
  std::vector<TModelCase> cases;
  for (TShape shape : {TShape::Integer, TShape::String})
    for (TKeyCompression c : {TKeyCompression::None, TKeyCompression::DupByte,
                              TKeyCompression::TrailByte, TKeyCompression::Full})
      for (bool unique : {true, false})
        for (bool desc : {false, true})
          cases.push_back(
              {shape, c, unique, desc, shape == TShape::Integer ? 1024u : 1024u, false});
  // Larger pages, and branches without key counts.
  cases.push_back({TShape::Integer, TKeyCompression::Full, false, false, 4096, false});
  cases.push_back({TShape::String, TKeyCompression::DupByte, true, true, 16384, false});
  cases.push_back({TShape::String, TKeyCompression::None, true, false, 2048, true});
  cases.push_back({TShape::Integer, TKeyCompression::TrailByte, false, true, 1024, true});
  // Trees of many levels.
  cases.push_back({TShape::Long, TKeyCompression::None, true, false, 1024, false});
  cases.push_back({TShape::Long, TKeyCompression::DupByte, false, true, 1024, false});
  // Text in a locale's dictionary order.
  cases.push_back({TShape::String, TKeyCompression::Full, false, false, 1024, false, 1033});
  cases.push_back({TShape::String, TKeyCompression::None, true, true, 1024, false, 1041});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, BTreeModelTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace tarnix
