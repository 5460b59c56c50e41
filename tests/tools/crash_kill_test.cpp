// Writers killed at random moments: after each kill the next opener finds tables that
// verify clean, hold whole units of the work (a prefix of plain appends, all or nothing of
// a transaction, of a directory transaction over two tables, of a change, a delete with its
// BLOB, an empty and refill) and take the work again. A reader that keeps reading while the
// writer dies never sees a half-written state and goes on after the rollback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/tools/crash_workloads.h"
#include "tests/tools/tool_runner.h"

namespace tarnix::crash {
namespace {

using tool::test::TToolDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// Sanitized builds run every process several times slower: fewer rounds there, each given
// longer, so that kills still land in the work rather than in the start-up.
int Rounds() {
  if (const char* text = std::getenv("TARNIX_KILL_ROUNDS")) return std::max(1, std::atoi(text));
  return Sanitized ? 12 : 60;
}
constexpr int Stretch = Sanitized ? 4 : 1;

pid_t StartWriter(const std::string& db, const char* work) {
  const std::string path = std::string(TARNIX_BIN_DIR) + "/crash_writer_helper";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(db.c_str()),
                          const_cast<char*>(work), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// SIGKILL, unless it ended by itself first (which it must not do with an error).
void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) {
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
  }
}

void ExpectVerified(const TToolDir& dir, const std::string& table, const std::string& when) {
  const tool::test::TRunResult r = dir.Run({"verify", dir.Db(), table});
  EXPECT_EQ(r.Status, 0) << when << ": " << r.Err;
  EXPECT_EQ(r.Out, "ok\n") << when << ": " << table;
}

class KillTest : public ::testing::TestWithParam<TWorkName> {};

TEST_P(KillTest, EveryKillLeavesWholeUnitsThatVerifyAndTakeMoreWork) {
  const TWorkName work = GetParam();
  TToolDir dir;
  TWorkload(work.Work, dir.Db()).CreateTables();
  std::mt19937 random(std::random_device{}());
  // Up to about 40 ms: the writer's start-up, then some units of its work.
  std::uniform_int_distribution<int> delay(0, 40000 * Stretch);
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = StartWriter(dir.Db(), work.Name);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    Kill(pid);
    if (HasFatalFailure()) return;
    const std::string when = std::string(work.Name) + " round " + std::to_string(round);
    {
      TWorkload load(work.Work, dir.Db());
      ASSERT_EQ(load.Check(), "") << when;  // the open rolled back what the kill left
      load.Close();
    }
    for (const std::string& table : TablesOf(work.Work)) ExpectVerified(dir, table, when);
    TWorkload again(work.Work, dir.Db());
    again.RunUnit();
    ASSERT_EQ(again.Check(), "") << when << ", after more work";
  }
}

INSTANTIATE_TEST_SUITE_P(Works, KillTest, ::testing::ValuesIn(WorkNames),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KillWhileReading, TheReaderSeesWholeUnitsAndGoesOnAfterTheRollback) {
  TToolDir dir;
  TWorkload(TWork::wkAppend, dir.Db()).CreateTables();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(1000, 30000 * Stretch);
  TWorkload reader(TWork::wkAppend, dir.Db());
  const int rounds = std::max(3, Rounds() / 4);
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = StartWriter(dir.Db(), "append");
    ASSERT_GT(pid, 0);
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(delay(random));
    while (std::chrono::steady_clock::now() < killAt) {
      ASSERT_EQ(reader.Check(), "") << "while the writer works, round " << round;
    }
    Kill(pid);
    if (HasFatalFailure()) return;
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_EQ(reader.Check(), "") << "after the kill, round " << round;
    }
    reader.RunUnit();
    ASSERT_EQ(reader.Check(), "") << "after its own append, round " << round;
  }
}

}  // namespace
}  // namespace tarnix::crash
