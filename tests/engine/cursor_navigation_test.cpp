/*
 * Checks how a cursor moves over the Items table: by single steps, by record number, by bookmark
 * and along different indexes, also while another cursor or session changes the records. Each test
 * starts from an empty table, opens its cursors with Open and adds rows with Append. The order of
 * the appends often differs from key order, so that a result can only come from the index. Steps
 * report the edges of the table as returned codes, whereas misuse such as an unknown index name
 * raises an error, which CodeOf turns into a code to compare. The last test replays random changes
 * against a map and compares whole scans with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

class Navigation : public CursorTest {
 protected:
  void SetUp() override {
    // Must run first: it opens the directory and sets Db_, which CreateTable uses.
    CursorTest::SetUp();
    CreateTable(ItemsTable());
  }
};

// Folders go with either kind of slash, the extension .dat goes in any letter case while another
// one stays, and the name is cut to 60 characters.
TEST_F(Navigation, TableNamesAreNormalised) {
  const struct {
    std::string Given;
    std::string Expected;
  } cases[] = {
      {"/home/user/data/List.dat", "List"},
      {"C:\\data\\List.DAT", "List"},
      {"List.txt", "List.txt"},
      {std::string(70, 'x'), std::string(60, 'x')},
  };
  TDataCursor c(*Db_);
  for (const auto& tc : cases) {
    c.SetTableName(tc.Given);
    EXPECT_EQ(c.TableName(), tc.Expected) << tc.Given;
  }
  // Once a cursor is open its table name is fixed: the attempt raises an error and leaves the old
  // name in place.
  auto open = Open();
  EXPECT_EQ(CodeOf([&] { open->SetTableName("Other"); }), TARNIX_TABLEOPEN);
  EXPECT_EQ(open->TableName(), "Items");
}

TEST_F(Navigation, EmptyTable) {
  auto c = Open();
  // Filled with a nonzero byte, since none of the reads below may deliver a record.
  std::vector<std::uint8_t> r(c->GetRecordSize(), 0xAA);
  c->SetToBegin();
  // With no records the cursor is at both edges at once, and the record number is 0.
  EXPECT_TRUE(c->Bof());
  EXPECT_TRUE(c->Eof());
  EXPECT_EQ(c->GetRecordCount(), 0u);
  EXPECT_EQ(c->GetRecNo(), 0u);
  EXPECT_EQ(c->GetNextRecord(r.data()), TARNIX_EOF);
  EXPECT_EQ(c->GetPriorRecord(r.data()), TARNIX_BOF);
  EXPECT_EQ(c->GetCurRecord(r.data()), TARNIX_NOCURRREC);
  EXPECT_FALSE(c->SetToRecNo(1));
}

TEST_F(Navigation, ThreeRecordsInIndexOrder) {
  auto c = Open();
  // Appended out of order, so 1, 2, 3 below is the order of the primary index, and each ID equals
  // its record number.
  for (int id : {3, 1, 2}) Append(*c, {id, "n" + std::to_string(id), 0, {}});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  c->SetToBegin();
  for (int expected : {1, 2, 3}) {
    ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
    EXPECT_EQ(IntField(*c, r, fID), expected);
    EXPECT_EQ(c->GetRecNo(), static_cast<std::uint32_t>(expected));
  }
  EXPECT_EQ(c->GetNextRecord(r.data()), TARNIX_EOF);
  // A step that fails at the end clears the caller's buffer, so the last record does not linger in
  // it.
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; }));
  // The failed step left the cursor beyond record 3, not on it. Reading the current record
  // therefore reports the end, and one step back gives 3 rather than 2.
  EXPECT_EQ(c->GetCurRecord(r.data()), TARNIX_EOF);
  ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 3);
  EXPECT_EQ(Scan(*c, false), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_FALSE(c->Table()->LockSlot()->ReadLocked());  // the bracket let go of it

  c->SetToEnd();
  EXPECT_TRUE(c->Eof());
  EXPECT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 3);
}

TEST_F(Navigation, SetToRecNo) {
  auto c = Open();
  for (int id : {3, 1, 2}) Append(*c, {id, "n", 0, {}});
  const struct {
    std::uint32_t N;
    bool Result;
    bool Bof, Eof;
    std::uint32_t RecNo;
  } cases[] = {
      {2, true, false, false, 2}, {0, false, true, false, 1}, {9, false, false, true, 3},
      {3, true, false, false, 3}, {1, true, false, false, 1},
  };
  // One cursor runs through the cases in order, so each move must also clear the edge flags of the
  // one before. Number 0 fails and stops at the beginning with record number 1; 9 fails and stops
  // at the end with 3, the last number. Reaching 3 directly succeeds and does not count as the
  // end.
  for (const auto& tc : cases) {
    EXPECT_EQ(c->SetToRecNo(tc.N), tc.Result) << tc.N;
    EXPECT_EQ(c->Bof(), tc.Bof) << tc.N;
    EXPECT_EQ(c->Eof(), tc.Eof) << tc.N;
    EXPECT_EQ(c->GetRecNo(), tc.RecNo) << tc.N;
  }
  ASSERT_TRUE(c->SetToRecNo(2));
  EXPECT_EQ(CurrentID(*c), 2);
}

TEST_F(Navigation, IndexNamesInAnyLetterCase) {
  auto c = Open();
  Append(*c, {1, "Charlie", 2, {}});
  Append(*c, {2, "alpha", 1, {}});
  Append(*c, {3, "Bravo", 1, {}});
  EXPECT_EQ(CodeOf([&] { c->SetIndexName("NoSuchIndex"); }), TARNIX_INVALIDINDEXNAME);
  // A rejected name leaves the cursor on the index it had, here the primary one at position 0.
  EXPECT_EQ(c->ActiveIndex(), 0);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));

  c->SetIndexName("bygrade");
  EXPECT_EQ(c->ActiveIndex(), 2);
  // Letter case is ignored in index names but not in keys: within grade 1 "Bravo" comes before
  // "alpha", as uppercase bytes are smaller, and then "Charlie" with grade 2.
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 2, 1}));  // Grade, then Name bytewise
  c->SetIndexName("BYNAME");
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 1, 2}));
  c->SetIndexName("");
  EXPECT_EQ(Scan(*c, false), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(Navigation, ChangingOrderKeepsTheCurrentRecord) {
  auto c = Open();
  // Names run against the IDs: 1 gets "e", 2 gets "d", down to 5 with "a". ID 2 is thus second by
  // ID but fourth by name.
  for (int id = 1; id <= 5; ++id)
    Append(*c, {id, std::string(1, static_cast<char>('f' - id)), 0, {}});
  ASSERT_TRUE(c->SetToRecNo(2));  // ID 2, name "d"
  c->SetIndexName("ByName");
  EXPECT_EQ(CurrentID(*c), 2);
  EXPECT_EQ(c->GetRecNo(), 4u);  // a b c d e
}

TEST_F(Navigation, NaturalOrderWalksSlotsFreeOnesIncluded) {
  auto c = Open();
  for (int id : {10, 20, 30}) Append(*c, {id, "n", 0, {}});
  ASSERT_TRUE(c->SetToRecNo(2));
  std::vector<std::uint8_t> r = Record(*c);
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  c->SetNaturalOrder();
  // The count covers live records only, so it is 2 although the scan below passes three slots.
  EXPECT_EQ(c->GetRecordCount(), 2u);
  std::vector<int> statuses;
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == TARNIX_NONE) statuses.push_back(RecordStatus(r.data()));
  EXPECT_EQ(statuses, (std::vector<int>{rsNew, rsFree, rsNew}));
}

TEST_F(Navigation, Bookmarks) {
  auto c = Open();
  for (int id : {1, 2, 3, 4}) Append(*c, {id, "n", 0, {}});
  ASSERT_TRUE(c->SetToRecNo(3));
  std::vector<std::uint8_t> mark(c->GetBookmarkSize()), other(c->GetBookmarkSize());
  c->GetBookmark(mark.data());
  c->SetToBegin();
  // No buffer is passed, as only the move matters here.
  c->GetNextRecord(nullptr);
  c->GetBookmark(other.data());
  EXPECT_EQ(c->CompareBookmarks(other.data(), mark.data()), -1);
  EXPECT_EQ(c->CompareBookmarks(mark.data(), mark.data()), 0);
  EXPECT_TRUE(c->SetToBookmark(mark.data()));
  EXPECT_EQ(CurrentID(*c), 3);

  // A bookmark whose record is gone lands on the record that followed it.
  std::vector<std::uint8_t> r = Record(*c);
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  // False tells that the marked record was not found, yet the cursor has moved all the same.
  EXPECT_FALSE(c->SetToBookmark(mark.data()));
  EXPECT_EQ(CurrentID(*c), 4);
  // With the second argument set, the same bookmark is accepted although its record is still gone.
  EXPECT_TRUE(c->SetToBookmark(mark.data(), true));

  c->SetNaturalOrder();
  // The size is asked for again because the order has changed; in natural order a bookmark takes 4
  // bytes.
  EXPECT_EQ(c->GetBookmarkSize(), 4u);
}

TEST_F(Navigation, FieldLookups) {
  auto c = Open();
  Append(*c, {7, "seven", 1, {}});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(c->FindField("name").FieldNumber, fName);
  EXPECT_EQ(c->FindField("RECORDID").FieldNumber, RecordIDFieldNumber);
  bool blank = true;
  std::int32_t id = 0;
  c->GetField(RecordIDFieldNumber, r.data(), blank, &id);
  EXPECT_FALSE(blank);
  // The first record appended has RecordID 1, independent of its ID field, which holds 7.
  EXPECT_EQ(id, 1);
  // A freshly initialised record has a blank Code. The value pointer may be null when only the
  // blank flag is wanted.
  c->GetField(fCode, Record(*c).data(), blank, nullptr);
  EXPECT_TRUE(blank);
  // Field numbers start at 1 and the table has four, so 0 and 5 are the nearest invalid ones.
  for (int bad : {0, 5, -3}) EXPECT_EQ(CodeOf([&] { c->GetFieldDef(bad); }), TARNIX_OUTOFRANGE);
  // Caught by hand rather than through CodeOf, because the field name carried by the error is
  // checked too.
  try {
    c->FindField("Missing");
    ADD_FAILURE();
  } catch (const ETARNIXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, TARNIX_OUTOFRANGE);
    EXPECT_EQ(e.FieldName, "Missing");
  }
}

TEST_F(Navigation, AnotherCursorsAppendIsSeenAtTheNextStep) {
  auto reader = Open();
  auto writer = Open();
  Append(*writer, {1, "a", 0, {}});
  EXPECT_EQ(reader->GetRecordCount(), 1u);
  reader->SetToBegin();
  std::vector<std::uint8_t> r(reader->GetRecordSize());
  ASSERT_EQ(reader->GetNextRecord(r.data()), TARNIX_NONE);
  // The reader stands on what was the last record; the step after this must find the new one
  // instead of reporting the end.
  Append(*writer, {2, "b", 0, {}});
  ASSERT_EQ(reader->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*reader, r, fID), 2);
  EXPECT_EQ(reader->GetRecordCount(), 2u);
}

// Another cursor deletes the record this one is on: the next step in either direction
// reaches the neighbour of the deleted record, none is passed over.
TEST_F(Navigation, StepsFromARecordAnotherCursorDeleted) {
  struct TCase {
    std::int32_t OnID;
    bool Forward;
    TErrorCode Result;
    // The -1 here and the 0 in RecNo are fillers for steps that hit an edge; the loop moves on
    // before comparing them.
    std::int32_t ID;
    std::uint32_t RecNo;
  };
  const TCase cases[] = {
      {3, true, TARNIX_NONE, 4, 3}, {3, false, TARNIX_NONE, 2, 2}, {1, false, TARNIX_BOF, -1, 0},
      {1, true, TARNIX_NONE, 2, 1}, {5, true, TARNIX_EOF, -1, 0},  {5, false, TARNIX_NONE, 4, 4},
  };
  // Deleting 3 leaves 1, 2, 4, 5: the next step gives ID 4, now record number 3, and the prior
  // step gives ID 2, still number 2.
  for (const TCase& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.OnID << (t.Forward ? " next" : " prior"));
    auto deleter = Open("Items", true);
    deleter->EmptyTable();
    for (int id = 1; id <= 5; ++id) Append(*deleter, {id, "n", 0, {}});
    // The exclusive cursor has to close before the shared ones below can open the table.
    deleter.reset();
    auto reader = Open();
    deleter = Open();
    // After the refill the IDs are 1 to 5 without gaps, so an ID serves as its record number.
    ASSERT_TRUE(reader->SetToRecNo(static_cast<std::uint32_t>(t.OnID)));
    ASSERT_TRUE(deleter->SetToRecNo(static_cast<std::uint32_t>(t.OnID)));
    std::vector<std::uint8_t> r(deleter->GetRecordSize());
    ASSERT_EQ(deleter->GetCurRecord(r.data()), TARNIX_NONE);
    deleter->DeleteRecord(r.data());
    const TErrorCode result =
        t.Forward ? reader->GetNextRecord(r.data()) : reader->GetPriorRecord(r.data());
    ASSERT_EQ(result, t.Result);
    if (result != TARNIX_NONE) continue;
    EXPECT_EQ(IntField(*reader, r, fID), t.ID);
    EXPECT_EQ(reader->GetRecNo(), t.RecNo);
  }
}

// Asked for the current record instead, the reader finds the one that followed.
TEST_F(Navigation, CurrentRecordAfterAnotherCursorDeletedIt) {
  auto writer = Open();
  for (int id = 1; id <= 3; ++id) Append(*writer, {id, "n", 0, {}});
  auto reader = Open();
  ASSERT_TRUE(reader->SetToRecNo(2));
  ASSERT_TRUE(writer->SetToRecNo(2));
  std::vector<std::uint8_t> r(writer->GetRecordSize());
  ASSERT_EQ(writer->GetCurRecord(r.data()), TARNIX_NONE);
  writer->DeleteRecord(r.data());
  EXPECT_EQ(CurrentID(*reader), 3);
  EXPECT_EQ(reader->GetRecNo(), 2u);
  // Reading the current record moved the reader onto 3, so the next step finds the end and does
  // not return 3 again.
  EXPECT_EQ(reader->GetNextRecord(r.data()), TARNIX_EOF);

  // The freed slot taken at once by a record sorting elsewhere is not the current one.
  ASSERT_TRUE(reader->SetToRecNo(1));
  ASSERT_TRUE(writer->SetToRecNo(1));
  ASSERT_EQ(writer->GetCurRecord(r.data()), TARNIX_NONE);
  writer->DeleteRecord(r.data());
  Append(*writer, {9, "n", 0, {}});
  EXPECT_EQ(CurrentID(*reader), 3);
  // The records are now 3 and 9, which makes 3 the first.
  EXPECT_EQ(reader->GetRecNo(), 1u);
}

TEST_F(Navigation, TwoSessionsSeeEachOthersChanges) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    // Declared inside the loop and before the reader, so the reader closes before its session
    // ends.
    TDataSession other;
    other.SetStrictChangeDetection(strict);
    Session_.SetStrictChangeDetection(strict);
    TDataDirectory& otherDb = other.OpenDirectory("Db", Dir_.Path());
    auto reader = Open("Items", false, false, &otherDb);
    auto writer = Open();
    const std::uint32_t before = reader->GetRecordCount();
    // The first pass leaves record 1 behind, so the second starts at 10 to avoid a duplicate key.
    const std::int32_t id = strict ? 10 : 1;
    Append(*writer, {id, "a", 0, {}});
    Append(*writer, {id + 1, "b", 0, {}});
    EXPECT_EQ(reader->GetRecordCount(), before + 2);
    EXPECT_EQ(Scan(*reader).back(), id + 1);
    std::vector<std::uint8_t> r = Record(*reader);
    reader->SetToEnd();
    ASSERT_EQ(reader->GetPriorRecord(r.data()), TARNIX_NONE);
    // The change now goes the other way: the reader's session deletes the last record and the
    // writer must notice.
    reader->DeleteRecord(r.data());
    EXPECT_EQ(Scan(*writer).back(), id);
    EXPECT_EQ(writer->GetRecordCount(), before + 1);
  }
}

// Random appends, changes and deletes through one cursor against a map; after each batch
// every order is scanned both ways and probed by record number.
TEST_F(Navigation, MatchesAModelUnderRandomChanges) {
  auto c = Open();
  std::map<std::int32_t, TItem> model;
  // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  for (int batch = 0; batch < 12; ++batch) {
    for (int step = 0; step < 60; ++step) {
      const std::int32_t id = static_cast<std::int32_t>(random() % 400);
      const int action = static_cast<int>(random() % 3);
      TItem item{
          id, "name" + std::to_string(random() % 50), static_cast<std::int32_t>(random() % 5), {}};
      const bool exists = model.count(id) != 0;
      // Action 0 appends a missing ID. For an ID that exists, action 1 deletes and both 0 and 2
      // modify; a missing ID with action 1 or 2 is skipped.
      if (action == 0 && !exists) {
        Append(*c, item);
        model[id] = item;
        continue;
      }
      if (!exists) continue;
      // The record number below is counted in ID order, while the previous batch left the cursor
      // on ByGrade.
      c->SetIndexName("");
      // The map is sorted by ID: with 4, 9 and 15 in it, ID 9 lies one step from the start and has
      // record number 2.
      int recno = static_cast<int>(std::distance(model.begin(), model.find(id))) + 1;
      ASSERT_TRUE(c->SetToRecNo(static_cast<std::uint32_t>(recno)));
      ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
      ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
      ASSERT_EQ(IntField(*c, r, fID), id);
      if (action == 1) {
        c->DeleteRecord(r.data());
        model.erase(id);
      } else {
        // The item carries the same ID, so the change leaves the primary key alone but can move
        // the record in ByName and ByGrade.
        Fill(*c, r, item);
        c->ModifyRecord(r.data());
        model[id] = item;
      }
    }
    std::vector<std::int32_t> byId;
    for (const auto& [id, item] : model) byId.push_back(id);
    std::vector<std::pair<std::pair<std::int32_t, std::string>, std::int32_t>> grade;
    for (const auto& [id, item] : model) grade.push_back({{item.Grade, item.Name}, id});
    std::sort(grade.begin(), grade.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;  // RecordID order equals append order here only roughly
    });
    c->SetIndexName("");
    ASSERT_EQ(Scan(*c), byId);
    ASSERT_EQ(Scan(*c, false), byId);
    ASSERT_EQ(c->GetRecordCount(), model.size());
    c->SetIndexName("ByGrade");
    std::vector<std::int32_t> scanned = Scan(*c);
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(scanned.size(), grade.size());
    for (std::size_t i = 0; i < grade.size(); ++i) {
      // Equal (Grade, Name) pairs follow RecordID; compare the sort keys only.
      ASSERT_EQ(model[scanned[i]].Grade, grade[i].first.first);
      ASSERT_EQ(model[scanned[i]].Name, grade[i].first.second);
    }
    // An empty model would make the remainder below a division by zero.
    if (!model.empty()) {
      const auto n = static_cast<std::uint32_t>(random() % model.size()) + 1;
      ASSERT_TRUE(c->SetToRecNo(n));
      // Compared with the scan rather than the sorted model, as records with equal grade and name
      // may stand in another order there.
      ASSERT_EQ(CurrentID(*c), scanned[n - 1]);
      ASSERT_EQ(c->GetRecNo(), n);
    }
  }
}

}  // namespace
}  // namespace tarnix::test
