// Several tarnix processes append to one shared table at once while others read it: every
// row arrives once, RecordIDs are unique, and verify finds the indexes whole.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/tools/tool_runner.h"

namespace tarnix::tool::test {
namespace {

TEST(ToolStressTest, ConcurrentAppendsToOneSharedTable) {
  constexpr int Writers = 6;
  constexpr int Rows = 600;
  TToolDir dir;
  ASSERT_EQ(dir.Run({"create", dir.Db(), "Shared", "P:Integer", "N:Integer", "Text:String:24",
                     "Notes:Memo", "--index", "ByPN=P,N;unique", "--index", "ByText=Text"})
                .Status,
            0);
  std::vector<pid_t> writers;
  for (int p = 1; p <= Writers; ++p) {
    std::string input = "P\tN\tText\tNotes\n";
    for (int n = 1; n <= Rows; ++n) {
      // For p = 2 and n = 10 the row is 2, 10, p2n10 and a memo of 300 m's. One row in ten has
      // such a memo, 60 per writer; the others leave Notes empty.
      input += std::to_string(p) + "\t" + std::to_string(n) + "\tp" + std::to_string(p) + "n" +
               std::to_string(n) + "\t" + (n % 10 == 0 ? std::string(300, 'm') : "") + "\n";
    }
    // Every other writer puts all its rows into one transaction.
    std::vector<std::string> args{"append", dir.Db(), "Shared"};
    if (p % 2 == 0) args.push_back("--transaction");
    // Start does not wait, so the writers can overlap. Each has its own tag and so its own files.
    writers.push_back(dir.Start(args, input, "writer" + std::to_string(p)));
  }
  // The readers may see any part of the appended rows, depending on timing, so only their exit
  // status is checked below.
  std::vector<pid_t> readers;
  for (int r = 0; r < 2; ++r) {
    readers.push_back(dir.Start({"dump", dir.Db(), "Shared", "--index", "ByText"}, "",
                                "reader" + std::to_string(r)));
  }
  for (int p = 1; p <= Writers; ++p) {
    // Waiting in start order is enough: a writer that ends sooner stays reapable, and its output
    // is already in its file.
    TRunResult result = dir.Wait(writers[p - 1], "writer" + std::to_string(p));
    EXPECT_EQ(result.Status, 0) << p << ": " << result.Err;
    EXPECT_EQ(result.Out, std::to_string(Rows) + "\n") << p;
  }
  for (int r = 0; r < 2; ++r) {
    TRunResult result = dir.Wait(readers[r], "reader" + std::to_string(r));
    EXPECT_EQ(result.Status, 0) << result.Err;
  }

  // All writers and readers have been waited for here, so these runs see the final table.
  EXPECT_EQ(dir.Run({"verify", dir.Db(), "Shared"}).Out, "ok\n");
  EXPECT_EQ(dir.Run({"count", dir.Db(), "Shared"}).Out, std::to_string(Writers * Rows) + "\n");
  TRunResult dump = dir.Run({"dump", dir.Db(), "Shared", "--hidden"});
  ASSERT_EQ(dump.Status, 0);
  std::istringstream lines(dump.Out);
  std::string line;
  // The first line holds the column names, not a record.
  std::getline(lines, line);
  std::set<long> ids;
  std::set<std::pair<int, int>> rows;
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    // With --hidden two cells come before P and N. Text and Notes stay unread.
    std::string id, hash, p, n;
    std::getline(cells, id, '\t');
    std::getline(cells, hash, '\t');
    std::getline(cells, p, '\t');
    std::getline(cells, n, '\t');
    EXPECT_TRUE(ids.insert(std::stol(id)).second) << "RecordID " << id << " twice";
    EXPECT_TRUE(rows.insert({std::stoi(p), std::stoi(n)}).second) << line;
  }
  // The writers send 6 * 600 = 3600 different pairs of P and N. That many distinct pairs, with no
  // insert refused above, means that no row is lost or doubled.
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(Writers * Rows));
}

}  // namespace
}  // namespace tarnix::tool::test
