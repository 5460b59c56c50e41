// Bad input on the table component: every refused operation names its reason and leaves
// the dataset usable, with no lock, cursor or database purpose left behind.
#include <gtest/gtest.h>

#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "engine/core/abort_error.h"
#include "engine/core/engine_error.h"
#include "tests/components/component_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

class TableErrors : public ComponentTest {
 protected:
  // The base set-up has to run first. The table is only named here and stays closed, because
  // several tests need to start from a closed dataset or set properties that an open one refuses.
  void SetUp() override {
    ComponentTest::SetUp();
    List_.SetTableName("List");
  }
  // Needs List_ to be open. It leaves the dataset in browse state on success, so calls can follow
  // one another.
  void AppendRow(const char* name, int hr) {
    List_.Append();
    List_.FieldByName("QName").SetAsString(name);
    List_.FieldByName("HR").SetAsInteger(hr);
    List_.Post();
  }
  TTARNIXTable List_;
};

TEST_F(TableErrors, WrongStateOperationsAreRefused) {
  struct TCase {
    const char* What;
    // Serves twice: it says whether to open the table before the action, and it is the active
    // state expected after the refusal.
    bool Open;
    std::function<void(TTARNIXTable&)> Action;
    const char* Message;
  };
  const TCase cases[] = {
      {"count closed", false, [](TTARNIXTable& t) { t.RecordCount(); },
       "Cannot perform this operation on a closed dataset"},
      {"next closed", false, [](TTARNIXTable& t) { t.Next(); },
       "Cannot perform this operation on a closed dataset"},
      {"append closed", false, [](TTARNIXTable& t) { t.Append(); },
       "Cannot perform this operation on a closed dataset"},
      {"lock closed", false, [](TTARNIXTable& t) { t.LockTable(); },
       "Cannot perform this operation on a closed dataset"},
      {"rename open", true, [](TTARNIXTable& t) { t.SetTableName("Other"); },
       "Cannot perform this operation on an open dataset"},
      {"exclusive open", true, [](TTARNIXTable& t) { t.SetExclusive(true); },
       "Cannot perform this operation on an open dataset"},
      {"write in browse", true, [](TTARNIXTable& t) { t.FieldByName("HR").SetAsInteger(1); },
       "Table is not in edit or insert mode"},
      {"post in browse", true, [](TTARNIXTable& t) { t.Post(); },
       "Dataset not in edit or insert mode"},
      {"unknown field", true, [](TTARNIXTable& t) { t.FieldByName("Nope"); },
       "Field 'Nope' not found"},
      {"delete empty", true, [](TTARNIXTable& t) { t.Delete(); },
       "Cannot perform this operation on an empty dataset"},
      {"create open", true, [](TTARNIXTable& t) { t.CreateTable(); },
       "Cannot perform this operation on an open dataset"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Open) List_.Open();
    EXPECT_EQ(DatabaseErrorOf([&] { c.Action(List_); }), c.Message);
    EXPECT_EQ(List_.Active(), c.Open);
    if (c.Open) {
      // Appending a row proves that the refused call left the dataset working. The row must go
      // again before the next case, because "delete empty" relies on an empty table. The table is
      // closed first, since emptying it while open without exclusive access is refused.
      AppendRow("still usable", 1);
      List_.Close();
      List_.EmptyTable();
    }
  }
  List_.SetTableName("");
  EXPECT_EQ(DatabaseErrorOf([&] { List_.Open(); }), "Missing table name");
  // With no table name the open fails before anything is kept: the dataset holds no database
  // afterwards.
  EXPECT_FALSE(List_.HoldsDatabase());
}

TEST_F(TableErrors, ValuesThatDoNotFitStoreNothing) {
  List_.Open();
  List_.Append();
  List_.FieldByName("HR").SetAsInteger(7);
  // The actions capture by reference and run later, in the loop, against the row being inserted.
  // They cover text that is no number, text with a number only at its start, a float far beyond a
  // 32-bit integer, and a type the field does not convert from.
  struct TCase {
    std::function<void()> Action;
    const char* Message;
  } cases[] = {
      {[&] { List_.FieldByName("HR").SetAsString("abc"); }, "'abc' is not a valid integer value"},
      {[&] { List_.FieldByName("HR").SetAsString("12x"); }, "'12x' is not a valid integer value"},
      {[&] { List_.FieldByName("HR").SetAsFloat(1e20); },
       "1e+20 is not a valid value for field 'HR'"},
      {[&] { List_.FieldByName("HR").SetAsDateTime(1.0); },
       "Field 'HR' cannot be read or written as DateTime"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DatabaseErrorOf(c.Action), c.Message);
    // Each refused write must leave the 7 stored before the loop. A conversion that wrote first
    // and checked afterwards would show up here.
    EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 7);
  }
  List_.FieldByName("QName").SetAsString("x");
  List_.Post();
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 7);
  List_.Edit();
  List_.FieldByName("QName").SetAsString("not a number");
  // Conversion errors also arise on reading: the text is a valid string for its own field, and
  // only the request for an integer fails. Cancel then ends the edit, so the text is not stored.
  EXPECT_EQ(DatabaseErrorOf([&] { List_.FieldByName("QName").AsInteger(); }),
            "'not a number' is not a valid integer value");
  List_.Cancel();
}

TEST_F(TableErrors, FailingOpenLeavesNothingHeld) {
  TTARNIXTable missing;
  missing.SetTableName("Missing");
  // Any error will do here; the test is about what the failed open leaves behind, so the exact
  // code is left open.
  EXPECT_NE(CodeOf([&] { missing.Open(); }), TARNIX_NONE);
  EXPECT_FALSE(missing.Active());
  EXPECT_FALSE(missing.HoldsDatabase());

  // This open fails for another reason than the one above: the table exists, but no index begins
  // with the requested field. The dataset must give back what it took for the attempt.
  List_.SetIndexFieldNames("Map");
  EXPECT_EQ(DatabaseErrorOf([&] { List_.Open(); }), "項目 'Map' のインデックスを持っていません");
  EXPECT_FALSE(List_.Active());
  EXPECT_FALSE(List_.HoldsDatabase());
  // No cursor of the failed open is left: the exclusive maintenance cursor gets the table.
  List_.EmptyTable();
  // The order is cleared again, because as long as it names "Map" an open would fail in the same
  // way.
  List_.SetIndexFieldNames("");
  List_.Open();
  EXPECT_EQ(List_.RecordCount(), 0);
}

TEST_F(TableErrors, FailingPostKeepsTheRowAndReleasesTheLocks) {
  TTARNIXTable keys;
  keys.SetTableName("Keys");
  // The last argument makes the field required, which the empty row at the end of the test runs
  // into. The unique primary index on the same field gives the key violation before that.
  keys.FieldDefs().Add("Name", ftString, 10, true);
  keys.FieldDefs().Add("N", ftInteger);
  keys.IndexDefs().Add("", "Name", {.Primary = true, .Unique = true});
  keys.CreateTable();
  keys.Open();
  keys.Append();
  keys.FieldByName("Name").SetAsString("a");
  keys.Post();

  keys.Append();
  keys.FieldByName("Name").SetAsString("a");
  EXPECT_EQ(CodeOf([&] { keys.Post(); }), TARNIX_KEYVIOL);
  // The failed post stays in insert state with its values, so the user can correct the row instead
  // of typing it again.
  EXPECT_EQ(keys.State(), dsInsert);
  // The table's write lock went with the failure: another user can post meanwhile.
  TTARNIXTable other;
  other.SetTableName("Keys");
  other.Open();
  other.Append();
  other.FieldByName("Name").SetAsString("b");
  other.Post();
  // The refused row can be mended and posted.
  keys.FieldByName("Name").SetAsString("c");
  keys.Post();
  // The rows are "a", "b" from the other dataset, and "c", which is the refused duplicate after
  // its correction.
  EXPECT_EQ(keys.RecordCount(), 3);

  keys.Append();
  // The required field is checked with the row still pending: the state stays insert, and after
  // Cancel the count is still 3.
  EXPECT_EQ(DatabaseErrorOf([&] { keys.Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(keys.State(), dsInsert);
  keys.Cancel();
  EXPECT_EQ(keys.State(), dsBrowse);
  EXPECT_EQ(keys.RecordCount(), 3);
}

TEST_F(TableErrors, PostErrorEventRetriesOrAborts) {
  TTARNIXTable keys;
  keys.SetTableName("Keys");
  keys.FieldDefs().Add("Name", ftString, 10);
  keys.IndexDefs().Add("", "Name", {.Primary = true, .Unique = true});
  keys.CreateTable();
  keys.Open();
  keys.Append();
  keys.FieldByName("Name").SetAsString("a");
  keys.Post();
  int calls = 0;
  // The handler mends the row before it asks for a retry. Without the new name the second attempt
  // would meet the same duplicate key. One call is expected, because the retry with "b" succeeds.
  keys.OnPostError = [&](TDataSet& set, EDatabaseError&, TDataAction& action) {
    ++calls;
    set.FieldByName("Name").SetAsString("b");
    action = TDataAction::daRetry;
  };
  keys.Append();
  keys.FieldByName("Name").SetAsString("a");
  keys.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(keys.FieldByName("Name").AsString(), "b");
  keys.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) {
    action = TDataAction::daAbort;
  };
  keys.Append();
  keys.FieldByName("Name").SetAsString("a");
  // Abort turns the key violation into EAbort, which is not the database error the handler was
  // given. The row stays in insert state, so Cancel is needed to leave it.
  EXPECT_THROW(keys.Post(), EAbort);
  EXPECT_EQ(keys.State(), dsInsert);
  keys.Cancel();
  EXPECT_EQ(keys.RecordCount(), 2);
}

TEST_F(TableErrors, FailingEmptyTableKeepsRowsAndState) {
  List_.Open();
  AppendRow("a", 1);
  AppendRow("b", 2);
  // Open without Exclusive: the cursor's empty needs exclusive access.
  EXPECT_EQ(CodeOf([&] { List_.EmptyTable(); }), TARNIX_NEEDEXCLACCESS);
  EXPECT_TRUE(List_.Active());
  EXPECT_EQ(List_.RecordCount(), 2);
  EXPECT_FALSE(List_.HoldsPurpose(TTARNIXDBDataSet::MaintenancePurpose));

  // Closed, while another dataset holds the table open.
  TTARNIXTable closed;
  closed.SetTableName("List");
  // A closed dataset empties the table through a maintenance cursor that needs exclusive use, so
  // it must fail while List_ has the table open. The same call succeeds below, once List_ is
  // closed.
  EXPECT_NE(CodeOf([&] { closed.EmptyTable(); }), TARNIX_NONE);
  EXPECT_FALSE(closed.HoldsDatabase());
  EXPECT_EQ(List_.RecordCount(), 2);
  List_.Close();
  closed.EmptyTable();
  List_.Open();
  EXPECT_EQ(List_.RecordCount(), 0);
}

TEST_F(TableErrors, EmptyingAnExclusiveTableFinishesThePendingRow) {
  // Exclusive access has to be set before the open; on an open dataset it is refused.
  List_.SetExclusive(true);
  List_.Open();
  AppendRow("a", 1);
  List_.Append();
  List_.FieldByName("QName").SetAsString("pending");
  List_.EmptyTable();
  // The insert must be over once the table is emptied: a row left pending could otherwise be
  // posted into the new, empty table. The count of 0 covers both the posted row and the pending
  // one.
  EXPECT_EQ(List_.State(), dsBrowse);
  EXPECT_EQ(List_.RecordCount(), 0);
}

}  // namespace
}  // namespace tarnix::test
