// tarnix import killed at random moments: the next opener finds the table as it was before
// the import or with the whole file in it, never a part, and it verifies clean.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

int Rounds() {
  if (const char* text = std::getenv("TARNIX_KILL_ROUNDS")) return std::max(1, std::atoi(text));
  return 40;
}

TEST(ImportKill, TheTableKeepsAllOrNothingOfTheFile) {
  TToolDir dir;
  ASSERT_EQ(dir.Run({"create", dir.Db(), "T", "ID:Integer", "Name:String:20", "Note:Memo",
                     "--primary", "ID", "--index", "ByName=Name"})
                .Status,
            0);
  constexpr int Lines = 20000;
  std::string text;
  for (int i = 1; i <= Lines; ++i) {
    text += std::to_string(i) + ",name" + std::to_string(i * 7919 % Lines) + ",\"note " +
            std::to_string(i) + "\nsecond line\"\n";
  }
  WriteFile(dir.File("in.csv"), text);
  const std::vector<std::string> import = {"import", dir.Db(), "T", dir.File("in.csv")};

  // One whole run tells how long the work takes, so that the kills land inside it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(dir.Run(import).Status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  ASSERT_EQ(dir.Run({"empty", dir.Db(), "T"}).Status, 0);

  std::mt19937 random(20240229);
  int whole = 0, none = 0;
  for (int round = 0; round < Rounds(); ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = dir.Start(import, {}, "kill");
    ASSERT_GT(pid, 0);
    // Past the start-up, up to the time a whole run took.
    std::this_thread::sleep_for(
        std::chrono::microseconds(took / 4 + static_cast<long>(random() % (took * 3 / 4 + 1))));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const TRunResult verify = dir.Run({"verify", dir.Db(), "T"});
    EXPECT_EQ(verify.Out, "ok\n") << verify.Err;
    const TRunResult count = dir.Run({"count", dir.Db(), "T"});
    ASSERT_EQ(count.Status, 0) << count.Err;
    if (count.Out == "0\n") {
      ++none;
    } else {
      EXPECT_EQ(count.Out, std::to_string(Lines) + "\n");
      ++whole;
      ASSERT_EQ(dir.Run({"empty", dir.Db(), "T"}).Status, 0);
    }
  }
  // Most kills land inside the work; the table must then be as it was.
  EXPECT_GT(none, 0);
  RecordProperty("whole", whole);
}

}  // namespace
}  // namespace tarnix::tool::test
