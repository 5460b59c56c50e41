// tarnix repair and optimize, run as the built program over damaged and sparse tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

// Writes value as four bytes, lowest first, over what stands at offset: 999 becomes E7 03 00 00.
// Opening for both reading and writing keeps the rest of the file; writing alone would truncate
// it.
void Patch(const std::string& path, std::uint64_t offset, std::uint32_t value) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  for (int i = 0; i < 4; ++i) file.put(static_cast<char>(value >> (8 * i)));
}

class RepairCommandTest : public ::testing::Test {
 protected:
  // A failed run is recorded but does not stop the test, so callers still get the output. args
  // must not be empty, since the message reads args[0].
  std::string Ok(std::vector<std::string> args, const std::string& input = {}) {
    TRunResult r = Dir.Run(args, input);
    EXPECT_EQ(r.Status, 0) << args[0] << ": " << r.Out << r.Err;
    return r.Out;
  }
  // Leaves records 1 and 3 with a free slot between them. The drop's status is ignored because T
  // does not exist on the first call; later calls clear away the table the previous case damaged.
  void Make() {
    Dir.Run({"drop", Dir.Db(), "T"});
    Ok({"create", Dir.Db(), "T", "N:Integer", "Notes:Memo", "--index", "ByN=N"});
    Ok({"append", Dir.Db(), "T"}, "N\tNotes\n1\tone\n2\ttwo\n3\tthree\n");
    Ok({"delete", Dir.Db(), "T", "--recordid", "2"});
  }
  TToolDir Dir;
};

TEST_F(RepairCommandTest, RepairMakesVerifyCleanAndKeepsTheRecords) {
  const std::string data = Dir.Db() + "/T.dat", index = Dir.Db() + "/T.idx",
                    blob = Dir.Db() + "/T.blb";
  // The damage runs only when the loop calls it, after Make has built fresh files; the lambdas
  // hold the paths by reference.
  const struct {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> args;
  } cases[] = {
      {"free page chain", [&] { Patch(index, 25, 1); }, {}},
      {"primary root past the end", [&] { Patch(index, 34, 5000); }, {}},
      {"record count", [&] { Patch(data, 41, 7); }, {}},
      {"free BLOB head", [&] { Patch(blob, 25, 999); }, {"--force-index-rebuild"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    const std::string dump = Ok({"dump", Dir.Db(), "T"});
    c.damage();
    // Verify has to see the damage first, or a clean verify after the repair would prove nothing.
    ASSERT_EQ(Dir.Run({"verify", Dir.Db(), "T"}).Status, 1);
    std::vector<std::string> args = {"repair", Dir.Db(), "T"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string out = Ok(args);
    EXPECT_TRUE(out.ends_with("\nok\n")) << out;
    EXPECT_NE(out.find("found: "), std::string::npos) << out;
    EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");
    EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}), dump);
    for (const char* backup : {"/T.dbk", "/T.ibk", "/T.bbk"})
      EXPECT_TRUE(std::filesystem::exists(Dir.Db() + backup)) << backup;
  }
}

TEST_F(RepairCommandTest, OptimizeClosesTheGaps) {
  Make();
  const std::string dump = Ok({"dump", Dir.Db(), "T"});
  // Taken while the slot of deleted record 2 is still in the file, so that closing the gap must
  // make it smaller.
  const auto before = std::filesystem::file_size(Dir.Db() + "/T.dat");
  EXPECT_TRUE(Ok({"optimize", Dir.Db(), "T"}).ends_with("ok\n"));
  EXPECT_LT(std::filesystem::file_size(Dir.Db() + "/T.dat"), before);
  EXPECT_EQ(Ok({"verify", Dir.Db(), "T"}), "ok\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}), dump);
  EXPECT_EQ(Dir.Run({"optimize", Dir.Db()}).Status, 2);
  // The first optimize may have left backups. Without removing them, the check below could not
  // tell that --no-backup wrote none.
  for (const char* backup : {"/T.dbk", "/T.ibk", "/T.bbk"})
    std::filesystem::remove(Dir.Db() + backup);
  // Ordering by N leaves the dump unchanged, because the N values 1 and 3 already stand in that
  // order.
  EXPECT_TRUE(Ok({"optimize", Dir.Db(), "T", "--index", "ByN", "--no-backup"}).ends_with("ok\n"));
  EXPECT_FALSE(std::filesystem::exists(Dir.Db() + "/T.dbk"));
  EXPECT_EQ(Ok({"dump", Dir.Db(), "T"}), dump);
  EXPECT_NE(Dir.Run({"optimize", Dir.Db(), "T", "--index", "Nothing"}).Status, 0);
}

TEST_F(RepairCommandTest, CopyGivesAnEqualTable) {
  Make();
  const std::string dump = Ok({"dump", Dir.Db(), "T"});
  EXPECT_EQ(Ok({"copy", Dir.Db(), "T", "U"}), "ok\n");
  EXPECT_EQ(Ok({"dump", Dir.Db(), "U"}), dump);
  EXPECT_EQ(Ok({"verify", Dir.Db(), "U"}), "ok\n");
  // U exists by now, and copy refuses to replace it.
  EXPECT_EQ(Dir.Run({"copy", Dir.Db(), "T", "U"}).Status, 1);
}

}  // namespace
}  // namespace tarnix::tool::test
