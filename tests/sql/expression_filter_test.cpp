/*
 * Checks that a filter expression keeps the same rows however the engine answers it, and that
 * indexes are used as far as expected. SetUp puts generated rows both in a table and in Rows_;
 * Expected picks IDs from Rows_ with a plain C++ predicate, while Kept runs the text as a filter
 * and scans the cursor. Comparing the two ID lists only works while Rows_ mirrors the table. The
 * expected level is 2 where indexes or constants settle the whole condition, 1 where they settle
 * part of it and 0 where the records must decide. Further tests cover error texts, the filter
 * limit, combined filters and edits under an active filter.
 */
#include "sql/filters/expression_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/formats/field_values.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

// People: ID Integer, Name String(20), Grade Integer, Price Float, Active Boolean, Born Date,
// Code String(8). Primary on ID; ByName on Name; ByGrade on Grade descending; ByBorn on
// Born; ByCode unique and case-insensitive on Code. Small index pages, so that walks cross
// leaves and branches.
constexpr int pID = 1, pName = 2, pGrade = 3, pPrice = 4, pActive = 5, pBorn = 6, pCode = 7;
// The cases carry literals chosen for this count, such as ID <= 1190 and Price > 1700 (Price tops
// out at 1200 * 1.5 = 1800), so a smaller count can leave a case with no rows to tell apart.
constexpr int RowCount = 1200;

// An empty optional stands for a blank field. Comparing one with a value gives false for == and
// true for !=, which is the meaning the filter is expected to give = and <> on blanks; ordering
// tests must check for a value first.
struct TRow {
  std::int32_t ID = 0;
  std::optional<std::string> Name;
  std::optional<std::int32_t> Grade;
  double Price = 0;
  bool Active = false;
  std::optional<std::int32_t> Born;  // day number
  std::string Code;
};

// Day numbers run consecutively, which MakeRow relies on when it adds a count of days to the first
// of January.
std::int32_t Day(int y, int m, int d) {
  std::int32_t n = 0;
  EncodeDate(y, m, d, n);
  return n;
}

// Derives each field from the ID alone, with a different divisor for the blanks of each column so
// that they fall on different rows. ID 12 gives Name "n36" (36 % 40), no Grade (12 % 6 is 0),
// Price 18, Active true, Born 13 January 2010 and Code "c12".
TRow MakeRow(std::int32_t id) {
  TRow r;
  r.ID = id;
  if (id % 7 != 0) {
    char name[8];
    // The number stays within 00 to 39. As 3 and 40 share no factor, it is a multiple of 5 exactly
    // when the ID is, so N00, N05, N10 and so on occur only with a capital and the other numbers
    // only with a small letter. ID 15 gives N05, which 'n05' matches only when case is ignored.
    std::snprintf(name, sizeof name, "%c%02d", id % 5 == 0 ? 'N' : 'n', id * 3 % 40);
    r.Name = name;
  }
  // Grades run from 0 to 4, so 0 is a real value that must stay distinct from a blank.
  if (id % 6 != 0) r.Grade = id % 5;
  r.Price = id * 1.5;
  r.Active = id % 3 == 0;
  // Dates run from 1 January to 19 February 2010 (offset 49).
  if (id % 8 != 0) r.Born = Day(2010, 1, 1) + id % 50;
  // The first letter changes case with odd and even IDs, but the digits differ for every row, so
  // the codes stay unique for ByCode even though it ignores case.
  r.Code = (id % 2 != 0 ? "C" : "c") + std::to_string(id);
  return r;
}

// The order of the fields fixes their numbers and must follow the p constants above. Price and
// Active have no index, which is why conditions on them are expected at a lower level.
TTableCreateParams PeopleTable() {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger),     MakeField("Name", dtString, 20),
              MakeField("Grade", dtInteger),  MakeField("Price", dtFloat),
              MakeField("Active", dtBoolean), MakeField("Born", dtDate),
              MakeField("Code", dtString, 8)};
  TIndexDefinition grade = MakeIndex("ByGrade", {pGrade});
  grade.Descending = true;
  p.Indexes = {MakeIndex("", {pID}, true), MakeIndex("ByName", {pName}), grade,
               MakeIndex("ByBorn", {pBorn}), MakeIndex("ByCode", {pCode}, true, true)};
  p.IndexPageSize = 1024;
  return p;
}

class ExpressionFilter : public CursorTest {
 protected:
  // Rows are appended and remembered in rising ID order, so a list built from Rows_ is already in
  // primary order.
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(PeopleTable(), "People");
    auto c = Open("People", true);
    for (std::int32_t id = 1; id <= RowCount; ++id) {
      Rows_.push_back(MakeRow(id));
      AppendRow(*c, Rows_.back());
    }
  }

  // Writes one row through the cursor's field setters. A null value pointer stands for a blank
  // field, so the optionals are turned into pointers here.
  static void AppendRow(TDataCursor& c, const TRow& row) {
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(pID, r.data(), &row.ID);
    c.SetField(pName, r.data(), row.Name ? row.Name->c_str() : nullptr);
    c.SetField(pGrade, r.data(), row.Grade ? &*row.Grade : nullptr);
    c.SetField(pPrice, r.data(), &row.Price);
    // A Boolean field takes a 16-bit value, so the address of the bool itself would hand over too
    // few bytes.
    const std::uint16_t active = row.Active ? 1 : 0;
    c.SetField(pActive, r.data(), &active);
    c.SetField(pBorn, r.data(), row.Born ? &*row.Born : nullptr);
    c.SetField(pCode, r.data(), row.Code.c_str());
    c.AppendRecord(r.data());
  }

  // Keeps the order of Rows_, so the result can be compared element by element with a scan in
  // primary order. A test that deletes records has to remove them from Rows_ as well.
  std::vector<std::int32_t> Expected(const std::function<bool(const TRow&)>& pass) const {
    std::vector<std::int32_t> ids;
    for (const TRow& r : Rows_) {
      if (pass(r)) ids.push_back(r.ID);
    }
    return ids;
  }

  // The IDs the filter keeps, in primary order, after checking its level and count.
  std::vector<std::int32_t> Kept(TDataCursor& c, const std::string& text, int* level,
                                 bool partial = false, bool caseInsensitive = false) {
    // The filter is added, activated, measured and dropped in one go, which lets the table-driven
    // tests run many texts on one cursor without one filter narrowing the next.
    TFilter* f = AddExprFilter(c, text, partial, caseInsensitive);
    c.ActivateFilter(f);
    // The level has to be read before DropFilter, after which f must not be used. Callers that
    // don't need it pass null.
    if (level != nullptr) *level = c.GetFilterOptimizeLevel(f);
    std::vector<std::int32_t> ids = Scan(c);
    // Counting and scanning are separate requests to the cursor, so each case also checks that
    // they agree.
    EXPECT_EQ(c.GetRecordCount(), ids.size()) << text;
    c.DropFilter(f);
    return ids;
  }

  // Returns the engine's message for a refused text, or "" when it is accepted. On acceptance code
  // and column keep the caller's values and the new filter stays on the cursor.
  static std::string MessageOf(TDataCursor& c, const std::string& text, TErrorCode* code = nullptr,
                               std::uint32_t* column = nullptr) {
    try {
      AddExprFilter(c, text);
    } catch (const ETARNIXEngineError& e) {
      if (code != nullptr) *code = e.ErrorCode;
      if (column != nullptr) *column = e.ErrorColumn;
      return e.what();
    }
    return "";
  }

  std::vector<TRow> Rows_;
};

using TPredicate = std::function<bool(const TRow&)>;

// Blank names pass a less-than test here, while "Name > 'n30'" needs a value. In byte order 'N'
// sorts before 'n', so all names with a capital pass against "n10" too.
bool NameLess(const TRow& r, const char* s) {
  return r.Name.value_or("") < std::string(s);  // a blank name orders as ""
}

// Each case pairs a text with its expected level and a predicate that spells out its meaning, so a
// wrong index range shows up as a different ID list and a missed index as a different level.
TEST_F(ExpressionFilter, IndexAnswersMatchTheRecordByRecordMeaning) {
  struct TCase {
    const char* Text;
    int Level;
    TPredicate Pass;
  };
  const std::int32_t jan20 = Day(2010, 1, 20);
  // Blanks pass the negative forms: for "Grade <> 2" and "Grade NOT BETWEEN 1 AND 3" a row without
  // a grade is kept, but "Grade < 2" and "Grade >= 3" drop it. A fractional bound on the Integer
  // column, as in 2.5, is expected to be settled by the records, at level 0.
  const TCase cases[] = {
      {"Grade = 2", 2, [](const TRow& r) { return r.Grade == 2; }},
      {"Grade <> 2", 2, [](const TRow& r) { return r.Grade != 2; }},
      {"Grade < 2", 2, [](const TRow& r) { return r.Grade && *r.Grade < 2; }},
      {"Grade >= 3", 2, [](const TRow& r) { return r.Grade && *r.Grade >= 3; }},
      {"2 < Grade", 2, [](const TRow& r) { return r.Grade && *r.Grade > 2; }},
      {"Grade IS NULL", 2, [](const TRow& r) { return !r.Grade; }},
      {"Grade = NULL", 2, [](const TRow& r) { return !r.Grade; }},
      {"Grade IS NOT NULL", 2, [](const TRow& r) { return r.Grade.has_value(); }},
      {"Grade BETWEEN 1 AND 3", 2,
       [](const TRow& r) { return r.Grade && *r.Grade >= 1 && *r.Grade <= 3; }},
      {"Grade NOT BETWEEN 1 AND 3", 2,
       [](const TRow& r) { return !r.Grade || *r.Grade < 1 || *r.Grade > 3; }},
      {"Grade IN (1, 4)", 2, [](const TRow& r) { return r.Grade == 1 || r.Grade == 4; }},
      {"Grade IN (1, NULL)", 2, [](const TRow& r) { return !r.Grade || r.Grade == 1; }},
      {"Grade NOT IN (1, 4)", 2, [](const TRow& r) { return r.Grade != 1 && r.Grade != 4; }},
      {"Grade = 1 + 1", 2, [](const TRow& r) { return r.Grade == 2; }},
      {"Name = 'n05'", 2, [](const TRow& r) { return r.Name == "n05"; }},
      {"Name = ''", 2, [](const TRow& r) { return !r.Name; }},
      {"Name < 'n10'", 2, [](const TRow& r) { return NameLess(r, "n10"); }},
      {"Name > 'n30'", 2, [](const TRow& r) { return r.Name && *r.Name > "n30"; }},
      {"Name LIKE 'n1%'", 2, [](const TRow& r) { return r.Name && r.Name->starts_with("n1"); }},
      {"Name NOT LIKE 'n1%'", 2,
       [](const TRow& r) { return !r.Name || !r.Name->starts_with("n1"); }},
      {"Name LIKE 'n%5'", 1,
       [](const TRow& r) { return r.Name && r.Name->starts_with("n") && r.Name->ends_with("5"); }},
      {"Born >= '2010-01-20'", 2, [&](const TRow& r) { return r.Born && *r.Born >= jan20; }},
      {"ID <= 100 AND Grade = 1", 2, [](const TRow& r) { return r.ID <= 100 && r.Grade == 1; }},
      {"Grade = 1 OR Name = 'n05'", 2,
       [](const TRow& r) { return r.Grade == 1 || r.Name == "n05"; }},
      {"NOT (Grade = 1)", 2, [](const TRow& r) { return r.Grade != 1; }},
      {"NOT (ID > 10 AND ID <= 1190)", 2, [](const TRow& r) { return r.ID <= 10 || r.ID > 1190; }},
      {"Grade = 1 AND Price > 900", 1, [](const TRow& r) { return r.Grade == 1 && r.Price > 900; }},
      {"(Grade = 1 AND Price > 900) OR ID < 5", 1,
       [](const TRow& r) { return (r.Grade == 1 && r.Price > 900) || r.ID < 5; }},
      {"Price > 900", 0, [](const TRow& r) { return r.Price > 900; }},
      {"Active", 0, [](const TRow& r) { return r.Active; }},
      {"Grade = 1 OR Price > 1700", 0,
       [](const TRow& r) { return r.Grade == 1 || r.Price > 1700; }},
      {"NOT (Name LIKE 'n%5')", 0,
       [](const TRow& r) {
         // An index walk over names starting with "n" covers more than the pattern accepts, n12
         // for one. Turning such a walk round would lose rows that the NOT must keep, so this case
         // expects level 0, although the pattern without NOT reaches 1.
         return !(r.Name && r.Name->starts_with("n") && r.Name->ends_with("5"));
       }},
      {"Grade = 2.5", 0, [](const TRow&) { return false; }},
      {"Grade < 2.5", 0, [](const TRow& r) { return r.Grade && *r.Grade <= 2; }},
      {"Grade + 1 = 3", 0, [](const TRow& r) { return r.Grade == 2; }},
      {"1 = 1", 2, [](const TRow&) { return true; }},
      {"1 = 2 AND Grade = 1", 2, [](const TRow&) { return false; }},
  };
  auto c = Open("People");
  for (const TCase& k : cases) {
    // Starting from -1, which no case expects, shows up a level that was never stored.
    int level = -1;
    EXPECT_EQ(Kept(*c, k.Text, &level), Expected(k.Pass)) << k.Text;
    EXPECT_EQ(level, k.Level) << k.Text;
  }
}

// Deleted records leave free slots behind; answers that keep what an index walk did not hit
// (complements, NOT, a constant true side of OR, a constant true condition) must not count
// them.
TEST_F(ExpressionFilter, ComplementAnswersLeaveDeletedRecordsOut) {
  // Deletes the 120 records whose ID is a multiple of 10, leaving 1080, before the filters run.
  auto c = Open("People", true);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == TARNIX_NONE) {
    std::int32_t id = 0;
    bool blank = false;
    c->GetField(pID, r.data(), blank, &id);
    // The record is deleted in the middle of the walk, so the loop depends on GetNextRecord
    // carrying on with the record after it.
    if (id % 10 == 0) c->DeleteRecord(r.data());
  }
  // Rows_ has to lose the same IDs, or Expected would still list the deleted records.
  std::erase_if(Rows_, [](const TRow& row) { return row.ID % 10 == 0; });
  const std::pair<const char*, TPredicate> cases[] = {
      {"Grade <> 2", [](const TRow& row) { return row.Grade != 2; }},
      {"NOT (Grade = 1)", [](const TRow& row) { return row.Grade != 1; }},
      {"Grade NOT IN (1, 4)", [](const TRow& row) { return row.Grade != 1 && row.Grade != 4; }},
      {"Grade NOT BETWEEN 1 AND 3",
       [](const TRow& row) { return !row.Grade || *row.Grade < 1 || *row.Grade > 3; }},
      {"Name NOT LIKE 'n1%'",
       [](const TRow& row) { return !row.Name || !row.Name->starts_with("n1"); }},
      {"1 = 1 OR Grade = 1", [](const TRow&) { return true; }},
      {"1 = 1", [](const TRow&) { return true; }},
  };
  for (const auto& [text, pass] : cases) {
    int level = -1;
    EXPECT_EQ(Kept(*c, text, &level), Expected(pass)) << text;
    // Level 2 matters here: a complement worked out by reading records would never meet the free
    // slots.
    EXPECT_EQ(level, 2) << text;
  }
}

// Partial turns = and <> on text into a prefix test, with or without the closing asterisk: 'n1'
// and 'n1*' keep the same rows, and '*' keeps even blank names. An index helps only if its own
// case rule is the one the filter asks for.
TEST_F(ExpressionFilter, OptionsRewriteTextComparisons) {
  struct TCase {
    const char* Text;
    bool Partial;
    bool CaseInsensitive;
    int Level;
    TPredicate Pass;
  };
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  const TCase cases[] = {
      // ByCode ignores case: it answers only the case-insensitive comparison.
      {"Code = 'c3'", false, false, 0, [](const TRow& r) { return r.Code == "c3"; }},
      {"Code = 'c3'", false, true, 2, [&](const TRow& r) { return lower(r.Code) == "c3"; }},
      {"Code >= 'C1190'", false, true, 2, [&](const TRow& r) { return lower(r.Code) >= "c1190"; }},
      // ByName keeps case: it answers only the case-sensitive one.
      {"Name = 'n05'", false, true, 0,
       [&](const TRow& r) { return r.Name && lower(*r.Name) == "n05"; }},
      {"Name LIKE 'N0%'", false, true, 0,
       [&](const TRow& r) { return r.Name && lower(*r.Name).starts_with("n0"); }},
      {"Name = 'n1*'", true, false, 2,
       [](const TRow& r) { return r.Name && r.Name->starts_with("n1"); }},
      {"Name = 'n1'", true, false, 2,
       [](const TRow& r) { return r.Name && r.Name->starts_with("n1"); }},
      {"Name <> 'n1*'", true, false, 2,
       [](const TRow& r) { return !r.Name || !r.Name->starts_with("n1"); }},
      {"Name = '*'", true, false, 2, [](const TRow&) { return true; }},
      {"Code = 'c11*'", true, true, 2,
       [&](const TRow& r) { return lower(r.Code).starts_with("c11"); }},
      // Without the option the asterisk is a character like any other.
      {"Name = 'n1*'", false, false, 2, [](const TRow&) { return false; }},
  };
  auto c = Open("People");
  for (const TCase& k : cases) {
    int level = -1;
    EXPECT_EQ(Kept(*c, k.Text, &level, k.Partial, k.CaseInsensitive), Expected(k.Pass))
        << k.Text << " partial " << k.Partial << " ci " << k.CaseInsensitive;
    EXPECT_EQ(level, k.Level) << k.Text << " partial " << k.Partial << " ci " << k.CaseInsensitive;
  }
}

// Each text must be refused with the filter error code, a prefix naming the table and, where
// given, a message with its position. Columns count from 1: in "Grade = 1 Name" the stray word
// starts at 11, and the expression missing after "Grade = " is reported at 9, just past the end.
TEST_F(ExpressionFilter, FaultyTextsAreFilterErrors) {
  struct TCase {
    const char* Text;
    const char* Message;  // the engine message after the table name
    std::uint32_t Column;
  };
  const TCase cases[] = {
      {"Name", "filter expression must be a boolean expression", 1},
      {"Nope = 1", "Expected column name but instead found Nope in filter expression", 1},
      {"Grade = ", "Missing expression in filter expression", 9},
      {"Grade = 1 Name", "Expected end of expression but instead found Name in filter expression",
       11},
      {"Born = '2010-13-01'", "'2010-13-01' is not a valid date in filter expression", 8},
      {"TRUE + 1 = 2", "", 1},
      {"SUM(Grade) > 1", "", 1},
      {"Grade IN (SELECT ID FROM People)", "", 0},
  };
  auto c = Open("People");
  for (const TCase& k : cases) {
    TErrorCode code = 0;
    std::uint32_t column = 0;
    const std::string message = MessageOf(*c, k.Text, &code, &column);
    EXPECT_EQ(code, TARNIX_INVALIDFILTER) << k.Text;
    EXPECT_TRUE(message.find("Filter error for the table 'People' - ") != std::string::npos)
        << k.Text << ": " << message;
    // An empty Message limits the case to the code and the table prefix; its Column is then not
    // compared.
    if (*k.Message != 0) {
      EXPECT_TRUE(message.find(std::string(k.Message) + " at line 1, column " +
                               std::to_string(k.Column)) != std::string::npos)
          << k.Text << ": " << message;
    }
  }
  // A refused text must not leave a half-made filter on the cursor.
  EXPECT_EQ(c->FilterCount(), 0u);
}

TEST_F(ExpressionFilter, ErrorsOnLaterLinesCarryTheirPosition) {
  auto c = Open("People");
  std::uint32_t column = 0;
  const std::string message = MessageOf(*c, "Grade = 1 AND\n  Nope = 2", nullptr, &column);
  EXPECT_NE(message.find("at line 2, column 3"), std::string::npos) << message;
}

TEST_F(ExpressionFilter, TheSixtyFifthFilterIsRefused) {
  auto c = Open("People");
  // Equal texts aren't merged: each call takes up a place of its own.
  for (std::size_t i = 0; i < MaxFilterCount; ++i) AddExprFilter(*c, "Grade = 1");
  TErrorCode code = 0;
  MessageOf(*c, "Grade = 1", &code);
  EXPECT_EQ(code, TARNIX_INTERNALLIMIT);
  // A faulty text does not count against the limit: the limit is checked first.
  MessageOf(*c, "Nope", &code);
  EXPECT_EQ(code, TARNIX_INTERNALLIMIT);
}

// Active filters combine like AND. ActivateFilter without an argument switches on both; the later
// steps take one away at a time and expect the other alone to decide.
TEST_F(ExpressionFilter, CombinedFiltersNarrowEachOther) {
  auto c = Open("People");
  TFilter* grade = AddExprFilter(*c, "Grade = 1");
  TFilter* price = AddExprFilter(*c, "Price > 900", false, false, true);
  c->ActivateFilter();
  EXPECT_EQ(Scan(*c), Expected([](const TRow& r) { return r.Grade == 1 && r.Price > 900; }));
  c->DeactivateFilter(price);
  EXPECT_EQ(Scan(*c), Expected([](const TRow& r) { return r.Grade == 1; }));
  c->DropFilter(grade);
  c->ActivateFilter(price);
  // Price > 900 means an ID above 600, so 600 rows are expected.
  EXPECT_EQ(c->GetRecordCount(), Expected([](const TRow& r) { return r.Price > 900; }).size());
}

// The filter is activated once and then has to follow an append and an edit without being
// activated again. No generated name starts with "zz", so the count begins at 0.
TEST_F(ExpressionFilter, ChangedRecordsAreTestedAgainstTheFilter) {
  auto c = Open("People");
  c->ActivateFilter(AddExprFilter(*c, "Name LIKE 'zz%' AND Active"));
  EXPECT_EQ(c->GetRecordCount(), 0u);
  // The next free ID keeps the primary index unique; only Name and Active are changed to satisfy
  // the filter.
  TRow row = MakeRow(RowCount + 1);
  row.Name = "zzTop";
  row.Active = true;
  AppendRow(*c, row);
  EXPECT_EQ(c->GetRecordCount(), 1u);
  EXPECT_EQ(Scan(*c), std::vector<std::int32_t>{RowCount + 1});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  c->SetToBegin();
  // This puts the cursor on the single kept record, which the following calls reread and modify.
  ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
  const std::uint16_t inactive = 0;
  // Clearing Active breaks the second half of the AND while the name still matches, so the record
  // must leave the filtered set.
  c->SetField(pActive, r.data(), &inactive);
  c->ModifyRecord(r.data());
  EXPECT_EQ(c->GetRecordCount(), 0u);
}

// NOT binds tighter than AND, so the second text means (NOT Active) AND ID < 20; its ID half has
// an index and its Active half has none, hence level 1.
TEST_F(ExpressionFilter, BooleanAndDateConditions) {
  auto c = Open("People");
  int level = -1;
  // A Boolean field alone is the condition Active = TRUE.
  EXPECT_EQ(Kept(*c, "Active", &level), Expected([](const TRow& r) { return r.Active; }));
  EXPECT_EQ(Kept(*c, "NOT Active AND ID < 20", &level),
            Expected([](const TRow& r) { return !r.Active && r.ID < 20; }));
  EXPECT_EQ(level, 1);
  const std::int32_t day = Day(2010, 1, 5);
  EXPECT_EQ(Kept(*c, "Born = '2010-01-05'", &level),
            Expected([&](const TRow& r) { return r.Born == day; }));
  EXPECT_EQ(level, 2);
  // Born spans 1 January to 19 February, so 5 January and 5 February (offsets 4 and 35) are the
  // only dates with day 5. The column sits inside a function, so the Born index is not expected to
  // help.
  const std::int32_t feb5 = Day(2010, 2, 5);
  EXPECT_EQ(Kept(*c, "EXTRACT(DAY FROM Born) = 5", &level),
            Expected([&](const TRow& r) { return r.Born == day || r.Born == feb5; }));
  EXPECT_EQ(level, 0);
}

// Of the first twelve IDs, 4 and 9 have grade 4 and 3 and 8 have grade 3, so the result must
// follow the active index and not the primary one that can answer ID <= 12.
TEST_F(ExpressionFilter, FilterInAnotherIndexOrder) {
  auto c = Open("People");
  c->SetIndexName("ByGrade");
  c->ActivateFilter(AddExprFilter(*c, "ID <= 12 AND Grade >= 3"));
  // Grade descending: 4 before 3; equal grades in RecordID order.
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{4, 9, 3, 8}));
  EXPECT_EQ(Scan(*c, false), (std::vector<std::int32_t>{4, 9, 3, 8}));
}

}  // namespace
}  // namespace tarnix::test
