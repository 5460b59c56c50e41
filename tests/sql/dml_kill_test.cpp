// A process killed in the middle of a large UPDATE or DELETE outside a transaction leaves
// its table clean and holding exactly the portions it committed: the rows of the portion
// under way never reach the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/tools/tool_runner.h"

extern char** environ;

namespace tarnix {
namespace {

using tool::test::TToolDir;

// Runs the helper until it says "stopped", then kills it; the helper's last line.
std::string RunAndKill(const std::string& directory, const char* mode, int rows, int interval) {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  const std::string path = std::string(TARNIX_BIN_DIR) + "/dml_kill_helper";
  const std::string rowsText = std::to_string(rows);
  const std::string intervalText = std::to_string(interval);
  char* argv[] = {const_cast<char*>(path.c_str()),
                  const_cast<char*>(directory.c_str()),
                  const_cast<char*>(mode),
                  const_cast<char*>(rowsText.c_str()),
                  const_cast<char*>(intervalText.c_str()),
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) return "not started";
  FILE* out = fdopen(fromChild[0], "r");
  std::string last;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    last = line;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    if (last != "filled") break;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fclose(out);
  close(toChild[1]);
  return last;
}

std::string Count(const TToolDir& dir, const std::string& where) {
  const auto result =
      dir.Run({"sql", dir.Db(), "-", "--batch"}, "SELECT COUNT(*) FROM k" + where + ";\n");
  return result.Out;
}

TEST(DmlKillTest, KilledUpdateAndDeleteKeepTheCommittedPortionsOnly) {
  constexpr int Rows = 5000;
  constexpr int Interval = 100;
  // Half the rows visited: row 2475 is the one visited then, 2474 changed, 24 portions
  // committed.
  constexpr int Committed = 2400;
  struct TCase {
    const char* Mode;
    const char* Where;
    int Expected;
  } cases[] = {{"update", " WHERE v = 1", Committed}, {"delete", "", Rows - Committed}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    TToolDir dir;
    ASSERT_EQ(RunAndKill(dir.Db(), c.Mode, Rows, Interval), "stopped");
    const auto verified = dir.Run({"verify", dir.Db(), "k"});
    EXPECT_EQ(verified.Out, "ok\n") << verified.Err;
    EXPECT_EQ(verified.Status, 0);
    EXPECT_EQ(Count(dir, c.Where), std::to_string(c.Expected) + "\n#ok 1\n");
    // The table takes changes again.
    EXPECT_EQ(dir.Run({"sql", dir.Db(), "-", "--batch"}, "UPDATE k SET v = 2;\n").Out,
              "#ok " + std::to_string(c.Mode[0] == 'u' ? Rows : Rows - Committed) + "\n");
  }
}

}  // namespace
}  // namespace tarnix
