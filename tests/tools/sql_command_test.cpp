// tarnix sql: the default output (header and TSV rows, "N rows affected" on the error stream,
// the first failure ends the run), --batch (rows and one status line per statement, the run
// goes on), input from a file or standard input, and a long run that leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* Fixture =
    "CREATE TABLE t (a INTEGER, b VARCHAR(5), c FLOAT);\n"
    "INSERT INTO t VALUES (1, 'x', 0.1);\n"
    "INSERT INTO t VALUES (2, NULL, NULL);\n";

// Result tables go under TMPDIR; a private one per test shows they are all removed.
class SqlCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    if (old != nullptr) Saved_ = old;
    fs::create_directory(Dir_.File("tmp"));
    setenv("TMPDIR", Dir_.File("tmp").c_str(), 1);
  }
  void TearDown() override {
    if (Saved_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", Saved_.c_str(), 1);
    }
  }
  bool TempEmpty() const { return fs::is_empty(Dir_.File("tmp")); }

  TToolDir Dir_;
  std::string Saved_;
};

TEST_F(SqlCommandTest, DefaultPrintsHeaderAndRowsAndStopsAtTheFirstFailure) {
  const std::string db = Dir_.File("new/db");  // created when missing
  const TRunResult r =
      Dir_.Run({"sql", db},
               std::string(Fixture) + "SELECT * FROM t;\nSELECT a FROM nope;\nSELECT a FROM t;\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "a\tb\tc\n1\tx\t0.1\n2\t\t\n");
  EXPECT_EQ(r.Err,
            "0 rows affected\n1 rows affected\n1 rows affected\n"
            "TARNIX Engine Error # 11010 Table or backup file 'nope' does not exist\n");
  EXPECT_TRUE(TempEmpty());
}

// A live result is the table itself: only the select list's columns show, named as it
// names them, canned or live alike.
TEST_F(SqlCommandTest, LiveResultsShowTheSelectList) {
  const std::string script =
      std::string(Fixture) + "SELECT c, a AS z FROM t;\nSELECT * FROM t WHERE a = 1;\n";
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    std::vector<std::string> args{"sql", Dir_.File(live ? "live" : "canned")};
    if (live) args.push_back("--live");
    const TRunResult r = Dir_.Run(args, script);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "c\tz\n0.1\t1\n\t2\na\tb\tc\n1\tx\t0.1\n");
  }
}

TEST_F(SqlCommandTest, BatchGivesOneStatusLinePerStatementAndGoesOn) {
  WriteFile(Dir_.File("script.sql"), std::string(Fixture) +
                                         "SELECT a, b FROM t ORDER BY a DESC;\n"
                                         "SELECT *\n  FROM t WHERE;\n"
                                         "COMMIT;\n"
                                         "SELECT COUNT(*) FROM t;");
  const TRunResult r = Dir_.Run({"sql", Dir_.Db(), Dir_.File("script.sql"), "--batch"});
  EXPECT_EQ(r.Status, 1);
  std::istringstream lines(r.Out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  ASSERT_EQ(out.size(), 10u) << r.Out;
  EXPECT_EQ(out[3], "2\t");
  EXPECT_EQ(out[4], "1\tx");
  EXPECT_EQ(out[5], "#ok 2");
  EXPECT_THAT(out[6], HasSubstr("#error TARNIX Engine Error # 11949 SQL parsing error"));
  EXPECT_THAT(out[6], HasSubstr("at line 6, column 15"));
  EXPECT_THAT(out[7], HasSubstr("#error TARNIX Engine Error # 11950 SQL execution error - No "
                                "transaction in progress"));
  EXPECT_EQ(out[8], "2");
  EXPECT_EQ(out[9], "#ok 1");
  EXPECT_EQ(r.Err, "");

  const TRunResult ok = Dir_.Run({"sql", Dir_.Db(), "--batch"}, "SELECT a FROM t WHERE a = 2");
  EXPECT_EQ(ok.Status, 0);
  EXPECT_EQ(ok.Out, "2\n#ok 1\n");
}

TEST_F(SqlCommandTest, PlanGoesToTheErrorStreamOnePerStatement) {
  const std::string script = std::string(Fixture) + "SELECT a FROM t WHERE a = 2;\n";
  const TRunResult plain = Dir_.Run({"sql", Dir_.Db(), "--batch"}, script);
  const TRunResult planned = Dir_.Run({"sql", Dir_.File("other"), "--batch", "--plan"}, script);
  EXPECT_EQ(planned.Status, 0);
  EXPECT_EQ(planned.Out, plain.Out);
  const std::string rule(80, '=');
  EXPECT_EQ(planned.Err.rfind(rule + "\nSQL statement (Executed with 4.25 Build 3)\n", 0), 0u)
      << planned.Err;
  EXPECT_EQ(planned.Err.find('\r'), std::string::npos);
  // One plan per statement, each ending with its footer.
  std::size_t footers = 0;
  for (std::size_t at = planned.Err.find(">>>>> "); at != std::string::npos;
       at = planned.Err.find(">>>>> ", at + 1)) {
    ++footers;
  }
  EXPECT_EQ(footers, 4u) << planned.Err;
  EXPECT_THAT(planned.Err, HasSubstr("\nSELECT a FROM t WHERE a = 2\n\nTables Involved\n"));
  EXPECT_THAT(planned.Err, HasSubstr("\n>>>>> 1 rows affected in "));
}

TEST_F(SqlCommandTest, UsageErrors) {
  EXPECT_EQ(Dir_.Run({"sql"}).Status, 2);
  EXPECT_EQ(Dir_.Run({"sql", Dir_.Db(), "a", "b"}).Status, 2);
  EXPECT_EQ(Dir_.Run({"sql", Dir_.Db(), "--bogus"}).Status, 2);
  EXPECT_EQ(Dir_.Run({"sql", Dir_.Db(), Dir_.File("missing.sql")}).Status, 1);
}

TEST_F(SqlCommandTest, TenThousandStatementsRunWithoutLeavingAnythingBehind) {
  std::string text = "CREATE TABLE t (a INTEGER);\nCREATE INDEX ia ON t (a);\n";
  for (int i = 0; i < 5000; ++i) {
    text += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
    text += "SELECT a FROM t WHERE a = " + std::to_string(i) + ";\n";
  }
  const TRunResult r = Dir_.Run({"sql", Dir_.Db(), "--batch"}, text);
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::size_t oks = 0;
  for (std::size_t at = r.Out.find("#ok "); at != std::string::npos;
       at = r.Out.find("#ok ", at + 1))
    ++oks;
  EXPECT_EQ(oks, 10002u);
  EXPECT_TRUE(TempEmpty());
  // t's data, index and journal files (the journal is kept for reuse) and the lock file
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(Dir_.Db())) files.insert(e.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"t.dat", "t.idx", "t.jnl", "tarnix.lck"}));
}

}  // namespace
}  // namespace tarnix::tool::test
