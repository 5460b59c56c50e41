#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

class Filters : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    auto c = Open("Items", true);
    for (std::int32_t id = 1; id <= 20; ++id) {
      Append(*c, {id, "n" + std::to_string(100 - id), id % 4, {}});
    }
  }
  void TearDown() override { DataEngine().SetTableFilterIndexThreshhold(1); }

  // Passes records whose field has the given value, counting its calls.
  TFilterCallback Equals(TDataCursor& c, int field, std::int32_t value, int* calls = nullptr) {
    return [&c, field, value, calls](const std::uint8_t* record) {
      if (calls != nullptr) ++*calls;
      bool blank = true;
      std::int32_t v = 0;
      c.GetField(field, record, blank, &v);
      return !blank && v == value;
    };
  }
  static std::vector<std::int32_t> Ids(std::initializer_list<std::int32_t> ids) { return ids; }
};

TEST_F(Filters, NoRecordPassesThenDeactivated) {
  auto c = Open();
  TFilter* none = c->AddCallbackFilter([](const std::uint8_t*) { return false; });
  EXPECT_FALSE(none->Active());
  EXPECT_EQ(c->GetRecordCount(), 20u);
  c->ActivateFilter(none);
  EXPECT_EQ(c->GetRecordCount(), 0u);
  c->SetToBegin();
  EXPECT_TRUE(c->Bof() && c->Eof());
  EXPECT_EQ(c->GetNextRecord(nullptr), TARNIX_EOF);
  c->DeactivateFilter(none);
  EXPECT_EQ(c->GetRecordCount(), 20u);
  c->DropFilter(none);
  EXPECT_EQ(c->FilterCount(), 0u);
}

TEST_F(Filters, NavigationVisitsOnlyPassingRecords) {
  auto c = Open();
  c->ActivateFilter(c->AddCallbackFilter(Equals(*c, fGrade, 2)));
  EXPECT_TRUE(c->Filtered());
  EXPECT_EQ(c->GetRecordCount(), 5u);
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10, 14, 18}));
  EXPECT_EQ(Scan(*c, false), Ids({2, 6, 10, 14, 18}));
  c->SetIndexName("ByName");  // names fall as IDs rise
  EXPECT_EQ(Scan(*c), Ids({18, 14, 10, 6, 2}));
  c->SetNaturalOrder();
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10, 14, 18}));
}

TEST_F(Filters, CombinedFiltersAndRanges) {
  auto c = Open();
  int calls = 0;
  TFilter* even = c->AddCallbackFilter([&](const std::uint8_t* r) {
    bool blank;
    std::int32_t id;
    c->GetField(fID, r, blank, &id);
    return id % 2 == 0;
  });
  TFilter* grade = c->AddCallbackFilter(Equals(*c, fGrade, 2, &calls), true);
  // A filter without the combine flag goes in front of the combining ones.
  TFilter* plain = c->AddCallbackFilter([](const std::uint8_t*) { return true; });
  c->ActivateFilter();
  EXPECT_TRUE(even->Active() && grade->Active() && plain->Active());
  EXPECT_EQ(calls, 10);  // only the even records reach the combining filter
  EXPECT_EQ(c->GetRecordCount(), 5u);

  std::vector<std::uint8_t> lo = Record(*c), hi = Record(*c);
  const std::int32_t five = 5, fifteen = 15;
  c->SetField(fID, lo.data(), &five);
  c->SetField(fID, hi.data(), &fifteen);
  c->SetRange(lo.data(), 0, hi.data(), 0);
  EXPECT_EQ(Scan(*c), Ids({6, 10, 14}));
  EXPECT_EQ(c->GetRecordCount(), 3u);
  c->DeactivateFilter(grade);
  EXPECT_EQ(Scan(*c), Ids({6, 8, 10, 12, 14}));
}

// The combining filter only saw what the filter before it passed; without that filter it
// must pass on its own again.
TEST_F(Filters, CombiningFilterWidensWhenItsPredecessorLeaves) {
  auto c = Open();
  TFilter* low = c->AddCallbackFilter([&](const std::uint8_t* r) {
    bool blank;
    std::int32_t id;
    c->GetField(fID, r, blank, &id);
    return id <= 10;
  });
  TFilter* grade = c->AddCallbackFilter(Equals(*c, fGrade, 2), true);
  c->ActivateFilter();
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10}));
  c->DeactivateFilter(low);
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10, 14, 18}));
  EXPECT_EQ(c->GetRecordCount(), 5u);
  c->ActivateFilter(low);
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10}));
  c->DropFilter(low);
  EXPECT_EQ(Scan(*c), Ids({2, 6, 10, 14, 18}));
  EXPECT_TRUE(grade->Active());
}

TEST_F(Filters, FiltersFollowRecordChanges) {
  auto c = Open();
  c->ActivateFilter(c->AddCallbackFilter(Equals(*c, fGrade, 1)));
  EXPECT_EQ(Scan(*c), Ids({1, 5, 9, 13, 17}));
  Append(*c, {30, "x", 1, {}});
  Append(*c, {31, "y", 2, {}});
  EXPECT_EQ(c->GetRecordCount(), 6u);
  // Record numbers of a filtered view count in the whole index, as the dataset expects.
  ASSERT_TRUE(c->SetToRecNo(5));
  EXPECT_EQ(c->GetRecNo(), 5u);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(IntField(*c, r, fID), 5);
  ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
  const std::int32_t three = 3;
  c->SetField(fGrade, r.data(), &three);
  c->ModifyRecord(r.data());
  EXPECT_EQ(Scan(*c), Ids({1, 9, 13, 17, 30}));
  c->SetToEnd();
  ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  EXPECT_EQ(c->GetRecordCount(), 4u);
  EXPECT_TRUE(c->Eof());
  EXPECT_EQ(Scan(*c), Ids({1, 9, 13, 17}));
}

TEST_F(Filters, SmallViewUsesTheSortedKeyList) {
  DataEngine().SetTableFilterIndexThreshhold(30);
  auto c = Open();
  c->SetIndexName("ByName");
  c->ActivateFilter(c->AddCallbackFilter(Equals(*c, fGrade, 3)));
  ASSERT_TRUE(c->UsesSortedKeys());
  EXPECT_EQ(Scan(*c), Ids({19, 15, 11, 7, 3}));
  EXPECT_EQ(Scan(*c, false), Ids({19, 15, 11, 7, 3}));
  ASSERT_TRUE(c->SetToRecNo(3));
  EXPECT_EQ(CurrentID(*c), 11);
  EXPECT_EQ(c->GetRecNo(), 3u);
  Append(*c, {40, "n90", 3, {}});  // sorts between IDs 11 ("n89") and 7 ("n93")
  EXPECT_EQ(Scan(*c), Ids({19, 15, 11, 40, 7, 3}));
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_TRUE(c->SetToRecNo(1));
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  EXPECT_EQ(CurrentID(*c), 15);
  EXPECT_EQ(c->GetRecordCount(), 5u);
  // Large views walk the index instead.
  c->DropFilter();
  c->ActivateFilter(c->AddCallbackFilter([](const std::uint8_t*) { return true; }));
  EXPECT_FALSE(c->UsesSortedKeys());
}

// A small view's key list is built when navigation first needs it, and the first record
// after an activation may come from the index instead. Whatever comes first (a count, a
// record number, a step back, a change), the view must read as with the list built at once.
TEST_F(Filters, SmallViewReadsTheSameWhateverComesFirst) {
  DataEngine().SetTableFilterIndexThreshhold(30);
  using TSteps = std::function<std::vector<std::int64_t>(TDataCursor&)>;
  struct TCase {
    const char* Name;
    TSteps Steps;
    std::vector<std::int64_t> Expected;
  };
  const TCase cases[] = {
      {"count, then the record number at the start",
       [](TDataCursor& c) {
         return std::vector<std::int64_t>{c.GetRecordCount(), c.GetRecNo(), CurrentID(c)};
       },
       {5, 1, -1}},
      {"a record number first",
       [](TDataCursor& c) {
         const bool at = c.SetToRecNo(3);
         return std::vector<std::int64_t>{at, CurrentID(c), c.GetRecNo()};
       },
       {1, 11, 3}},
      {"backwards from the end",
       [](TDataCursor& c) {
         std::vector<std::int64_t> out;
         for (std::int32_t id : Scan(c, false)) out.push_back(id);
         return out;
       },
       {3, 7, 11, 15, 19}},
      {"a passing record appended before the first, then one deleted",
       [](TDataCursor& c) {
         Append(c, {0, "n0", 3, {}});
         std::vector<std::int64_t> out{c.GetRecordCount(), c.GetRecNo(), CurrentID(c)};
         c.SetToRecNo(2);
         std::vector<std::uint8_t> r(c.GetRecordSize());
         c.GetCurRecord(r.data());
         c.DeleteRecord(r.data());
         out.push_back(CurrentID(c));
         out.push_back(c.GetRecNo());
         for (std::int32_t id : Scan(c)) out.push_back(id);
         return out;
       },
       {6, 1, 0, 7, 2, 0, 7, 11, 15, 19}},
  };
  for (const TCase& k : cases) {
    auto c = Open();  // the primary index: unique keys, so the first record may be walked to
    c->ActivateFilter(c->AddCallbackFilter(Equals(*c, fGrade, 3)));
    ASSERT_TRUE(c->UsesSortedKeys()) << k.Name;
    EXPECT_EQ(k.Steps(*c), k.Expected) << k.Name;
  }
}

// The first record of a small view may lie several index leaves in; the walk to it must
// land where the list would.
TEST_F(Filters, SmallViewFindsItsFirstRecordLeavesIn) {
  DataEngine().SetTableFilterIndexThreshhold(50);
  {
    auto c = Open("Items", true);
    for (std::int32_t id = 21; id <= 3000; ++id) Append(*c, {id, "m", id % 4, {}});
  }
  auto c = Open();
  c->ActivateFilter(c->AddCallbackFilter([&](const std::uint8_t* r) {
    bool blank;
    std::int32_t id;
    c->GetField(fID, r, blank, &id);
    return id >= 1500 && id % 2 == 0;
  }));
  ASSERT_TRUE(c->UsesSortedKeys());
  EXPECT_EQ(c->GetRecordCount(), 751u);
  EXPECT_EQ(c->GetRecNo(), 1u);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 1500);
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 1502);
  EXPECT_EQ(c->GetRecNo(), 2u);
}

// A record of a small view is deleted while the cursor stands on it: by another cursor of
// the table object, by a cursor of another session, or by the cursor itself without moving.
// The next step either way reaches the deleted record's neighbour in the sorted key list,
// none is passed over.
TEST_F(Filters, SortedKeyListStepsFromADeletedRecord) {
  enum class TDeleter { SameTable, OtherSession, Itself };
  struct TCase {
    std::uint32_t RecNo;  // in the view of grade 3: IDs 3, 7, 11, 15, 19
    bool Forward;
    TErrorCode Result;
    std::int32_t ID;
    std::uint32_t ResultRecNo;
  };
  const TCase cases[] = {
      {3, true, TARNIX_NONE, 15, 3}, {3, false, TARNIX_NONE, 7, 2}, {1, false, TARNIX_BOF, -1, 0},
      {1, true, TARNIX_NONE, 7, 1},  {5, true, TARNIX_EOF, -1, 0},  {5, false, TARNIX_NONE, 15, 4},
  };
  DataEngine().SetTableFilterIndexThreshhold(30);
  TDataSession other;
  TDataDirectory& otherDb = other.OpenDirectory("Db", Dir_.Path());
  for (TDeleter kind : {TDeleter::SameTable, TDeleter::OtherSession, TDeleter::Itself}) {
    for (const TCase& t : cases) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " at " << t.RecNo
                                        << (t.Forward ? " next" : " prior"));
      {
        auto reset = Open("Items", true);
        reset->EmptyTable();
        for (std::int32_t id = 1; id <= 20; ++id) Append(*reset, {id, "n", id % 4, {}});
      }
      auto reader = Open();
      reader->ActivateFilter(reader->AddCallbackFilter(Equals(*reader, fGrade, 3)));
      ASSERT_TRUE(reader->UsesSortedKeys());
      ASSERT_TRUE(reader->SetToRecNo(t.RecNo));
      std::vector<std::uint8_t> r(reader->GetRecordSize());
      if (kind == TDeleter::Itself) {
        ASSERT_EQ(reader->GetCurRecord(r.data()), TARNIX_NONE);
        reader->DeleteRecord(r.data(), false);
      } else {
        auto deleter =
            Open("Items", false, false, kind == TDeleter::OtherSession ? &otherDb : nullptr);
        ASSERT_TRUE(deleter->SetToRecNo(t.RecNo * 4 - 1));  // the IDs are the record numbers
        ASSERT_EQ(deleter->GetCurRecord(r.data()), TARNIX_NONE);
        deleter->DeleteRecord(r.data());
      }
      const TErrorCode result =
          t.Forward ? reader->GetNextRecord(r.data()) : reader->GetPriorRecord(r.data());
      ASSERT_EQ(result, t.Result);
      ASSERT_TRUE(reader->UsesSortedKeys());
      if (result != TARNIX_NONE) continue;
      EXPECT_EQ(IntField(*reader, r, fID), t.ID);
      EXPECT_EQ(reader->GetRecNo(), t.ResultRecNo);
      // The step ended the gap: the next one goes on from the record reached.
      const std::int32_t after = t.Forward ? t.ID + 4 : t.ID - 4;
      const TErrorCode again =
          t.Forward ? reader->GetNextRecord(r.data()) : reader->GetPriorRecord(r.data());
      if (after < 3 || after > 19) {
        EXPECT_EQ(again, t.Forward ? TARNIX_EOF : TARNIX_BOF);
      } else {
        ASSERT_EQ(again, TARNIX_NONE);
        EXPECT_EQ(IntField(*reader, r, fID), after);
      }
    }
  }
}

// Asked for the current record instead, the cursor finds the one that followed, and steps on
// from it.
TEST_F(Filters, SortedKeyListCurrentRecordAfterAnotherCursorDeletedIt) {
  DataEngine().SetTableFilterIndexThreshhold(30);
  auto reader = Open();
  reader->ActivateFilter(reader->AddCallbackFilter(Equals(*reader, fGrade, 3)));
  ASSERT_TRUE(reader->UsesSortedKeys());
  ASSERT_TRUE(reader->SetToRecNo(2));  // ID 7
  auto deleter = Open();
  ASSERT_TRUE(deleter->SetToRecNo(7));
  std::vector<std::uint8_t> r(deleter->GetRecordSize());
  ASSERT_EQ(deleter->GetCurRecord(r.data()), TARNIX_NONE);
  deleter->DeleteRecord(r.data());
  EXPECT_EQ(CurrentID(*reader), 11);
  EXPECT_EQ(reader->GetRecNo(), 2u);
  ASSERT_EQ(reader->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*reader, r, fID), 15);
}

TEST_F(Filters, FilterErrors) {
  auto c = Open();
  EXPECT_EQ(CodeOf([&] { c->AddCallbackFilter({}); }), TARNIX_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { c->AddExprFilter(nullptr); }), TARNIX_INVALIDFILTER);
  for (std::size_t i = 0; i < MaxFilterCount; ++i) {
    c->AddCallbackFilter([](const std::uint8_t*) { return true; });
  }
  EXPECT_EQ(CodeOf([&] { c->AddCallbackFilter([](const std::uint8_t*) { return true; }); }),
            TARNIX_INTERNALLIMIT);
  auto other = Open();
  TFilter* foreign = other->AddCallbackFilter([](const std::uint8_t*) { return true; });
  EXPECT_EQ(CodeOf([&] { c->ActivateFilter(foreign); }), TARNIX_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { c->DropFilter(foreign); }), TARNIX_NOSUCHFILTER);
}

TEST_F(Filters, FailingFilterLeavesThePreviousState) {
  auto c = Open();
  int calls = 0;
  TFilter* failing = c->AddCallbackFilter([&](const std::uint8_t*) -> bool {
    if (++calls == 3) DataEngine().RaiseError(TARNIX_INVALIDFILTER);
    return true;
  });
  EXPECT_EQ(CodeOf([&] { c->ActivateFilter(failing); }), TARNIX_INVALIDFILTER);
  EXPECT_FALSE(failing->Active());
  EXPECT_EQ(c->GetRecordCount(), 20u);
}

// Expression filters come from the SQL layer through TFilterExpression.
class ConstantExpression : public TFilterExpression {
 public:
  explicit ConstantExpression(bool value) : Value_(value) {}
  bool ReferencesFields() const override { return false; }
  bool Evaluate(TDataCursor&, const std::uint8_t*) override { return Value_; }

 private:
  bool Value_;
};

TEST_F(Filters, ExpressionFilterSeam) {
  auto c = Open();
  TFilter* no = c->AddExprFilter(std::make_unique<ConstantExpression>(false));
  EXPECT_EQ(no->Kind(), TFilterKind::fkExpression);
  EXPECT_EQ(c->GetFilterOptimizeLevel(no), 0);
  c->ActivateFilter(no);
  EXPECT_EQ(c->GetRecordCount(), 0u);
  c->DropFilter(no);
  c->ActivateFilter(c->AddExprFilter(std::make_unique<ConstantExpression>(true)));
  EXPECT_EQ(c->GetRecordCount(), 20u);
}

TEST_F(Filters, LocateAndFind) {
  auto c = Open();
  std::vector<std::uint8_t> values = Record(*c);
  c->SetField(fName, values.data(), "n93");
  const int byName[] = {fName};
  EXPECT_TRUE(c->Locate(byName, values.data()));
  EXPECT_EQ(CurrentID(*c), 7);
  EXPECT_EQ(c->ActiveIndex(), 0);  // the order is kept

  const std::int32_t grade = 2;
  c->SetField(fGrade, values.data(), &grade);
  const int byGrade[] = {fGrade};  // leading field of ByGrade
  EXPECT_TRUE(c->Locate(byGrade, values.data()));
  EXPECT_EQ(CurrentID(*c), 18);  // the lowest name of grade 2

  c->SetField(fCode, values.data(), "C1");
  const int byCode[] = {fCode};
  EXPECT_TRUE(c->Locate(byCode, values.data(), false, true));  // no case-insensitive index: scan
  EXPECT_EQ(CurrentID(*c), 1);
  c->SetField(fName, values.data(), "n8");
  EXPECT_TRUE(c->Locate(byName, values.data(), true));  // prefix
  EXPECT_EQ(CurrentID(*c), 20);                         // "n80"
  c->SetField(fName, values.data(), "zzz");
  EXPECT_FALSE(c->Locate(byName, values.data()));

  ASSERT_TRUE(c->SetToRecNo(12));
  std::vector<std::uint8_t> twelveKey(c->GetBookmarkSize());
  c->GetBookmark(twelveKey.data());
  c->SetToBegin();
  EXPECT_TRUE(c->Find(twelveKey.data()));
  EXPECT_EQ(CurrentID(*c), 12);
  ASSERT_TRUE(c->SetToRecNo(12));
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  c->SetToBegin();
  ASSERT_TRUE(c->SetToRecNo(3));
  EXPECT_FALSE(c->Find(twelveKey.data()));
  EXPECT_EQ(CurrentID(*c), 3);  // not found: the position stays
  EXPECT_FALSE(c->Find(twelveKey.data(), true));
  EXPECT_EQ(CurrentID(*c), 13);  // nearest: the first key not less
}

// Grade 2 in ByGrade order: 18 (n82), 14 (n86), 10, 6, 2. A match outside the view is passed
// over for the next one inside it.
TEST_F(Filters, LocateFindsTheFirstMatchInsideTheView) {
  auto c = Open();
  std::vector<std::uint8_t> values = Record(*c);
  const std::int32_t grade = 2;
  c->SetField(fGrade, values.data(), &grade);
  const int byGrade[] = {fGrade};

  TFilter* not18 = c->AddCallbackFilter([&](const std::uint8_t* record) {
    bool blank = true;
    std::int32_t id = 0;
    c->GetField(fID, record, blank, &id);
    return id != 18;
  });
  c->ActivateFilter(not18);
  EXPECT_TRUE(c->Locate(byGrade, values.data()));
  EXPECT_EQ(CurrentID(*c), 14);
  TFilter* none = c->AddCallbackFilter(Equals(*c, fGrade, 3));
  c->ActivateFilter(none);
  EXPECT_FALSE(c->Locate(byGrade, values.data()));
  c->DropFilter();

  c->SetIndexName("ByGrade");
  std::vector<std::uint8_t> start = Record(*c);
  c->SetField(fGrade, start.data(), &grade);
  c->SetField(fName, start.data(), "n85");
  c->SetRange(start.data(), 2, values.data(), 1);
  ASSERT_EQ(c->GetRecordCount(), 4u);
  EXPECT_TRUE(c->Locate(byGrade, values.data()));
  EXPECT_EQ(CurrentID(*c), 14);
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

// Random filters, ranges and changes against a brute-force view of a model, in index order
// (walking and through the sorted key list) and in natural order.
TEST_F(Filters, MatchesAModelOfTheView) {
  std::mt19937 random(11);
  auto c = Open();
  std::map<std::int32_t, TItem> model;
  for (std::int32_t id = 1; id <= 20; ++id) {
    model[id] = {id, "n" + std::to_string(100 - id), id % 4, {}};
  }
  std::int32_t nextId = 100;
  for (int round = 0; round < 40; ++round) {
    const std::int32_t grade = static_cast<std::int32_t>(random() % 4);
    const bool useRange = random() % 2 == 0;
    const std::int32_t lo = static_cast<std::int32_t>(random() % 150);
    const std::int32_t hi = lo + static_cast<std::int32_t>(random() % 100);
    DataEngine().SetTableFilterIndexThreshhold(random() % 2 ? 100 : 1);
    // RecordIDs rise with the IDs here, so equal names follow ID order.
    const bool byName = !useRange && random() % 2 == 0;
    c->DropFilter();
    c->SetIndexName(byName ? "ByName" : "");
    c->ResetRange();  // choosing the order it already has keeps the range
    TFilter* f = c->AddCallbackFilter(Equals(*c, fGrade, grade));
    c->ActivateFilter(f);
    if (useRange) {
      std::vector<std::uint8_t> a = Record(*c), b = Record(*c);
      c->SetField(fID, a.data(), &lo);
      c->SetField(fID, b.data(), &hi);
      c->SetRange(a.data(), 0, b.data(), 0);
    }
    auto expected = [&] {
      std::vector<std::int32_t> ids;
      for (const auto& [id, item] : model) {
        if (item.Grade == grade && (!useRange || (id >= lo && id <= hi))) ids.push_back(id);
      }
      if (byName) {
        std::stable_sort(ids.begin(), ids.end(), [&](std::int32_t a, std::int32_t b) {
          return model[a].Name < model[b].Name;
        });
      }
      return ids;
    };
    // A few changes while the filter is active.
    for (int step = 0; step < 5; ++step) {
      if (random() % 2 == 0 || model.empty()) {
        TItem item{nextId++,
                   "m" + std::to_string(random() % 90),
                   static_cast<std::int32_t>(random() % 4),
                   {}};
        Append(*c, item);
        model[item.ID] = item;
      } else {
        const std::vector<std::int32_t> view = expected();
        if (view.empty()) continue;
        const std::int32_t victim = view[random() % view.size()];
        std::vector<std::uint8_t> r(c->GetRecordSize());
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == TARNIX_NONE && IntField(*c, r, fID) != victim) {
        }
        ASSERT_EQ(IntField(*c, r, fID), victim);
        c->DeleteRecord(r.data());
        model.erase(victim);
      }
    }
    const std::vector<std::int32_t> ids = expected();
    ASSERT_EQ(Scan(*c), ids) << round;
    ASSERT_EQ(Scan(*c, false), ids) << round;
    ASSERT_EQ(c->GetRecordCount(), ids.size()) << round;
    if (!useRange) {
      c->SetNaturalOrder();
      std::vector<std::int32_t> natural = Scan(*c), sorted = ids;
      std::sort(natural.begin(), natural.end());
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(natural, sorted) << round;
    }
  }
}

}  // namespace
}  // namespace tarnix::test
