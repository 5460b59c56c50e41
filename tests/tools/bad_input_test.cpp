// What the tool does with input a user gets wrong: names that are no table of the
// directory, directories that cannot be used, values that do not fit and the like.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Listing(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    names.insert(entry.path().string());
  }
  return names;
}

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
  const std::string longName(61, 'n');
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
    TRunResult r = Dir.Run(c.Args, "N\n1\n");
    EXPECT_EQ(r.Status, 1) << c.Args[0] << " " << c.Name;
    EXPECT_EQ(r.Err, "TARNIX Engine Error # 10024 Invalid table name '" + c.Name + "' specified\n")
        << c.Args[0];
    EXPECT_EQ(r.Out, "");
  }
  EXPECT_EQ(Listing(Dir.File("")), before);
  // Sixty characters are still a name.
  const std::string sixty(60, 's');
  EXPECT_EQ(Ok({"create", Dir.Db(), sixty + ".dat", "N:Integer"}), "created " + sixty + "\n");
  EXPECT_EQ(Ok({"count", Dir.Db(), sixty}), "0\n");
}

}  // namespace
}  // namespace tarnix::tool::test
