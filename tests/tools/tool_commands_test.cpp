// The tarnix commands, run as the built program over a temporary database directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

// A closing newline adds no empty last entry, so "a\nb\n" gives two lines, while blank lines in
// between are kept. Tests rely on this when they count lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, not parts of them: "RecordCount: 0" is not satisfied by a line that merely
// contains it, such as one with more digits after the zero.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// Writes bytes at an offset of a table file.
void Patch(const std::string& path, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  // Both modes are needed: the file must already exist, and its other bytes stay as they are.
  // Opened for output alone it would be emptied first.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first, whatever the byte order of the machine: 77 gives 4D 00 00 00, and 5000 gives
// 88 13 00 00.
std::vector<std::uint8_t> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

class ToolCommandsTest : public ::testing::Test {
 protected:
  // Expects nothing about the status, so that tests of failures can look at Status, Out and Err
  // themselves. Ok builds on it for the runs that must succeed.
  TRunResult Run(std::vector<std::string> args, const std::string& input = {}) {
    return Dir.Run(args, input);
  }
  // Runs and expects success.
  std::string Ok(std::vector<std::string> args, const std::string& input = {}) {
    TRunResult r = Run(args, input);
    EXPECT_EQ(r.Status, 0) << args[0] << ": " << r.Err;
    return r.Out;
  }
  // The info test depends on these exact sizes. An Integer takes 5 bytes and a String its size
  // plus 2, so from HR at 25 the fields start at 30, 48, 62, 88, 96 and 128. Changing a field here
  // moves the offsets expected there.
  void CreateList() {
    Ok({"create", Dir.Db(), "List", "HR:Integer", "Map:String:16", "Area:String:12",
        "Kisetsu:String:24", "Jikan:String:6", "Houhou:String:30", "QName:String:20", "--index",
        "ByMap=Map,HR desc", "--description", "acquisition list"});
  }
  TToolDir Dir;
};

TEST_F(ToolCommandsTest, CreateLaysOutTheRecordAndInfoShowsIt) {
  CreateList();
  // The table was created as List; asking for it in lower case finds it all the same.
  const std::string info = Ok({"info", Dir.Db(), "list"});
  // Key sizes add up the same way as fields: Map takes 18 and HR 5, and an index that is not
  // unique has 4 more, which gives 27. The unique Primary has only the 5 of its RecordID.
  for (const char* line :
       {"RecordSize: 152", "FieldCount: 7", "RecordCount: 0", "NextRecordNumber: 1",
        "FirstFreeRecord: 0", "LastRecordID: 0", "LastAutoIncValue: 0", "BlobFieldCount: 0",
        "BlobBlockSize: 512", "IndexPageSize: 4096", "LocaleID: 0", "Description: acquisition list",
        "Field 1: HR Integer size=0 offset=25", "Field 2: Map String size=16 offset=30",
        "Field 7: QName String size=20 offset=128",
        "Index 0: Primary fields=RecordID unique keysize=5",
        "Index 1: ByMap fields=Map,HR desc keysize=27"}) {
    EXPECT_TRUE(HasLine(info, line)) << line << "\n" << info;
  }
  // Only the labels are looked for, since the time of the last update differs from run to run.
  for (const char* key : {"ChangeCount: ", "LastUpdated: "}) {
    EXPECT_NE(info.find(key), std::string::npos) << key;
  }
  // The first record slot lies after the header and the seven descriptors.
  EXPECT_EQ(std::filesystem::file_size(Dir.Db() + "/List.dat"), 512u + 7 * 768);
  EXPECT_EQ(Ok({"verify", Dir.Db(), "List"}), "ok\n");
}

TEST_F(ToolCommandsTest, CreateOptions) {
  Ok({"create", Dir.Db(), "T", "Id:AutoInc", "Name:String:10:required:upper", "Notes:Memo",
      "--primary", "Name desc,Id", "--index", "ById=Id;unique;compress=full", "--index",
      "ByName=Name;nocase", "--index-page-size", "1024", "--blob-block-size", "128", "--locale",
      "ANSI Standard"});
  const std::string info = Ok({"info", Dir.Db(), "T"});
  // The two-field primary key is 12 for Name plus 5 for Id, 17 in all. ByName is not unique, so
  // its 12 grow by 4 to 16, while the unique ById stays at 5. The index names keep the order in
  // which the options gave them.
  for (const char* line : {"IndexPageSize: 1024", "BlobBlockSize: 128", "BlobFieldCount: 1",
                           "Field 2: Name String size=10 offset=30 required upper",
                           "Index 0: Primary fields=Name desc,Id unique keysize=17",
                           "Index 1: ById fields=Id unique compress=full keysize=5",
                           "Index 2: ByName fields=Name nocase keysize=16"}) {
    EXPECT_TRUE(HasLine(info, line)) << line << "\n" << info;
  }
  EXPECT_TRUE(std::filesystem::exists(Dir.Db() + "/T.blb"));
}

TEST_F(ToolCommandsTest, EngineErrorsExitOneWithTheMessageAlone) {
  CreateList();
  // Five of the cases try to create the same T. Each must fail without leaving a table behind, or
  // the next would report that T already exists instead of its own error.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"create", Dir.Db(), "List", "A:Integer"},
       "TARNIX Engine Error # 13060 The table 'List' already exists"},
      {{"create", Dir.Db(), "T", "RecordID:Integer"},
       "TARNIX Engine Error # 10038 Invalid or duplicate field name 'RecordID' specified for the "
       "table 'T'"},
      {{"create", Dir.Db(), "T", "A:String"},
       "TARNIX Engine Error # 10000 Invalid field definition specified for the field 'A' in the "
       "table 'T'"},
      {{"create", Dir.Db(), "T", "A:Integer", "--index-page-size", "512"},
       "TARNIX Engine Error # 9487 Maximum or minimum limits on the index page size, the number of "
       "indexes, or the number of fields in an index exceeded in the table 'T'"},
      {{"create", Dir.Db(), "T", "A:Integer", "--primary", "B"},
       "TARNIX Engine Error # 10023 Invalid field number 'B' specified in the index 'Primary' for "
       "the table 'T'"},
      {{"create", Dir.Db(), "T", "A:Integer", "--locale", "No Such Locale"},
       "TARNIX Engine Error # 15878 The locale support for the table 'T' is not available or "
       "installed"},
      {{"info", Dir.Db(), "Nope"},
       "TARNIX Engine Error # 11010 Table or backup file 'Nope' does not exist"},
      {{"dump", Dir.Db(), "List", "--index", "ByArea"},
       "TARNIX Engine Error # 10022 Invalid secondary index name 'ByArea' specified for the table "
       "'List'"},
  };
  for (const auto& c : cases) {
    TRunResult r = Run(c.args);
    EXPECT_EQ(r.Status, 1) << c.message;
    // The whole error stream is compared, so a usage text or any further line after the engine's
    // message fails the test.
    EXPECT_EQ(r.Err, std::string(c.message) + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.Db() + "/T.dat"));
}

TEST_F(ToolCommandsTest, UsageErrorsExitTwo) {
  // List has to exist, so that the cases naming it fail for their arguments and not for a missing
  // table.
  CreateList();
  // Exit status 2 is for calls the tool cannot make sense of, against 1 for errors the engine
  // raises. An unreadable input file for append counts among the former, and so does a range
  // together with --natural, which follows no key.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", Dir.Db()},
      {"info", Dir.Db()},
      {"info", Dir.Db(), "List", "extra"},
      {"dump", Dir.Db(), "List", "--sorted"},
      {"dump", Dir.Db(), "List", "--natural", "--from", "1"},
      {"dump", Dir.Db(), "List", "--from", "x"},   // not a RecordID
      {"count", Dir.Db(), "List", "--to", "1,2"},  // more values than key fields
      {"create", Dir.Db(), "T", "A:Text"},
      {"create", Dir.Db(), "T", "A:Integer", "--index", "I"},
      {"create", Dir.Db(), "T", "A:Integer", "--index-page-size", "big"},
      {"delete", Dir.Db(), "List"},
      {"delete", Dir.Db(), "List", "--recordid", "1,x"},
      {"append", Dir.Db(), "List", Dir.File("missing.tsv")},
  };
  for (const auto& args : cases) {
    TRunResult r = Dir.Run(args);
    // The first case has no arguments at all, so args[0] may be read only after the check for
    // empty.
    EXPECT_EQ(r.Status, 2) << (args.empty() ? "" : args[0]) << " " << r.Err;
    EXPECT_NE(r.Err.find("usage:"), std::string::npos);
  }
}

TEST_F(ToolCommandsTest, EveryTypeSurvivesAppendAndDump) {
  const std::vector<std::string> fields = {
      "S:String:10", "F:FixedChar:5", "G:GUID",     "D:Date",       "B:BLOB",
      "M:Memo",      "P:Graphic",     "Bo:Boolean", "Si:SmallInt",  "I:Integer",
      "A:AutoInc",   "Fl:Float",      "C:Currency", "Bc:BCD:2",     "By:Bytes:3",
      "Ti:Time",     "Ts:Timestamp",  "W:Word",     "V:VarBytes:2", "L:LargeInt"};
  // Two tables with the same fields: All takes the typed rows, Copy later takes the dump of All.
  for (const char* table : {"All", "Copy"}) {
    std::vector<std::string> args = {"create", Dir.Db(), table};
    args.insert(args.end(), fields.begin(), fields.end());
    Ok(args);
  }
  const std::string header = "S\tF\tG\tD\tB\tM\tP\tBo\tSi\tI\tA\tFl\tC\tBc\tBy\tTi\tTs\tW\tV\tL\n";
  const std::string row1 =
      "a\\tb\\\\c\tx  \t{12345678-1234-1234-1234-123456789ABC}\t2024-02-29\t00FF10\t"
      "two\\nlines\tDEADBEEF\tTRUE\t-32768\t2147483647\t1\t0.30000000000000004\t12.3456\t"
      "-1.25\tABCDEF\t23:59:59.999\t2010-01-01 12:00:00.500\t65535\tABCD\t-9223372036854775808\n";
  // Every cell is blank but the eleventh, the AutoInc. Blank cells must come back blank, not as
  // zeros or FALSE.
  const std::string row2 = "\t\t\t\t\t\t\t\t\t\t2\t\t\t\t\t\t\t\t\t\n";
  EXPECT_EQ(Ok({"append", Dir.Db(), "All"}, header + row1 + row2), "2\n");
  const std::string dump = Ok({"dump", Dir.Db(), "All"});
  EXPECT_EQ(dump, header + row1 + row2);
  // A dump with its hidden columns appends as it is: RecordID and RecordHash are given anew.
  const std::string hidden = Ok({"dump", Dir.Db(), "All", "--hidden"});
  // Searching backwards from position 0 can match only at the start, so this tests that the dump
  // begins with the two hidden columns.
  EXPECT_EQ(hidden.rfind("RecordID\tRecordHash\tS\t", 0), 0u);
  EXPECT_EQ(Ok({"append", Dir.Db(), "Copy"}, hidden), "2\n");
  // The dumps can be equal only if the hidden columns were not taken for field values and each
  // remaining cell went into its own field.
  EXPECT_EQ(Ok({"dump", Dir.Db(), "Copy"}), dump);
  EXPECT_EQ(Ok({"verify", Dir.Db(), "All"}), "ok\n");
}

TEST_F(ToolCommandsTest, DefaultsFillUnnamedFields) {
  Ok({"create", Dir.Db(), "T", "Id:AutoInc", "Name:String:8:default=none", "Qty:Integer:default=5",
      "Note:String:8"});
  // Only Note is named in the header. Name and Qty take their defaults, and Id counts 1, 2 by
  // itself.
  Ok({"append", Dir.Db(), "T"}, "Note\nfirst\nsecond\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}),
            "Id\tName\tQty\tNote\n1\tnone\t5\tfirst\n2\tnone\t5\tsecond\n");
  // The counter is stored in the table: a separate run of the program reads it back.
  EXPECT_TRUE(HasLine(Ok({"info", Dir.Db(), "T"}), "LastAutoIncValue: 2"));
}

TEST_F(ToolCommandsTest, AFailingRowStopsTheAppend) {
  // Id as the primary key makes the third row below, with Id 1 again, the one that fails; the row
  // after it is not tried.
  Ok({"create", Dir.Db(), "T", "Id:Integer", "Name:String:8:required", "--primary", "Id"});
  // Outside a transaction the rows before the failing one stay.
  TRunResult r = Run({"append", Dir.Db(), "T"}, "Id\tName\n1\ta\n2\tb\n1\tc\n3\td\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(
      r.Err,
      "TARNIX Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'T'\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "2\n");
  // Inside one, they are rolled back.
  r = Run({"append", Dir.Db(), "T", "--transaction"}, "Id\tName\n4\td\n5\te\n6\t\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err,
            "TARNIX Engine Error # 9732 A value must be provided for the field 'Name' in the table "
            "'T'\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "2\n");
  // The same Ids 4 and 5 go in now. Had the rollback left their keys in the primary index, this
  // would fail as a duplicate.
  EXPECT_EQ(Ok({"append", Dir.Db(), "T", "--transaction", "--exclusive"}, "Id\tName\n4\td\n5\te\n"),
            "2\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "4\n");
  EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");
}

TEST_F(ToolCommandsTest, RefusedCellsNameRowFieldAndText) {
  Ok({"create", Dir.Db(), "T", "Id:Integer", "Day:Date"});
  // All cases go into one table, one after the other. Rows are counted from 1 without the header,
  // and the text in the message is the cell as typed, so the unknown escape in 1\q is shown
  // unresolved. A field named twice is refused from the header alone.
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"Id\tDay\n1\t2024-01-01\n2\t2024-13-01\n",
       "row 2, field 'Day': cannot convert '2024-13-01'"},
      {"Id\tDay\nten\t\n", "row 1, field 'Id': cannot convert 'ten'"},
      {"Id\tDay\n1\\q\t\n", "row 1, field 'Id': cannot convert '1\\q'"},
      {"Id\tDay\n1\n", "row 1 has 1 cells, the header names 2 fields"},
      {"Id\tId\n", "field 'Id' named twice"},
  };
  for (const auto& c : cases) {
    TRunResult r = Run({"append", Dir.Db(), "T"}, c.input);
    EXPECT_EQ(r.Status, 1) << c.input;
    EXPECT_EQ(r.Err, std::string("TARNIX Engine Error # 11309 An error occurred during the import "
                                 "into the table 'T' - ") +
                         c.message + "\n");
  }
  // An unknown name in the header raises the engine's own field error, not the import error of the
  // cases above.
  TRunResult r = Run({"append", Dir.Db(), "T"}, "Id\tWhen\n");
  EXPECT_EQ(r.Err,
            "TARNIX Engine Error # 9985 Invalid field number or name 'When' specified for the "
            "table 'T'\n");
  // A count of 1 also shows that none of the later cases added a row.
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "1\n");  // the first case's good row
}

// Cells take the rules a record's fields take through a cursor; input with CR LF line ends
// and a byte order mark reads as plain LF text.
TEST_F(ToolCommandsTest, CellsFollowTheFieldRules) {
  Ok({"create", Dir.Db(), "T", "Id:Integer", "Up:String:5:upper", "Low:String:4:lower",
      "Fx:FixedChar:4", "By:Bytes:2", "--index", "ByUp=Up"});
  // In row 2 the text for Up has 7 bytes: 1 for the a, 2 and 3 for the next characters, 1 for the
  // z. The first two characters make 3 bytes and the third would end at 6, past the limit of 5, so
  // it goes and the z with it. The single byte given for By is filled up with a zero to 0100.
  EXPECT_EQ(Ok({"append", Dir.Db(), "T"},
               "\xEF\xBB\xBFId\tUp\tLow\tFx\tBy\r\n1\tabc\tXYZ\tab  \t01\r\n"
               "2\ta\xC3\xA9\xE3\x81\x82z\t\t\t0102\r\n"),
            "2\n");
  // Cut to five bytes without splitting the three-byte character; the case rule applies.
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}),
            "Id\tUp\tLow\tFx\tBy\n1\tABC\txyz\tab  \t0100\n2\tA\xC3\x89\t\t\t0102\n");
  // A key value is the value the field would store.
  EXPECT_EQ(Ok({"count", Dir.Db(), "T", "--index", "ByUp", "--from", "abc", "--to", "abc"}), "1\n");
  // Text that is too long is cut, but three bytes for a two-byte Bytes field are refused, and so
  // is a cell more than the header names.
  const struct {
    const char* input;
    const char* message;
  } refused[] = {
      {"Id\tBy\n3\t010203\n", "row 1, field 'By': cannot convert '010203'"},
      {"Id\tBy\n3\t01\textra\n", "row 1 has 3 cells, the header names 2 fields"},
  };
  for (const auto& c : refused) {
    TRunResult r = Run({"append", Dir.Db(), "T"}, c.input);
    EXPECT_EQ(r.Status, 1) << c.input;
    EXPECT_EQ(r.Err, std::string("TARNIX Engine Error # 11309 An error occurred during the import "
                                 "into the table 'T' - ") +
                         c.message + "\n");
  }
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "2\n");
}

TEST_F(ToolCommandsTest, AppendReadsAFileOrStandardInput) {
  Ok({"create", Dir.Db(), "T", "N:Integer", "S:String:4:min=b:max=y"});
  WriteFile(Dir.File("rows.tsv"), "N\tS\n1\tbe\n2\ty\n");
  // Standard input holds a row too, but a named file wins: the dump below has no 9.
  EXPECT_EQ(Ok({"append", Dir.Db(), "T", Dir.File("rows.tsv")}, "N\n9\n"), "2\n");
  // A dash in place of the file name means standard input.
  EXPECT_EQ(Ok({"append", Dir.Db(), "T", "-"}, "N\tS\n3\tc\n"), "1\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}), "N\tS\n1\tbe\n2\ty\n3\tc\n");
  // The field's bounds hold for rows from the tool too.
  const struct {
    const char* row;
    const char* message;
  } refused[] = {
      {"4\ta",
       "TARNIX Engine Error # 9730 The value for the field 'S' in the table 'T' is below "
       "the minimum allowable value"},
      {"4\tz",
       "TARNIX Engine Error # 9731 The value for the field 'S' in the table 'T' is above "
       "the maximum allowable value"},
  };
  // The bounds are b and y. Row 2 above, with y itself, was accepted, so the upper bound belongs
  // to the range; a and z lie just outside it.
  for (const auto& c : refused) {
    TRunResult r = Run({"append", Dir.Db(), "T"}, std::string("N\tS\n") + c.row + "\n");
    EXPECT_EQ(r.Status, 1) << c.row;
    EXPECT_EQ(r.Err, std::string(c.message) + "\n");
  }
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "3\n");
}

// Closing blank lines are no rows; a blank line between rows is a row of empty cells.
TEST_F(ToolCommandsTest, BlankLinesAtTheEndAreNoRows) {
  Ok({"create", Dir.Db(), "T", "N:Integer", "S:String:4"});
  // The rows pile up in one table over the three cases, and the dump at the end expects them in
  // this order.
  const struct {
    const char* input;
    const char* appended;
  } cases[] = {
      {"N\tS\n1\ta\n\n", "1\n"},
      {"N\tS\r\n2\tb\r\n\r\n\r\n", "1\n"},
      {"N\n3\n\n4\n\n", "3\n"},  // the middle one is a row with N blank
  };
  for (const auto& c : cases) EXPECT_EQ(Ok({"append", Dir.Db(), "T"}, c.input), c.appended);
  // The blank line between 3 and 4 became a row with both fields blank, which prints as a lone
  // tab. In the third case S is not in the header and stays blank.
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}), "N\tS\n1\ta\n2\tb\n3\t\n\t\n4\t\n");
}

// A directory that happens to be called like the in-memory database is still a directory.
TEST_F(ToolCommandsTest, ADirectoryNamedMemoryIsOnDisk) {
  // Created beforehand and named by a relative path below, so the name the program sees is exactly
  // "Memory". The last argument of each run is the directory that makes this path resolve.
  std::filesystem::create_directory(Dir.File("Memory"));
  TRunResult r = Dir.Run({"create", "Memory", "T", "A:Integer"}, {}, Dir.File(""));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(Dir.File("Memory/T.dat")));
  // Each command is a process of its own. Rows kept in memory would be gone by the time count
  // runs.
  r = Dir.Run({"append", "Memory", "T"}, "A\n1\n2\n", Dir.File(""));
  EXPECT_EQ(r.Out, "2\n") << r.Err;
  r = Dir.Run({"count", "Memory", "T"}, {}, Dir.File(""));
  EXPECT_EQ(r.Out, "2\n") << r.Err;
}

TEST_F(ToolCommandsTest, ViewsOrdersAndRanges) {
  Ok({"create", Dir.Db(), "T", "Map:String:8", "HR:Integer", "--index", "ByMap=Map,HR desc",
      "--index", "ByHR=HR desc"});
  // RecordIDs 1 to 5 follow the order of these rows, so b 1 is record 1 and c 4 is record 5. The
  // ranges and deletes below count on that.
  Ok({"append", Dir.Db(), "T"}, "Map\tHR\nb\t1\na\t3\nb\t5\na\t2\nc\t4\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T", "--index", "bymap"}),
            "Map\tHR\na\t3\na\t2\nb\t5\nb\t1\nc\t4\n");
  // A range runs in the order of its index. ByHR is descending, so --from takes the larger value:
  // 4 to 2 covers 4, 3 and 2.
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T", "--index", "ByHR", "--from", "4", "--to", "2"}),
            "Map\tHR\nc\t4\na\t3\na\t2\n");
  // A partial key covers every record that shares its leading fields.
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T", "--index", "ByMap", "--from", "b", "--to", "b"}),
            "Map\tHR\nb\t5\nb\t1\n");
  // In ByMap order the rows are a 3, a 2, b 5, b 1, c 4. From a,2 to b,5 are the second and third,
  // both ends included.
  EXPECT_EQ(Ok({"count", Dir.Db(), "T", "--index", "ByMap", "--from", "a,2", "--to", "b,5"}),
            "2\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T", "--from", "2", "--to", "4"}), "3\n");  // RecordIDs
  // On the descending index 1 comes after 5, so the range is empty. That is a count of 0, not an
  // error.
  EXPECT_EQ(Ok({"count", Dir.Db(), "T", "--index", "ByHR", "--from", "1", "--to", "5"}), "0\n");
  // Natural order skips free slots; RecordIDs show what was removed.
  EXPECT_EQ(Ok({"delete", Dir.Db(), "T", "--recordid", "2,4"}), "2\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T", "--natural"}), "Map\tHR\nb\t1\nb\t5\nc\t4\n");
  const std::vector<std::string> hidden = Lines(Ok({"dump", Dir.Db(), "T", "--hidden"}));
  // The header and the three records left; the lines are indexed below, so a wrong number must
  // stop the test here.
  ASSERT_EQ(hidden.size(), 4u);
  EXPECT_EQ(hidden[0], "RecordID\tRecordHash\tMap\tHR");
  // The second row is record 3, since record 2 is gone and the others keep their RecordIDs.
  EXPECT_EQ(hidden[2].substr(0, 2), "3\t");
  EXPECT_EQ(hidden[2].find('\t', 2), 2u + 32);  // the digest as 32 hex digits
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "3\n");
}

TEST_F(ToolCommandsTest, DeleteChecksEveryIdFirstAndFreesBlobs) {
  Ok({"create", Dir.Db(), "T", "N:Integer", "Notes:Memo", "--blob-block-size", "64"});
  std::string input = "N\tNotes\n";
  // Each text has 200 bytes of one letter and the blocks are 64 bytes, so every value needs a
  // chain of several blocks.
  for (int i = 1; i <= 5; ++i) input += std::to_string(i) + "\t" + std::string(200, 'a' + i) + "\n";
  Ok({"append", Dir.Db(), "T"}, input);
  // Record 1 exists and 9 does not. The count of 5 afterwards shows that record 1 was not deleted
  // before 9 was found missing.
  TRunResult r = Run({"delete", Dir.Db(), "T", "--recordid", "1,9"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "TARNIX Engine Error # 8710 Record not found in the table 'T'\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), "5\n");
  // An id given twice is deleted and counted once.
  EXPECT_EQ(Ok({"delete", Dir.Db(), "T", "--recordid", "2,4,2"}), "2\n");
  EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");
  // The freed chains are reused.
  const auto size = std::filesystem::file_size(Dir.Db() + "/T.blb");
  Ok({"append", Dir.Db(), "T"}, "N\tNotes\n6\t" + std::string(200, 'z') + "\n");
  EXPECT_EQ(std::filesystem::file_size(Dir.Db() + "/T.blb"), size);
  EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");
}

TEST_F(ToolCommandsTest, EmptyRenameDrop) {
  Ok({"create", Dir.Db(), "T", "N:Integer", "Notes:Memo"});
  Ok({"append", Dir.Db(), "T"}, "N\tNotes\n1\tx\n2\ty\n");
  EXPECT_EQ(Ok({"empty", Dir.Db(), "T"}), "emptied T\n");
  // The header and two field descriptors, with no record slot left: 512 + 1536 = 2048 bytes.
  EXPECT_EQ(std::filesystem::file_size(Dir.Db() + "/T.dat"), 512u + 2 * 768);
  // The first index page would start at this offset, as the leaf entry case of
  // VerifyReportsEachProblem uses it, so the file holds no page at all.
  EXPECT_EQ(std::filesystem::file_size(Dir.Db() + "/T.idx"), 25088u);
  EXPECT_EQ(std::filesystem::file_size(Dir.Db() + "/T.blb"), 512u);
  EXPECT_TRUE(HasLine(Ok({"info", Dir.Db(), "T"}), "RecordCount: 0"));
  EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");

  Ok({"append", Dir.Db(), "T"}, "N\n7\n");
  Ok({"create", Dir.Db(), "Other", "N:Integer"});
  // The refused rename must leave T as it was: the next rename needs it, and the dump of Moved
  // shows its row.
  TRunResult r = Run({"rename", Dir.Db(), "T", "Other"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "TARNIX Engine Error # 13060 The table 'Other' already exists\n");
  EXPECT_EQ(Ok({"rename", Dir.Db(), "T", "Moved"}), "renamed T to Moved\n");
  EXPECT_FALSE(std::filesystem::exists(Dir.Db() + "/T.dat"));
  EXPECT_EQ(Ok({"dump", Dir.Db(), "Moved"}), "N\tNotes\n7\t\n");

  EXPECT_EQ(Ok({"drop", Dir.Db(), "Moved"}), "dropped Moved\n");
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    EXPECT_FALSE(std::filesystem::exists(Dir.Db() + "/Moved" + ext)) << ext;
  }
  r = Run({"drop", Dir.Db(), "Moved"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "TARNIX Engine Error # 11010 Table or backup file 'Moved' does not exist\n");
}

// Damage that the engine's own reads would not notice at once, one kind per case.
TEST_F(ToolCommandsTest, VerifyReportsEachProblem) {
  const std::string data = Dir.Db() + "/T.dat", index = Dir.Db() + "/T.idx",
                    blob = Dir.Db() + "/T.blb";
  // Fields: N Integer at 25, Notes Memo at 30; RecordSize 40; slot 1 at 512 + 2 * 768.
  const std::uint64_t slot1 = 512 + 2 * 768;
  // Each case changes one place in a fresh table with records 1 and 3 in use and slot 2 free.
  // Zeroing the 9 bytes of record 1's Notes leaves its BLOB block without an owner; a length of 77
  // disagrees with the 3 bytes of "one"; the value of N, one byte into its field at 26, becomes 5
  // while the digest still belongs to 1.
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* problem;
  } cases[] = {
      {"record count", [&] { Patch(data, 41, Le32(9)); },
       "RecordCount is 9 but 2 slots are in use"},
      {"free chain", [&] { Patch(data, 25, Le32(0)); }, "free slot 2 is not on the free chain"},
      {"leaf entry", [&] { Patch(index, 25088 + 13 + 5, Le32(3)); },
       "index 'Primary': record 3 has more than one key"},
      {"lost BLOB", [&] { Patch(data, slot1 + 30, std::vector<std::uint8_t>(9, 0)); },
       "BLOB block 1 is neither in a value nor free"},
      {"free page chain", [&] { Patch(index, 25, Le32(1)); },
       "free index pages: TARNIX Engine Error # 8965 Index page buffers corrupt in the table 'T'"},
      {"BLOB version", [&] { Patch(blob, 512 + 10, Le32(77)); },
       "BLOB of field 'Notes' in record 1: block 1 belongs to another version"},
      {"BLOB length", [&] { Patch(blob, 512 + 14, Le32(77)); },
       "BLOB of field 'Notes' in record 1: chain holds 3 bytes of 77"},
      {"record image", [&] { Patch(data, slot1 + 26, Le32(5)); },
       "record 1: its digest does not match its image"},
  };
  for (const auto& c : cases) {
    // Not through Ok, since in the first round there is no T to drop.
    Run({"drop", Dir.Db(), "T"});
    Ok({"create", Dir.Db(), "T", "N:Integer", "Notes:Memo"});
    Ok({"append", Dir.Db(), "T"}, "N\tNotes\n1\tone\n2\ttwo\n3\tthree\n");
    Ok({"delete", Dir.Db(), "T", "--recordid", "2"});
    // The table must verify clean before the damage, so that the problem found afterwards can come
    // only from the patch.
    ASSERT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n") << c.name;
    c.damage();
    TRunResult r = Run({"verify", Dir.Db(), "T"});
    EXPECT_EQ(r.Status, 1) << c.name;
    // One damaged place may upset several checks, so the expected line need only be among those
    // printed.
    EXPECT_TRUE(HasLine(r.Out, c.problem)) << c.name << ":\n" << r.Out << r.Err;
  }
}

}  // namespace
}  // namespace tarnix::tool::test

namespace tarnix::tool::test {
namespace {

// A damaged file is reported with the check that failed and where: on the error line of a
// command, and on the line under the error in verify's list.
TEST_F(ToolCommandsTest, DamageIsReportedWithItsPlace) {
  Ok({"create", Dir.Db(), "T", "N:Integer"});
  Ok({"append", Dir.Db(), "T"}, "N\n1\n2\n");
  Patch(Dir.Db() + "/T.idx", 25, Le32(1));  // the free page chain starts at the root
  TRunResult r = Run({"verify", Dir.Db(), "T"});
  EXPECT_EQ(r.Status, 1);
  // The full output is compared: the place goes on an indented line of its own, and this damage
  // gives no second problem.
  EXPECT_EQ(r.Out,
            "free index pages: TARNIX Engine Error # 8965 Index page buffers corrupt in the table "
            "'T'\n  page 1: on the free page chain and in use or on it twice\n");
  // The first damage is still in the file. Counting through Primary starts from the root, so it is
  // the bad root that gets reported.
  Patch(Dir.Db() + "/T.idx", 34, Le32(5000));  // the primary index's root past the end
  r = Run({"count", Dir.Db(), "T", "--index", "Primary"});
  EXPECT_EQ(r.Status, 1);
  // Here the place follows in brackets on the error line itself. With two rows the index has a
  // single page, hence pages 1 to 1.
  EXPECT_EQ(r.Err,
            "TARNIX Engine Error # 8965 Index page buffers corrupt in the table 'T' (page 5000: "
            "outside pages 1 to 1)\n");
}

}  // namespace
}  // namespace tarnix::tool::test
