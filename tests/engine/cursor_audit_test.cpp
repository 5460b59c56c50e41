// Odd shapes of table and view that the other cursor tests do not reach: a table of one
// record, deleting at the end of a narrowed view, descending ranges, blank keys, and the
// state a failing change must leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/locks/table_locks.h"
#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

class CursorEdges : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
  }
  void TearDown() override {
    DataEngine().Hooks().SetTriggerHook({});
    DataEngine().Hooks().SetErrorEventHook({});
  }

  static std::vector<std::uint8_t> Bound(TDataCursor& c, std::int32_t id, std::int32_t grade) {
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fID, r.data(), &id);
    c.SetField(fGrade, r.data(), &grade);
    return r;
  }

  // Deletes the record the cursor is on.
  static void DeleteCurrent(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    c.DeleteRecord(r.data());
  }

  static bool Unlocked(TDataCursor& c) {
    const TDataTableLocks* slot = c.Table()->LockSlot();
    return !c.Table()->HoldsRecordLocks() &&
           (slot == nullptr || (!slot->ReadLocked() && !slot->WriteLocked()));
  }
};

TEST_F(CursorEdges, TableOfOneRecord) {
  auto c = Open();
  Append(*c, {7, "only", 0, {}});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 7);
  EXPECT_EQ(c->GetNextRecord(r.data()), TARNIX_EOF);
  ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 7);
  EXPECT_EQ(c->GetPriorRecord(r.data()), TARNIX_BOF);
  EXPECT_FALSE(c->SetToRecNo(2));
  EXPECT_TRUE(c->Eof());
  ASSERT_TRUE(c->SetToRecNo(1));

  // Deleting it leaves an empty view with both ends set.
  DeleteCurrent(*c);
  EXPECT_TRUE(c->Bof());
  EXPECT_TRUE(c->Eof());
  EXPECT_EQ(c->GetRecordCount(), 0u);
  EXPECT_EQ(c->GetRecNo(), 0u);
  EXPECT_EQ(c->GetCurRecord(r.data()), TARNIX_NOCURRREC);
  EXPECT_EQ(c->GetNextRecord(r.data()), TARNIX_EOF);
  EXPECT_EQ(c->GetPriorRecord(r.data()), TARNIX_BOF);
  EXPECT_TRUE(Unlocked(*c));
  Append(*c, {8, "again", 0, {}});
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{8}));
}

// The last record of a range or a filtered view is not the last of the table: the cursor
// must still end at EOF on the record before it, inside the view.
TEST_F(CursorEdges, DeletingTheLastRecordOfANarrowedView) {
  // SortedFilter: the view is small enough to be walked through its sorted key list.
  enum class TNarrow { Range, Filter, SortedFilter, DescendingRange };
  for (TNarrow narrow :
       {TNarrow::Range, TNarrow::Filter, TNarrow::SortedFilter, TNarrow::DescendingRange}) {
    SCOPED_TRACE(static_cast<int>(narrow));
    auto setup = Open("Items", true);
    setup->EmptyTable();
    const int records = narrow == TNarrow::SortedFilter ? 300 : 8;
    for (int id = 1; id <= records; ++id) Append(*setup, {id, "n" + std::to_string(id), id, {}});
    setup.reset();
    auto c = Open();
    std::vector<std::int32_t> expected;
    if (narrow == TNarrow::Range) {
      std::vector<std::uint8_t> lo = Bound(*c, 2, 0), hi = Bound(*c, 4, 0);
      c->SetRange(lo.data(), 0, hi.data(), 0);
      expected = {2, 3};
    } else if (narrow == TNarrow::Filter || narrow == TNarrow::SortedFilter) {
      c->ActivateFilter(c->AddCallbackFilter([&](const std::uint8_t* record) {
        std::int32_t id = 0;
        bool blank = true;
        c->GetField(fID, record, blank, &id);
        return id % 2 == 0 && id <= 6;
      }));
      EXPECT_EQ(c->UsesSortedKeys(), narrow == TNarrow::SortedFilter);
      expected = {2, 4};
    } else {
      // ByGrade with Grade = ID; only the leading field given, so the range is by grade.
      c->SetIndexName("ByGrade");
      std::vector<std::uint8_t> lo = Bound(*c, 0, 2), hi = Bound(*c, 0, 4);
      c->SetRange(lo.data(), 1, hi.data(), 1);
      expected = {2, 3};
    }
    c->SetToEnd();
    std::vector<std::uint8_t> r(c->GetRecordSize());
    ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
    c->DeleteRecord(r.data());
    EXPECT_TRUE(c->Eof());
    EXPECT_EQ(c->GetRecordCount(), expected.size());
    if (expected.size() > 1) {
      ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
      EXPECT_EQ(IntField(*c, r, fID), expected.back());
    }
    EXPECT_EQ(Scan(*c), expected);
    EXPECT_TRUE(Unlocked(*c));
  }
}

TEST_F(CursorEdges, RecordNumbersInADescendingRange) {
  TTableCreateParams p = ItemsTable();
  p.Indexes[2].Fields[0].Descending = true;
  CreateTable(p, "Desc");
  auto c = Open("Desc");
  for (int id = 1; id <= 6; ++id) Append(*c, {id, "n", id, {}});
  c->SetIndexName("ByGrade");
  std::vector<std::uint8_t> hi = Bound(*c, 0, 5), lo = Bound(*c, 0, 2);
  c->SetRange(hi.data(), 1, lo.data(), 1);  // the order runs 5, 4, 3, 2
  ASSERT_EQ(c->GetRecordCount(), 4u);
  const struct {
    std::uint32_t N;
    bool Result, Bof, Eof;
    std::int32_t ID;
  } cases[] = {
      {2, true, false, false, 4}, {0, false, true, false, 5}, {9, false, false, true, 2},
      {4, true, false, false, 2}, {1, true, false, false, 5},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(c->SetToRecNo(tc.N), tc.Result) << tc.N;
    EXPECT_EQ(c->Bof(), tc.Bof) << tc.N;
    EXPECT_EQ(c->Eof(), tc.Eof) << tc.N;
    std::vector<std::uint8_t> r(c->GetRecordSize());
    c->GetCurRecord(r.data());
    std::vector<std::uint8_t> current(c->CurrentRecord(), c->CurrentRecord() + r.size());
    EXPECT_EQ(IntField(*c, current, fID), tc.ID) << tc.N;
  }
  // Start and end swapped is start above end in this order.
  c->SetRange(lo.data(), 1, hi.data(), 1);
  EXPECT_EQ(c->GetRecordCount(), 0u);
  c->SetToBegin();
  EXPECT_TRUE(c->Bof() && c->Eof());
  EXPECT_FALSE(c->SetToRecNo(1));
}

// Blank key fields key as the lowest value: a range and a search can still reach them.
TEST_F(CursorEdges, BlankKeyFields) {
  auto c = Open();
  Append(*c, {1, "b", 1, {}});
  for (std::int32_t id : {2, 3}) {
    std::vector<std::uint8_t> r = Record(*c);
    const std::string code = "c" + std::to_string(id);
    c->SetField(fID, r.data(), &id);
    c->SetField(fCode, r.data(), code.c_str());  // Name and Grade blank
    c->AppendRecord(r.data());
  }
  Append(*c, {4, "a", 2, {}});
  c->SetIndexName("ByName");
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{2, 3, 4, 1}));
  std::vector<std::uint8_t> blank = Record(*c);
  c->SetRange(blank.data(), 1, blank.data(), 1);
  EXPECT_EQ(c->GetRecordCount(), 2u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{2, 3}));
  c->ResetRange();
  const int nameField[] = {fName};
  ASSERT_TRUE(c->Locate(nameField, blank.data()));
  EXPECT_EQ(CurrentID(*c), 2);
  c->SetIndexName("ByGrade");
  std::vector<std::uint8_t> one = Bound(*c, 0, 1);
  c->SetRange(nullptr, 0, one.data(), 1);  // up to grade 1: the blanks first
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{2, 3, 1}));
}

TEST_F(CursorEdges, RangesAndSearchesOnAnEmptyTable) {
  auto c = Open();
  std::vector<std::uint8_t> lo = Bound(*c, 1, 0), hi = Bound(*c, 5, 0);
  c->SetRange(lo.data(), 0, hi.data(), 0);
  EXPECT_EQ(c->GetRecordCount(), 0u);
  EXPECT_FALSE(c->SetToRecNo(1));
  const int idField[] = {fID};
  EXPECT_FALSE(c->Locate(idField, lo.data()));
  EXPECT_TRUE(c->Bof() && c->Eof());
  std::vector<std::uint8_t> bookmark(c->GetBookmarkSize(), 0xAA);
  c->GetBookmark(bookmark.data());
  EXPECT_EQ(bookmark, std::vector<std::uint8_t>(bookmark.size(), 0));
  EXPECT_FALSE(c->SetToBookmark(bookmark.data()));
  // The range counts what arrives in it.
  Append(*c, {3, "x", 0, {}});
  Append(*c, {9, "y", 0, {}});
  EXPECT_EQ(c->GetRecordCount(), 1u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3}));
}

// Whatever fails inside a change, the record and table locks go and the order stays.
TEST_F(CursorEdges, FailingChangesLeaveNoLockAndKeepTheOrder) {
  auto c = Open();
  Append(*c, {1, "a", 0, "X1"});
  Append(*c, {2, "b", 0, "X2"});
  c->SetIndexName("ByName");
  ASSERT_TRUE(c->SetToRecNo(2));
  const std::uint8_t order = c->ActiveIndex();

  EXPECT_EQ(CodeOf([&] { Append(*c, {3, "c", 0, "X1"}); }), TARNIX_KEYVIOL);
  EXPECT_TRUE(Unlocked(*c));
  EXPECT_EQ(c->ActiveIndex(), order);
  EXPECT_EQ(CurrentID(*c), 2);

  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
  c->SetField(fCode, r.data(), "X1");
  EXPECT_EQ(CodeOf([&] { c->ModifyRecord(r.data()); }), TARNIX_KEYVIOL);
  c->CancelRecord();
  EXPECT_TRUE(Unlocked(*c));
  EXPECT_EQ(c->ActiveIndex(), order);

  // A stale image is refused by the digest check.
  std::vector<std::uint8_t> stale(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(stale.data()), TARNIX_NONE);
  stale[RecordHashOffset] ^= 1;
  EXPECT_EQ(CodeOf([&] { c->DeleteRecord(stale.data()); }), TARNIX_KEYORRECDELETED);
  EXPECT_TRUE(Unlocked(*c));
  EXPECT_EQ(c->GetRecordCount(), 2u);

  // A trigger that fails before the write.
  DataEngine().Hooks().SetTriggerHook([](TTriggerKind kind, TDataSession*,
                                         std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                         std::uint32_t, TDataCursor*, TDataDirectory*) {
    if (kind == TTriggerKind::tkBeforeInsert) DataEngine().RaiseError(TARNIX_REQDERR, {});
  });
  EXPECT_EQ(CodeOf([&] { Append(*c, {5, "e", 0, {}}); }), TARNIX_REQDERR);
  EXPECT_TRUE(Unlocked(*c));
  EXPECT_EQ(c->GetTableRecordCount(), 2u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2}));
}

// A prefix search through an index whose order is not the bytes' order: in a locale, or
// descending, names sharing the prefix need not follow one another or the prefix itself.
TEST_F(CursorEdges, PrefixLocateThroughLocaleAndDescendingIndexes) {
  const std::uint32_t english = DataEngine().GetLocaleId("English (United States)");
  struct TCase {
    const char* Table;
    std::uint32_t Locale;
    bool Descending;
  };
  for (const TCase& t : {TCase{"Plain", 0, false}, TCase{"PlainDesc", 0, true},
                         TCase{"Loc", english, false}, TCase{"LocDesc", english, true}}) {
    if (t.Locale == 0 && std::string(t.Table).rfind("Loc", 0) == 0) continue;  // no locale
    SCOPED_TRACE(t.Table);
    TTableCreateParams p = ItemsTable();
    p.LocaleId = t.Locale;
    p.Indexes[1].Fields[0].Descending = t.Descending;
    CreateTable(p, t.Table);
    auto c = Open(t.Table);
    // In the locale "aB" sorts between "ab" and "abc", and before "abc" when "ab" is absent.
    Append(*c, {1, "aB", 0, {}});
    Append(*c, {2, "abc", 0, {}});
    Append(*c, {3, "aa", 0, {}});
    Append(*c, {4, "b", 0, {}});
    std::vector<std::uint8_t> values = Record(*c);
    c->SetField(fName, values.data(), "ab");
    const int byName[] = {fName};
    EXPECT_TRUE(c->Locate(byName, values.data(), true));
    EXPECT_EQ(CurrentID(*c), 2);
    c->SetField(fName, values.data(), "abd");
    EXPECT_FALSE(c->Locate(byName, values.data(), true));
    // Whole values still match exactly.
    c->SetField(fName, values.data(), "aB");
    EXPECT_TRUE(c->Locate(byName, values.data()));
    EXPECT_EQ(CurrentID(*c), 1);
  }
}

// A cursor before the first or after the last record stays there when the order changes:
// the next step from it reaches the first (last) record of the new order.
TEST_F(CursorEdges, ChangingOrderAtAnEndKeepsThatEnd) {
  auto c = Open();
  for (const TItem& item : std::vector<TItem>{{1, "c", 0, {}}, {2, "a", 0, {}}, {3, "b", 0, {}}})
    Append(*c, item);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  const struct {
    const char* Index;  // null: natural order
    bool AtEnd;
    std::int32_t ID;
  } cases[] = {
      {"ByName", false, 2}, {"ByName", true, 1}, {"", false, 1},
      {"", true, 3},        {nullptr, false, 1}, {nullptr, true, 3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(::testing::Message() << (tc.Index ? tc.Index : "natural") << tc.AtEnd);
    c->SetIndexName(tc.Index && *tc.Index ? "" : "ByName");  // start from another order
    if (tc.AtEnd) {
      c->SetToEnd();
    } else {
      c->SetToBegin();
    }
    if (tc.Index == nullptr) {
      c->SetNaturalOrder();
    } else {
      c->SetIndexName(tc.Index);
    }
    EXPECT_EQ(tc.AtEnd ? c->Eof() : c->Bof(), true);
    const TErrorCode result = tc.AtEnd ? c->GetPriorRecord(r.data()) : c->GetNextRecord(r.data());
    ASSERT_EQ(result, TARNIX_NONE);
    EXPECT_EQ(IntField(*c, r, fID), tc.ID);
  }
}

// Each kind of change runs again from its before-trigger on daRetry, and fails with its
// own error once the event answers daFail.
TEST_F(CursorEdges, ErrorEventsRetryEveryKindOfChange) {
  auto c = Open();
  Append(*c, {1, "a", 0, "X1"});
  Append(*c, {2, "b", 0, "X2"});
  ASSERT_TRUE(c->SetToRecNo(2));
  std::vector<std::uint8_t> stale(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(stale.data()), TARNIX_NONE);
  std::vector<std::uint8_t> duplicate = stale;
  c->SetField(fCode, duplicate.data(), "X1");
  stale[RecordHashOffset] ^= 1;
  const struct {
    TErrorEventKind Kind;
    TTriggerKind Before;
    TErrorCode Code;
    std::function<void()> Change;
  } cases[] = {
      {TErrorEventKind::ekInsertError, TTriggerKind::tkBeforeInsert, TARNIX_KEYVIOL,
       [&] {
         Append(*c, {1, "dup", 0, "X9"});
       }},
      {TErrorEventKind::ekUpdateError, TTriggerKind::tkBeforeUpdate, TARNIX_KEYVIOL,
       [&] { c->ModifyRecord(duplicate.data()); }},
      {TErrorEventKind::ekDeleteError, TTriggerKind::tkBeforeDelete, TARNIX_KEYORRECDELETED,
       [&] { c->DeleteRecord(stale.data()); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(static_cast<int>(tc.Kind));
    int events = 0, befores = 0;
    DataEngine().Hooks().SetTriggerHook([&](TTriggerKind kind, TDataSession*,
                                            std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                            std::uint32_t, TDataCursor*, TDataDirectory*) {
      if (kind == tc.Before) ++befores;
    });
    DataEngine().Hooks().SetErrorEventHook(
        [&](TErrorEventKind kind, const std::exception&, TDataAction& action) {
          EXPECT_EQ(kind, tc.Kind);
          action = ++events <= 2 ? TDataAction::daRetry : TDataAction::daFail;
        });
    EXPECT_EQ(CodeOf(tc.Change), tc.Code);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(befores, 3);
    EXPECT_TRUE(Unlocked(*c));
  }
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2}));
}

// A search that finds nothing leaves the cursor where it was, whether an index served it
// or the view was read.
TEST_F(CursorEdges, FailedLocateKeepsThePosition) {
  auto c = Open();
  for (int id = 1; id <= 4; ++id) Append(*c, {id, "n" + std::to_string(id), id, {}});
  std::vector<std::uint8_t> values = Record(*c);
  c->SetField(fCode, values.data(), "none");
  const int byCode[] = {fCode};
  for (bool caseInsensitive : {false, true}) {  // ByCode is case-sensitive: true reads the view
    SCOPED_TRACE(caseInsensitive);
    ASSERT_TRUE(c->SetToRecNo(2));
    EXPECT_FALSE(c->Locate(byCode, values.data(), false, caseInsensitive));
    EXPECT_EQ(CurrentID(*c), 2);
    EXPECT_FALSE(c->Bof() || c->Eof());
    std::vector<std::uint8_t> r(c->GetRecordSize());
    ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
    EXPECT_EQ(IntField(*c, r, fID), 3);
  }
}

// Random ranges on a two-field index, ascending and descending in its leading field, with
// records coming and going, against a sorted model: counts by descent, both scans and
// record numbers must agree with it.
TEST_F(CursorEdges, RangesMatchAModel) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    TTableCreateParams p = ItemsTable();
    p.Indexes[2].Fields[0].Descending = descending;
    const std::string table = descending ? "ModelDesc" : "ModelAsc";
    CreateTable(p, table);
    auto c = Open(table);
    std::mt19937 random(descending ? 5 : 3);
    std::map<std::int32_t, TItem> model;
    std::int32_t nextId = 1;
    // Order of ByGrade: Grade (reversed when descending), then Name.
    auto before = [&](const TItem& a, const TItem& b) {
      if (a.Grade != b.Grade) return descending ? a.Grade > b.Grade : a.Grade < b.Grade;
      return a.Name < b.Name;
    };
    // -1, 0, 1: the item against a bound of one (grade) or two (grade, name) fields.
    auto against = [&](const TItem& item, const TItem& bound, unsigned fields) {
      if (item.Grade != bound.Grade) {
        return (item.Grade < bound.Grade) != descending ? -1 : 1;
      }
      if (fields == 1 || item.Name == bound.Name) return 0;
      return item.Name < bound.Name ? -1 : 1;
    };
    c->SetIndexName("ByGrade");
    for (int round = 0; round < 60; ++round) {
      for (int change = 0; change < 6; ++change) {
        if (model.empty() || random() % 3 != 0) {
          const std::int32_t id = nextId++;
          TItem item{id,
                     "n" + std::to_string(random() % 40) + "_" + std::to_string(id),
                     static_cast<std::int32_t>(random() % 6),
                     {}};
          Append(*c, item);
          model[id] = item;
        } else {
          auto it = model.begin();
          std::advance(it, random() % model.size());
          std::vector<std::uint8_t> values = Record(*c);
          c->SetField(fID, values.data(), &it->first);
          const int byId[] = {fID};
          c->ResetRange();
          ASSERT_TRUE(c->Locate(byId, values.data()));
          DeleteCurrent(*c);
          model.erase(it);
        }
      }
      const bool hasStart = random() % 4 != 0, hasEnd = random() % 4 != 0;
      const unsigned startFields = 1 + random() % 2, endFields = 1 + random() % 2;
      const TItem start{
          0, "n" + std::to_string(random() % 40), static_cast<std::int32_t>(random() % 6), {}};
      const TItem end{
          0, "n" + std::to_string(random() % 40), static_cast<std::int32_t>(random() % 6), {}};
      auto boundRecord = [&](const TItem& b) {
        std::vector<std::uint8_t> r = Record(*c);
        c->SetField(fGrade, r.data(), &b.Grade);
        c->SetField(fName, r.data(), b.Name.c_str());
        return r;
      };
      std::vector<std::uint8_t> lo = boundRecord(start), hi = boundRecord(end);
      c->SetRange(hasStart ? lo.data() : nullptr, startFields, hasEnd ? hi.data() : nullptr,
                  endFields);
      std::vector<TItem> inRange;
      for (const auto& [id, item] : model) {
        if (hasStart && against(item, start, startFields) < 0) continue;
        if (hasEnd && against(item, end, endFields) > 0) continue;
        inRange.push_back(item);
      }
      std::sort(inRange.begin(), inRange.end(), before);
      std::vector<std::int32_t> ids;
      for (const TItem& item : inRange) ids.push_back(item.ID);
      SCOPED_TRACE(::testing::Message() << "round " << round);
      ASSERT_EQ(c->GetRecordCount(), ids.size());
      ASSERT_EQ(Scan(*c), ids);
      ASSERT_EQ(Scan(*c, false), ids);
      for (std::size_t n = 1; n <= ids.size(); n += 1 + ids.size() / 5) {
        ASSERT_TRUE(c->SetToRecNo(static_cast<std::uint32_t>(n)));
        EXPECT_EQ(CurrentID(*c), ids[n - 1]);
        EXPECT_EQ(c->GetRecNo(), n);
      }
      EXPECT_FALSE(c->SetToRecNo(static_cast<std::uint32_t>(ids.size() + 1)));
      EXPECT_TRUE(c->Eof());
    }
  }
}

// Beginning to edit a record another cursor deleted is refused under both protocols, and no
// lock stays behind.
TEST_F(CursorEdges, EditingARecordAnotherCursorDeleted) {
  for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(protocol);
    Session_.SetLockProtocol(protocol);
    auto setup = Open("Items", true);
    setup->EmptyTable();
    for (int id = 1; id <= 3; ++id) Append(*setup, {id, "n", 0, {}});
    setup.reset();
    auto editor = Open();
    auto deleter = Open();
    ASSERT_TRUE(editor->SetToRecNo(2));
    ASSERT_TRUE(deleter->SetToRecNo(2));
    std::vector<std::uint8_t> seen(editor->GetRecordSize());
    ASSERT_EQ(editor->GetCurRecord(seen.data()), TARNIX_NONE);
    DeleteCurrent(*deleter);
    EXPECT_EQ(CodeOf([&] { editor->GetCurRecord(seen.data(), true); }), TARNIX_KEYORRECDELETED);
    EXPECT_TRUE(Unlocked(*editor));
    EXPECT_EQ(Scan(*editor), (std::vector<std::int32_t>{1, 3}));
  }
}

// The refused edit above left the editor on record 3, the one that followed. Posting the
// image of record 2 anyway must not overwrite record 3 with it: the image's digest is not
// that of the current record.
TEST_F(CursorEdges, PostingAStaleImageLeavesTheCurrentRecordAlone) {
  for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(protocol);
    Session_.SetLockProtocol(protocol);
    auto setup = Open("Items", true);
    setup->EmptyTable();
    for (int id = 1; id <= 3; ++id) Append(*setup, {id, "n" + std::to_string(id), 0, {}});
    setup.reset();
    auto editor = Open();
    auto deleter = Open();
    ASSERT_TRUE(editor->SetToRecNo(2));
    ASSERT_TRUE(deleter->SetToRecNo(2));
    std::vector<std::uint8_t> seen(editor->GetRecordSize());
    ASSERT_EQ(editor->GetCurRecord(seen.data()), TARNIX_NONE);
    DeleteCurrent(*deleter);
    EXPECT_EQ(CodeOf([&] { editor->GetCurRecord(seen.data(), true); }), TARNIX_KEYORRECDELETED);
    editor->SetField(fName, seen.data(), "posted");
    EXPECT_EQ(CodeOf([&] { editor->ModifyRecord(seen.data()); }), TARNIX_KEYORRECDELETED);
    EXPECT_TRUE(Unlocked(*editor));
    EXPECT_EQ(Scan(*editor), (std::vector<std::int32_t>{1, 3}));
    ASSERT_TRUE(editor->SetToRecNo(2));
    std::vector<std::uint8_t> third(editor->GetRecordSize());
    ASSERT_EQ(editor->GetCurRecord(third.data()), TARNIX_NONE);
    EXPECT_EQ(TextField(*editor, third, fName), "n3");
  }
}

// A table without indexes may hold records of equal values, and so of equal digests. A stale
// image of a record deleted meanwhile must still not change or remove the equal record that
// took its place: the image names the record it was read from.
TEST_F(CursorEdges, StaleImageOfAnEqualRecordIsRefused) {
  TTableCreateParams p = ItemsTable();
  p.Indexes.clear();
  CreateTable(p, "Plain");
  const struct {
    TLockProtocol protocol;
    bool remove;  // post the stale image by DeleteRecord, else by ModifyRecord
  } cases[] = {
      {lpPessimistic, false}, {lpPessimistic, true}, {lpOptimistic, false}, {lpOptimistic, true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << (tc.protocol == lpPessimistic ? "pessimistic" : "optimistic")
                                    << (tc.remove ? " delete" : " modify"));
    Session_.SetLockProtocol(tc.protocol);
    auto setup = Open("Plain", true);
    setup->EmptyTable();
    for (int i = 0; i < 3; ++i) Append(*setup, {1, "same", 0, "x"});
    setup.reset();
    auto editor = Open("Plain");
    auto deleter = Open("Plain");
    ASSERT_TRUE(editor->SetToRecNo(2));
    ASSERT_TRUE(deleter->SetToRecNo(2));
    std::vector<std::uint8_t> seen(editor->GetRecordSize());
    ASSERT_EQ(editor->GetCurRecord(seen.data()), TARNIX_NONE);
    // Optimistic editors take no lock, so the edit may begin before the record goes.
    if (tc.protocol == lpOptimistic) {
      ASSERT_EQ(editor->GetCurRecord(seen.data(), true), TARNIX_NONE);
    }
    DeleteCurrent(*deleter);
    // Reading the current record again notices the delete: the equal record that followed
    // becomes current.
    std::vector<std::uint8_t> now(editor->GetRecordSize());
    ASSERT_EQ(editor->GetCurRecord(now.data()), TARNIX_NONE);
    ASSERT_EQ(RecordNumberOf(now.data()), 3);
    editor->SetField(fName, seen.data(), "posted");
    EXPECT_EQ(CodeOf([&] {
                if (tc.remove) {
                  editor->DeleteRecord(seen.data());
                } else {
                  editor->ModifyRecord(seen.data());
                }
              }),
              TARNIX_KEYORRECDELETED);
    EXPECT_TRUE(Unlocked(*editor));
    EXPECT_EQ(editor->GetRecordCount(), 2u);
    std::vector<std::uint8_t> r(editor->GetRecordSize());
    editor->SetToBegin();
    while (editor->GetNextRecord(r.data()) == TARNIX_NONE) {
      EXPECT_EQ(TextField(*editor, r, fName), "same");
    }
    editor->CancelRecord();
  }
}

// Settings may change between two operations: an edit begun under lpPessimistic holds its
// record lock, and cancelling it must let go of that lock whatever the protocol is now.
TEST_F(CursorEdges, CancelReleasesTheEditLockAfterAProtocolChange) {
  auto c = Open();
  Append(*c, {1, "a", 0, {}});
  ASSERT_TRUE(c->SetToRecNo(1));
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
  ASSERT_TRUE(c->Table()->HoldsRecordLocks());
  Session_.SetLockProtocol(lpOptimistic);
  c->CancelRecord();
  EXPECT_TRUE(Unlocked(*c));
}

// Likewise an optimistic edit begun after the change: the lock of the pessimistic one is
// given up, whether the new edit is of the same record or of another.
TEST_F(CursorEdges, OptimisticEditReleasesALockLeftByAPessimisticOne) {
  for (std::uint32_t next : {1u, 2u}) {
    SCOPED_TRACE(next);
    Session_.SetLockProtocol(lpPessimistic);
    auto setup = Open("Items", true);
    setup->EmptyTable();
    for (int id = 1; id <= 2; ++id) Append(*setup, {id, "a", 0, {}});
    setup.reset();
    auto c = Open();
    ASSERT_TRUE(c->SetToRecNo(1));
    std::vector<std::uint8_t> r(c->GetRecordSize());
    ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
    ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
    ASSERT_TRUE(c->Table()->HoldsRecordLocks());
    Session_.SetLockProtocol(lpOptimistic);
    ASSERT_TRUE(c->SetToRecNo(next));
    ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
    ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
    EXPECT_TRUE(Unlocked(*c));
    c->SetField(fName, r.data(), "b");
    c->ModifyRecord(r.data());
    EXPECT_TRUE(Unlocked(*c));
    EXPECT_EQ(CurrentID(*c), static_cast<std::int32_t>(next));
  }
}

// Raw bounds are key images, as bookmarks of the active index are; in a non-unique index
// a raw bound still covers every record sharing its fields, whatever RecordID it carries.
TEST_F(CursorEdges, RangesFromRawKeys) {
  auto c = Open();
  for (int id = 1; id <= 6; ++id) Append(*c, {id, "n", (id + 1) / 2, {}});
  auto keyAt = [&](std::uint32_t n) {
    std::vector<std::uint8_t> key(c->GetBookmarkSize());
    EXPECT_TRUE(c->SetToRecNo(n));
    c->GetBookmark(key.data());
    return key;
  };
  std::vector<std::uint8_t> lo = keyAt(2), hi = keyAt(4);
  c->SetRange(lo.data(), 0, hi.data(), 0, true);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{2, 3, 4}));
  c->ResetRange();
  c->SetIndexName("ByGrade");  // grades 1 1 2 2 3 3, names alike: RecordID decides
  lo = keyAt(4);               // the second record of grade 2
  hi = keyAt(3);               // its first
  c->SetRange(lo.data(), 0, hi.data(), 0, true);
  EXPECT_EQ(c->GetRecordCount(), 2u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 4}));
  c->SetRange(lo.data(), 1, hi.data(), 1, true);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 4}));
}

// Texts longer than the largest field are cut on a character boundary, also after a case
// rule that changes their length, and an index on such a field still finds them.
TEST_F(CursorEdges, LongTextsAreCutOnACharacterBoundary) {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger), MakeField("S", dtString, 512),
              MakeField("U", dtString, 511)};
  p.Fields[2].CharCase = ccUpper;
  p.Indexes = {MakeIndex("", {1}, true), MakeIndex("ByS", {2})};
  // The locale's case mapping makes "ß" "SS"; the plain one keeps it.
  p.LocaleId = DataEngine().GetLocaleId("English (United States)");
  CreateTable(p, "Long");
  auto c = Open("Long");
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";  // four bytes each
  std::string sharp;
  for (int i = 0; i < 300; ++i) sharp += "\xC3\x9F";  // "ß", upper case "SS"
  const struct {
    std::string S, U;
    std::size_t SBytes;
    std::string UStored;
  } cases[] = {
      {emoji, emoji, 512, emoji.substr(0, 508)},
      {"a" + emoji, "a" + sharp, 509,
       p.LocaleId != 0 ? "A" + std::string(510, 'S') : "A" + sharp.substr(0, 510)},
  };
  std::int32_t id = 0;
  for (const auto& tc : cases) {
    ++id;
    std::vector<std::uint8_t> r = Record(*c);
    c->SetField(1, r.data(), &id);
    c->SetField(2, r.data(), tc.S.c_str());
    c->SetField(3, r.data(), tc.U.c_str());
    c->AppendRecord(r.data());
    EXPECT_EQ(TextField(*c, r, 2), tc.S.substr(0, tc.SBytes)) << id;
    EXPECT_EQ(TextField(*c, r, 3), tc.UStored) << id;
    c->SetToBegin();
    const int byS[] = {2};
    ASSERT_TRUE(c->Locate(byS, r.data()));
    EXPECT_EQ(CurrentID(*c), id);
  }
}

// Without refresh a delete leaves the position to the next step, which must neither lose
// nor repeat a record.
TEST_F(CursorEdges, DeletesWithoutRefreshStepOnCorrectly) {
  auto c = Open();
  for (int id = 1; id <= 5; ++id) Append(*c, {id, "n" + std::to_string(id), 0, {}});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  // Delete every other record while walking forward.
  c->SetToBegin();
  std::vector<std::int32_t> seen;
  while (c->GetNextRecord(r.data()) == TARNIX_NONE) {
    const std::int32_t id = IntField(*c, r, fID);
    seen.push_back(id);
    if (id % 2 == 1) c->DeleteRecord(r.data(), false);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{2, 4}));
  // And backward.
  for (int id : {1, 3, 5, 6}) Append(*c, {id, "n", 0, {}});
  c->SetToEnd();
  seen.clear();
  while (c->GetPriorRecord(r.data()) == TARNIX_NONE) {
    const std::int32_t id = IntField(*c, r, fID);
    seen.push_back(id);
    if (id % 3 != 0) c->DeleteRecord(r.data(), false);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 6}));
  EXPECT_TRUE(Unlocked(*c));
}

// Renaming onto the files of another table would destroy it.
TEST_F(CursorEdges, RenameOntoAnExistingTableIsRefused) {
  CreateTable(ItemsTable(), "Other");
  {
    auto other = Open("Other");
    Append(*other, {1, "keep", 0, {}});
  }
  TDataCursor c(*Db_);
  c.SetTableName("Items");
  EXPECT_EQ(CodeOf([&] { c.RenameTable("OTHER"); }), TARNIX_TABLEEXISTS);
  EXPECT_EQ(c.TableName(), "Items");
  EXPECT_TRUE(Db_->TableExists("Items"));
  auto other = Open("Other");
  EXPECT_EQ(Scan(*other), (std::vector<std::int32_t>{1}));
  other.reset();
  // Nor may a table lose its name (files called ".dat" belong to no table) or move away.
  EXPECT_EQ(CodeOf([&] { c.RenameTable("/some/dir/"); }), TARNIX_INVALIDTABLENAME);
  EXPECT_EQ(CodeOf([&] { c.RenameTable(" "); }), TARNIX_OSEACCES);
  EXPECT_EQ(c.TableName(), "Items");
  EXPECT_TRUE(Db_->TableExists("Items"));
  TDataCursor unnamed(*Db_);
  unnamed.SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { unnamed.CreateTable(ItemsTable()); }), TARNIX_OSEACCES);
  EXPECT_FALSE(Db_->TableExists(""));
}

}  // namespace
}  // namespace tarnix::test
