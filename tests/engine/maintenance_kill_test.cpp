// Repair, optimize and alter killed at random moments in another process: the table opens
// afterwards, verifies clean and holds its rows, in the old shape or the finished one; never
// a mix of old and new files.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/writer_process.h"

// Starts table maintenance in a helper process, kills it with SIGKILL after a random delay and
// checks what is left on disk. Each round builds a fresh table and keeps its rows in a map, lets
// the helper rewrite that table, waits for the killed process and then reads the table back
// through a new session. The rows must equal the map whichever shape survived, so the map is the
// one reference for repair, optimize and alter alike.
extern char** environ;

namespace tarnix::test {
namespace {

constexpr int fKey = 1, fLabel = 2, fNote = 3;

pid_t StartMaintenance(const std::string& dir, const std::string& table, const char* mode) {
  const std::string path = std::string(TARNIX_BIN_DIR) + "/maintenance_kill_helper";
  // The count is far more than fits into the longest delay before the kill, so the helper is still
  // looping when the signal comes; a helper that ran out of work would exit normally and fail the
  // WIFSIGNALED check.
  return test::SpawnProcess({path, dir, table, mode, "100000"});
}

class MaintenanceKill : public CursorTest {
 protected:
  using TRows = std::map<std::int32_t, std::pair<std::string, std::string>>;

  // Key, label and a memo of a few BLOB blocks; every fifth row deleted again, so that
  // optimize has slots and blocks to close up.
  TRows Make(const std::string& table) {
    TTableCreateParams p;
    TFieldDesc note = MakeField("Note", dtBlob, 0, stMemo);
    p.Fields = {MakeField("Key", dtInteger), MakeField("Label", dtString, 20), note};
    p.Indexes = {MakeIndex("", {fKey}, true), MakeIndex("ByLabel", {fLabel})};
    p.BlobBlockSize = 128;
    CreateTable(p, table);
    // The cursor lives only inside Make and is gone before the helper starts, which opens the same
    // table for exclusive use.
    std::unique_ptr<TDataCursor> c = Open(table);
    TRows rows;
    for (std::int32_t key = 1; key <= 300; ++key) {
      std::vector<std::uint8_t> r = Record(*c);
      const std::string label = "L" + std::to_string(key % 37);
      // Memo lengths cycle through 90, 180, 270, 360 and 0 bytes, so key 7 gets 180 times 'h' and
      // the memos range from less than one 128-byte block to several.
      const std::string text(static_cast<std::size_t>(key % 5) * 90,
                             static_cast<char>('a' + key % 26));
      c->SetField(fKey, r.data(), &key);
      c->SetField(fLabel, r.data(), label.c_str());
      EXPECT_TRUE(c->OpenBlob(fNote, r.data()));
      c->WriteBlob(fNote, 0,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      c->AppendRecord(r.data());
      rows[key] = {label, text};
    }
    for (std::int32_t key = 5; key <= 300; key += 5) {
      std::vector<std::uint8_t> r = Record(*c);
      c->SetField(fKey, r.data(), &key);
      const int fields[] = {fKey};
      EXPECT_TRUE(c->Locate(fields, r.data()));
      EXPECT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
      c->DeleteRecord(r.data());
      rows.erase(key);
    }
    return rows;
  }

  static TRows Read(TDataCursor& c) {
    TRows rows;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      std::string text;
      if (c.OpenBlob(fNote, r.data())) {
        text.resize(c.GetBlobSize(fNote));
        c.ReadBlob(fNote, 0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
        c.CloseBlob(fNote);
      }
      rows[IntField(c, r, fKey)] = {TextField(c, r, fLabel), text};
    }
    return rows;
  }
};

TEST_F(MaintenanceKill, AKilledRewriteLeavesTheOldTableOrTheNewOne) {
  std::mt19937 random(2024);
  for (const char* mode : {"repair", "optimize", "alter"}) {
    for (int round = 0; round < 40; ++round) {
      const std::string table = std::string("K") + mode + std::to_string(round);
      SCOPED_TRACE(table);
      const TRows rows = Make(table);
      const pid_t helper = StartMaintenance(Dir_.Path(), table, mode);
      ASSERT_GT(helper, 0);
      // The delay is 3000 to 62999 microseconds. The fixed seed repeats the same series of delays,
      // though where the kill lands still depends on scheduling.
      usleep(3000 + random() % 60000);
      kill(helper, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(helper, &status, 0), helper);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the helper stopped by itself: " << status;

      TDataSession session;
      TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
      std::unique_ptr<TDataCursor> c = Open(table, false, false, &db);
      EXPECT_TRUE(VerifyTable(*c->Table()).empty())
          << ::testing::PrintToString(VerifyTable(*c->Table()));
      EXPECT_EQ(Read(*c), rows);
      const std::uint16_t fields = c->GetFieldCount();
      // Three fields are the old shape or the result of an even number of finished alters, since
      // the helper toggles the field back out; four mean an odd number.
      EXPECT_TRUE(fields == 3 || (fields == 4 && c->GetFieldDef(4).FieldName == "Extra")) << fields;
      if (fields == 4) {
        // The finished alter gave every row the new field's default.
        std::vector<std::uint8_t> r(c->GetRecordSize());
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == TARNIX_NONE) ASSERT_EQ(IntField(*c, r, 4), 7);
      }
    }
  }
}

}  // namespace
}  // namespace tarnix::test
