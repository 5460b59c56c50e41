// A filter answered from an index while a writer in another process splits and merges the
// index's leaves under it: every answer holds each record that stayed in the range all along,
// and nothing outside the range.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sql/filters/expression_filter.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/writer_process.h"

namespace tarnix::test {
namespace {

constexpr int Spacing = 1000;  // the writer's IDs fall between these
constexpr int Records = 400;
constexpr int Low = 100000, High = 300000;

class FilterIndexProcess : public CursorTest {};

TEST_F(FilterIndexProcess, AnswersHoldTheStableRecordsWhileLeavesSplitAndMerge) {
  TTableCreateParams params = ItemsTable();
  params.IndexPageSize = 1024;
  CreateTable(params);
  {
    std::unique_ptr<TDataCursor> writer = Open();
    for (int i = 1; i <= Records; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "n%06d", i * Spacing);
      Append(*writer, {i * Spacing, name, i % 7, {}});
    }
  }
  std::vector<std::int32_t> stable;
  for (int id = Low; id <= High; id += Spacing) stable.push_back(id);

  std::unique_ptr<TDataCursor> c = Open();
  int answers = 0;
  // Appends split the leaves of the range, the deletes that follow merge them again.
  for (const TWriterRun& w : {TWriterRun{"append", Low + 1, Low + 60000, 20},
                              TWriterRun{"delete", Low + 1, Low + 60000, 20}}) {
    const pid_t pid = StartWriter(Dir_.Path(), "Items", w);
    ASSERT_GT(pid, 0);
    int status = 0;
    for (;;) {
      const bool done = waitpid(pid, &status, WNOHANG) == pid;
      TFilter* f =
          AddExprFilter(*c, "ID >= " + std::to_string(Low) + " AND ID <= " + std::to_string(High));
      c->ActivateFilter(f);
      ASSERT_EQ(c->GetFilterOptimizeLevel(f), 2);
      const std::vector<std::int32_t> ids = Scan(*c);
      c->DropFilter(f);
      ++answers;
      ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
      ASSERT_TRUE(ids.empty() || (ids.front() >= Low && ids.back() <= High));
      ASSERT_TRUE(std::includes(ids.begin(), ids.end(), stable.begin(), stable.end()))
          << "answer " << answers << " lost a record that stayed";
      if (done) break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << w.Mode;
  }
  EXPECT_GT(answers, 2);
}

}  // namespace
}  // namespace tarnix::test
