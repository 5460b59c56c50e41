/*
 * Checks how a cursor behaves when its view is narrowed to a key range, along with the conditions
 * for emptying, creating, renaming and deleting a table. A fixture fills one small table; tests
 * open cursors on it, build bounds as record images and pass them to SetRange with a count of key
 * fields to compare. The record count and a scan are then compared with the expected IDs, so
 * counting and walking must agree on where the range ends. Ranges follow the active index, so the
 * index is chosen before the range is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

class Ranges : public CursorTest {
 protected:
  // The exclusive cursor lives only until the end of SetUp, which leaves the table free for the
  // shared opens in the tests. By ID the records run 1 to 7; by grade and then name they run 3, 2,
  // 1, 5, 4, 6, 7.
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    auto c = Open("Items", true);
    // ID, Name, Grade: grades 1..3, names within a grade in reverse ID order.
    const TItem items[] = {{1, "c", 1, {}}, {2, "b", 1, {}}, {3, "a", 1, {}}, {4, "e", 2, {}},
                           {5, "d", 2, {}}, {6, "f", 3, {}}, {7, "g", 3, {}}};
    for (const TItem& item : items) Append(*c, item);
  }

  // A record image with ID and Grade set, for building range keys.
  static std::vector<std::uint8_t> Bound(TDataCursor& c, std::int32_t id, std::int32_t grade) {
    // Only ID and Grade are filled in, so a key from here suits a range that compares just those
    // fields. That is why the ByGrade ranges pass a field count of 1, and why callers put 0 in the
    // field that plays no part.
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fID, r.data(), &id);
    c.SetField(fGrade, r.data(), &grade);
    return r;
  }
};

TEST_F(Ranges, EmptyTablePreconditions) {
  {
    auto shared = Open();
    EXPECT_EQ(CodeOf([&] { shared->EmptyTable(); }), TARNIX_NEEDEXCLACCESS);
    EXPECT_EQ(shared->GetRecordCount(), 7u);
  }
  {
    // Opened exclusively as well, so that the refusal comes from read-only access and not from
    // sharing. The block closes this cursor before the next exclusive open.
    auto readOnly = Open("Items", true, true);
    EXPECT_EQ(CodeOf([&] { readOnly->EmptyTable(); }), TARNIX_OSEACCES);
    EXPECT_EQ(readOnly->GetRecordCount(), 7u);
  }
  auto c = Open("Items", true);
  c->EmptyTable();
  EXPECT_EQ(c->GetRecordCount(), 0u);
  EXPECT_TRUE(c->Bof());
  EXPECT_TRUE(c->Eof());
  c->EmptyTable();  // already empty
  Append(*c, {9, "z", 0, {}});
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{9}));
  std::vector<std::uint8_t> r(c->GetRecordSize());
  // The scan has moved the cursor, so it goes back to the start before the read. The ID field
  // holds 9, while RecordID is the table's own number for the record.
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(RecordID(r.data()), 1);  // the counters start again
}

// Each step removes one obstacle to reach the next error. Items exists from the start, yet shared
// access is reported first, then read-only access, and the name clash last.
TEST_F(Ranges, TableOperationPreconditions) {
  TDataCursor c(*Db_);
  c.SetTableName("Items");
  EXPECT_EQ(CodeOf([&] { c.CreateTable(ItemsTable()); }), TARNIX_NEEDEXCLACCESS);
  c.SetExclusive(true);
  c.SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { c.CreateTable(ItemsTable()); }), TARNIX_OSEACCES);
  c.SetReadOnly(false);
  EXPECT_EQ(CodeOf([&] { c.CreateTable(ItemsTable()); }), TARNIX_TABLEEXISTS);
  c.OpenCursor();
  EXPECT_EQ(CodeOf([&] { c.DeleteTable(); }), TARNIX_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { c.RenameTable("Other"); }), TARNIX_TABLEOPEN);
  c.CloseCursor();
  c.RenameTable("Renamed");
  EXPECT_EQ(c.TableName(), "Renamed");
  EXPECT_TRUE(Db_->TableExists("Renamed"));
  EXPECT_FALSE(Db_->TableExists("Items"));
  // The cursor now carries the name Renamed, so that table is the one replaced; the count of 0
  // shows the seven old records are gone. The cursor is left open and must be closed before
  // DeleteTable.
  c.CreateTable(ItemsTable(), true);
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.GetRecordCount(), 0u);
  c.CloseCursor();
  c.DeleteTable();
  EXPECT_FALSE(Db_->TableExists("Renamed"));
}

TEST_F(Ranges, PrimaryKeyRange) {
  auto c = Open();
  std::vector<std::uint8_t> lo = Bound(*c, 3, 0), hi = Bound(*c, 5, 0);
  c->SetRange(lo.data(), 0, hi.data(), 0);
  EXPECT_EQ(c->GetRecordCount(), 3u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(Scan(*c, false), (std::vector<std::int32_t>{3, 4, 5}));
  // Record numbers count within the range: number 2 of 3, 4, 5 is ID 4. Number 4 lies past the
  // three records, so the call fails and leaves the cursor at the end.
  ASSERT_TRUE(c->SetToRecNo(2));
  EXPECT_EQ(CurrentID(*c), 4);
  EXPECT_EQ(c->GetRecNo(), 2u);
  EXPECT_FALSE(c->SetToRecNo(4));
  EXPECT_TRUE(c->Eof());

  // Bounds between keys and open ends.
  std::vector<std::uint8_t> gap = Bound(*c, 6, 0);
  // A null key leaves that end open, and a bound that equals a key includes it: ID 6 shows up in
  // both scans.
  c->SetRange(nullptr, 0, gap.data(), 0);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  c->SetRange(gap.data(), 0, nullptr, 0);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{6, 7}));

  c->ResetRange();
  EXPECT_EQ(c->GetRecordCount(), 7u);
}

TEST_F(Ranges, StartAboveEndGivesAnEmptyView) {
  auto c = Open();
  std::vector<std::uint8_t> lo = Bound(*c, 5, 0), hi = Bound(*c, 3, 0);
  c->SetRange(lo.data(), 0, hi.data(), 0);
  EXPECT_EQ(c->GetRecordCount(), 0u);
  c->SetToBegin();
  EXPECT_TRUE(c->Bof());
  EXPECT_TRUE(c->Eof());
  // The null buffer is never filled, because the empty range reports its end first.
  EXPECT_EQ(c->GetNextRecord(nullptr), TARNIX_EOF);
  EXPECT_EQ(c->GetRecNo(), 0u);
  // An interval between two keys is empty as well.
  std::vector<std::uint8_t> a = Bound(*c, 100, 0), b = Bound(*c, 200, 0);
  c->SetRange(a.data(), 0, b.data(), 0);
  EXPECT_EQ(c->GetRecordCount(), 0u);
}

TEST_F(Ranges, LeadingFieldOfATwoFieldIndex) {
  auto c = Open();
  c->SetIndexName("ByGrade");
  for (const auto& [grade, ids] : std::vector<std::pair<int, std::vector<std::int32_t>>>{
           {1, {3, 2, 1}}, {2, {5, 4}}, {3, {6, 7}}, {4, {}}}) {
    std::vector<std::uint8_t> key = Bound(*c, 0, grade);
    // The same key at both ends, compared on one field, selects a single grade whatever the names
    // are. Grade 1 gives 3, 2, 1 because its names a, b, c belong to those IDs; grade 4 has no
    // records and gives an empty range.
    c->SetRange(key.data(), 1, key.data(), 1);
    EXPECT_EQ(c->GetRecordCount(), ids.size()) << grade;
    EXPECT_EQ(Scan(*c), ids) << grade;
  }
  // Records appended into the range are counted, others not.
  std::vector<std::uint8_t> three = Bound(*c, 0, 3);
  c->SetRange(three.data(), 1, three.data(), 1);
  Append(*c, {8, "h", 3, {}});
  Append(*c, {9, "i", 1, {}});
  EXPECT_EQ(c->GetRecordCount(), 3u);
  // Changing the order drops the range.
  c->SetIndexName("");
  EXPECT_FALSE(c->RangeActive());
  EXPECT_EQ(c->GetRecordCount(), 9u);
}

TEST_F(Ranges, OpenEndsOnADescendingLeadingField) {
  TTableCreateParams p = ItemsTable();
  // Only the grade is reversed; names still ascend within it, so grade 2 gives ID 4 ("d") before
  // ID 3 ("e").
  p.Indexes[2].Fields[0].Descending = true;
  CreateTable(p, "Desc");
  auto c = Open("Desc");
  for (const TItem& item : std::vector<TItem>{
           {1, "c", 1, {}}, {2, "b", 1, {}}, {3, "e", 2, {}}, {4, "d", 2, {}}, {5, "f", 3, {}}}) {
    Append(*c, item);
  }
  c->SetIndexName("ByGrade");
  // Grades run 3, 2, 1; a missing start or end is the open end of that order.
  struct TCase {
    int Start, End;  // 0: none
    std::vector<std::int32_t> Ids;
  };
  for (const TCase& t : std::vector<TCase>{{0, 0, {5, 4, 3, 2, 1}},
                                           {0, 2, {5, 4, 3}},
                                           {2, 0, {4, 3, 2, 1}},
                                           {3, 2, {5, 4, 3}},
                                           {1, 3, {}}}) {
    SCOPED_TRACE(testing::Message() << t.Start << ".." << t.End);
    std::vector<std::uint8_t> lo = Bound(*c, 0, t.Start), hi = Bound(*c, 0, t.End);
    // Start and end follow index order, not numeric order: 3..2 holds IDs 5, 4, 3, while 1..3 is
    // empty because grade 1 sorts after grade 3.
    c->SetRange(t.Start == 0 ? nullptr : lo.data(), 1, t.End == 0 ? nullptr : hi.data(), 1);
    EXPECT_EQ(c->GetRecordCount(), t.Ids.size());
    EXPECT_EQ(Scan(*c), t.Ids);
    EXPECT_EQ(Scan(*c, false), t.Ids);
  }
}

TEST_F(Ranges, ChangedRecordsMoveInAndOutOfTheRange) {
  auto c = Open();
  c->SetIndexName("ByGrade");
  std::vector<std::uint8_t> two = Bound(*c, 0, 2);
  c->SetRange(two.data(), 1, two.data(), 1);
  ASSERT_EQ(c->GetRecordCount(), 2u);
  // Reads the whole record before changing the grade, so the other fields are written back as they
  // were. A failed ASSERT in here leaves only the lambda, not the test.
  auto setGrade = [&](TDataCursor& cursor, std::int32_t grade) {
    std::vector<std::uint8_t> r(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurRecord(r.data()), TARNIX_NONE);
    cursor.SetField(fGrade, r.data(), &grade);
    cursor.ModifyRecord(r.data());
  };
  // The first record of the range is ID 5, since "d" sorts before "e"; moving it to grade 3 leaves
  // ID 4 alone.
  ASSERT_TRUE(c->SetToRecNo(1));
  setGrade(*c, 3);
  EXPECT_EQ(c->GetRecordCount(), 1u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{4}));
  // Another cursor of the table moves one in.
  auto other = Open();
  // This cursor has no range, so its record 1 is ID 1. With grade 2 and name "c" it enters the
  // first cursor's range ahead of "e", without SetRange being called again.
  ASSERT_TRUE(other->SetToRecNo(1));
  setGrade(*other, 2);
  EXPECT_EQ(c->GetRecordCount(), 2u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 4}));
}

TEST_F(Ranges, StringKeysInALocaleAndDescendingParts) {
  const std::uint32_t english = DataEngine().GetLocaleId("English (United States)");
  if (english == 0) GTEST_SKIP() << "locale not installed";
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    TTableCreateParams p = ItemsTable();
    p.LocaleId = english;
    p.Indexes[2].Fields[1].Descending = descending;
    const std::string name = descending ? "LocDesc" : "LocAsc";
    CreateTable(p, name);
    auto c = Open(name);
    for (const TItem& item : std::vector<TItem>{
             {1, "Beta", 1, {}}, {2, "alpha", 1, {}}, {3, "Gamma", 2, {}}, {4, "delta", 1, {}}}) {
      Append(*c, item);
    }
    c->SetIndexName("ByGrade");
    std::vector<std::uint8_t> key = Bound(*c, 0, 1);
    c->SetRange(key.data(), 1, key.data(), 1);
    // The locale puts alpha before Beta, where plain byte order would put the capital first. ID 3
    // has grade 2 and stays outside the range in both directions.
    const std::vector<std::int32_t> expected =
        descending ? std::vector<std::int32_t>{4, 1, 2} : std::vector<std::int32_t>{2, 1, 4};
    EXPECT_EQ(Scan(*c), expected);
    EXPECT_EQ(c->GetRecordCount(), 3u);
  }
}

}  // namespace
}  // namespace tarnix::test
