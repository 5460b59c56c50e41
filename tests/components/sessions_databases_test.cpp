// Session and database components: naming rules, temporary databases, the working
// directory taken at connect time, the in-memory database and transactions.
#include <gtest/gtest.h>

#include "components/tarnix/database_component.h"
#include "engine/table/directory/data_directory.h"
#include "tests/components/component_fixture.h"

namespace tarnix::test {
namespace {

using SessionsDatabases = ComponentTest;

TEST_F(SessionsDatabases, SessionNamingRules) {
  TTARNIXEngine& engine = DefaultEngine();
  TTARNIXSession& session = engine.CreateSession("Comp");
  // The guard destroys the session when the test body ends, also when an unexpected exception
  // leaves it early, so the engine does not keep a session that this test made.
  struct TGone {
    TTARNIXEngine& Engine;
    TTARNIXSession& Session;
    ~TGone() { Engine.DestroySession(Session); }
  } gone{engine, session};
  EXPECT_EQ(DatabaseErrorOf([&] { session.Open(); }), "Session name is missing");
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("DEFAULT"); }),
            "Session name 'DEFAULT' already exists");
  session.SetSessionName("Second");
  session.Open();
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_NE(session.Handle()->SessionName(), "Second");
  // Searching from the end but starting at position 0 can match only at the very front, so the
  // comparison with 0 is a prefix test. The engine's handle carries a longer name than the
  // component: "Second_" and then more.
  EXPECT_EQ(session.Handle()->SessionName().rfind("Second_", 0), 0u);
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("Third"); }),
            "Cannot perform this operation on an active session");
  // The lookup ignores case: "second" finds the session that was named "Second".
  EXPECT_EQ(engine.FindSession("second"), &session);
  session.Close();

  // The integer's value plays no part. Its address is what the two sessions have in common, and
  // that shared owner is why the second auto-session is refused below. It is declared before the
  // guard, so it still exists when the sessions are destroyed.
  int owner = 0;
  TTARNIXSession& autoNamed = engine.CreateSession("Auto", &owner);
  TTARNIXSession& sibling = engine.CreateSession("Sibling", &owner);
  struct TGoneToo {
    TTARNIXEngine& Engine;
    TTARNIXSession& A;
    TTARNIXSession& B;
    ~TGoneToo() {
      Engine.DestroySession(A);
      Engine.DestroySession(B);
    }
  } goneToo{engine, autoNamed, sibling};
  autoNamed.SetAutoSessionName(true);
  EXPECT_EQ(autoNamed.SessionName().rfind("Auto_", 0), 0u);
  EXPECT_EQ(DatabaseErrorOf([&] { autoNamed.SetSessionName("x"); }),
            "Cannot perform this operation on the active auto-session");
  EXPECT_EQ(DatabaseErrorOf([&] { sibling.SetAutoSessionName(true); }),
            "This auto-session already exists");
  // An automatic name follows the component's name, so renaming the component replaces the prefix
  // "Auto_" with "Renamed_", while setting the session name directly is refused.
  autoNamed.SetComponentName("Renamed");
  EXPECT_EQ(autoNamed.SessionName().rfind("Renamed_", 0), 0u);
}

TEST_F(SessionsDatabases, ConnectedDatabaseRefusesChangesAndTransactionsNeedOne) {
  TTARNIXDatabase& database = DefaultSession().CreateDatabase();
  struct TGone {
    TTARNIXDatabase& Database;
    ~TGone() { DefaultSession().DestroyDatabase(Database); }
  } gone{database};
  EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }), "Database name is missing");
  database.SetDatabaseName("Work");
  // The directory is stored without the surrounding blanks and without the trailing slash, which
  // is why it compares equal to the plain path.
  database.SetDirectory(" " + Dir_.Path() + "/ ");
  EXPECT_EQ(database.Directory(), Dir_.Path());
  EXPECT_EQ(DatabaseErrorOf([&] { database.Commit(); }),
            "Cannot perform this operation on a closed database");
  int events = 0;
  // One handler serves both events, so a single successful connect counts to 2. The refused open
  // and the refused commit came earlier and are not in the count.
  database.BeforeConnect = database.AfterConnect = [&](TCustomConnection&) { ++events; };
  database.Open();
  EXPECT_EQ(events, 2);
  EXPECT_EQ(DatabaseErrorOf([&] { database.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { database.Rollback(); }),
            "Database 'Work' has no active transaction");

  // Declared after the guard, so the table is destroyed first and the database goes only when this
  // dataset no longer exists.
  TTARNIXTable list;
  list.SetDatabaseName("Work");
  list.SetTableName("List");
  list.Open();
  EXPECT_EQ(list.Database(), &database);
  // The post falls inside the transaction, so the rollback takes the row back. Refresh then makes
  // the dataset read the table again before its count is compared with 0.
  database.StartTransaction();
  list.Append();
  list.FieldByName("QName").SetAsString("rolled back");
  list.Post();
  database.Rollback();
  list.Refresh();
  EXPECT_EQ(list.RecordCount(), 0);
  // A disconnect closes the datasets registered with it.
  database.Close();
  EXPECT_FALSE(list.Active());
  EXPECT_FALSE(list.HoldsDatabase());
}

TEST_F(SessionsDatabases, TemporaryDatabaseKeepsTheDirectoryItConnectedTo) {
  TTARNIXTable first;
  first.SetTableName("List");
  first.Open();
  first.Append();
  first.FieldByName("QName").SetAsString("here");
  first.Post();
  first.Close();
  // The working directory moves after the first table has closed. Had the second table connected
  // to the new directory, it would not find the row posted through the first. It finds 1 row, and
  // its database still names the old directory, with a trailing slash.
  std::filesystem::create_directory(Dir_.File("elsewhere"));
  std::filesystem::current_path(Dir_.File("elsewhere"));
  TTARNIXTable second;
  second.SetTableName("List");
  second.Open();
  EXPECT_EQ(second.RecordCount(), 1);
  EXPECT_EQ(second.Database()->DataDirectory()->Path(), Dir_.Path() + "/");
}

TEST_F(SessionsDatabases, DatasetsFindTheirSessionAndCloseWithIt) {
  TTARNIXSession& second = DefaultEngine().CreateSession("Second");
  second.SetSessionName("Second");
  struct TGone {
    TTARNIXSession& Session;
    ~TGone() { DefaultEngine().DestroySession(Session); }
  } gone{second};
  TTARNIXDatabase& work = DefaultSession().CreateDatabase();
  work.SetDatabaseName("Work");
  work.SetDirectory(Dir_.Path());
  TTARNIXTable list;
  // Lower case on purpose: the dataset must find the session named "Second" whatever the case.
  list.SetSessionName("second");
  list.SetDatabaseName("Work");
  list.SetTableName("List");
  list.Open();
  // The default session's database of that name moved to the named session.
  EXPECT_EQ(list.Database(), &work);
  EXPECT_EQ(&work.Session(), &second);
  EXPECT_TRUE(second.Active());
  // Closing goes down the chain: the session closes its database, and that closes the dataset,
  // which also gives up its hold on the database.
  second.Close();
  EXPECT_FALSE(list.Active());
  EXPECT_FALSE(list.HoldsDatabase());

  TTARNIXTable plain;
  plain.SetTableName("List");
  plain.Open();
  DefaultSession().Close();
  EXPECT_FALSE(plain.Active());
  // None is left: "Work" moved to the other session above, and the database that the unnamed table
  // used went with the close.
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0u);
}

TEST_F(SessionsDatabases, MemoryDatabaseHoldsTables) {
  TTARNIXTable memory;
  memory.SetDatabaseName("Memory");
  memory.SetTableName("Scratch");
  DefineList(memory);
  memory.CreateTable();
  memory.Open();
  memory.Append();
  memory.FieldByName("HR").SetAsInteger(9);
  memory.Post();
  EXPECT_TRUE(memory.Database()->DataDirectory()->IsMemoryDatabase());
  EXPECT_EQ(memory.RecordCount(), 1);
  // The row was counted above, yet the test's directory has no data file for the table, so it
  // lives in memory alone.
  EXPECT_FALSE(std::filesystem::exists(Dir_.File("Scratch.dat")));
  memory.Close();
  memory.DeleteTable();
  EXPECT_FALSE(memory.Exists());
}

TEST_F(SessionsDatabases, TableOperationsWithoutAnOpenDataset) {
  TTARNIXTable table;
  // A table name with a path is split at its last separator. The front becomes the database name,
  // with the backslash turned into a slash, and "Made" remains as the table.
  table.SetTableName(Dir_.Path() + "\\Made");
  EXPECT_EQ(table.DatabaseName(), Dir_.Path() + "/");
  EXPECT_FALSE(table.Exists());
  DefineList(table);
  table.IndexDefs().Add("ByMap", "Map;HR", {.CaseInsensitive = true});
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  table.UpdateIndexDefs();
  // Definitions are read back from the table itself, not kept from the lines above. One index was
  // added here, yet two come back, with "ByMap" in second place.
  ASSERT_EQ(table.IndexDefs().Count(), 2u);
  EXPECT_EQ(table.IndexDefs()[1].Name, "ByMap");
  EXPECT_EQ(table.IndexDefs()[1].Fields, "Map;HR");
  // Renaming also updates the component's own table name, so the open, the lock and the delete
  // that follow reach the renamed files.
  table.RenameTable("Renamed");
  EXPECT_EQ(table.TableName(), "Renamed");
  EXPECT_TRUE(std::filesystem::exists(Dir_.File("Renamed.dat")));
  table.Open();
  // Locking needs an open dataset; on a closed one it is refused with an error.
  table.LockTable();
  table.UnlockTable();
  table.Close();
  table.DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(Dir_.File("Renamed.dat")));
}

}  // namespace
}  // namespace tarnix::test
