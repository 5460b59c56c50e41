// SELECT into result tables: the lookup program's sort statements, computed columns and
// their names, TOP and the row limit, live results, the temporary table's life, and the
// preparation errors.
#include "sql/statements/select_execution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/formats/record_image.h"
#include "sql/parser/data_query.h"
#include "sql/parser/expression_parser.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A source row as the tests know it. An HR of 0 or an empty Map means that Append leaves the field
// null, so a stored zero or a stored empty Map cannot be expressed here. The readers below show
// such fields as "<null>".
struct TRow {
  std::string QName;
  int HR = 0;  // 0: blank
  std::string Map;
  std::string Houhou;
};

TFieldDesc Field(std::string name, TDataType type, std::uint16_t size = 0) {
  TFieldDesc f;
  f.FieldName = std::move(name);
  f.DataType = type;
  f.Size = size;
  return f;
}

// The key has no name and one ascending column, the record number. Tables built on it read in the
// order their rows were appended, which the tests rely on as the source order.
TIndexDefinition RecordIDPrimary() {
  TIndexDefinition primary;
  primary.Fields = {{RecordIDFieldNumber, false}};
  return primary;
}

// The List table of the lookup program, with its field sizes; no index of its own.
TTableCreateParams ListTable() {
  TTableCreateParams p;
  // Field numbers are one-based and follow this list: QName is 1, HR 2, Map 3 and Houhou 7.
  // Append, the ByHR index and "ORDER BY 2" depend on these positions, so moving a field means
  // changing them too.
  p.Indexes = {RecordIDPrimary()};
  p.Fields = {Field("QName", dtString, 20),   Field("HR", dtInteger),
              Field("Map", dtString, 16),     Field("Area", dtString, 12),
              Field("Kisetsu", dtString, 24), Field("Jikan", dtString, 6),
              Field("Houhou", dtString, 30)};
  return p;
}

// List with a secondary index "ByHR" on HR descending.
TTableCreateParams RankedTable() {
  TTableCreateParams p = ListTable();
  TIndexDefinition byHR;
  byHR.Name = "ByHR";
  // Field 2 is HR, and true makes the key descending. The same row layout as List lets Append fill
  // both tables.
  byHR.Fields = {{2, true}};
  p.Indexes = {RecordIDPrimary(), byHR};
  return p;
}

// Equal HR values and one blank Map show that ties keep the order of the source rows.
const std::vector<TRow> Rows = {
    {"q1", 31, "密林", "採取"},     {"q2", 9, "砂漠", "剥ぎ取り"}, {"q3", 31, "火山", "採掘"},
    {"q4", 50, "", "報酬"},         {"q5", 9, "Jungle", "採取"},   {"q6", 120, "密林", "釣り"},
    {"q7", 31, "jungle", "Mining"}, {"q8", 0, "砂漠", "報酬"},
};

class SelectExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private directory is a separate place from the data directory, so a test can tell in
    // which of the two a result table was created.
    fs::create_directory(Private_.File("private"));
    Session_.SetPrivateDir(Private_.File("private"));
    Db_ = &Session_.OpenDirectory("Db", Data_.Path());
    Create("List", ListTable());
    // Appending in this order gives q1 record number 1 and q8 record number 8, which the test that
    // selects RecordID expects.
    for (const TRow& row : Rows) Append(row);
  }
  // The runs are locals of the test bodies, so their statements and result cursors are already
  // gone when the directory is closed here.
  void TearDown() override { Session_.CloseDirectory(Db_); }

  // The cursor is local to the call, so its exclusive use of the table has ended by the time
  // Append opens the same table.
  void Create(const std::string& name, const TTableCreateParams& params) {
    TDataCursor c(*Db_);
    c.SetTableName(name);
    c.SetExclusive(true);
    c.CreateTable(params);
  }

  // Sets fields 1, 2, 3 and 7; Area, Kisetsu and Jikan keep the blank state that InitRecord gave
  // them. The table must have List's layout.
  void Append(const TRow& row, const std::string& table = "List") {
    TDataCursor c(*Db_);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.InitRecord(r.data());
    c.SetField(1, r.data(), row.QName.c_str());
    // Skipping the call leaves HR blank. Passing the address of a zero would store the number 0,
    // which is a different value from null.
    if (row.HR != 0) c.SetField(2, r.data(), &row.HR);
    // A null pointer stores a blank Map, which is how q4 comes to read back as "<null>" and not as
    // an empty text.
    c.SetField(3, r.data(), row.Map.empty() ? nullptr : row.Map.c_str());
    c.SetField(7, r.data(), row.Houhou.c_str());
    c.AppendRecord(r.data());
  }

  // A parsed and prepared statement with everything it needs.
  struct TRun {
    // The order of these members matters. Query is built from Parser, and Select from Query and
    // Verifier; since members are destroyed in reverse, Select goes first and Parser last.
    std::unique_ptr<TExpressionParser> Parser = std::make_unique<TExpressionParser>();
    TExpressionVerifier Verifier;
    std::unique_ptr<TDataQuery> Query = std::make_unique<TDataQuery>(*Parser);
    std::unique_ptr<TSelectExecution> Select;
  };

  // Parses and prepares but does not execute, so a test can look at the result's definition first.
  // An error from either step leaves as an exception. A maxRows of -1 sets no row limit, and the
  // run sits on the heap so that the addresses given to Select stay valid when it is returned.
  std::unique_ptr<TRun> Prepare(std::string_view sql, bool live = false, int maxRows = -1) {
    auto run = std::make_unique<TRun>();
    run->Parser->SetDatabaseName(Db_->DatabaseName());
    run->Parser->SetText(sql, 1, 1);
    // The first token has to be read before ParseStatement, which starts from the parser's current
    // token.
    run->Parser->NextToken();
    run->Query->ParseStatement(nullptr);
    // The live request and the row limit are not part of the SQL text. They are set after parsing
    // and before PrepareSelect, because preparation already decides whether the result is live.
    run->Query->RequestLive = live;
    run->Query->MaxRowCount = maxRows;
    run->Verifier.SetDatabaseName(Db_->DatabaseName());
    run->Verifier.SetDescription("SQL statement");
    run->Select = std::make_unique<TSelectExecution>(*run->Query, Session_, *Db_, run->Verifier);
    run->Select->PrepareSelect();
    return run;
  }

  // The buffer is zeroed and one byte longer than the field, so a value that fills the whole field
  // still ends in a zero. The blank flag tells null from an empty string, which would come back as
  // "".
  static std::string Text(TDataCursor& c, const std::vector<std::uint8_t>& r, int field) {
    const TFieldDesc& f = c.GetFieldDef(field);
    std::vector<char> v(f.PhysicalSize + 1, 0);
    bool blank = true;
    c.GetField(field, r.data(), blank, v.data());
    return blank ? std::string("<null>") : std::string(v.data());
  }
  static std::string Int(TDataCursor& c, const std::vector<std::uint8_t>& r, int field) {
    std::int32_t v = 0;
    bool blank = true;
    c.GetField(field, r.data(), blank, &v);
    return blank ? std::string("<null>") : std::to_string(v);
  }

  // Every row of the result as its fields' texts joined by "|".
  static std::vector<std::string> Read(TDataCursor& c) {
    std::vector<std::string> rows;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    // Rewinding first makes the outcome independent of where the cursor stood, so the same result
    // can be read more than once.
    c.SetToBegin();
    // Zero means a record was read. Any other code ends the loop, so a failed read looks like the
    // end of the rows and shows up as a list that is too short.
    while (c.GetNextRecord(r.data()) == 0) {
      std::string line;
      for (int i = 1; i <= c.GetFieldCount(); ++i) {
        const TFieldDesc& f = c.GetFieldDef(i);
        if (i > 1) line += "|";
        // Everything that is not a string is read as a 32-bit integer. That is why the BLOB test
        // reads its rows by itself.
        line += f.DataType == dtString ? Text(c, r, i) : Int(c, r, i);
      }
      rows.push_back(line);
    }
    return rows;
  }
  // The first column of each row.
  static std::vector<std::string> FirstColumn(TDataCursor& c) {
    std::vector<std::string> names;
    // With a single column there is no "|", find gives npos and substr returns the whole line. A
    // first column that itself holds "|" would be cut short.
    for (const std::string& line : Read(c)) names.push_back(line.substr(0, line.find('|')));
    return names;
  }
  // Prepares, executes and reads in one go. The strings are copied out before the run is
  // destroyed, so nothing returned refers to the closed result.
  std::vector<std::string> Run(std::string_view sql, int maxRows = -1) {
    auto run = Prepare(sql, false, maxRows);
    return FirstColumn(run->Select->ExecuteQuery());
  }

  // The table files there (the directory's lock file is not one).
  std::vector<std::string> PrivateFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Private_.File("private"))) {
      if (e.path().filename() != "tarnix.lck") names.push_back(e.path().filename().string());
    }
    return names;
  }

  // The directories are declared before the session and so are destroyed after it; their files are
  // not removed while the session still exists.
  test::TTempDir Data_;
  test::TTempDir Private_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

// The reference order: a stable sort of the source rows by the key, blanks lowest.
std::vector<std::string> Expected(const std::vector<TRow>& rows,
                                  int (*compare)(const TRow&, const TRow&), bool descending) {
  std::vector<TRow> sorted = rows;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const TRow& a, const TRow& b) {
    // Descending order swaps the arguments and does not reverse the sorted list, so ties stay in
    // source order. For HR DESC the rows with 31 come out as q1, q3, q7; a reversal would give q7,
    // q3, q1.
    return descending ? compare(b, a) < 0 : compare(a, b) < 0;
  });
  std::vector<std::string> names;
  for (const TRow& r : sorted) names.push_back(r.QName);
  return names;
}

int ByHR(const TRow& a, const TRow& b) {
  // Gives -1, 0 or 1 without a subtraction that could overflow: 31 against 9 is 1 - 0 = 1. The
  // blank's 0 is below every HR in use, so blanks sort lowest.
  return (a.HR > b.HR) - (a.HR < b.HR);
}
int ByMap(const TRow& a, const TRow& b) {
  // Upper case letters precede lower case ones, so "Jungle" of q5 comes before "jungle" of q7, and
  // the blank Map of q4 before both.
  return a.Map.compare(b.Map);  // bytes; "" is the blank value
}
int ByHouhou(const TRow& a, const TRow& b) {
  return a.Houhou.compare(b.Houhou);
}
int ByMapNoCase(const TRow& a, const TRow& b) {
  auto upper = [](std::string s) {
    for (char& ch : s) {
      // Folds the letters a to z and leaves other bytes alone, so multibyte text passes unchanged.
      // "Jungle" and "jungle" become equal, and the stable sort then keeps q5 before q7.
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return s;
  };
  return upper(a.Map).compare(upper(b.Map));
}
// Calls all rows equal, so the stable sort returns them in source order. It stands for a statement
// without ORDER BY.
int Natural(const TRow&, const TRow&) {
  return 0;
}

// Each case is compared with the reference sort and not with a written list. For HR DESC that is
// q6, q4, q1, q3, q7, q2, q5, q8: 120, 50, three times 31, twice 9, then the null. "Order by 2"
// names HR as the second column of the star list.
TEST_F(SelectExecutionTest, SortStatementsOrderTheCopiedRowsAndKeepTiesInSourceOrder) {
  struct {
    const char* Sql;
    int (*Compare)(const TRow&, const TRow&);
    bool Descending;
  } const cases[] = {
      {"select * from List", Natural, false},
      {"SELECT * FROM List Order by HR DESC", ByHR, true},
      {"SELECT * FROM List Order by HR", ByHR, false},
      {"SELECT * FROM List Order by Map", ByMap, false},
      {"SELECT * FROM List Order by Map DESC", ByMap, true},
      {"SELECT * FROM List Order by Houhou", ByHouhou, false},
      {"SELECT * FROM List Order by Houhou DESC", ByHouhou, true},
      {"SELECT * FROM List Order by 2 DESC", ByHR, true},
      {"SELECT * FROM List Order by Map NOCASE", ByMapNoCase, false},
  };
  for (const auto& c : cases) {
    auto run = Prepare(c.Sql);
    TDataCursor& result = run->Select->ExecuteQuery();
    EXPECT_FALSE(run->Select->ResultLive()) << c.Sql;
    EXPECT_EQ(FirstColumn(result), Expected(Rows, c.Compare, c.Descending)) << c.Sql;
    EXPECT_EQ(run->Select->RowsAffected(), Rows.size()) << c.Sql;
    EXPECT_EQ(result.GetRecordCount(), Rows.size()) << c.Sql;
  }
}

TEST_F(SelectExecutionTest, StarGivesTheSourceFieldsInOrderAndCopiesEveryValue) {
  auto run = Prepare("SELECT * FROM List Order by HR DESC");
  TDataCursor& result = run->Select->ExecuteQuery();
  std::vector<std::string> names;
  for (int i = 1; i <= result.GetFieldCount(); ++i)
    names.push_back(result.GetFieldDef(i).FieldName);
  EXPECT_THAT(names, ElementsAre("QName", "HR", "Map", "Area", "Kisetsu", "Jikan", "Houhou"));
  EXPECT_EQ(result.GetFieldDef(1).Size, 20);
  EXPECT_EQ(result.GetFieldDef(7).Size, 30);
  const std::vector<std::string> rows = Read(result);
  ASSERT_EQ(rows.size(), Rows.size());
  EXPECT_EQ(rows[0], "q6|120|密林|<null>|<null>|<null>|釣り");
  EXPECT_EQ(rows[1], "q4|50|<null>|<null>|<null>|<null>|報酬");
  // The null HR counts as the lowest value and so stands last in descending order.
  EXPECT_EQ(rows.back(), "q8|<null>|砂漠|<null>|<null>|<null>|報酬");
  // ColumnOrigin counts from zero, unlike GetFieldDef, which counts from one. Index 1 is therefore
  // the second column, HR.
  EXPECT_EQ(run->Select->ColumnOrigin(1), "List.HR");
}

TEST_F(SelectExecutionTest, EmptySourceGivesAnEmptyCannedResult) {
  Create("Empty", ListTable());
  auto run = Prepare("select * from Empty order by HR");
  EXPECT_TRUE(Read(run->Select->ExecuteQuery()).empty());
  EXPECT_EQ(run->Select->RowsAffected(), 0u);
}

// Thousands of rows: the result's index has several levels, ties run over many pages, and
// each execution empties the result and fills it anew from the rows there are then.
TEST_F(SelectExecutionTest, ALargeResultReadsInOrderBothWaysVerifiesAndIsFilledAnewEachTime) {
  TTableCreateParams p;
  p.Indexes = {RecordIDPrimary()};
  p.Fields = {Field("N", dtInteger), Field("HR", dtInteger)};
  Create("Big", p);
  std::vector<std::pair<int, int>> rows;  // N, HR (0: blank)
  // Appends to the table and to the rows vector alike, which keeps the vector an exact model of
  // the table. Numbering goes on from rows.size(), so N is unique and equals the row's index in
  // the vector.
  auto add = [&](int count) {
    TDataCursor c(*Db_);
    c.SetTableName("Big");
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.GetRecordSize());
    for (int k = 0; k < count; ++k) {
      const int n = static_cast<int>(rows.size());
      // Each multiple of 41 gets a blank HR, the others a value from 1 to 13: n = 1 gives 7 % 13 +
      // 1 = 8. So few values over thousands of rows make long runs of ties.
      const int hr = n % 41 == 0 ? 0 : n * 7 % 13 + 1;
      c.InitRecord(r.data());
      c.SetField(1, r.data(), &n);
      if (hr != 0) c.SetField(2, r.data(), &hr);
      c.AppendRecord(r.data(), false);
      rows.emplace_back(n, hr);
    }
  };
  using TBigRow = std::pair<int, int>;
  using TBefore = bool (*)(const TBigRow&, const TBigRow&);
  // Sorts the model while a blank is still 0, which places it below 1 to 13, and writes "<null>"
  // only when the lines are built.
  auto expected = [&](TBefore before) {
    std::vector<TBigRow> sorted = rows;
    if (before != nullptr) std::stable_sort(sorted.begin(), sorted.end(), before);
    std::vector<std::string> lines;
    for (const auto& [n, hr] : sorted)
      lines.push_back(std::to_string(n) + "|" + (hr == 0 ? "<null>" : std::to_string(hr)));
    return lines;
  };
  struct {
    const char* Sql;
    TBefore Before;  // null: the source's order
  } const cases[] = {
      {"SELECT N, HR FROM Big ORDER BY HR DESC",
       [](const TBigRow& a, const TBigRow& b) { return a.second > b.second; }},
      {"SELECT N, HR FROM Big", nullptr},
      // A key longer than the leading bytes the sort looks at first, directions mixed.
      {"SELECT N, HR FROM Big ORDER BY HR, N DESC",
       [](const TBigRow& a, const TBigRow& b) {
         // HR ascends with blanks first, and N descends within equal HR. When this case starts the
         // table has 12000 rows, so the first line is the highest multiple of 41 below that,
         // "11972|<null>".
         return a.second != b.second ? a.second < b.second : a.first > b.first;
       }},
  };
  add(6000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto run = Prepare(c.Sql);
    // The statement is prepared once and executed twice, with rows added in between. Over the
    // three cases the executions see 6000, 7500, 9000, 10500, 12000 and 13500 rows, which is why
    // the expected list is worked out again in each round.
    for (int round = 0; round < 2; ++round) {
      TDataCursor& result = run->Select->ExecuteQuery();
      const std::vector<std::string> want = expected(c.Before);
      EXPECT_EQ(Read(result), want);
      std::vector<std::string> backwards;
      std::vector<std::uint8_t> r(result.GetRecordSize());
      // Walking from the end and reversing the list must give the same rows, which checks the
      // links between pages in the other direction too.
      result.SetToEnd();
      while (result.GetPriorRecord(r.data()) == 0)
        backwards.push_back(Int(result, r, 1) + "|" + Int(result, r, 2));
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(backwards, want);
      EXPECT_EQ(result.GetRecordCount(), want.size());
      // A copy carries no record digests (its readers never edit it); all else is sound.
      std::vector<std::string> problems = result.VerifyTable().Problems;
      // Only this one kind of message is dropped, so any other problem that VerifyTable finds
      // still fails the test.
      std::erase_if(problems, [](const std::string& line) {
        return line.ends_with("its digest does not match its image");
      });
      EXPECT_THAT(problems, ElementsAre());
      std::vector<std::uint8_t> probe(result.GetRecordSize());
      result.InitRecord(probe.data());
      // Any N below 6000 exists in every round. This one is no multiple of 41, and its HR is 30247
      // % 13 + 1 = 10.
      const std::int32_t n = 4321;
      result.SetField(1, probe.data(), &n);
      const int fields[] = {1};
      // Locate takes the numbers of the fields to match and a record buffer that holds the wanted
      // values; here that is field 1, N.
      ASSERT_TRUE(result.Locate(fields, probe.data()));
      ASSERT_EQ(result.GetCurRecord(r.data()), 0);
      EXPECT_EQ(Int(result, r, 2), std::to_string(4321 * 7 % 13 + 1));
      // Positions by number come from the key counts of the index's branches.
      ASSERT_TRUE(result.SetToRecNo(3001));
      EXPECT_EQ(result.GetRecNo(), 3001u);
      ASSERT_EQ(result.GetCurRecord(r.data()), 0);
      EXPECT_EQ(Int(result, r, 1) + "|" + Int(result, r, 2), want[3000]);
      // The next execution sees these too.
      add(1500);
    }
  }
}

// The value is set on the session directly, with no insert, and the statement has no FROM clause.
// It still gives a result of one row and one column.
TEST_F(SelectExecutionTest, IdentityFormGivesTheSessionsLastAutoIncValue) {
  Session_.SetLastAutoIncValue(42);
  auto run = Prepare("SELECT @@IDENTITY");
  TDataCursor& result = run->Select->ExecuteQuery();
  EXPECT_EQ(result.GetFieldDef(1).FieldName, "Identity");
  EXPECT_THAT(Read(result), ElementsAre("42"));
}

// The WHERE clause drops q2 and q5 with 9, and q8 because a null HR does not satisfy the
// comparison. Ordering by the alias gives 240, 100 and three times 62; the second key, column 1,
// puts those three in the order q1, q3, q7.
TEST_F(SelectExecutionTest, ComputedColumnsAreEvaluatedPerRowAndCanOrderTheResult) {
  auto run = Prepare(
      "SELECT QName, HR * 2 AS Twice, Map || '/' || Houhou FROM List "
      "WHERE HR >= 31 ORDER BY Twice DESC, 1");
  TDataCursor& result = run->Select->ExecuteQuery();
  EXPECT_EQ(result.GetFieldDef(2).DataType, dtInteger);
  EXPECT_EQ(result.GetFieldDef(3).DataType, dtString);
  // The width must hold the longest possible text: 16 for Map, 1 for the slash and 30 for Houhou
  // make 47. A blank Map joins as empty text, so q4 gives "/報酬".
  EXPECT_GE(result.GetFieldDef(3).Size, 16 + 1 + 30);
  EXPECT_THAT(Read(result), ElementsAre("q6|240|密林/釣り", "q4|100|/報酬", "q1|62|密林/採取",
                                        "q3|62|火山/採掘", "q7|62|jungle/Mining"));

  // A hidden field asked for by name is an ordinary column of the result.
  auto ids = Prepare("SELECT RecordID, QName FROM List ORDER BY 1 DESC TOP 2");
  TDataCursor& idResult = ids->Select->ExecuteQuery();
  // The result table has a hidden RecordID of its own, so the selected column gets a suffix.
  EXPECT_EQ(idResult.GetFieldDef(1).FieldName, "RecordID_1");
  EXPECT_THAT(Read(idResult), ElementsAre("8|q8", "7|q7"));
}

// Names are compared without regard to case, but each column keeps its own spelling. The third
// column of "HR, HR, hr" becomes hr_2 because hr_1 would clash with HR_1. Names of the hidden
// fields count as taken, and a suffix on a name of 60 characters replaces its last two, so the
// length stays 60.
TEST_F(SelectExecutionTest, ResultColumnsGetUniqueNames) {
  struct {
    const char* Sql;
    std::vector<std::string> Names;
  } const cases[] = {
      {"SELECT HR, HR, hr FROM List", {"HR", "HR_1", "hr_2"}},
      {"SELECT QName AS RecordID, Map AS recordhash FROM List", {"RecordID_1", "recordhash_1"}},
      {"SELECT HR + 1, Map FROM List", {"HR + 1", "Map"}},
      {"SELECT 1 + HR, 'x', -HR FROM List", {"1 + HR", "'x'", "-HR"}},
      {"SELECT 'x' AS Map, * FROM List", {"Map", "QName", "HR", "Map_1"}},
      {"SELECT QName AS AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA, "
       "HR AS AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA FROM List",
       {std::string(60, 'A'), std::string(58, 'A') + "_1"}},
  };
  for (const auto& c : cases) {
    auto run = Prepare(c.Sql);
    // The result cursor and its fields exist after preparation, so the names can be checked
    // without executing.
    TDataCursor& result = *run->Select->ResultCursor();
    // The loop runs over the expected names, so a case may list just the leading columns, as the
    // one with the star does.
    for (std::size_t i = 0; i < c.Names.size(); ++i) {
      EXPECT_EQ(result.GetFieldDef(static_cast<int>(i) + 1).FieldName, c.Names[i]) << c.Sql;
    }
  }
}

// The two limits act at different points. A row limit of 5 takes q1 to q5 from the scan, and TOP 2
// by HR DESC then leaves q4 and q1; q6 with 120 is not among the rows taken. A TOP larger than the
// row count returns all rows.
TEST_F(SelectExecutionTest, TopAndTheRowLimitCutTheResult) {
  struct {
    const char* Sql;
    int MaxRows;
    std::vector<std::string> Names;
  } const cases[] = {
      // TOP with ORDER BY keeps the first rows of the whole result, not of the scan.
      {"SELECT * FROM List ORDER BY HR DESC TOP 3", -1, {"q6", "q4", "q1"}},
      {"SELECT * FROM List ORDER BY HR TOP 3", -1, {"q8", "q2", "q5"}},
      {"SELECT * FROM List TOP 3", -1, {"q1", "q2", "q3"}},
      {"SELECT * FROM List ORDER BY HR TOP 0", -1, {}},
      {"SELECT * FROM List ORDER BY HR TOP 20", -1, Expected(Rows, ByHR, false)},
      // The row limit ends the scan; the rows taken are then ordered.
      {"SELECT * FROM List ORDER BY HR DESC", 4, {"q4", "q1", "q3", "q2"}},
      {"SELECT * FROM List", 2, {"q1", "q2"}},
      {"SELECT * FROM List ORDER BY HR DESC TOP 2", 5, {"q4", "q1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Sql, c.MaxRows), c.Names) << c.Sql;
}

TEST_F(SelectExecutionTest, TopOverAnOrderIndexReadsTheIndex) {
  Create("Ranked", RankedTable());
  for (const TRow& row : Rows) Append(row, "Ranked");
  auto run = Prepare("SELECT QName, HR FROM Ranked ORDER BY HR DESC TOP 3");
  // The choice of the index is made in preparation and can be asked for before the query runs.
  EXPECT_TRUE(run->Select->OrderIndexFound());
  EXPECT_THAT(FirstColumn(run->Select->ExecuteQuery()), ElementsAre("q6", "q4", "q1"));
}

// A live result reads the source table itself, so it has no table name of its own and its cursor
// belongs to the source directory. It needs plain columns, no TOP, and an order that is absent or
// served by an index.
TEST_F(SelectExecutionTest, LiveResultIsTheSourceCursorWhenAnIndexServesTheOrder) {
  Create("Ranked", RankedTable());
  for (const TRow& row : Rows) Append(row, "Ranked");

  auto all = Prepare("select * from List", true);
  TDataCursor& live = all->Select->ExecuteQuery();
  EXPECT_TRUE(all->Select->ResultLive());
  EXPECT_TRUE(all->Select->ResultEditable());
  EXPECT_EQ(all->Select->RowsAffected(), Rows.size());
  EXPECT_EQ(&live.Directory(), Db_);
  EXPECT_TRUE(all->Select->ResultTableName().empty());
  std::vector<std::uint8_t> r(live.GetRecordSize());
  live.InitRecord(r.data());
  live.SetField(1, r.data(), "added");
  live.AppendRecord(r.data());
  // A separate query sees the row appended through the live cursor, so the write went to List
  // itself.
  EXPECT_EQ(Run("select * from List").back(), "added");

  auto filtered = Prepare("select * from List where HR = 31", true);
  EXPECT_TRUE(filtered->Select->ResultLive());
  // A WHERE clause does not prevent a live result. The row added above has a blank HR and so is
  // not among the three.
  EXPECT_THAT(FirstColumn(filtered->Select->ExecuteQuery()), ElementsAre("q1", "q3", "q7"));
  EXPECT_EQ(filtered->Select->RowsAffected(), 3u);

  auto ranked = Prepare("SELECT * FROM Ranked ORDER BY HR DESC", true);
  EXPECT_TRUE(ranked->Select->ResultLive());
  // Ranked was filled on its own and did not get the added row, so it still matches Rows.
  EXPECT_EQ(FirstColumn(ranked->Select->ExecuteQuery()), Expected(Rows, ByHR, true));

  auto unindexed = Prepare("SELECT * FROM List ORDER BY HR DESC", true);
  // List has no index on HR, so this order needs a sorted copy, and a copy is not editable.
  EXPECT_FALSE(unindexed->Select->ResultLive());
  EXPECT_FALSE(unindexed->Select->ResultEditable());
  // TOP or a computed column makes the result a copy even on the table that has the index.
  EXPECT_FALSE(Prepare("SELECT * FROM Ranked ORDER BY HR DESC TOP 2", true)->Select->ResultLive());
  EXPECT_FALSE(Prepare("SELECT HR + 1 FROM Ranked ORDER BY 1", true)->Select->ResultLive());
}

TEST_F(SelectExecutionTest, BlobValuesAreCopiedIntoTheResultTable) {
  TTableCreateParams notes;
  notes.Fields = {Field("ID", dtInteger), Field("Notes", dtBlob)};
  notes.Fields[1].SubType = stMemo;
  notes.Indexes = {RecordIDPrimary()};
  Create("Notes", notes);
  {
    TDataCursor c(*Db_);
    c.SetTableName("Notes");
    c.OpenCursor();
    for (std::int32_t id = 1; id <= 3; ++id) {
      std::vector<std::uint8_t> r(c.GetRecordSize());
      c.InitRecord(r.data());
      c.SetField(1, r.data(), &id);
      // Length and letter both depend on the id: 300 times 'b', 600 times 'c' and 900 times 'd'. A
      // BLOB attached to the wrong row or cut short would show at once.
      const std::string text(300 * id, static_cast<char>('a' + id));
      // The BLOB is opened and written on the record buffer before AppendRecord stores the record
      // that refers to it.
      ASSERT_TRUE(c.OpenBlob(2, r.data()));
      c.WriteBlob(2, 0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      c.AppendRecord(r.data());
    }
  }
  // TOP drops rows again after they were stored, BLOB chains and all.
  auto run = Prepare("SELECT * FROM Notes ORDER BY ID DESC TOP 2");
  TDataCursor& result = run->Select->ExecuteQuery();
  std::vector<std::string> values;
  std::vector<std::uint8_t> r(result.GetRecordSize());
  // No rewind is needed here, because ExecuteQuery leaves the cursor before the first row.
  while (result.GetNextRecord(r.data()) == 0) {
    ASSERT_TRUE(result.OpenBlob(2, r.data()));
    // The text takes its size from the stored BLOB and not from the expected value, so a wrong
    // length makes the comparison fail.
    std::string text(result.GetBlobSize(2), '\0');
    result.ReadBlob(2, 0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    result.CloseBlob(2);
    values.push_back(Int(result, r, 1) + ":" + text);
  }
  EXPECT_THAT(values, ElementsAre("3:" + std::string(900, 'd'), "2:" + std::string(600, 'c')));
}

TEST_F(SelectExecutionTest, TemporaryTableLivesInThePrivateDirectoryUntilTheResultCloses) {
  auto first = Prepare("SELECT * FROM List Order by HR DESC");
  first->Select->ExecuteQuery();
  const std::string name = first->Select->ResultTableName();
  EXPECT_FALSE(name.empty());
  EXPECT_FALSE(PrivateFiles().empty());
  EXPECT_FALSE(fs::exists(Data_.File(name + ".dat")));

  auto second = Prepare("SELECT * FROM List Order by HR");
  // Both results are open at once, so their tables need different names. The name is given in
  // preparation; the second statement has not been executed here.
  EXPECT_NE(second->Select->ResultTableName(), name);

  // A second run empties and refills the same table, seeing rows added meanwhile.
  Append({"q9", 200, "雪山", "採取"});
  EXPECT_EQ(FirstColumn(first->Select->ExecuteQuery()).front(), "q9");
  EXPECT_EQ(first->Select->RowsAffected(), Rows.size() + 1);
  EXPECT_EQ(first->Select->ResultTableName(), name);

  // Destroying the runs closes their results, and that removes the files of both tables.
  first.reset();
  second.reset();
  EXPECT_THAT(PrivateFiles(), ::testing::IsEmpty());
}

TEST_F(SelectExecutionTest, ProgressReportsAndAbortKeepsTheRowsStoredSoFar) {
  Session_.SetProgressSteps(4);  // a report every 25 percent
  auto run = Prepare("SELECT * FROM List");
  std::vector<unsigned> reports;
  // The hook keeps a reference to reports, so the vector must outlive the executions. Eight rows
  // in four steps make a report every second row, with none at zero percent.
  run->Select->SetProgressHook([&](unsigned percent, bool&) { reports.push_back(percent); });
  run->Select->ExecuteQuery();
  EXPECT_THAT(reports, ElementsAre(25, 50, 75, 100));

  reports.clear();
  run->Select->SetProgressHook([&](unsigned percent, bool& abort) {
    reports.push_back(percent);
    abort = percent >= 50;
  });
  // The 50 percent report comes with the fourth row, before that row is stored, so the abort
  // leaves three rows. They stay readable, and no later report follows.
  EXPECT_EQ(FirstColumn(run->Select->ExecuteQuery()), (std::vector<std::string>{"q1", "q2", "q3"}));
  EXPECT_THAT(reports, ElementsAre(25, 50));
}

TEST_F(SelectExecutionTest, PreparationErrorsNameTheFaultAndLeaveNoTable) {
  std::string tooLong = "SELECT Houhou";
  // Eighteen fields of 30 characters make 540, above the limit of 512; seventeen would make 510
  // and still fit.
  for (int i = 0; i < 17; ++i) tooLong += " || Houhou";
  tooLong += " FROM List";
  struct {
    std::string Sql;
    std::string Message;
  } const cases[] = {
      {"SELECT * FROM List Order by HX DESC",
       "Expected column name but instead found HX in SQL statement"},
      {"SELECT * FROM List Order by 8", "Expected column number but instead found 8"},
      {"SELECT Rank FROM List", "Expected column name but instead found Rank"},
      {"SELECT x.* FROM List", "Expected column name but instead found x.*"},
      {"SELECT HR AS Rank FROM List ORDER BY HR", "Expected column name but instead found HR"},
      {tooLong, "Maximum field size (512) exceeded for column expression Houhou || Houhou"},
      {"SELECT NULL FROM List", "Invalid column expression"},
      {"SELECT HR, SUM(HR) FROM List",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT HR FROM List HAVING HR > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT HR FROM List GROUP BY HR HAVING Houhou > ''",
       "Expression in HAVING clause not found in source columns"},
  };
  for (const auto& c : cases) {
    try {
      Prepare(c.Sql);
      // This line is reached when Prepare does not throw, so a statement that is wrongly accepted
      // fails the test.
      ADD_FAILURE() << c.Sql;
    } catch (const ETARNIXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE) << c.Sql;
      // The message goes on after the expected part, for example with the rest of the long
      // expression, so only its beginning is compared.
      EXPECT_THAT(e.ErrorMessage, StartsWith(c.Message)) << c.Sql;
    }
  }
  EXPECT_THAT(PrivateFiles(), ::testing::IsEmpty());
}

// A source named with its directory opens that database; the cursor gets the plain name.
TEST_F(SelectExecutionTest, ASourceNamedWithItsPathReadsThatDatabase) {
  // The unqualified name, read through the open directory, gives the list to compare with. The
  // quoted path leads to the same table, with or without the file extension.
  const std::vector<std::string> plain = Run("SELECT * FROM List");
  EXPECT_EQ(Run("SELECT * FROM \"" + Data_.Path() + "/List.dat\""), plain);
  EXPECT_EQ(Run("SELECT * FROM \"" + Data_.Path() + "/List\""), plain);
}

}  // namespace
}  // namespace tarnix
