// A transaction larger than its record cache writes records early, journaled: a
// rollback must bring the files back byte for byte, a commit must leave the files a roomy cache
// would have left, and readers elsewhere must not see the transaction before its commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/core/data_engine.h"
#include "engine/session/data_session.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

constexpr int KeptRows = 200;
constexpr int TransactionRows = 3000;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A data file's bytes without its change counter and its time of the last change.
std::string WithoutStamps(std::string data) {
  if (data.size() >= 71) {
    data.replace(0, 4, 4, '\0');
    data.replace(63, 8, 8, '\0');
  }
  return data;
}

// Small caches while it lives; the settings are read when a table's files open.
class TSmallCaches {
 public:
  TSmallCaches() {
    TDataEngine& engine = DataEngine();
    engine.SetMaxTableDataBufferSize(4096);
    engine.SetMaxTableIndexBufferSize(40000);
    engine.SetMaxTransactionBufferSize(0);
  }
  ~TSmallCaches() {
    TDataEngine& engine = DataEngine();
    engine.SetMaxTableDataBufferSize(Data_);
    engine.SetMaxTableIndexBufferSize(Index_);
    engine.SetMaxTransactionBufferSize(Transaction_);
  }

  TSmallCaches(const TSmallCaches&) = delete;
  TSmallCaches& operator=(const TSmallCaches&) = delete;

 private:
  std::int32_t Data_ = DataEngine().MaxTableDataBufferSize();
  std::int32_t Index_ = DataEngine().MaxTableIndexBufferSize();
  std::int64_t Transaction_ = DataEngine().MaxTransactionBufferSize();
};

TItem Row(int id) {
  // Names and grades spread the keys over the leaves, so that old pages change too.
  return {id, "n" + std::to_string(id * 7919 % 10007), id * 31 % 97, ""};
}

class TransactionSpillTest : public CursorTest {
 protected:
  static void AppendRows(TDataCursor& c, int from, int count) {
    for (int id = from; id < from + count; ++id) Append(c, Row(id));
  }
  // A database of its own in dir with an empty "Items".
  TDataDirectory& NewDatabase(const TTempDir& dir, const std::string& name) {
    TDataDirectory& db = Session_.OpenDirectory(name, dir.Path());
    TDataCursor create(db);
    create.SetTableName("Items");
    create.SetExclusive(true);
    create.CreateTable(ItemsTable());
    create.CloseCursor();
    return db;
  }
};

TEST_F(TransactionSpillTest, RollbackRestoresTheFilesAndCommitKeepsEveryRow) {
  struct TCase {
    const char* Name;
    bool Commit;
  };
  for (const TCase& t : {TCase{"rollback", false}, TCase{"commit", true}}) {
    SCOPED_TRACE(t.Name);
    TTempDir dir;
    TDataDirectory& db = NewDatabase(dir, std::string("Db_") + t.Name);
    TSmallCaches caches;
    auto c = Open("Items", false, false, &db);
    AppendRows(*c, 1, KeptRows);
    const std::string data = Bytes(dir.File("Items.dat"));
    const std::string index = Bytes(dir.File("Items.idx"));

    const std::vector<std::string> tables{"Items"};
    db.StartTransaction(&tables);
    AppendRows(*c, KeptRows + 1, TransactionRows);
    TDataTable& table = *c->Table();
    // The record cache stayed at its limit: the rest went to the file early.
    EXPECT_LE(table.DataFile().BufferCount(), table.DataFile().MaxBuffers());
    EXPECT_GT(std::filesystem::file_size(dir.File("Items.dat")), data.size());
    ASSERT_NE(table.LockSlot(), nullptr);
    EXPECT_TRUE(table.LockSlot()->WriteLocked());

    {
      // Another session of the process cannot read the half-written table.
      TDataSession otherSession;
      TDataDirectory& other = otherSession.OpenDirectory("Other", dir.Path());
      TDataEngine& engine = DataEngine();
      const std::uint32_t retries = engine.TableReadLockRetryCount();
      engine.SetTableReadLockRetryCount(2);
      EXPECT_THROW(
          {
            auto reader = Open("Items", false, true, &other);
            std::vector<std::uint8_t> r = Record(*reader);
            reader->SetToBegin();
            while (reader->GetNextRecord(r.data()) == TARNIX_NONE) {
            }
          },
          ETARNIXEngineError);
      engine.SetTableReadLockRetryCount(retries);
      otherSession.CloseDirectory(&other);
    }

    if (t.Commit) {
      db.Commit();
    } else {
      db.Rollback();
      // Byte for byte, but for the change counter: it moves on, so that others drop what
      // they cached of the transaction's writes.
      EXPECT_TRUE(WithoutStamps(Bytes(dir.File("Items.dat"))) == WithoutStamps(data));
      EXPECT_TRUE(Bytes(dir.File("Items.idx")) == index);
    }
    c.reset();
    auto again = Open("Items", false, false, &db);
    EXPECT_EQ(again->GetRecordCount(),
              static_cast<std::uint32_t>(KeptRows + (t.Commit ? TransactionRows : 0)));
    std::vector<std::uint8_t> r = Record(*again);
    int id = 0;
    again->SetToBegin();
    while (again->GetNextRecord(r.data()) == TARNIX_NONE) ASSERT_EQ(IntField(*again, r, fID), ++id);
    EXPECT_EQ(id, static_cast<int>(again->GetRecordCount()));
    again.reset();
    Session_.CloseDirectory(&db);
  }
}

TEST_F(TransactionSpillTest, WrittenEarlyOrNotTheCommittedFilesAreTheSame) {
  std::string files[2][2];
  for (int small = 0; small < 2; ++small) {
    TTempDir dir;
    TDataDirectory& db = NewDatabase(dir, "Db" + std::to_string(small));
    std::optional<TSmallCaches> caches;
    if (small == 1) caches.emplace();
    {
      auto c = Open("Items", false, false, &db);
      AppendRows(*c, 1, KeptRows);
      const std::vector<std::string> tables{"Items"};
      db.StartTransaction(&tables);
      AppendRows(*c, KeptRows + 1, TransactionRows);
      db.Commit();
    }
    Session_.CloseDirectory(&db);
    files[small][0] = WithoutStamps(Bytes(dir.File("Items.dat")));
    files[small][1] = Bytes(dir.File("Items.idx"));
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(files[0][k].size(), files[1][k].size()) << k;
    EXPECT_TRUE(files[0][k] == files[1][k]) << k;
  }
}

// Below the transaction buffer size nothing is written early: the cache grows, and readers
// elsewhere go on reading the committed rows.
TEST_F(TransactionSpillTest, AnOrdinaryTransactionGrowsItsCacheAndLeavesReadersReading) {
  TTempDir dir;
  TDataDirectory& db = NewDatabase(dir, "Db_ordinary");
  TSmallCaches caches;
  DataEngine().SetMaxTransactionBufferSize(16 * 1024 * 1024);
  auto c = Open("Items", false, false, &db);
  AppendRows(*c, 1, KeptRows);
  const std::string data = Bytes(dir.File("Items.dat"));
  const std::vector<std::string> tables{"Items"};
  db.StartTransaction(&tables);
  AppendRows(*c, KeptRows + 1, TransactionRows);
  TDataTable& table = *c->Table();
  EXPECT_GT(table.DataFile().BufferCount(), table.DataFile().MaxBuffers());
  EXPECT_TRUE(Bytes(dir.File("Items.dat")) == data);
  {
    TDataSession otherSession;
    TDataDirectory& other = otherSession.OpenDirectory("Other", dir.Path());
    auto reader = Open("Items", false, true, &other);
    std::vector<std::uint8_t> r = Record(*reader);
    int rows = 0;
    reader->SetToBegin();
    while (reader->GetNextRecord(r.data()) == TARNIX_NONE) ++rows;
    EXPECT_EQ(rows, KeptRows);
    reader.reset();
    otherSession.CloseDirectory(&other);
  }
  db.Commit();
  EXPECT_EQ(c->GetRecordCount(), static_cast<std::uint32_t>(KeptRows + TransactionRows));
  c.reset();
  Session_.CloseDirectory(&db);
}

}  // namespace
}  // namespace tarnix::test
