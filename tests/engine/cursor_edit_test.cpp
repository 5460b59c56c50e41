/*
 * Exercises the cursor's editing calls on small tables: appending, modifying, deleting and
 * cancelling, with the key, constraint, lock, trigger and error-event rules that surround them. A
 * test typically opens a cursor, fills or reads a record buffer, hands it to the cursor, and then
 * checks the buffer, the position, the record count and the locks. Changing a stored record takes
 * a plain read, a second read with the edit flag, then ModifyRecord or CancelRecord; a new record
 * goes straight to AppendRecord. Refused changes arrive as exceptions, and the checks after them
 * look for rows or locks left behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/core/abort_error.h"
#include "engine/formats/field_values.h"
#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

class Editing : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
  }
  // The hooks belong to the engine, not to a cursor, and the tests install lambdas that capture
  // their locals by reference. Empty hooks keep a later test from calling into locals that no
  // longer exist.
  void TearDown() override {
    DataEngine().Hooks().SetTriggerHook({});
    DataEngine().Hooks().SetErrorEventHook({});
  }
  // Reads the current record and begins editing it.
  static std::vector<std::uint8_t> Edit(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    EXPECT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    // Passing true begins the edit from the image already in r. A stale image is refused here with
    // TARNIX_KEYORRECDELETED under pessimistic locking, as DigestConflictUnderBothLockProtocols
    // shows, so the plain read has to come first.
    EXPECT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
    return r;
  }
};

TEST_F(Editing, AppendedRecordBecomesCurrentWithTheNextRecordID) {
  auto c = Open();
  Append(*c, {5, "five", 0, {}});
  Append(*c, {9, "nine", 0, {}});
  std::vector<std::uint8_t> r = Record(*c);
  Fill(*c, r, {7, "seven", 0, {}});
  const std::uint32_t before = c->GetRecordCount();
  c->AppendRecord(r.data());
  EXPECT_EQ(c->GetRecordCount(), before + 1);
  EXPECT_EQ(CurrentID(*c), 7);
  // The key order is now 5, 7, 9, so the new record is number 2 in the index although it is the
  // third one stored. RecNo counts in the index; the record ID and slot below count in order of
  // arrival.
  EXPECT_EQ(c->GetRecNo(), 2u);
  EXPECT_EQ(RecordID(r.data()), 3);
  EXPECT_EQ(RecordNumberOf(r.data()), 3);  // the slot is written back into the buffer
  // Neither the change nor the repositioning after it keeps a table lock.
  EXPECT_FALSE(c->Table()->LockSlot()->ReadLocked());
  EXPECT_FALSE(c->Table()->LockSlot()->WriteLocked());
  EXPECT_FALSE(c->Table()->HoldsRecordLocks());
  std::uint8_t digest[16];
  c->ComputeDigest(r.data(), digest);
  // The 16 bytes in the buffer must equal a digest computed afresh, so they have to describe the
  // record as appended, not the buffer as it was first filled.
  EXPECT_EQ(std::memcmp(digest, r.data() + RecordHashOffset, 16), 0);
}

TEST_F(Editing, RecordIDWrapsAfterTheLargestValue) {
  auto c = Open("Items", true);
  // With the counter at its top value the next append must start again at 1 instead of
  // overflowing; the second append shows that counting goes on normally from there.
  c->Table()->DataFile().SetLastRecordID(INT32_MAX);
  Append(*c, {1, "a", 0, {}});
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(RecordID(r.data()), 1);
  Append(*c, {2, "b", 0, {}});
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(RecordID(r.data()), 2);
}

TEST_F(Editing, DuplicateKeysAreRefusedAndLeaveTheTableUnchanged) {
  auto c = Open();
  Append(*c, {1, "a", 0, "X1"});
  // Each case collides in exactly one index: {1, X2} repeats only the ID, {2, X1} only the code.
  // That makes the index name in the exception predictable.
  const struct {
    TItem Item;
    std::string Index;
  } cases[] = {{{1, "b", 0, "X2"}, "Primary"}, {{2, "b", 0, "X1"}, "ByCode"}};
  for (const auto& tc : cases) {
    try {
      Append(*c, tc.Item);
      ADD_FAILURE() << tc.Index;
    } catch (const ETARNIXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, TARNIX_KEYVIOL);
      EXPECT_EQ(e.IndexName, tc.Index);
    }
    // In the ByCode case ID 2 is free in the primary index, so the refusal comes from the
    // secondary one, and still no row may remain.
    EXPECT_EQ(c->GetTableRecordCount(), 1u);
    EXPECT_FALSE(c->Table()->HoldsRecordLocks());
    EXPECT_FALSE(c->Table()->LockSlot()->WriteLocked());
  }
  // Changing a record to another one's key is refused too; to its own key is not.
  Append(*c, {2, "b", 0, "X2"});
  ASSERT_TRUE(c->SetToRecNo(2));
  std::vector<std::uint8_t> r = Edit(*c);
  c->SetField(fCode, r.data(), "X1");
  EXPECT_EQ(CodeOf([&] { c->ModifyRecord(r.data()); }), TARNIX_KEYVIOL);
  // The refused ModifyRecord leaves the edit open: the same buffer is accepted once its code is
  // put back, without another read. Keeping X2 must not count as a duplicate of the record itself.
  c->SetField(fCode, r.data(), "X2");
  c->SetField(fName, r.data(), "renamed");
  c->ModifyRecord(r.data());
  EXPECT_EQ(TextField(*c, r, fName), "renamed");
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(Editing, ConstraintsNameTheFirstFailingField) {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger), MakeField("Title", dtString, 10),
              MakeField("Score", dtInteger)};
  p.Fields[1].Required = true;
  p.Fields[2].MinValue = "1";
  p.Fields[2].MaxValue = "10";
  p.Indexes = {MakeIndex("", {1}, true)};
  CreateTable(p, "Rules");
  auto c = Open("Rules");
  // The bounds are inclusive: with a range of 1 to 10, the scores 0 and 11 are refused and 10 is
  // stored. The empty title counts as blank and so breaks the Required rule.
  const struct {
    const char* Title;
    std::int32_t Score;
    TErrorCode Code;
    const char* Field;
  } cases[] = {
      {"", 5, TARNIX_REQDERR, "Title"},
      {"ok", 0, TARNIX_MINVALERR, "Score"},
      {"ok", 11, TARNIX_MAXVALERR, "Score"},
      {"ok", 10, TARNIX_NONE, ""},
  };
  std::int32_t id = 0;
  for (const auto& tc : cases) {
    std::vector<std::uint8_t> r = Record(*c);
    // A new ID for each case, so that a duplicate key can never be the reason for a refusal.
    ++id;
    c->SetField(1, r.data(), &id);
    c->SetField(2, r.data(), tc.Title);
    c->SetField(3, r.data(), &tc.Score);
    try {
      c->AppendRecord(r.data());
      // Reached only when the append went through, which is right for the last case alone.
      EXPECT_EQ(tc.Code, TARNIX_NONE) << tc.Score;
    } catch (const ETARNIXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, tc.Code) << tc.Score;
      EXPECT_EQ(e.FieldName, tc.Field);
    }
  }
  EXPECT_EQ(c->GetTableRecordCount(), 1u);
}

TEST_F(Editing, StringAndBooleanRules) {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger),
              MakeField("S", dtString, 5),
              MakeField("F", dtString, 5, stFixedChar),
              MakeField("U", dtString, 6),
              MakeField("L", dtString, 6),
              MakeField("B", dtBoolean)};
  p.Fields[3].CharCase = ccUpper;
  p.Fields[4].CharCase = ccLower;
  p.Indexes = {MakeIndex("", {1}, true)};
  CreateTable(p, "Texts");
  auto c = Open("Texts");
  // Trailing spaces are dropped from a plain string but kept in a fixed-length one, and a string
  // with nothing left becomes blank. Lengths count bytes: the mixed text has 2 + 3 + 3 = 8, and
  // the limit of 5 leaves room for exactly one of the two long characters.
  const struct {
    int Field;
    std::string Given;
    std::string Stored;
  } cases[] = {
      {2, "ab  ", "ab"},
      {3, "ab  ", "ab  "},
      {2, "abcdefgh", "abcde"},
      {2, "ab\xE3\x81\x82\xE3\x81\x84", "ab\xE3\x81\x82"},  // a 3-byte character is not split
      {2, "", "<blank>"},
      {2, "   ", "<blank>"},
      {4, "MixEd", "MIXED"},
      {5, "MixEd", "mixed"},
  };
  for (const auto& tc : cases) {
    std::vector<std::uint8_t> r = Record(*c);
    c->SetField(tc.Field, r.data(), tc.Given.c_str());
    EXPECT_EQ(TextField(*c, r, tc.Field), tc.Stored) << tc.Given;
  }
  std::vector<std::uint8_t> r = Record(*c);
  const std::uint16_t seven = 7;
  c->SetField(6, r.data(), &seven);
  // Both variables start with the opposite of the expected result, so a GetField that wrote
  // nothing would be noticed. The stored 7 must read back as 1.
  bool blank = true;
  std::uint16_t value = 0;
  c->GetField(6, r.data(), blank, &value);
  EXPECT_FALSE(blank);
  EXPECT_EQ(value, 1);
  // A null value pointer makes the field blank.
  c->SetField(6, r.data(), nullptr);
  c->GetField(6, r.data(), blank, &value);
  EXPECT_TRUE(blank);
}

TEST_F(Editing, InitRecordAppliesDefaults) {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger),      MakeField("Day", dtDate),
              MakeField("Stamp", dtTimestamp), MakeField("Name", dtString, 10),
              MakeField("Count", dtInteger),   MakeField("Key", dtString, 38, stGUID),
              MakeField("Plain", dtInteger)};
  // The lower-case spelling here and the upper-case one below check that these keywords are
  // recognised in either case, while a text such as "none" is taken literally.
  p.Fields[1].DefaultValue = "current_date";
  p.Fields[2].DefaultValue = "CURRENT_TIMESTAMP";
  p.Fields[3].DefaultValue = "none";
  p.Fields[4].DefaultValue = "42";
  p.Fields[5].DefaultValue = "CURRENT_GUID";
  p.Indexes = {MakeIndex("", {1}, true)};
  CreateTable(p, "Defaults");
  auto c = Open("Defaults");
  // This record is never appended: the defaults must already be in the buffer that Record returns.
  std::vector<std::uint8_t> r = Record(*c);
  const std::int32_t today = CurrentDateNumber();
  EXPECT_EQ(IntField(*c, r, 2), today);
  bool blank = true;
  double stamp = 0;
  c->GetField(3, r.data(), blank, &stamp);
  EXPECT_FALSE(blank);
  // The clock has moved on since the record was initialised, so the stamp need only be close.
  EXPECT_NEAR(stamp, CurrentTimestamp(), 60000.0);
  EXPECT_EQ(TextField(*c, r, 4), "none");
  EXPECT_EQ(IntField(*c, r, 5), 42);
  const std::string guid = TextField(*c, r, 6);
  EXPECT_TRUE(IsGuidText(guid.data(), guid.size())) << guid;
  EXPECT_EQ(IntField(*c, r, 7), -1);  // no default: blank
}

TEST_F(Editing, AutoIncFillsBlankFieldsAndWraps) {
  TTableCreateParams p;
  p.Fields = {MakeField("No", dtInteger, 0, stAutoInc), MakeField("Name", dtString, 10)};
  p.Indexes = {MakeIndex("", {1}, true)};
  CreateTable(p, "Counter");
  auto c = Open("Counter", true);
  // Appends one record and returns its number as AppendRecord left it in the buffer. A null
  // pointer leaves the field blank, which asks for the next number.
  auto add = [&](const std::int32_t* given) {
    std::vector<std::uint8_t> r = Record(*c);
    c->SetField(1, r.data(), given);
    c->SetField(2, r.data(), "x");
    c->AppendRecord(r.data());
    return IntField(*c, r, 1);
  };
  EXPECT_EQ(add(nullptr), 1);
  EXPECT_EQ(add(nullptr), 2);
  const std::int32_t fifty = 50;
  EXPECT_EQ(add(&fifty), 50);  // a value given is kept and raises the counter
  EXPECT_EQ(add(nullptr), 51);
  EXPECT_EQ(Session_.LastAutoIncValue(), 51);
  c->Table()->DataFile().SetLastAutoIncValue(INT32_MAX);
  EXPECT_EQ(CodeOf([&] { add(nullptr); }), TARNIX_KEYVIOL);  // wrapped to 1, which exists
  const std::int32_t hundred = 100;
  // An explicit number still works after the failed automatic one, because 100 is not yet in use.
  EXPECT_EQ(add(&hundred), 100);
}

// Covered: inside a transaction holding the whole-table lock, as a data-changing statement
// runs, where an image read once is trusted until this table object changes a record.
TEST_F(Editing, DigestConflictUnderBothLockProtocols) {
  for (bool covered : {false, true})
    for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
      SCOPED_TRACE(testing::Message() << protocol << (covered ? " covered" : ""));
      Session_.SetLockProtocol(protocol);
      auto setup = Open("Items", true);
      setup->EmptyTable();
      Append(*setup, {1, "orig", 0, {}});
      setup.reset();
      auto first = Open();
      auto second = Open();
      const std::vector<std::string> tables{"Items"};
      if (covered) {
        Db_->StartTransaction(&tables);
        ASSERT_TRUE(first->Table()->TryLockTableInTransaction());
      }
      // Both cursors stand on the same record and the second keeps its image as "orig". The first
      // then writes "changed", which must end any trust in an image read earlier; otherwise the
      // second would overwrite that change unnoticed.
      ASSERT_TRUE(first->SetToRecNo(1));
      ASSERT_TRUE(second->SetToRecNo(1));
      std::vector<std::uint8_t> seen(second->GetRecordSize());
      ASSERT_EQ(second->GetCurRecord(seen.data()), TARNIX_NONE);
      // Optimistic editors take no lock, so the second may begin before the first writes.
      if (protocol == lpOptimistic) {
        ASSERT_EQ(second->GetCurRecord(seen.data(), true), TARNIX_NONE);
      }
      std::vector<std::uint8_t> r = Edit(*first);
      first->SetField(fName, r.data(), "changed");
      first->ModifyRecord(r.data());
      // The protocol decides where the conflict shows. A pessimistic editor is refused when it
      // begins its edit with the old image; an optimistic one has already begun and is refused
      // when it writes.
      if (protocol == lpPessimistic) {
        EXPECT_EQ(CodeOf([&] { second->GetCurRecord(seen.data(), true); }), TARNIX_KEYORRECDELETED);
      } else {
        second->SetField(fName, seen.data(), "lost");
        EXPECT_EQ(CodeOf([&] { second->ModifyRecord(seen.data()); }), TARNIX_KEYORRECDELETED);
      }
      EXPECT_FALSE(second->Table()->HoldsRecordLocks());
      std::vector<std::uint8_t> now(first->GetRecordSize());
      ASSERT_EQ(first->GetCurRecord(now.data()), TARNIX_NONE);
      EXPECT_EQ(TextField(*first, now, fName), "changed");
      // Ends the transaction, and with it the table lock, before the next round empties the table.
      if (covered) Db_->Commit();
    }
}

TEST_F(Editing, LockedRecordMakesAnotherEditorFail) {
  // Few retries and a short wait let the expected lock failure arrive quickly.
  Session_.SetLockRetryCount(2);
  Session_.SetLockWaitTime(1);
  TDataSession other;
  other.SetLockRetryCount(2);
  other.SetLockWaitTime(1);
  // A separate session on the same path, so the two cursors compete as two users would.
  TDataDirectory& otherDb = other.OpenDirectory("Db", Dir_.Path());
  auto first = Open();
  Append(*first, {1, "a", 0, {}});
  auto second = Open("Items", false, false, &otherDb);
  ASSERT_TRUE(first->SetToRecNo(1));
  ASSERT_TRUE(second->SetToRecNo(1));
  std::vector<std::uint8_t> r = Edit(*first);
  std::vector<std::uint8_t> s(second->GetRecordSize());
  ASSERT_EQ(second->GetCurRecord(s.data()), TARNIX_NONE);
  EXPECT_EQ(CodeOf([&] { second->GetCurRecord(s.data(), true); }), TARNIX_RECLOCKFAILED);
  first->CancelRecord();
  // Cancelling wrote nothing, so the image in s is still current and the edit can begin without a
  // fresh read.
  EXPECT_EQ(second->GetCurRecord(s.data(), true), TARNIX_NONE);
  second->CancelRecord();
}

// Two cursors of one session share the table object and its record locks; each must still
// own only the lock of its own edit.
TEST_F(Editing, CursorsOfOneSessionKeepTheirEditLocksApart) {
  Session_.SetLockRetryCount(2);
  Session_.SetLockWaitTime(1);
  auto first = Open();
  Append(*first, {1, "a", 0, {}});
  auto second = Open();
  // The rest of the test depends on this sharing: a lock that the table object already holds must
  // not pass for the second cursor's own.
  ASSERT_EQ(first->Table(), second->Table());
  ASSERT_TRUE(first->SetToRecNo(1));
  ASSERT_TRUE(second->SetToRecNo(1));
  std::vector<std::uint8_t> r = Edit(*first);
  std::vector<std::uint8_t> s(second->GetRecordSize());
  ASSERT_EQ(second->GetCurRecord(s.data()), TARNIX_NONE);
  EXPECT_EQ(CodeOf([&] { second->GetCurRecord(s.data(), true); }), TARNIX_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { second->DeleteRecord(s.data()); }), TARNIX_RECLOCKFAILED);
  EXPECT_EQ(second->GetRecordCount(), 1u);
  // Cancelling after the failed attempt must not release the first cursor's lock, which the next
  // line checks.
  second->CancelRecord();
  EXPECT_TRUE(first->Table()->RecordLocked(static_cast<std::uint32_t>(RecordNumberOf(r.data()))));
  first->SetField(fName, r.data(), "mine");
  first->ModifyRecord(r.data());
  EXPECT_FALSE(first->Table()->HoldsRecordLocks());
  // Once the first edit is over the second may begin its own.
  ASSERT_EQ(second->GetCurRecord(s.data()), TARNIX_NONE);
  // The plain read just above is needed because s still held the image from before "mine" was
  // written.
  EXPECT_EQ(second->GetCurRecord(s.data(), true), TARNIX_NONE);
  EXPECT_EQ(TextField(*second, s, fName), "mine");
  second->CancelRecord();
  EXPECT_FALSE(first->Table()->HoldsRecordLocks());
}

// Without refresh the cursor stays where it was; the new record is only written back.
TEST_F(Editing, AppendWithoutRefreshLeavesThePositionAlone) {
  auto c = Open();
  for (int id : {2, 4, 6}) Append(*c, {id, "n", 0, {}});
  ASSERT_TRUE(c->SetToRecNo(2));
  std::vector<std::uint8_t> r = Record(*c);
  Fill(*c, r, {1, "first", 0, {}});
  c->AppendRecord(r.data(), false);
  // Slot 4, as the fourth record stored, although its key sorts first.
  EXPECT_EQ(RecordNumberOf(r.data()), 4);
  EXPECT_EQ(CurrentID(*c), 4);
  EXPECT_EQ(c->GetRecNo(), 3u);  // the new key sorts before it
  std::vector<std::uint8_t> next(c->GetRecordSize());
  ASSERT_EQ(c->GetNextRecord(next.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, next, fID), 6);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 4, 6}));
}

TEST_F(Editing, ErrorEventRetriesThenFails) {
  auto c = Open();
  Append(*c, {1, "a", 0, {}});
  int events = 0, befores = 0;
  DataEngine().Hooks().SetTriggerHook([&](TTriggerKind kind, TDataSession*,
                                          std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                          std::uint32_t, TDataCursor*, TDataDirectory*) {
    // Counts attempts: each retry runs the before-insert trigger again.
    if (kind == TTriggerKind::tkBeforeInsert) ++befores;
  });
  DataEngine().Hooks().SetErrorEventHook(
      [&](TErrorEventKind kind, const std::exception&, TDataAction& action) {
        EXPECT_EQ(kind, TErrorEventKind::ekInsertError);
        // Events 1 and 2 ask for a retry and the third gives up, so three attempts are made and
        // the key violation then reaches the caller.
        action = ++events <= 2 ? TDataAction::daRetry : TDataAction::daFail;
      });
  EXPECT_EQ(CodeOf([&] { Append(*c, {1, "dup", 0, "other"}); }), TARNIX_KEYVIOL);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(befores, 3);

  DataEngine().Hooks().SetErrorEventHook(
      [&](TErrorEventKind, const std::exception&, TDataAction& action) {
        action = TDataAction::daAbort;
      });
  // With daAbort the caller gets EAbort in place of the key violation.
  EXPECT_THROW(Append(*c, {1, "dup", 0, "other"}), EAbort);
  EXPECT_EQ(c->GetTableRecordCount(), 1u);
  EXPECT_FALSE(c->Table()->LockSlot()->WriteLocked());
}

TEST_F(Editing, TriggersSeeOldAndNewImages) {
  auto c = Open();
  std::vector<std::string> seen;
  DataEngine().Hooks().SetTriggerHook([&](TTriggerKind kind, TDataSession* session,
                                          std::span<const std::uint8_t>,
                                          std::span<std::uint8_t> record, std::uint32_t number,
                                          TDataCursor* cursor, TDataDirectory* directory) {
    EXPECT_EQ(session, &Session_);
    EXPECT_EQ(cursor, c.get());
    EXPECT_EQ(directory, Db_);
    std::vector<std::uint8_t> r(record.begin(), record.end());
    seen.push_back(std::to_string(static_cast<int>(kind)) + ":" + std::to_string(number) + ":" +
                   TextField(*c, r, fName));
  });
  Append(*c, {1, "a", 0, {}});
  std::vector<std::uint8_t> r = Edit(*c);
  c->SetField(fName, r.data(), "b");
  c->ModifyRecord(r.data());
  // The buffer goes straight from ModifyRecord to DeleteRecord, so the modify must have left it
  // matching the stored record.
  c->DeleteRecord(r.data());
  // Each entry is kind, record number and name. The append gives kinds 0 and 1, the modify 2 and
  // 3, the delete 4 and 5. The number is 0 before the insert because no slot has been assigned
  // yet, and kind 2 already shows the new name.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0:a", "1:1:a", "2:1:b", "3:1:b", "4:1:b", "5:1:b"}));
}

TEST_F(Editing, DeletingTheLastRecordLeavesEofOnTheOneBefore) {
  auto c = Open();
  for (int id : {1, 2, 3}) Append(*c, {id, "n", 0, {}});
  c->SetToEnd();
  std::vector<std::uint8_t> r(c->GetRecordSize());
  // Stepping back from the end reads ID 3. Once it is deleted the cursor must still be at the end,
  // so that the next step back reaches 2 and skips nothing.
  ASSERT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  EXPECT_TRUE(c->Eof());
  EXPECT_EQ(c->GetRecordCount(), 2u);
  EXPECT_EQ(c->GetPriorRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(IntField(*c, r, fID), 2);

  // Deleting a middle record moves on to the one that followed it.
  ASSERT_TRUE(c->SetToRecNo(1));
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  c->DeleteRecord(r.data());
  EXPECT_EQ(CurrentID(*c), 2);
}

TEST_F(Editing, ReadOnlyCursorRefusesChanges) {
  auto writer = Open();
  Append(*writer, {1, "a", 0, {}});
  // The third argument opens the cursor read-only: it can still move and read, but both kinds of
  // change are refused.
  auto c = Open("Items", false, true);
  EXPECT_EQ(CodeOf([&] { Append(*c, {2, "b", 0, {}}); }), TARNIX_OSEACCES);
  ASSERT_TRUE(c->SetToRecNo(1));
  std::vector<std::uint8_t> r(c->GetRecordSize());
  ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
  EXPECT_EQ(CodeOf([&] { c->DeleteRecord(r.data()); }), TARNIX_OSEACCES);
  // Counted through the writer, so the result does not rest on the cursor that refused the
  // changes.
  EXPECT_EQ(writer->GetRecordCount(), 1u);
}

}  // namespace
}  // namespace tarnix::test
