/*
 * Runs directory objects against real table files in the test's own folder, and against the memory
 * database, to check names, lock slots, temporary tables, read-only use and transactions. A test
 * gets a directory from Open, often fills tables through MakeTable, then opens them again to see
 * what was kept. State passes between directory objects through the files or, for memory tables,
 * through the process engine that SetUp starts. Two directory objects on one folder play the part
 * of two programs.
 */
#include "engine/table/directory/data_directory.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/files/file_registry.h"
#include "engine/table/table_names.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/table_fixture.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::AppendRecord;
using test::CodeOf;
using test::ListTable;
using test::ReadID;
using E = TDataEngine::TExtension;

class DataDirectoryTest : public ::testing::Test {
 protected:
  // No TearDown stops the engine, so when several tests run in one process Startup is called again
  // on an engine that is already active.
  void SetUp() override {
    DataEngine().Startup();
    Session.RetryCount = 2;
    Session.WaitTime = 1;
  }
  // Each call gives a new object, so calling it twice puts two separate users on the same folder.
  // The memory database gets an empty path; its name is compared without regard to case, so
  // "MEMORY" takes that branch too.
  std::unique_ptr<TDataDirectory> Open(std::string_view name = "Games") {
    return std::make_unique<TDataDirectory>(Session, name,
                                            SameText(name, "Memory") ? std::string() : Dir.Path());
  }
  // Writes records with the IDs 1 to records and gives its handle back, so callers start from a
  // table this helper no longer holds open. With 0 the loop does not run and the table stays
  // empty.
  void MakeTable(TDataDirectory& directory, std::string_view name, int records) {
    TDataTable& table = directory.CreateTable(name, false, ListTable());
    for (int i = 1; i <= records; ++i) AppendRecord(table, i, "row");
    directory.CloseTable(table);
  }

  test::TTableDir Dir;
  TDefaultSessionSettings Session;
};

// Restores an engine extension changed by a test.
class TExtensionGuard {
 public:
  // Old_ is filled in the initializer list, before the body replaces the setting, and it is a
  // copy, so it keeps the earlier text.
  TExtensionGuard(E which, std::string_view value)
      : Which_(which), Old_(DataEngine().Extension(which)) {
    DataEngine().SetExtension(which, value);
  }
  // The setting belongs to the process-wide engine. Restoring it in a destructor also covers a
  // test that leaves early on a failed ASSERT, which would otherwise hand the changed extension to
  // later tests.
  ~TExtensionGuard() { DataEngine().SetExtension(Which_, Old_); }

 private:
  E Which_;
  std::string Old_;
};

// --- names -----------------------------------------------------------------------------------

TEST(TableNamesTest, FileNamesComeFromTheBareTableName) {
  struct Case {
    const char* Table;
    const char* Extension;
    const char* Expected;
  } cases[] = {
      {"List", ".idx", "/db/List.idx"},
      {"  List  ", ".dat", "/db/List.dat"},
      {"List.DAT", ".idx", "/db/List.idx"},  // the data extension is not repeated
      {"sub\\List", ".blb", "/db/sub/List.blb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableFileName("/db/", c.Table, c.Extension, ".dat"), c.Expected) << c.Table;
  }
}

// Only files with the data extension count, in either case, and the folder named like a table does
// not. Directory iteration has no guaranteed order, so the fixed expectation relies on
// GetTableNames putting its result in order.
TEST_F(DataDirectoryTest, TableNamesListTheDataFilesWhateverTheirCase) {
  for (const char* file : {"List.dat", "maps.DAT", "notes.txt", "Area.idx", "tarnix.lck"}) {
    std::ofstream(Dir.File(file)) << "x";
  }
  fs::create_directory(Dir.File("folder.dat"));
  auto directory = Open();
  EXPECT_EQ(directory->GetTableNames(), (std::vector<std::string>{"List", "maps"}));
  EXPECT_TRUE(directory->TableExists("LIST"));
  EXPECT_TRUE(directory->TableExists("Maps.dat"));
  EXPECT_FALSE(directory->TableExists("Area"));
  EXPECT_FALSE(directory->TableExists("folder"));
}

// Slots are numbered from 1 and follow the tables found in the folder: List gets 1 and Maps gets
// 2, although the lock file that knew them is gone.
TEST_F(DataDirectoryTest, NewLockFileGetsASlotPerTable) {
  auto first = Open();
  MakeTable(*first, "List", 0);
  MakeTable(*first, "Maps", 0);
  // A removed file lives on for whoever still has it open, so the first directory must be gone
  // before the lock file is deleted.
  first.reset();
  fs::remove(Dir.File("tarnix.lck"));
  auto second = Open();
  ASSERT_EQ(second->Locks().SlotCount(), 2u);
  EXPECT_EQ(second->Locks().Slot(1).TableName(), "List");
  TDataTable& table = second->OpenTable("Maps");
  EXPECT_EQ(table.LockSlot()->Slot(), 2u);
  second->CloseTable(table);
}

TEST_F(DataDirectoryTest, TempTableNamesSkipTakenOnes) {
  TExtensionGuard guard(E::DataTemp, ".tdt");
  auto directory = Open();
  // The name is made of at most five leading digits of the thread's ID, a counter and the
  // temporary data extension: thread 1234567 would get "123450.tdt" first.
  const std::string prefix = std::to_string(::syscall(SYS_gettid)).substr(0, 5);
  EXPECT_EQ(directory->MakeTempTableName(), prefix + "0.tdt");
  std::ofstream(Dir.File(prefix + "0.tdt")) << "x";
  // The upper case extension must count as taken too; with 0 and 1 in use the next name ends in 2.
  std::ofstream(Dir.File(prefix + "1.TDT")) << "x";
  EXPECT_EQ(directory->MakeTempTableName(), prefix + "2.tdt");
}

TEST_F(DataDirectoryTest, TemporaryTablesUseTheirOwnExtensionsAndGoWithTheirLastHandle) {
  // By default the temporary extensions equal the ordinary ones. Different ones are needed here,
  // or TableExists could not tell the two kinds of table apart.
  TExtensionGuard data(E::DataTemp, ".tdt");
  TExtensionGuard index(E::IndexTemp, ".tix");
  auto directory = Open();
  const std::string name = directory->MakeTempTableName();
  TDataTable& created = directory->CreateTable(name, true, ListTable());
  AppendRecord(created, 1, "result");
  directory->CloseTable(created);
  // Cuts off the four characters of ".tdt" so that the index file can be checked under the same
  // stem.
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_TRUE(Dir.Exists(stem + ".tdt") && Dir.Exists(stem + ".tix"));
  EXPECT_TRUE(directory->TableExists(name, true));
  EXPECT_FALSE(directory->TableExists(name, false));

  TDataTable& opened = directory->OpenTable(name, {.Temporary = true, .Exclusive = true});
  EXPECT_EQ(ReadID(opened, 1), 1);
  // The first close, with the default argument, left both files in place; this one passes false
  // and both must be gone.
  directory->CloseTable(opened, false);
  EXPECT_FALSE(Dir.Exists(stem + ".tdt") || Dir.Exists(stem + ".tix"));
}

// --- the memory database -----------------------------------------------------------------------

TEST_F(DataDirectoryTest, MemoryTableOutlivesItsLastCursorButNotTheEngine) {
  auto memory = Open("MEMORY");
  EXPECT_TRUE(memory->IsMemoryDatabase());
  EXPECT_EQ(memory->Path(), "");
  MakeTable(*memory, "List", 3);
  // MakeTable closed its handle, so no open table is found, yet the name and the three records are
  // still there to be opened again.
  EXPECT_EQ(memory->FindTable("List"), nullptr);
  EXPECT_EQ(memory->GetTableNames(), (std::vector<std::string>{"List"}));
  TDataTable& table = memory->OpenTable("list");
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(ReadID(table, 3), 3);
  memory->CloseTable(table);
  EXPECT_FALSE(Dir.Exists("List.dat"));
  // The directory is released before Shutdown, so that no object made under the running engine is
  // used across the restart.
  memory.reset();

  DataEngine().Shutdown();
  DataEngine().Startup();
  memory = Open("Memory");
  EXPECT_FALSE(memory->TableExists("List"));
  EXPECT_TRUE(memory->GetTableNames().empty());
}

// --- read-only databases -----------------------------------------------------------------------

TEST_F(DataDirectoryTest, UnwritableLockFileMakesTheDatabaseReadOnly) {
  {
    auto directory = Open();
    MakeTable(*directory, "List", 2);
  }
  // The block above has already released its directory, so the next Open meets the lock file with
  // the new permissions. Root is not bound by permission bits, so the test needs an ordinary user.
  fs::permissions(Dir.File("tarnix.lck"), fs::perms::owner_read | fs::perms::group_read);
  auto directory = Open();
  EXPECT_TRUE(directory->ReadOnlyDatabase());
  TDataTable& table = directory->OpenTable("List");
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(ReadID(table, 2), 2);
  EXPECT_FALSE(table.ReadLockTable());  // locking is off: succeeds at once
  table.ReadUnlockTable();
  directory->CloseTable(table);
  const std::function<void()> changes[] = {
      [&] { directory->CreateTable("Maps", false, ListTable()); },
      [&] { directory->DeleteTable("List"); },
      [&] { directory->RenameTable("List", "Maps"); },
  };
  for (const auto& change : changes) EXPECT_EQ(CodeOf(change), TARNIX_OSEACCES);
  EXPECT_TRUE(Dir.Exists("List.dat"));
}

// --- transactions ------------------------------------------------------------------------------

TEST_F(DataDirectoryTest, WholeDatabaseTransactionCommitsOrRollsBackEveryTable) {
  auto directory = Open();
  MakeTable(*directory, "List", 1);
  MakeTable(*directory, "Maps", 1);
  TDataTable& list = directory->OpenTable("List");
  // Without a list the transaction covers the whole database, and tables already open, such as
  // list, become part of it.
  directory->StartTransaction();
  EXPECT_TRUE(list.InTransaction());
  EXPECT_TRUE(directory->Locks().TransLockedAll());
  // A table opened during the transaction joins it.
  TDataTable& maps = directory->OpenTable("Maps");
  EXPECT_TRUE(maps.InTransaction());
  AppendRecord(list, 2, "a");
  AppendRecord(maps, 2, "b");
  directory->Rollback();
  EXPECT_FALSE(directory->Locks().TransLockedAll());
  EXPECT_EQ(list.RecordCount(), 1);
  EXPECT_EQ(maps.RecordCount(), 1);

  directory->StartTransaction();
  AppendRecord(list, 2, "a");
  AppendRecord(maps, 2, "b");
  // Taken before the partial commit: the file may only grow through that commit, which shows that
  // the appended record had not reached the file yet.
  const auto size = Dir.Size("List.dat");
  directory->Commit(false, false);  // a portion: written, still in the transaction
  EXPECT_TRUE(directory->InTransaction());
  EXPECT_TRUE(list.InTransaction());
  EXPECT_GT(Dir.Size("List.dat"), size);
  AppendRecord(list, 3, "c");
  directory->Commit();
  EXPECT_FALSE(directory->InTransaction() || list.InTransaction() || maps.InTransaction());
  directory->CloseTable(list);
  directory->CloseTable(maps);

  // A new directory object has to read the files. It finds one record from MakeTable, one from the
  // partial commit and one from the final commit, three in all.
  auto other = Open();
  TDataTable& check = other->OpenTable("List", {.Verify = true});
  EXPECT_EQ(check.RecordCount(), 3);
  other->CloseTable(check);
}

TEST_F(DataDirectoryTest, RestrictedTransactionOpensListedTablesWithoutUsers) {
  auto directory = Open();
  MakeTable(*directory, "List", 1);
  MakeTable(*directory, "Maps", 1);
  // Differs from the table's name in case and carries the extension, yet it must select Maps.
  const std::vector<std::string> tables = {"maps.dat"};
  directory->StartTransaction(&tables);
  // The transaction itself keeps the listed table open, so it is found with a user count of 0.
  TDataTable* maps = directory->FindTable("Maps");
  ASSERT_NE(maps, nullptr);
  EXPECT_EQ(maps->UserCount(), 0);
  EXPECT_TRUE(maps->InTransaction());
  EXPECT_TRUE(maps->LockSlot()->TransLocked());
  // Not listed: no part in it.
  TDataTable& list = directory->OpenTable("List");
  EXPECT_FALSE(list.InTransaction());
  // Taking part without users: exclusive use is possible.
  TDataTable& again = directory->OpenTable("Maps", {.Exclusive = false});
  AppendRecord(again, 2, "b");
  directory->CloseTable(again);
  // Closing the only handle does not drop the table while the transaction runs; after Commit
  // nothing holds it and FindTable gives null.
  EXPECT_NE(directory->FindTable("Maps"), nullptr);
  directory->Commit();
  EXPECT_EQ(directory->FindTable("Maps"), nullptr);
  directory->CloseTable(list);

  TDataTable& check = directory->OpenTable("Maps");
  EXPECT_EQ(check.RecordCount(), 2);
  directory->CloseTable(check);
}

TEST_F(DataDirectoryTest, FailedStartLeavesNoTransaction) {
  auto directory = Open();
  MakeTable(*directory, "List", 1);
  // List exists and comes before the missing name, so a start that opens tables in turn has to let
  // go of it again; the table count of 0 checks that.
  const std::vector<std::string> tables = {"List", "Missing"};
  EXPECT_EQ(CodeOf([&] { directory->StartTransaction(&tables); }), TARNIX_OSENOENT);
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(directory->TableCount(), 0u);
  // Another directory object of the process is excluded like another process would be.
  test::TTableRetryGuard retries(2);
  auto other = Open();
  other->StartTransaction();
  EXPECT_EQ(CodeOf([&] { directory->StartTransaction(); }), TARNIX_TRANSLOCK);
  EXPECT_FALSE(directory->InTransaction());
  other->Rollback();
  // The same object can start once the other has rolled back, so its refused attempt left nothing
  // behind.
  directory->StartTransaction();
  directory->Commit();
}

}  // namespace
}  // namespace tarnix
