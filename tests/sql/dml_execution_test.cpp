// INSERT ... SELECT, UPDATE and DELETE run in portions of their implicit transaction: what
// another session sees while they run, what an abort or a failing row leaves behind, outer
// transactions, progress and the computed commit interval.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/statements/implicit_transaction.h"
#include "sql/statements/query_statement.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::Raised;

class DmlExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Private_.File("private"));
    for (TDataSession* session : {&Session_, &Other_}) {
      session->SetPrivateDir(Private_.File("private"));
      session->SetLockRetryCount(1);
      session->SetLockWaitTime(1);
    }
    // Every row visited is reported.
    Session_.SetProgressSteps(100);
    Db_ = &Session_.OpenDirectory("Db", Data_.Path());
    OtherDb_ = &Other_.OpenDirectory("Db", Data_.Path());
    // Record size 128: 25 bytes of prefix, id and v 5 each, pad 93.
    Exec("CREATE TABLE k (id INTEGER, v INTEGER, pad VARCHAR(91), PRIMARY KEY (id))");
  }
  void TearDown() override {
    Other_.CloseDirectory(OtherDb_);
    Session_.CloseDirectory(Db_);
  }

  std::uint32_t Exec(std::string_view sql, TQueryStatement::TQueryProgress progress = {}) {
    TQueryStatement statement(*Db_);
    statement.Prepare(sql);
    statement.SetQueryProgress(std::move(progress));
    statement.Execute();
    return statement.RowsAffected();
  }
  void Fill(int rows) {
    Exec("START TRANSACTION");
    for (int i = 1; i <= rows; ++i) {
      Exec("INSERT INTO k (id, v) VALUES (" + std::to_string(i) + ", 0)");
    }
    Exec("COMMIT");
  }
  // A count as another session sees it: only what has been committed.
  std::int32_t OtherCount(const std::string& where) {
    TQueryStatement statement(*OtherDb_);
    statement.Prepare("SELECT COUNT(*) FROM k" + (where.empty() ? "" : " WHERE " + where));
    TDataCursor* result = statement.Execute();
    std::vector<std::uint8_t> record(result->GetRecordSize());
    result->GetNextRecord(record.data());
    bool blank = true;
    std::int32_t count = -1;
    result->GetField(1, record.data(), blank, &count);
    return count;
  }

  test::TTempDir Data_;
  test::TTempDir Private_;
  TDataSession Session_;
  TDataSession Other_;
  TDataDirectory* Db_ = nullptr;
  TDataDirectory* OtherDb_ = nullptr;
};

TEST(CommitInterval, TwiceTheBufferSizeByRecordSizeAtMostTheBufferCount) {
  struct TCase {
    std::uint16_t RecordSize;
    std::uint32_t Interval;
  } cases[] = {{128, 512}, {100, 655}, {8, 8192}, {65535, 1}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ComputedCommitInterval(c.RecordSize), c.Interval) << c.RecordSize;
  }
}

TEST_F(DmlExecutionTest, DeleteOfAHundredRowsCommitsOnceAtTheEnd) {
  Fill(100);
  TDataCursor cursor(*Db_);
  cursor.SetTableName("k");
  cursor.OpenCursor();
  ASSERT_EQ(cursor.GetRecordSize(), 128);
  cursor.CloseCursor();
  std::set<std::int32_t> seen;
  std::vector<unsigned> percents;
  const std::uint32_t affected = Exec("DELETE FROM k", [&](unsigned percent, bool&) {
    percents.push_back(percent);
    seen.insert(OtherCount(""));
  });
  EXPECT_EQ(affected, 100u);
  EXPECT_EQ(seen, std::set<std::int32_t>{100});
  EXPECT_EQ(OtherCount(""), 0);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 1u);
  EXPECT_EQ(percents.back(), 100u);
}

// Ranges ANDed over one index walk only their common keys: the bounds must meet exactly.
TEST_F(DmlExecutionTest, RangesAndedOverOneIndexFindExactlyTheirRows) {
  Fill(30);
  Exec("UPDATE k SET v = 1 WHERE id > 20");
  struct TCase {
    const char* Where;
    std::uint32_t Rows;
  } cases[] = {
      {"id >= 5 AND id < 10", 5},
      {"id > 5 AND id >= 5", 25},
      {"id <= 7 AND id < 7", 6},
      {"id < 3 AND id > 7", 0},
      {"id >= 5 AND id <= 5", 1},
      {"id = 4 AND id = 5", 0},
      {"id BETWEEN 3 AND 20 AND id > 10", 10},
      {"id > 10 AND v = 0 AND id < 23", 10},
      {"id > 18 AND v = 1 AND id < 23", 2},
      {"id IN (1, 2, 3) AND id > 1", 2},
      {"NOT id > 3 AND id > 1", 2},
      {"id >= 28 AND id < 100 AND id > 25", 3},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(OtherCount(c.Where), static_cast<std::int32_t>(c.Rows)) << c.Where;
    EXPECT_EQ(Exec(std::string("UPDATE k SET pad = 'x' WHERE ") + c.Where), c.Rows) << c.Where;
  }
  EXPECT_EQ(Exec("DELETE FROM k WHERE id >= 11 AND id < 21"), 10u);
  EXPECT_EQ(OtherCount(""), 20);
  EXPECT_EQ(OtherCount("id > 5 AND id < 25"), 9);
  // Rows that leave the ranges through their own change, and rows that stay in them.
  EXPECT_EQ(Exec("UPDATE k SET id = id + 100 WHERE id >= 2 AND id <= 4"), 3u);
  EXPECT_EQ(Exec("UPDATE k SET v = 7 WHERE id > 100 AND id < 200"), 3u);
  EXPECT_EQ(OtherCount("v = 7 AND id > 101 AND id <= 104"), 3);
  EXPECT_EQ(OtherCount("id >= 2 AND id <= 4"), 0);
}

TEST_F(DmlExecutionTest, UpdateCommitsEachPortionAndAnAbortUndoesOnlyTheCurrentOne) {
  Fill(25);
  std::vector<std::int32_t> committed;
  std::uint32_t affected = Exec("UPDATE k SET v = 1 COMMIT INTERVAL 10",
                                [&](unsigned, bool&) { committed.push_back(OtherCount("v = 1")); });
  EXPECT_EQ(affected, 25u);
  ASSERT_EQ(committed.size(), 25u);
  // Visit n comes before row n is changed.
  EXPECT_EQ(committed[10], 10);
  EXPECT_EQ(committed[11], 10);
  EXPECT_EQ(committed[20], 20);
  EXPECT_EQ(OtherCount("v = 1"), 25);

  unsigned visits = 0;
  affected = Exec("UPDATE k SET v = 2 COMMIT INTERVAL 10",
                  [&](unsigned, bool& abort) { abort = ++visits == 16; });
  EXPECT_EQ(affected, 10u);
  EXPECT_EQ(OtherCount("v = 2"), 10);
  EXPECT_EQ(OtherCount("v = 2 AND id <= 10"), 10);
  EXPECT_EQ(OtherCount("v = 1"), 15);
}

TEST_F(DmlExecutionTest, AFailingRowEndsTheStatementKeepingEarlierPortions) {
  Fill(25);
  TQueryStatement statement(*Db_);
  statement.Prepare("UPDATE k SET id = id + 10 WHERE id < 20 COMMIT INTERVAL 10");
  // Row 1 would take the key 11 of row 11: nothing is changed.
  EXPECT_EQ(Raised([&] { statement.Execute(); }).ErrorCode, TARNIX_KEYVIOL);
  EXPECT_EQ(statement.RowsAffected(), 0u);
  EXPECT_EQ(OtherCount("id > 25"), 0);

  Exec("UPDATE k SET id = 124 WHERE id = 15");
  TQueryStatement shift(*Db_);
  shift.Prepare("UPDATE k SET id = id + 100, v = 3 WHERE id < 100 COMMIT INTERVAL 10");
  // Row 24 meets the key 124 after two portions and two rows of the third.
  EXPECT_EQ(Raised([&] { shift.Execute(); }).ErrorCode, TARNIX_KEYVIOL);
  EXPECT_EQ(shift.RowsAffected(), 20u);
  EXPECT_EQ(OtherCount("v = 3"), 20);
  EXPECT_EQ(OtherCount(""), 25);
  // The statement may run again; the table is usable.
  EXPECT_EQ(Exec("DELETE FROM k WHERE v = 3"), 20u);
  EXPECT_EQ(OtherCount(""), 5);
}

TEST_F(DmlExecutionTest, ARecordLockedElsewhereEndsTheStatement) {
  Fill(5);
  TDataCursor holder(*OtherDb_);
  holder.SetTableName("k");
  holder.OpenCursor();
  std::vector<std::uint8_t> record(holder.GetRecordSize());
  holder.SetToBegin();
  ASSERT_EQ(holder.GetNextRecord(record.data()), TARNIX_NONE);
  holder.GetCurRecord(record.data(), true);
  EXPECT_EQ(Raised([&] { Exec("UPDATE k SET v = 7"); }).ErrorCode, TARNIX_RECLOCKFAILED);
  holder.CancelRecord();
  holder.CloseCursor();
  EXPECT_EQ(OtherCount("v = 7"), 0);
  EXPECT_EQ(Exec("UPDATE k SET v = 7"), 5u);
}

// A statement may cover its rows with one lock on the whole table: whichever way it ends,
// another session can lock the table (and so every record) afterwards, and an edit that
// another session holds still ends it.
TEST_F(DmlExecutionTest, NoRecordStaysLockedWhenTheStatementEnds) {
  Fill(25);
  struct TCase {
    const char* Sql;
    int AbortAt;  // visit that aborts, 0: none
    std::int32_t Error;
  } cases[] = {
      {"UPDATE k SET v = 1 COMMIT INTERVAL 10", 0, 0},
      {"UPDATE k SET v = 2 COMMIT INTERVAL 10", 16, 0},
      {"DELETE FROM k WHERE id > 20 COMMIT INTERVAL 2", 4, 0},
      {"UPDATE k SET id = id + 1 COMMIT INTERVAL 10", 0, TARNIX_KEYVIOL},
      {"INSERT INTO k (id, v) SELECT id + 100, v FROM k COMMIT INTERVAL 7", 9, 0},
  };
  // Kept open, so that no close of the table lets go of what a statement left locked.
  TDataCursor mine(*Db_);
  mine.SetTableName("k");
  mine.OpenCursor();
  TDataCursor other(*OtherDb_);
  other.SetTableName("k");
  other.OpenCursor();
  for (const TCase& c : cases) {
    int visits = 0;
    const auto run = [&] {
      Exec(c.Sql, [&](unsigned, bool& abort) { abort = ++visits == c.AbortAt; });
    };
    if (c.Error != 0) {
      EXPECT_EQ(Raised(run).ErrorCode, c.Error) << c.Sql;
    } else {
      run();
    }
    EXPECT_NO_THROW(other.LockTable()) << c.Sql;
    other.UnlockTable();
  }
  other.CloseCursor();
  mine.CloseCursor();
}

TEST_F(DmlExecutionTest, InsideAnOuterTransactionNothingIsCommittedByTheStatement) {
  Fill(12);
  Exec("START TRANSACTION");
  std::set<std::int32_t> seen;
  EXPECT_EQ(
      Exec("DELETE FROM k WHERE id > 2", [&](unsigned, bool&) { seen.insert(OtherCount("")); }),
      10u);
  EXPECT_EQ(seen, std::set<std::int32_t>{12});
  unsigned visits = 0;
  // An abort ends the statement only; its rows stay for the outer transaction to decide.
  EXPECT_EQ(Exec("UPDATE k SET v = 5", [&](unsigned, bool& abort) { abort = ++visits == 2; }), 1u);
  Exec("ROLLBACK");
  EXPECT_EQ(OtherCount(""), 12);
  EXPECT_EQ(OtherCount("v = 5"), 0);

  // With an interval of its own the statement commits its portions of the outer one.
  Exec("START TRANSACTION");
  EXPECT_EQ(Exec("DELETE FROM k WHERE id > 2 COMMIT INTERVAL 4"), 10u);
  Exec("ROLLBACK");
  EXPECT_EQ(OtherCount(""), 4);
}

TEST_F(DmlExecutionTest, InsertFromASelectRunsInPortionsAndSeesTheRowsBeforeIt) {
  Fill(30);
  // The source is read before any row is added: the table doubles, no more.
  EXPECT_EQ(Exec("INSERT INTO k (id, v) SELECT id + 100, v + 1 FROM k COMMIT INTERVAL 7"), 30u);
  EXPECT_EQ(OtherCount(""), 60);
  unsigned visits = 0;
  EXPECT_EQ(Exec("INSERT INTO k (id, v) SELECT id + 1000, 9 FROM k WHERE id < 100 "
                 "COMMIT INTERVAL 7",
                 [&](unsigned, bool& abort) { abort = ++visits == 20; }),
            14u);
  EXPECT_EQ(OtherCount("v = 9"), 14);
}

// A plain copy of another table is read from the table itself: the rows, their order (the
// natural one, which freed and reused slots make differ from the keys') and their values,
// converted and with their memos, are those the copy through the result gives.
TEST_F(DmlExecutionTest, ACopyOfAnotherTableGetsTheRowsItsResultWouldGive) {
  Exec("CREATE TABLE src (id INTEGER, name VARCHAR(10), note MEMO, PRIMARY KEY (id))");
  const auto add = [&](int id) {
    const std::string note = id % 3 == 0 ? "NULL" : "'note " + std::to_string(id) + "'";
    Exec("INSERT INTO src VALUES (" + std::to_string(id) + ", 'name" + std::to_string(id) + "', " +
         note + ")");
  };
  for (int id = 1; id <= 40; ++id) add(id);
  EXPECT_EQ(Exec("DELETE FROM src WHERE id > 10 AND id < 20"), 9u);
  for (int id = 100; id < 105; ++id) add(id);
  for (const char* table : {"direct", "filled"}) {
    Exec(std::string("CREATE TABLE ") + table +
         " (id INTEGER, label VARCHAR(6), text MEMO, PRIMARY KEY (id))");
  }
  EXPECT_EQ(Exec("INSERT INTO direct SELECT * FROM src COMMIT INTERVAL 8"), 36u);
  // A computed column sends the rows through the result.
  EXPECT_EQ(Exec("INSERT INTO filled SELECT id + 0, name, note FROM src COMMIT INTERVAL 8"), 36u);

  const auto rows = [&](const char* table) {
    TDataCursor cursor(*Db_);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    cursor.SetNaturalOrder();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::string> out;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == TARNIX_NONE) {
      bool blank = true;
      std::int32_t id = 0;
      char label[8] = {};
      cursor.GetField(1, record.data(), blank, &id);
      cursor.GetField(2, record.data(), blank, label);
      out.push_back(std::to_string(id) + " " + label);
    }
    cursor.CloseCursor();
    return out;
  };
  const std::vector<std::string> direct = rows("direct");
  ASSERT_EQ(direct.size(), 36u);
  EXPECT_EQ(direct, rows("filled"));
  EXPECT_NE(direct[10], "20 name20") << "reused slots come where they lie, not by key";
  for (const char* where : {"text IS NULL", "text = 'note 7'", "text LIKE 'note%'"}) {
    TQueryStatement count(*Db_);
    count.Prepare(std::string("SELECT COUNT(*) FROM direct WHERE ") + where);
    TQueryStatement expected(*Db_);
    expected.Prepare(std::string("SELECT COUNT(*) FROM filled WHERE ") + where);
    std::int32_t counts[2] = {-1, -2};
    int i = 0;
    for (TQueryStatement* statement : {&count, &expected}) {
      TDataCursor* result = statement->Execute();
      std::vector<std::uint8_t> record(result->GetRecordSize());
      result->GetNextRecord(record.data());
      bool blank = true;
      result->GetField(1, record.data(), blank, &counts[i++]);
    }
    EXPECT_EQ(counts[0], counts[1]) << where;
    EXPECT_GT(counts[0], 0) << where;
  }
}

TEST_F(DmlExecutionTest, ParametersReachTheValuesAndTheCondition) {
  Fill(6);
  // Two Integer parameters: a flag byte and the value each.
  TFieldDesc descs[2];
  for (int i = 0; i < 2; ++i) {
    descs[i].DataType = dtInteger;
    descs[i].PhysicalSize = 4;
    descs[i].Offset = static_cast<std::uint16_t>(i * 5);
  }
  auto values = [](std::int32_t a, std::int32_t b) {
    std::vector<std::uint8_t> buffer(10, 0);
    buffer[0] = buffer[5] = 1;
    std::memcpy(buffer.data() + 1, &a, 4);
    std::memcpy(buffer.data() + 6, &b, 4);
    return buffer;
  };
  TQueryStatement update(*Db_);
  update.Prepare("UPDATE k SET v = ? WHERE id > ?");
  ASSERT_EQ(update.ParamCount(), 2u);
  update.Execute(descs, values(8, 4).data());
  EXPECT_EQ(update.RowsAffected(), 2u);
  update.Execute(descs, values(9, 5).data());
  EXPECT_EQ(update.RowsAffected(), 1u);
  EXPECT_EQ(OtherCount("v = 8"), 1);
  EXPECT_EQ(OtherCount("v = 9"), 1);

  TQueryStatement remove(*Db_);
  remove.Prepare("DELETE FROM k WHERE v = ? OR id = ?");
  remove.Execute(descs, values(8, 1).data());
  EXPECT_EQ(remove.RowsAffected(), 2u);
  EXPECT_EQ(OtherCount(""), 4);
}

}  // namespace
}  // namespace tarnix
