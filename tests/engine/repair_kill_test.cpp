// A writer of another process killed at a random moment of its appends: repair afterwards
// gives a clean table that still holds every record the writer had finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>

#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/writer_process.h"

namespace tarnix::test {
namespace {

using RepairKill = CursorTest;

TEST_F(RepairKill, RepairKeepsEveryFinishedAppend) {
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    const std::string table = "K" + std::to_string(round);
    CreateTable(ItemsTable(), table);
    SCOPED_TRACE(table);
    const pid_t writer = StartWriter(Dir_.Path(), table, {"append", 1, 1000000, 1});
    ASSERT_GT(writer, 0);
    usleep(2000 + random() % 30000);
    // Finished before the kill: what a reader already sees.
    std::uint32_t finished = 0;
    try {
      TDataSession session;
      TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
      finished = Open(table, false, false, &db)->GetTableRecordCount();
    } catch (const ETARNIXEngineError&) {
      // The reader met the table mid-change; the bound stays 0.
    }
    kill(writer, SIGKILL);
    WaitWriter(writer);

    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName(table);
    c->SetExclusive(true);
    c->SetStartInNaturalOrder(true);
    c->OpenCursor();
    const TMaintenanceReport report = c->RepairTable(false);
    ASSERT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
    c->SetIndexName("");
    const std::vector<std::int32_t> ids = Scan(*c);
    ASSERT_GE(ids.size(), finished);
    for (std::size_t i = 0; i < ids.size(); ++i)
      ASSERT_EQ(ids[i], static_cast<std::int32_t>(i + 1));
    c->CloseCursor();
    TDataSession check;
    EXPECT_TRUE(
        VerifyTable(*Open(table, false, false, &check.OpenDirectory("Db", Dir_.Path()))->Table())
            .empty());
  }
}

}  // namespace
}  // namespace tarnix::test
