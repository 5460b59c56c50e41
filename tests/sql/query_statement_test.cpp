// Query statements: what Prepare reports per statement kind, error positions, the row limit,
// parameters, the plan text, the result table's life, and a long run that must leak nothing.
#include "sql/statements/query_statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/statements/select_execution.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test an empty List table in a new folder. The helpers prepare, run and read
// statements, and PrivateTables() shows which result files exist at the moment.
class QueryStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Private_.File("private"));
    Session_.SetPrivateDir(Private_.File("private"));
    Db_ = &Session_.OpenDirectory("Db", Data_.Path());
    Exec("CREATE TABLE List (QName VARCHAR(20), HR INTEGER, Map VARCHAR(16))");
  }
  void TearDown() override { Session_.CloseDirectory(Db_); }

  // The caller owns the statement and must keep it while using a cursor from Execute(), because
  // the result table goes with the statement.
  std::unique_ptr<TQueryStatement> Prepared(std::string_view sql) {
    auto statement = std::make_unique<TQueryStatement>(*Db_);
    statement->Prepare(sql);
    return statement;
  }
  // The count is read before the statement is destroyed at the end of the call, so results made by
  // Exec leave nothing open for the checks that follow.
  std::uint32_t Exec(std::string_view sql) {
    auto statement = Prepared(sql);
    statement->Execute();
    return statement->RowsAffected();
  }
  // HR is NULL in every fifth row and otherwise the row number modulo 4, so row 7 is ('q7', 3,
  // 'm') and row 10 has NULL although 10 % 4 is 2. The expected rows in the tests are counted from
  // this pattern.
  void Fill(int rows) {
    for (int i = 1; i <= rows; ++i) {
      Exec("INSERT INTO List VALUES ('q" + std::to_string(i) + "', " +
           (i % 5 == 0 ? std::string("NULL") : std::to_string(i % 4)) + ", 'm')");
    }
  }
  // The first column of every row.
  static std::vector<std::string> Names(TDataCursor& cursor) {
    std::vector<std::string> names;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    // Reads the first column as text, so it must be a string column. The extra byte leaves room
    // for a closing zero.
    std::vector<char> text(cursor.GetFieldDef(1).PhysicalSize + 1);
    // Starting at the beginning makes the list complete wherever the cursor stood before.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool blank = true;
      // Clearing the buffer keeps the tail of a longer earlier name from showing up behind a
      // shorter one.
      std::fill(text.begin(), text.end(), 0);
      cursor.GetField(1, record.data(), blank, text.data());
      names.emplace_back(blank ? "<null>" : text.data());
    }
    return names;
  }
  std::vector<std::string> PrivateTables() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Private_.File("private"))) {
      // The lock file is no result table. Without this test an empty list could not stand for "no
      // results left".
      if (e.path().filename() != "tarnix.lck") names.push_back(e.path().filename().string());
    }
    return names;
  }

  // The session is declared after the folders and so is destroyed before them.
  test::TTempDir Data_;
  test::TTempDir Private_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

TEST_F(QueryStatementTest, LookupSelectIsCannedAndItsTableGoesWithTheStatement) {
  Fill(3);
  auto statement = Prepared("select * from List");
  EXPECT_TRUE(statement->IsValid());
  EXPECT_EQ(statement->StatementType(), skSelect);
  EXPECT_FALSE(statement->ResultLive());
  EXPECT_FALSE(statement->ResultEditable());
  EXPECT_TRUE(statement->SingleStar());
  EXPECT_EQ(statement->ParamCount(), 0u);
  EXPECT_EQ(statement->TableName(), "");
  // The statements that Fill and SetUp ran are already gone, so the one counted here is the SELECT
  // itself.
  EXPECT_EQ(Db_->StatementCount(), 1u);
  TDataCursor* result = statement->Execute();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsValid());
  EXPECT_EQ(result->GetRecordCount(), 3u);
  EXPECT_EQ(statement->RowsAffected(), 3u);
  // The canned result lies in the private folder while the statement lives. After reset() both the
  // files and the directory's count of statements must be back to nothing.
  EXPECT_FALSE(PrivateTables().empty());
  statement.reset();
  EXPECT_TRUE(PrivateTables().empty());
  EXPECT_EQ(Db_->StatementCount(), 0u);
}

TEST_F(QueryStatementTest, PrepareReportsTypeAndTargetOfEveryKind) {
  // Gives the DROP INDEX case an existing index to name.
  Exec("CREATE INDEX ByHR ON List (HR)");
  struct TCase {
    std::string_view Sql;
    std::uint8_t Type;
    std::string_view Table;
  };
  const TCase cases[] = {
      {"SELECT QName FROM List", skSelect, ""},
      {"INSERT INTO List (QName) VALUES ('x')", skInsert, "List"},
      {"UPDATE List SET HR = 1", skUpdate, "List"},
      {"DELETE FROM List", skDelete, "List"},
      {"CREATE TABLE Other (a INTEGER)", skCreateTable, "Other"},
      {"EMPTY TABLE List", skEmptyTable, "List"},
      {"VERIFY TABLE List", skVerifyTable, "List"},
      {"DROP TABLE List", skDropTable, "List"},
      {"RENAME TABLE List TO Other", skRenameTable, "List"},
      {"CREATE INDEX ByMap ON List (Map)", skCreateIndex, "List"},
      {"DROP INDEX List.ByHR", skDropIndex, "List"},
      {"START TRANSACTION", skStartTransaction, ""},
      {"COMMIT FLUSH", skCommit, ""},
      {"ROLLBACK", skRollback, ""},
  };
  // The statements are prepared but not executed. That is why List is still there for the cases
  // behind DROP TABLE and RENAME TABLE, and why the table reported for a rename is the old name.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepared(c.Sql);
    EXPECT_EQ(statement->StatementType(), c.Type);
    EXPECT_EQ(statement->TableName(), c.Table);
    if (c.Type != skSelect) {
      EXPECT_EQ(statement->ResultCursor(), nullptr);
    }
  }
}

// The start passed to Prepare is the line and column of the statement's first character, as when
// it stands inside a longer script. "HRX" begins 28 characters into the text, so with a start at
// column 5 it is reported at column 33.
TEST_F(QueryStatementTest, ErrorPositionCountsFromTheGivenStart) {
  TQueryStatement statement(*Db_);
  const ETARNIXEngineError e =
      test::Raised([&] { statement.Prepare("SELECT * FROM List Order by HRX DESC", 3, 5); });
  EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE);
  EXPECT_EQ(e.ErrorLine, 3u);
  EXPECT_EQ(e.ErrorColumn, 5u + 28u);
  EXPECT_THAT(e.what(), HasSubstr("at line 3, column 33"));
  // Later lines count from column 1.
  TQueryStatement second(*Db_);
  const ETARNIXEngineError f =
      test::Raised([&] { second.Prepare("SELECT *\nFROM Lisst x y", 3, 5); });
  EXPECT_EQ(f.ErrorLine, 4u);
}

TEST_F(QueryStatementTest, ExecutionErrorsCarryTheStatementStartAndMayBeRepeated) {
  TQueryStatement commit(*Db_);
  commit.Prepare("COMMIT", 7, 2);
  const ETARNIXEngineError e = test::Raised([&] { commit.Execute(); });
  EXPECT_EQ(e.ErrorCode, TARNIX_SQLEXEC);
  EXPECT_THAT(e.what(), HasSubstr("No transaction in progress for Db database"));
  EXPECT_EQ(e.ErrorLine, 7u);
  EXPECT_EQ(e.ErrorColumn, 2u);
  // The transaction belongs to the directory, not to a statement. One started by another statement
  // lets the same prepared COMMIT succeed after its failure.
  Exec("START TRANSACTION");
  EXPECT_TRUE(Db_->InTransaction());
  commit.Execute();
  EXPECT_FALSE(Db_->InTransaction());
}

TEST_F(QueryStatementTest, MaxRowCountReachesThePreparedStatement) {
  Fill(20);
  auto statement = Prepared("SELECT * FROM List");
  // The limit is set after Prepare and still holds for the next run: 5 of the 20 rows. Setting -1
  // lifts it for the run after that, without a new Prepare.
  statement->SetMaxRowCount(5);
  EXPECT_EQ(statement->Execute()->GetRecordCount(), 5u);
  EXPECT_EQ(statement->RowsAffected(), 5u);
  statement->SetMaxRowCount(-1);
  EXPECT_EQ(statement->Execute()->GetRecordCount(), 20u);
}

// One Integer parameter slot: flag byte and value.
struct TIntParam {
  // The descriptor's Offset leads to the flag byte, and the value follows right behind it: one
  // byte for the flag and four for the integer make the 5 bytes of the buffer.
  TFieldDesc Desc;
  std::uint8_t Buffer[5] = {};
  TIntParam(bool hasValue, std::int32_t value) {
    Desc.DataType = dtInteger;
    Desc.PhysicalSize = 4;
    Desc.Offset = 0;
    Buffer[0] = hasValue ? 1 : 0;
    // The value starts at byte 1, which is not aligned for an integer, so it is copied bytewise
    // instead of assigned through a pointer.
    std::memcpy(Buffer + 1, &value, 4);
  }
};

TEST_F(QueryStatementTest, ParametersBindInMarkerOrder) {
  Fill(10);  // HR: 1 2 3 0 NULL 2 3 0 1 NULL
  auto statement = Prepared("SELECT QName FROM List WHERE HR = ?");
  EXPECT_EQ(statement->ParamCount(), 1u);
  const TIntParam null(false, 0);
  // A flag of 0 binds NULL, and here "HR = ?" then finds the rows whose HR is NULL, rows 5 and 10,
  // where standard SQL would find none.
  EXPECT_THAT(Names(*statement->Execute({&null.Desc, 1}, null.Buffer)), ElementsAre("q5", "q10"));
  const TIntParam three(true, 3);
  EXPECT_THAT(Names(*statement->Execute({&three.Desc, 1}, three.Buffer)), ElementsAre("q3", "q7"));
  // No descriptors leave the marker as it was bound last.
  EXPECT_THAT(Names(*statement->Execute()), ElementsAre("q3", "q7"));
  // Descriptors beyond the markers are ignored.
  TFieldDesc two[2] = {three.Desc, three.Desc};
  EXPECT_THAT(Names(*statement->Execute({two, 2}, three.Buffer)), ElementsAre("q3", "q7"));
}

// Parameter values share one buffer, and each descriptor's Offset says where its flag byte lies.
// The string stands in the buffer itself, while the memo is given by length and address.
TEST_F(QueryStatementTest, InsertTakesStringAndMemoParameters) {
  Exec("CREATE TABLE Notes (Title VARCHAR(8), Body MEMO)");
  auto insert = Prepared("INSERT INTO Notes VALUES (?, ?)");
  ASSERT_EQ(insert->ParamCount(), 2u);
  const std::string body = "a memo of some length";
  TFieldDesc descs[2];
  descs[0].DataType = dtString;
  descs[0].Size = 8;
  // Eight characters and a closing zero make 9 bytes. With the flag at byte 0 the title takes
  // bytes 1 to 9, so the memo's flag can stand at byte 10.
  descs[0].PhysicalSize = 9;
  descs[0].Offset = 0;
  descs[1].DataType = dtBlob;
  descs[1].SubType = stMemo;
  descs[1].Offset = 10;
  // The memo part is a flag, a 4-byte length and a pointer, at bytes 10, 11 and 15. The zero fill
  // also ends the title, as just its five letters are copied in.
  std::vector<std::uint8_t> values(10 + 1 + 4 + sizeof(void*), 0);
  values[0] = 1;
  std::memcpy(values.data() + 1, "title", 5);
  values[10] = 1;
  const auto length = static_cast<std::uint32_t>(body.size());
  // The buffer holds the address of the text and not the text, so body must stay alive and
  // unchanged until Execute returns.
  const char* pointer = body.data();
  std::memcpy(values.data() + 11, &length, 4);
  std::memcpy(values.data() + 15, &pointer, sizeof pointer);
  insert->Execute(descs, values.data());
  EXPECT_EQ(insert->RowsAffected(), 1u);

  // The condition compares the memo's contents, so the row is found just when the whole text was
  // stored.
  auto select = Prepared("SELECT Title, Body FROM Notes WHERE Body = 'a memo of some length'");
  TDataCursor& result = *select->Execute();
  EXPECT_THAT(Names(result), ElementsAre("title"));
}

TEST_F(QueryStatementTest, PlanTextOnlyWhenAsked) {
  auto statement = Prepared("select * from List");
  // The old text shows that a run without a plan empties the string instead of leaving it alone.
  std::string plan = "left over";
  statement->Execute({}, nullptr, false, &plan);
  EXPECT_EQ(plan, "");
  statement->Execute({}, nullptr, true, &plan);
  EXPECT_THAT(plan, StartsWith(std::string(80, '=') + "\r\n"));
  EXPECT_THAT(plan, HasSubstr("select * from List"));
}

// HR > 1 keeps 2, 3, 2 and 3 from the ten rows, and INTERSECT leaves one 2 and one 3. The cursor
// has a second field beyond the selected one, and it must be set in the rows that are returned.
TEST_F(QueryStatementTest, IntersectMarksTheRowsItKeepsInAHiddenField) {
  Fill(10);  // HR 1, 2, 3, 0, NULL, ... in turn
  auto statement = Prepared("SELECT HR FROM List INTERSECT SELECT HR FROM List WHERE HR > 1");
  TDataCursor& result = *statement->Execute();
  ASSERT_EQ(result.GetFieldCount(), 2);
  const TFieldDesc& mark = result.GetFieldDef(2);
  EXPECT_EQ(mark.FieldName, "Sys__Intersect__Mark2");
  EXPECT_EQ(mark.DataType, dtBoolean);
  std::vector<std::uint8_t> record(result.GetRecordSize());
  std::vector<int> kept;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    bool blank = true;
    std::int32_t hr = 0;
    result.GetField(1, record.data(), blank, &hr);
    // A NULL is noted as -1, a value Fill does not produce, so a NULL row in the result would fail
    // the comparison below.
    kept.push_back(blank ? -1 : hr);
    std::int16_t marked = 0;
    result.GetField(2, record.data(), blank, &marked);
    EXPECT_TRUE(!blank && marked != 0) << hr;
  }
  // The order of the rows is not part of what is tested, so they are sorted before comparing.
  std::sort(kept.begin(), kept.end());
  EXPECT_THAT(kept, ElementsAre(2, 3));

  // A lasting INTO table keeps only the result columns.
  Exec("SELECT HR INTO Kept FROM List INTERSECT SELECT HR FROM List WHERE HR > 1");
  auto into = Prepared("SELECT * FROM Kept");
  EXPECT_EQ(into->Execute()->GetFieldCount(), 1);
}

TEST_F(QueryStatementTest, FailedStatementsLeaveTheDatabaseAsItWas) {
  // The names are sorted because a directory iterator gives no fixed order, and two listings are
  // compared.
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Data_.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  EXPECT_EQ(test::CodeOf([&] { Exec("CREATE TABLE Bad (x INTEGER, x INTEGER)"); }),
            TARNIX_INVALIDFIELDNAME);
  // Here any error will do; what counts is that the folder lists the same files afterwards.
  EXPECT_NE(test::CodeOf([&] { Exec("CREATE TABLE Bad2 (x INTEGER) BLOB BLOCK SIZE 3"); }),
            TARNIX_NONE);
  EXPECT_EQ(files(), before);
  // The two inserts fail at different times: 'abc' for an INTEGER field when the statement runs,
  // and one value for two columns already in Prepare.
  EXPECT_EQ(test::CodeOf([&] { Exec("INSERT INTO List (HR) VALUES ('abc')"); }), TARNIX_SQLEXEC);
  EXPECT_EQ(test::CodeOf([&] { Exec("INSERT INTO List (QName, HR) VALUES ('a')"); }),
            TARNIX_SQLPARSE);
  auto count = Prepared("SELECT COUNT(*) FROM List");
  // COUNT(*) returns one row even for an empty table, so the number of records is 1 and the count
  // must be read from the field. Starting rows at -1 makes sure that the 0 was really fetched.
  EXPECT_EQ(count->Execute()->GetRecordCount(), 1u);
  std::vector<std::uint8_t> record(count->ResultCursor()->GetRecordSize());
  count->ResultCursor()->SetToBegin();
  ASSERT_EQ(count->ResultCursor()->GetNextRecord(record.data()), 0);
  std::int32_t rows = -1;
  bool blank = true;
  count->ResultCursor()->GetField(1, record.data(), blank, &rows);
  EXPECT_EQ(rows, 0);
}

TEST_F(QueryStatementTest, IndexedWherePartsBecomeCursorFilters) {
  Fill(40);
  Exec("CREATE INDEX ByHR ON List (HR)");
  // The statement's select executor is internal; the same frame is driven directly here.
  TExpressionParser parser;
  TExpressionVerifier verifier;
  // Returns the number of rows, the optimize level and the number of parts left to check per row.
  // The three are read before the executor is released, and the executor goes before the query it
  // refers to.
  auto run = [&](std::string_view sql) {
    parser.SetText(sql);
    parser.NextToken();
    auto query = std::make_unique<TDataQuery>(parser);
    query->ParseStatement(nullptr);
    auto select = std::make_unique<TSelectExecution>(*query, Session_, *Db_, verifier);
    select->PrepareSelect();
    const std::uint32_t rows = select->ExecuteQuery().GetRecordCount();
    const std::uint8_t level = select->WhereOptimizeLevel();
    const std::size_t post = select->PostConditionParts();
    select.reset();
    return std::tuple{rows, level, post};
  };
  // Of 40 rows, HR is 2 in rows 2, 6, 14, 18, 22, 26, 34 and 38; rows 10 and 30 have NULL instead.
  // The index answers the whole condition, so no part is left over.
  EXPECT_EQ(run("SELECT * FROM List WHERE HR = 2"),
            std::tuple(8u, std::uint8_t{2}, std::size_t{0}));
  // LIKE adds one part that is checked per row and keeps q14 and q18 of those eight. The level
  // stays at 2, while the condition on QName alone, which has no index, gives 0.
  EXPECT_EQ(run("SELECT * FROM List WHERE HR = 2 AND QName LIKE '%1%'"),
            std::tuple(2u, std::uint8_t{2}, std::size_t{1}));
  EXPECT_EQ(run("SELECT * FROM List WHERE QName = 'q7'"),
            std::tuple(1u, std::uint8_t{0}, std::size_t{1}));
}

TEST_F(QueryStatementTest, TenThousandStatementsLeaveNothingBehind) {
  const auto openFiles = [] {
    // Listing the folder opens a descriptor of its own, which is counted in both measurements and
    // so cancels out. The path exists on Linux.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  Exec("SELECT * FROM List");  // the first run opens what stays open
  const auto files = openFiles();
  const std::size_t directories = Session_.DirectoryCount();
  const std::size_t tables = Db_->TableCount();
  // Each round runs one INSERT and one SELECT and destroys both statements. HR takes a new value
  // every time, so exactly one row must match however large the table has grown.
  for (int i = 0; i < 5000; ++i) {
    Exec("INSERT INTO List (QName, HR) VALUES ('r', " + std::to_string(i) + ")");
    auto select = Prepared("SELECT QName FROM List WHERE HR = " + std::to_string(i));
    ASSERT_EQ(select->Execute()->GetRecordCount(), 1u);
  }
  // The counts are compared with those taken after the first SELECT, so files and tables that stay
  // open for reuse are not mistaken for a leak.
  EXPECT_EQ(openFiles(), files);
  EXPECT_EQ(Session_.DirectoryCount(), directories);
  EXPECT_EQ(Db_->TableCount(), tables);
  EXPECT_EQ(Db_->StatementCount(), 0u);
  EXPECT_TRUE(PrivateTables().empty());
}

}  // namespace
}  // namespace tarnix
