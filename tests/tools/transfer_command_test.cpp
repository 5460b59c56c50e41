// tarnix export and import, run as the built program: round trips through files and the
// standard streams, the options, and the failures with their messages and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

class TransferCommandTest : public ::testing::Test {
 protected:
  // A failed run is reported but does not stop the test, and its output is still returned, so a
  // later comparison may fail as a consequence.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = {}) {
    const TRunResult r = Dir.Run(args, input);
    EXPECT_EQ(r.Status, 0) << args[0] << ": " << r.Out << r.Err;
    return r.Out;
  }
  // Tables made here differ only in name, which lets the tests compare the dump of an imported
  // table with that of its source.
  void Make(const std::string& table) {
    Ok({"create", Dir.Db(), table, "ID:Integer", "Name:String:6", "Born:Date", "At:Time",
        "Cost:Currency", "Note:Memo", "Raw:BLOB", "--primary", "ID"});
  }
  void Fill() {
    // Row 1 carries a comma, quotes and a line break, which the append input spells as backslash
    // and n. Row 2 has nothing but its key. Row 3 has non-ASCII text that fills the six bytes of
    // Name in UTF-8, a negative amount and milliseconds.
    Make("T");
    Ok({"append", Dir.Db(), "T"},
       "ID\tName\tBorn\tAt\tCost\tNote\tRaw\n"
       "1\ta,b\t2024-02-29\t13:05:00.000\t12.5\tsay \"hi\"\\nbye\t00FF\n"
       "2\t\t\t\t\t\t\n"
       "3\tカナ\t1999-12-31\t00:00:01.250\t-0.25\tnote; x\t\n");
  }
  TToolDir Dir;
};

TEST_F(TransferCommandTest, FilesAndStreamsComeBackAsTheyWere) {
  Fill();
  const std::string dump = Ok({"dump", Dir.Db(), "T"});
  const std::string file = Dir.File("t.csv");
  EXPECT_EQ(Ok({"export", Dir.Db(), "T", file}), "3 records exported\n");
  // By default there is no heading line, and quotes appear just where a value needs them: a,b for
  // its comma, the note for its quotes, which are doubled, and its line break. That break is
  // written as it is, so record 1 spans two lines.
  EXPECT_EQ(ReadFile(file),
            "1,\"a,b\",2024-02-29,13:05:00.000,12.5,\"say \"\"hi\"\"\nbye\",00FF\n"
            "2,,,,,,\n"
            "3,カナ,1999-12-31,00:00:01.250,-0.25,note; x,\n");
  Make("U");
  EXPECT_EQ(Ok({"import", Dir.Db(), "U", file}), "3 records imported\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "U"}), dump);

  // The same options go to export and import, since the import has to read the text by the rules
  // it was written with. The delimiter is passed as backslash and t, not as a tab character.
  const std::vector<std::string> local = {
      "--delimiter",      "\\t",       "--headers", "--date",  "dd.mm.yyyy", "--time",
      "h:nn:ss.zzz AMPM", "--decimal", ",",         "--quote", "'"};
  std::vector<std::string> args = {"export", Dir.Db(), "T", "-"};
  args.insert(args.end(), local.begin(), local.end());
  const std::string text = Ok(args);
  // With a tab as delimiter, a,b and 12,5 need no quotes. The note is still quoted for its line
  // break, but its double quotes are no longer doubled because the quote character is now the
  // apostrophe. In the 12-hour format 13:05 becomes 1:05 PM and the hour 00 becomes 12 AM.
  EXPECT_EQ(text,
            "ID\tName\tBorn\tAt\tCost\tNote\tRaw\n"
            "1\ta,b\t29.02.2024\t1:05:00.000 PM\t12,5\t'say \"hi\"\nbye'\t00FF\n"
            "2\t\t\t\t\t\t\n"
            "3\tカナ\t31.12.1999\t12:00:01.250 AM\t-0,25\tnote; x\t\n");
  Make("V");
  args = {"import", Dir.Db(), "V", "-"};
  args.insert(args.end(), local.begin(), local.end());
  EXPECT_EQ(Ok(args, text), "3 records imported\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "V"}), dump);

  // The columns come out in the order of the option, not of the table. Record 2 has no Name, so
  // its line starts with the comma.
  EXPECT_EQ(Ok({"export", Dir.Db(), "T", "-", "--columns", "Name,ID", "--exclusive"}),
            "\"a,b\",1\n,2\nカナ,3\n");
}

TEST_F(TransferCommandTest, FailuresSayWhatAndKeepTheTable) {
  Fill();
  const std::string prefix =
      "TARNIX Engine Error # 11309 An error occurred during the import into the table 'T' - ";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string message;
  } cases[] = {
      {"duplicate key",
       {"--columns", "ID,Name"},
       "4,x\n1,y\n",
       prefix + "line 2: Duplicate key found in the index 'Primary' of the table 'T'"},
      {"no date",
       {"--columns", "ID,Born"},
       "4,2024-02-30\n",
       prefix + "line 1: '2024-02-30' is no Date value for the field 'Born'"},
      {"no such column",
       {"--headers"},
       "ID,Nope\n",
       prefix + "line 1: the column 'Nope' is no field of the table"},
      {"bad BLOB",
       {"--columns", "ID,Raw"},
       "4,xyz\n",
       prefix + "line 1: 'xyz' is no BLOB value for the field 'Raw'"},
      {"delimiter",
       {"--delimiter", ";;"},
       "",
       prefix + "the delimiter must be one character other than a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"import", Dir.Db(), "T", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TRunResult r = Dir.Run(args, c.input);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, c.message + "\n");
    // The count is still 3 even where record 4 was good, so a failed import leaves none of its
    // rows behind. The next case relies on that to start from the same table.
    EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "3\n");
  }
  const TRunResult missing = Dir.Run({"export", Dir.Db(), "Nope", Dir.File("x.csv")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err,
            "TARNIX Engine Error # 11010 Table or backup file 'Nope' does not exist\n");

  // A value cut to its field is a warning, the row is kept.
  const TRunResult cut =
      Dir.Run({"import", Dir.Db(), "T", "-", "--columns", "ID,Name"}, "9,toolongname\n");
  // This import adds a fourth record, so it has to come after the loop that expects a count of 3.
  // The warning goes to standard error and leaves the status at 0.
  EXPECT_EQ(cut.Status, 0);
  EXPECT_EQ(cut.Out, "1 record imported\n");
  EXPECT_EQ(cut.Err, "warning: line 1: the value of the field 'Name' was cut to 6 bytes\n");
}

TEST_F(TransferCommandTest, UsageErrors) {
  Fill();
  // The first entry spells out its type so that the element type of the list can be deduced. The
  // cases are a missing file argument, an option that export takes but import does not, an empty
  // column name and an unknown option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", Dir.Db(), "T"},
        {"import", Dir.Db(), "T", "-", "--exclusive"},
        {"export", Dir.Db(), "T", "-", "--columns", "ID,,Name"},
        {"import", Dir.Db(), "T", "-", "--bogus"}}) {
    const TRunResult r = Dir.Run(args);
    // Status 2 marks a wrong command line, as against 1 for a command that was understood but
    // failed.
    EXPECT_EQ(r.Status, 2) << args.back();
    EXPECT_NE(r.Err.find("tarnix export DIR TABLE FILE"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnix::tool::test
