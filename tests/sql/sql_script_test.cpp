// The SQL behaviour scripts of tests/sql/scripts: each *.sql file runs through
// "tarnix sql DIR FILE --batch" on a fresh database, and its output must equal the lines the
// script itself gives after "--> " (comments to the engine, so a script runs as it stands).
// A line "--> " alone stands for an empty output line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using tool::test::ReadFile;
using tool::test::TToolDir;

std::vector<std::string> Scripts() {
  std::vector<std::string> names;
  for (const auto& entry :
       fs::directory_iterator(std::string(TARNIX_SOURCE_DIR) + "/tests/sql/scripts")) {
    if (entry.path().extension() == ".sql") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScriptPath(const std::string& name) {
  return std::string(TARNIX_SOURCE_DIR) + "/tests/sql/scripts/" + name + ".sql";
}

std::string Expected(const std::string& script) {
  std::istringstream in(script);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "-->") {
      out += "\n";
    } else if (line.rfind("--> ", 0) == 0) {
      out += line.substr(4) + "\n";
    }
  }
  return out;
}

class SqlScriptTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlScriptTest, OutputMatches) {
  const std::string path = ScriptPath(GetParam());
  const std::string script = ReadFile(path);
  TToolDir dir;
  // A relative directory, so that messages naming the database read the same everywhere.
  const auto result = dir.Run({"sql", "db", path, "--batch"}, {}, dir.File(""));
  const std::string expected = Expected(script);
  EXPECT_EQ(result.Out, expected) << "stderr: " << result.Err;
  const bool failures = expected.find("#error ") != std::string::npos;
  EXPECT_EQ(result.Status, failures ? 1 : 0);
  // Result tables never land in the database.
  for (const auto& entry : fs::directory_iterator(dir.Db())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name[0] >= '0' && name[0] <= '9') << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SqlScriptTest, ::testing::ValuesIn(Scripts()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tarnix
