// A write that fails, at any one write of an operation, leaves the table as it was before
// the operation: the engine error is raised, the rows are the old ones, the table verifies
// clean, and once the fault is gone the same operation succeeds. Two faults: an I/O error of
// one write, and a full disk from one write on (writes that would grow a file fail, writes
// inside it and truncations still work, as on a real disk).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/file_registry.h"
#include "engine/files/physical_file.h"
#include "tests/tools/crash_workloads.h"
#include "tests/tools/tool_runner.h"

namespace tarnix::crash {
namespace {

struct TFaults {
  int FailAt = 0;  // 0: none; else the number of the write that fails
  bool DiskFull = false;
  bool Dead = false;  // every write from FailAt on fails, the rollback's too
  int Writes = 0;
};

class TFaultyFile : public TPhysicalFile {
 public:
  TFaultyFile(std::string name, TFaults& faults)
      : TPhysicalFile(std::move(name)), Faults_(faults) {}
  TFileResult WriteData(THandleId id, const void* buffer, std::uint32_t count) override {
    if (count > 0 && Faults_.FailAt != 0) {
      const int number = ++Faults_.Writes;
      const std::int64_t at = SeekData(id, soCurrent, 0);
      const bool grows = at + count > GetSize();
      SeekData(id, soBeginning, at);  // the size query moves the position
      const bool after = number > Faults_.FailAt;
      if (number == Faults_.FailAt || (after && Faults_.Dead) ||
          (after && Faults_.DiskFull && grows)) {
        return -1;
      }
    }
    return TPhysicalFile::WriteData(id, buffer, count);
  }

 private:
  TFaults& Faults_;
};

struct TRow {
  std::int32_t ID;
  std::vector<std::uint8_t> Notes;
  bool operator==(const TRow&) const = default;
};

enum class TOperation { opAppend, opCommit, opDelete };

TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETARNIXEngineError& e) {
    return e.ErrorCode;
  }
  return TARNIX_NONE;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataCursor c(Db());
    c.SetTableName("Notes");
    c.SetExclusive(true);
    c.CreateTable(TableFor(true));
    c.CloseCursor();
    // Rows in several index pages and BLOB blocks, and a journal file that exists.
    for (int k = 0; k < 3; ++k) Run(TOperation::opCommit);
  }

  TDataDirectory& Db() { return Session_.OpenDirectory("Db", Dir_.Db()); }

  // The next open of each of the table's files and its journal finds a faulty one.
  void PlantFaults(const std::string& table = "Notes") {
    TFileRegistry& registry = DataEngine().FileRegistry();
    for (const char* ext : {".dat", ".idx", ".blb", ".jnl"}) {
      const std::string name = Dir_.Db() + "/" + table + ext;
      if (std::string(ext) == ".blb" && !std::filesystem::exists(name)) continue;
      ASSERT_EQ(registry.AdoptFile(std::make_unique<TFaultyFile>(name, Faults_)), 0) << ext;
    }
  }

  static void AppendTo(TDataCursor& c, std::int32_t id) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.InitRecord(r.data());
    c.SetField(fID, r.data(), &id);
    const std::string name = NameOf('n', id);
    c.SetField(fName, r.data(), name.c_str());
    c.OpenBlob(fNotes, r.data());
    c.WriteBlob(fNotes, 0, NotesOf(id));
    c.AppendRecord(r.data(), false);
  }

  void Run(TOperation op) {
    TDataCursor c(Db());
    c.SetTableName("Notes");
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.GetRecordSize());
    auto append = [&] { AppendTo(c, ++LastID_); };
    try {
      switch (op) {
        case TOperation::opAppend:
          append();
          break;
        case TOperation::opCommit: {
          const std::vector<std::string> tables{"Notes"};
          Db().StartTransaction(&tables);
          try {
            for (int k = 0; k < 12; ++k) append();
            Db().Commit();
          } catch (...) {
            Db().Rollback();
            throw;
          }
          break;
        }
        case TOperation::opDelete:
          c.SetToBegin();
          ASSERT_EQ(c.GetNextRecord(r.data()), TARNIX_NONE);
          c.DeleteRecord(r.data(), false);
          break;
      }
    } catch (...) {
      c.CloseCursor();
      throw;
    }
    c.CloseCursor();
  }

  std::vector<TRow> Rows() {
    TDataCursor c(Db());
    c.SetTableName("Notes");
    c.OpenCursor();
    std::vector<TRow> rows;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      TRow row{};
      bool blank = true;
      c.GetField(fID, r.data(), blank, &row.ID);
      EXPECT_TRUE(c.OpenBlob(fNotes, r.data()));
      row.Notes.resize(c.GetBlobSize(fNotes));
      c.ReadBlob(fNotes, 0, row.Notes);
      c.CloseBlob(fNotes);
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(rows.size(), c.GetTableRecordCount());
    c.CloseCursor();
    return rows;
  }

  // Fails each write of op in turn; returns how many writes op needed.
  int FailEveryWrite(TOperation op, bool diskFull) {
    for (int failAt = 1;; ++failAt) {
      const std::vector<TRow> before = Rows();
      const std::int32_t lastID = LastID_;
      PlantFaults();
      if (HasFatalFailure()) return 0;
      Faults_ = {failAt, diskFull, false, 0};
      TErrorCode code = TARNIX_NONE;
      try {
        Run(op);
      } catch (const ETARNIXEngineError& e) {
        code = e.ErrorCode;
      }
      const int writes = Faults_.Writes;
      Faults_ = {};
      if (code == TARNIX_NONE) {
        EXPECT_LT(writes, failAt) << "a failed write went unnoticed";
        return failAt - 1;
      }
      const std::string when = "write " + std::to_string(failAt);
      EXPECT_EQ(code, TARNIX_WRITEERR) << when;
      LastID_ = lastID;
      EXPECT_EQ(Rows(), before) << when;
      const tool::test::TRunResult verified = Dir_.Run({"verify", Dir_.Db(), "Notes"});
      EXPECT_EQ(verified.Out, "ok\n") << when << ": " << verified.Err;
      Run(op);  // the space is back
      if (HasFatalFailure()) return 0;
    }
  }

  tool::test::TToolDir Dir_;
  TDataSession Session_;
  TFaults Faults_;
  std::int32_t LastID_ = 0;
};

TEST_F(FaultTest, AFailedWriteLeavesTheTableAsItWasAndItTakesWritesAgain) {
  const struct {
    const char* Name;
    TOperation Op;
  } ops[] = {{"append", TOperation::opAppend},
             {"commit", TOperation::opCommit},
             {"delete with a BLOB", TOperation::opDelete}};
  for (const auto& op : ops) {
    for (const bool diskFull : {false, true}) {
      SCOPED_TRACE(std::string(op.Name) + (diskFull ? ", disk full" : ", I/O error"));
      EXPECT_GT(FailEveryWrite(op.Op, diskFull), 2);
      if (HasFatalFailure()) return;
    }
  }
}

// A directory transaction over two tables fails at each write of its commit in turn: both
// tables stay as they were, and the commit goes through once the disk works again.
TEST_F(FaultTest, AFailedDirectoryCommitLeavesBothTables) {
  const std::vector<std::string> tables{"Left", "Right"};
  for (const std::string& name : tables) {
    TDataCursor c(Db());
    c.SetTableName(name);
    c.SetExclusive(true);
    c.CreateTable(TableFor(false));
  }
  std::int32_t next = 1;
  const auto commit = [&] {
    TDataCursor left(Db()), right(Db());
    left.SetTableName("Left");
    right.SetTableName("Right");
    left.OpenCursor();
    right.OpenCursor();
    std::vector<std::uint8_t> r(left.GetRecordSize());
    Db().StartTransaction(&tables);
    try {
      for (std::int32_t id = next; id < next + 30; ++id) {
        for (TDataCursor* c : {&left, &right}) {
          c->InitRecord(r.data());
          c->SetField(fID, r.data(), &id);
          const std::string name = NameOf('n', id);
          c->SetField(fName, r.data(), name.c_str());
          c->AppendRecord(r.data(), false);
        }
      }
      Db().Commit();
    } catch (...) {
      Db().Rollback();
      throw;
    }
    next += 30;
  };
  const auto count = [&](const char* table) {
    TDataCursor c(Db());
    c.SetTableName(table);
    c.OpenCursor();
    return c.GetTableRecordCount();
  };
  commit();
  for (int failAt = 1;; ++failAt) {
    PlantFaults("Left");
    PlantFaults("Right");
    if (HasFatalFailure()) return;
    Faults_ = {failAt, true, false, 0};
    const TErrorCode code = CodeOf(commit);
    const int writes = Faults_.Writes;
    Faults_ = {};
    // A failure after the commit record (clearing a journal) leaves the commit standing:
    // the journal is cleared by its next recovery, which finds the record.
    if (code != TARNIX_NONE) ASSERT_EQ(code, TARNIX_WRITEERR) << "write " << failAt;
    ASSERT_EQ(count("Left"), static_cast<std::uint32_t>(next - 1)) << "write " << failAt;
    ASSERT_EQ(count("Right"), static_cast<std::uint32_t>(next - 1)) << "write " << failAt;
    for (const std::string& table : tables) {
      EXPECT_EQ(Dir_.Run({"verify", Dir_.Db(), table}).Out, "ok\n") << table << failAt;
    }
    if (writes < failAt) {
      EXPECT_GT(failAt, 6) << "a commit over two tables writes both and a record";
      break;
    }
    if (code != TARNIX_NONE) commit();
  }
}

// The disk dies halfway through a commit, so that even the rollback cannot write: the journal
// stays valid. An opener that cannot write says so instead of reading the half-written
// table; the next one that can rolls it back.
TEST_F(FaultTest, AJournalLeftValidIsReportedToAReaderAndRolledBackByAWriter) {
  const std::vector<TRow> before = Rows();
  PlantFaults();
  Faults_ = {3, false, true, 0};  // the journal and the data header out, then nothing
  EXPECT_EQ(CodeOf([&] { Run(TOperation::opCommit); }), TARNIX_WRITEERR);
  Faults_ = {};
  const std::string journal = tool::test::ReadFile(Dir_.Db() + "/Notes.jnl");
  ASSERT_GT(journal.size(), 12u);
  EXPECT_EQ(journal[8], 1) << "the journal is still valid";

  const auto files = {Dir_.Db() + "/Notes.dat", Dir_.Db() + "/Notes.idx", Dir_.Db() + "/Notes.blb"};
  using std::filesystem::perms;
  for (const std::string& f : files) std::filesystem::permissions(f, perms::owner_read);
  EXPECT_EQ(CodeOf([&] { Rows(); }), TARNIX_READERR);
  for (const std::string& f : files) {
    std::filesystem::permissions(f, perms::owner_read | perms::owner_write);
  }
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Dir_.Run({"verify", Dir_.Db(), "Notes"}).Out, "ok\n");
}

// A table object that stays open remembers what it wrote; another one writing in between must
// make it forget, or its rollback would put back bytes the other one replaced.
TEST_F(FaultTest, AFailedWriteAfterAnotherWriterKeepsWhatThatWriterLeft) {
  PlantFaults();
  TDataSession otherSession;
  TDataDirectory& other = otherSession.OpenDirectory("Db", Dir_.Db());
  TDataCursor kept(other);
  kept.SetTableName("Notes");
  kept.OpenCursor();
  AppendTo(kept, ++LastID_);
  for (int failAt = 1;; ++failAt) {
    Run(TOperation::opAppend);  // the other writer, on the same pages
    const std::vector<TRow> before = Rows();
    Faults_ = {failAt, false, false, 0};
    const TErrorCode code = CodeOf([&] { AppendTo(kept, LastID_ + 1); });
    const int writes = Faults_.Writes;
    Faults_ = {};
    if (code == TARNIX_NONE) {
      EXPECT_LT(writes, failAt) << "a failed write went unnoticed";
      EXPECT_GT(failAt, 3);
      break;
    }
    const std::string when = "write " + std::to_string(failAt);
    ASSERT_EQ(code, TARNIX_WRITEERR) << when;
    EXPECT_EQ(Rows(), before) << when;
    EXPECT_EQ(Dir_.Run({"verify", Dir_.Db(), "Notes"}).Out, "ok\n") << when;
  }
  kept.CloseCursor();
  otherSession.CloseDirectory(&other);
}

}  // namespace
}  // namespace tarnix::crash
