// What the tool does with input a user gets wrong: names that are no table of the
// directory, directories that cannot be used, values that do not fit and the like.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

namespace fs = std::filesystem;

// Collects the paths of everything below a directory, so that two listings show whether anything
// was created, removed or renamed. Contents are not compared.
std::set<std::string> Listing(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    names.insert(entry.path().string());
  }
  return names;
}

// Gives every test a fresh directory, and Ok for the steps that have to succeed before the real
// check.
class BadInputTest : public ::testing::Test {
 protected:
  std::string Ok(std::vector<std::string> args, const std::string& input = {}) {
    TRunResult r = Dir.Run(args, input);
    EXPECT_EQ(r.Status, 0) << args[0] << ": " << r.Err;
    return r.Out;
  }
  TToolDir Dir;
};

TEST_F(BadInputTest, TableNamesArePlainNames) {
  // A table beside the database, which "../keep" would reach.
  Ok({"create", Dir.File(""), "keep", "N:Integer"});
  Ok({"create", Dir.Db(), "T", "N:Integer"});
  const std::set<std::string> before = Listing(Dir.File(""));
  // One character over the limit of sixty, which the end of this test shows to be allowed.
  const std::string longName(61, 'n');
  // Name is the name the message must quote. For rename that may be the old or the new one,
  // whichever is at fault.
  const struct {
    std::vector<std::string> Args;
    std::string Name;
  } cases[] = {
      {{"create", Dir.Db(), "a/b", "N:Integer"}, "a/b"},
      {{"create", Dir.Db(), Dir.File("x"), "N:Integer"}, Dir.File("x")},
      {{"create", Dir.Db(), "a\\b", "N:Integer"}, "a\\b"},
      {{"create", Dir.Db(), longName, "N:Integer"}, longName},
      {{"create", Dir.Db(), longName + "x", "N:Integer"}, longName + "x"},
      {{"create", Dir.Db(), ".", "N:Integer"}, "."},
      {{"create", Dir.Db(), "..", "N:Integer"}, ".."},
      {{"create", Dir.Db(), "tarnix.lck", "N:Integer"}, "tarnix.lck"},
      {{"create", Dir.Db(), "a\tb", "N:Integer"}, "a\tb"},
      {{"drop", Dir.Db(), "../keep"}, "../keep"},
      {{"empty", Dir.Db(), "../keep"}, "../keep"},
      {{"info", Dir.Db(), "../keep"}, "../keep"},
      {{"dump", Dir.Db(), "../keep"}, "../keep"},
      {{"append", Dir.Db(), "../keep"}, "../keep"},
      {{"verify", Dir.Db(), "../keep"}, "../keep"},
      {{"rename", Dir.Db(), "../keep", "stolen"}, "../keep"},
      {{"rename", Dir.Db(), "T", "../moved"}, "../moved"},
      {{"rename", Dir.Db(), "T", longName}, longName},
  };
  for (const auto& c : cases) {
    // The rows are there for append; they go to every command so that one loop serves all cases.
    TRunResult r = Dir.Run(c.Args, "N\n1\n");
    EXPECT_EQ(r.Status, 1) << c.Args[0] << " " << c.Name;
    EXPECT_EQ(r.Err, "TARNIX Engine Error # 10024 Invalid table name '" + c.Name + "' specified\n")
        << c.Args[0];
    EXPECT_EQ(r.Out, "");
  }
  // Compared from the parent directory, so a table created, moved or dropped beside the database
  // would be noticed too.
  EXPECT_EQ(Listing(Dir.File("")), before);
  // Sixty characters are still a name.
  const std::string sixty(60, 's');
  // The extension is taken off before the length is judged: the argument has 64 characters, the
  // table name sixty.
  EXPECT_EQ(Ok({"create", Dir.Db(), sixty + ".dat", "N:Integer"}), "created " + sixty + "\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), sixty}), "0\n");
}

// Runs tarnix as the user nobody when the tests run as root (who may enter any directory).
TRunResult RunAsOtherUser(const TToolDir& dir, std::vector<std::string> args) {
  // Without root rights, permissions already bind the current user, so the normal runner will do.
  if (geteuid() != 0) return dir.Run(args);
  // The runner starts tarnix itself; setpriv in front of it needs a spawn of its own.
  const std::string out = dir.File("other.out"), err = dir.File("other.err");
  // Clearing the groups matters as much as changing the user, or access could still come through
  // one of root's groups.
  std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + ToolPath();
  // The quotes keep the shell from splitting an argument, so no argument may hold a single quote
  // itself.
  for (const std::string& a : args) command += " '" + a + "'";
  // The shell opens these files before setpriv gives up root, so the output can be written even
  // where the other user has no rights.
  command += " >" + out + " 2>" + err + " </dev/null";
  TRunResult result;
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A run ended by a signal becomes -1, which
  // matches no expected status.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadFile(out);
  result.Err = ReadFile(err);
  return result;
}

TEST_F(BadInputTest, MessagesNameTheDirectoryOrFileToBlame) {
  Ok({"create", Dir.Db(), "T", "N:Integer"});
  WriteFile(Dir.File("plain"), "not a database");
  const std::string missing = Dir.File("missing");
  const std::string plain = Dir.File("plain");
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"info", missing, "T"},
       "TARNIX Engine Error # 11011 The directory '" + missing +
           "' cannot be used - it does not exist"},
      {{"create", missing, "T", "N:Integer"},
       "TARNIX Engine Error # 11011 The directory '" + missing +
           "' cannot be used - it does not exist"},
      {{"dump", plain, "T"},
       "TARNIX Engine Error # 11011 The directory '" + plain +
           "' cannot be used - it is not a directory"},
      {{"append", plain, "T"},
       "TARNIX Engine Error # 11011 The directory '" + plain +
           "' cannot be used - it is not a directory"},
      {{"append", Dir.Db(), "T", Dir.File("")},
       "tarnix: the input '" + Dir.File("") + "' is a directory"},
  };
  for (const auto& c : cases) {
    TRunResult r = Dir.Run(c.Args, "N\n1\n");
    EXPECT_EQ(r.Status, 1) << c.Err;
    EXPECT_EQ(r.Err, c.Err + "\n");
  }
  // Even create must not make the missing database directory, and a file given in place of a
  // directory must be left as it was.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(ReadFile(plain), "not a database");
}

TEST_F(BadInputTest, AReadOnlyLockFileIsNamed) {
  Ok({"create", Dir.Db(), "r", "N:Integer"});
  const std::string lockFile = Dir.Db() + "/tarnix.lck";
  // This replaces the permissions, leaving read access for everyone and write access for no one.
  // Each change below must then name the lock file, even the create of a table that does not exist
  // yet.
  fs::permissions(lockFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string message =
      "TARNIX Engine Error # 11013 Access denied to table or backup file '" + lockFile + "'\n";
  const std::vector<std::string> changes[] = {
      {"append", Dir.Db(), "r"},
      {"empty", Dir.Db(), "r"},
      {"drop", Dir.Db(), "r"},
      {"create", Dir.Db(), "s", "N:Integer"},
  };
  for (const auto& args : changes) {
    TRunResult r = Dir.Run(args, "N\n1\n");
    EXPECT_EQ(r.Status, 1) << args[0];
    EXPECT_EQ(r.Err, message) << args[0];
  }
  EXPECT_EQ(Ok({"count", Dir.Db(), "r"}), "0\n");  // reading goes on
}

TEST_F(BadInputTest, AnUnreadableDirectoryIsSaidToBeClosed) {
  Ok({"create", Dir.Db(), "r", "N:Integer"});
  // The parent is opened to everyone so that the other user can get as far as the database.
  // Otherwise the refusal could come from the directory above it.
  fs::permissions(Dir.File(""), fs::perms::all);
  // This shuts out the owner as well, so a run without root meets the same refusal.
  fs::permissions(Dir.Db(), fs::perms::none);
  TRunResult r = RunAsOtherUser(Dir, {"dump", Dir.Db(), "r"});
  // Access is given back before the checks, so it is restored whatever they find.
  fs::permissions(Dir.Db(), fs::perms::owner_all);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "TARNIX Engine Error # 11011 The directory '" + Dir.Db() +
                       "' cannot be used - access to it is denied\n");
}

TEST_F(BadInputTest, DumpSaysWhichRecordItCannotRead) {
  Ok({"create", Dir.Db(), "T", "N:Integer", "Notes:Memo"});
  Ok({"append", Dir.Db(), "T"}, "N\tNotes\n1\tone\n2\ttwo\n");
  // Record 2's reference to its chain names another version of the value, as a crash
  // between writing the chain and the record leaves it. Fields: N at 25, Notes at 30 (has
  // value, first block, version); RecordSize 40; slot 1 at 512 + 2 * 768.
  const std::uint64_t version = 512 + 2 * 768 + 40 + 35;
  // Opening for both input and output keeps the existing contents; output alone would empty the
  // file.
  std::fstream data(Dir.Db() + "/T.dat", std::ios::binary | std::ios::in | std::ios::out);
  data.seekp(static_cast<std::streamoff>(version));
  data.put('\x7F');
  // Closed here so that the byte is on disk before the tool opens the table.
  data.close();
  for (const std::string order : {"--natural", "--hidden"}) {
    TRunResult r = Dir.Run({"dump", Dir.Db(), "T", order});
    EXPECT_EQ(r.Status, 1) << order;
    EXPECT_EQ(r.Err,
              "TARNIX Engine Error # 11310 An error occurred during the export from the table "
              "'T' - record 2: the BLOB field 'Notes' refers to a block chain that holds another "
              "value\n")
        << order;
  }
}

TEST_F(BadInputTest, AppendSaysWhichValuesItCut) {
  Ok({"create", Dir.Db(), "T", "Id:Integer", "Name:String:10", "Code:String:4", "Notes:Memo"});
  const std::string threeBytes = "\xE7\xB4\xA0";  // one character of three bytes
  // Ten of these make 30 bytes for a field of ten. Three characters take nine bytes and a fourth
  // would need twelve, so three are kept.
  std::string tenOfThem;
  for (int i = 0; i < 10; ++i) tenOfThem += threeBytes;
  // The two flags say which values count as cut. Trailing blanks beyond the size do not. A NUL
  // inside does, although the three bytes would fit; the explicit length is needed to get the
  // bytes behind the NUL into the string.
  const struct {
    const char* What;
    std::string Name;
    std::string Code;
    bool Cut;  // Name cut
    bool CodeCut;
  } rows[] = {
      {"fits", "0123456789", "abcd", false, false},
      {"too long", "0123456789x", "abcd", true, false},
      {"trailing blanks are no loss", "0123456789     ", "ab  ", false, false},
      {"a NUL inside", std::string("a\0b", 3), "abcde", true, true},
      {"characters of three bytes", tenOfThem, "", true, false},
      {"blank", "", "", false, false},
  };
  std::string input = "Id\tName\tCode\tNotes\n";
  std::size_t nameCuts = 0, codeCuts = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The 300 characters for Notes must raise no warning, since a memo has no size to be cut to.
    input += std::to_string(i) + "\t" + rows[i].Name + "\t" + rows[i].Code + "\t" +
             std::string(300, 'm') + "\n";
    nameCuts += rows[i].Cut ? 1 : 0;
    codeCuts += rows[i].CodeCut ? 1 : 0;
  }
  TRunResult r = Dir.Run({"append", Dir.Db(), "T"}, input);
  // Cutting is a warning and not an error: all rows are stored and the status stays 0.
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, std::to_string(std::size(rows)) + "\n");
  EXPECT_EQ(r.Err, "warning: " + std::to_string(nameCuts) +
                       " values of Name cut to 10 bytes\n"
                       "warning: 1 values of Code cut to 4 bytes\n");
  // The warning for Code is spelled out with a 1 above, so the table of rows has to contain
  // exactly one such value.
  EXPECT_EQ(codeCuts, 1u);
  // The engine's cut stays as it was: whole characters within the size.
  const std::string dump = Ok({"dump", Dir.Db(), "T"});
  // The tabs on both sides show that the field holds these three characters and no part of a
  // fourth.
  EXPECT_NE(dump.find("\t" + threeBytes + threeBytes + threeBytes + "\t"), std::string::npos);

  // --strict refuses the first row with a cut value; the rows before it stay.
  r = Dir.Run({"append", Dir.Db(), "T", "--strict"},
              "Id\tName\n10\tshort\n11\tfar too long\n12\tshort\n");
  // Rows are counted without the heading, so Id 11 is row 2. Row 1 is already stored by then,
  // which takes the count from six to seven.
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err,
            "TARNIX Engine Error # 11309 An error occurred during the import into the table 'T' - "
            "row 2, field 'Name': the value would be cut to 10 bytes\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), std::to_string(std::size(rows) + 1) + "\n");
  // Inside a transaction nothing of it stays.
  r = Dir.Run({"append", Dir.Db(), "T", "--strict", "--transaction"},
              "Id\tName\n13\tshort\n14\ta" + std::string(1, '\0') + "b\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("row 2, field 'Name'"), std::string::npos) << r.Err;
  // Still seven: row 1 of this input would have fitted, but it is rolled back together with the
  // refused row 2.
  EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), std::to_string(std::size(rows) + 1) + "\n");
  // Values that fit pass --strict without a word.
  r = Dir.Run({"append", Dir.Db(), "T", "--strict"}, "Id\tName\n15\tshort   \n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
}

// A lock file that nobody has open is rebuilt when its list cannot be read.
TEST_F(BadInputTest, ADamagedLockFileIsRebuilt) {
  Ok({"create", Dir.Db(), "T", "N:Integer"});
  Ok({"append", Dir.Db(), "T"}, "N\n1\n2\n");
  const std::string lockFile = Dir.Db() + "/tarnix.lck";
  int records = 2;
  // The lengths are given because both strings contain NUL bytes, at which a plain literal would
  // end.
  for (const std::string damage : {std::string("\x01\0\0\0\xFF\xFF\xFF\x7F", 8),
                                   std::string("\x02\0\0\0\x20\0\0\0\x09T", 10)}) {
    // Written again on each round, since the commands of the round before have replaced the file.
    WriteFile(lockFile, damage);
    // Reading comes first and must work with the damaged file in place; the append after it must
    // be able to write. The count is the one from before this round's append, so two on the first
    // round and three on the second.
    EXPECT_EQ(Ok({"count", Dir.Db(), "T"}), std::to_string(records) + "\n");
    EXPECT_EQ(Ok({"append", Dir.Db(), "T"}, "N\n3\n"), "1\n");
    ++records;
    // Differing contents show that the file was rewritten and not merely passed over.
    EXPECT_NE(ReadFile(lockFile), damage);
  }
}

}  // namespace
}  // namespace tarnix::tool::test
