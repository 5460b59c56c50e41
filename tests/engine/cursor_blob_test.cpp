// BLOB values through the cursor: written when a record is posted, read back whole, cut,
// made blank, cancelled and freed with the record; the BLOB file's blocks are at every step
// either in a live record's chain or on the free chain, never both and never neither.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_hooks.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"

namespace tarnix::test {
namespace {

// Field numbers count from 1, so field 3 is params.Fields[2], the entry that BlobPosts copies for
// its second BLOB field.
constexpr int fListID = 1, fNotes = 3;

class CursorBlobs : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Start(ListTable(true));
  }

  // Kept apart from SetUp so that BlobPosts can pass a table with one more field. Its SetUp calls
  // CursorTest::SetUp directly, so the plain "List" table is not created first.
  void Start(const TTableCreateParams& params) {
    CreateTable(params, "List");
    Cursor_ = Open("List");
  }

  // The pattern rises by 7 modulo 256 and repeats after 256 bytes, which does not divide the 494
  // bytes a block holds. With seed 1 the value begins 1, 8, 15 and its second block begins with
  // 131, so swapped or repeated blocks show up in a comparison.
  static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
  }

  // Leaves the cursor on the new record, which Notes() relies on when it is called straight
  // afterwards. The value is written to a buffer opened for the image r, and AppendRecord must be
  // given that same image to store it.
  void AppendWithNotes(std::int32_t id, const std::vector<std::uint8_t>& notes) {
    TDataCursor& c = *Cursor_;
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fListID, r.data(), &id);
    ASSERT_TRUE(c.OpenBlob(fNotes, r.data()));
    c.WriteBlob(fNotes, 0, notes);
    c.AppendRecord(r.data());
    EXPECT_FALSE(c.BlobOpen(fNotes)) << "posting releases the buffer";
  }

  // The current record's value, read through a fresh open.
  std::vector<std::uint8_t> Notes() {
    TDataCursor& c = *Cursor_;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    EXPECT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    return Value(c, r, fNotes);
  }

  // A blank value opens as well and comes back as an empty vector. A failed open also returns an
  // empty vector, but the expectation has then already marked the test as failed.
  static std::vector<std::uint8_t> Value(TDataCursor& c, const std::vector<std::uint8_t>& r,
                                         int field) {
    EXPECT_TRUE(c.OpenBlob(field, r.data())) << "the chain carries the record's version";
    // Without an open buffer, GetBlobSize would end in TARNIX_INVALIDBLOBHANDLE and hide the
    // failure reported above.
    if (!c.BlobOpen(field)) return {};
    std::vector<std::uint8_t> value(c.GetBlobSize(field));
    EXPECT_EQ(c.ReadBlob(field, 0, value), value.size());
    c.CloseBlob(field);
    return value;
  }

  // The stored value of field by record ID, read by a cursor of its own, so that no
  // unposted buffer of the cursor under test stands in for it.
  std::map<std::int32_t, std::vector<std::uint8_t>> Stored(int field) {
    std::unique_ptr<TDataCursor> reader = Open("List");
    std::map<std::int32_t, std::vector<std::uint8_t>> values;
    std::vector<std::uint8_t> r(reader->GetRecordSize());
    reader->SetToBegin();
    while (reader->GetNextRecord(r.data()) == TARNIX_NONE) {
      // Records without a value get an entry too, an empty one, so comparing whole maps also
      // catches a missing or an extra record.
      values[IntField(*reader, r, fListID)] = Value(*reader, r, field);
    }
    return values;
  }

  // Moves the cursor under test, and with that drops its open BLOB buffers. Only the ID in the key
  // image counts, since fields lists nothing else; the other bytes stay zero.
  bool Find(std::int32_t id) {
    std::vector<std::uint8_t> key(Cursor_->GetRecordSize(), 0);
    Cursor_->SetField(fListID, key.data(), &id);
    const int fields[] = {fListID};
    return Cursor_->Locate(fields, key.data());
  }

  // Blocks by owner: the ID of the record whose chain holds it, 0 for the free chain. A
  // block reached twice or not at all is a failure.
  std::map<std::uint32_t, std::int32_t> BlockOwners() {
    // A cursor of its own: moving the one under test would drop its buffers.
    std::unique_ptr<TDataCursor> reader = Open("List");
    TDataCursor& c = *reader;
    TBlobFile& blob = c.Table()->BlobFile();
    std::map<std::uint32_t, std::int32_t> owners;
    // Follows NextBlock from block to block until 0, which ends a chain; block numbers therefore
    // start at 1.
    auto walk = [&](std::uint32_t block, std::int32_t owner) {
      for (std::uint32_t guard = 0; block != 0; ++guard) {
        // A sound chain has at most PageCount() blocks, so with 4 pages guard reaches 3 on its
        // last block. The return below is what ends the loop if the chain is circular.
        EXPECT_LE(guard, blob.PageCount()) << "a chain runs in a circle";
        if (guard > blob.PageCount()) return;
        // emplace keeps the earlier entry, so a block reached twice still counts for its first
        // owner, and the message can name both.
        EXPECT_TRUE(owners.emplace(block, owner).second)
            << "block " << block << " of " << owner << " already of " << owners[block];
        TBufferPin pin = blob.PinBuffer(nullptr, block);
        EXPECT_TRUE(pin);
        if (!pin) return;
        block = GetBlockHeader(*pin.As<TBlock>()).NextBlock;
      }
    };
    // The free chain goes first, so a block that is both free and in use is reported when the
    // record's chain reaches it. Owner 0 stands for free, so no test record may have the ID 0.
    walk(blob.GetFirstFreeBlock(), 0);
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      // Every BLOB field is walked, so both values of a BlobPosts record count under the same ID.
      for (int field = 1; field <= c.GetFieldCount(); ++field) {
        const TFieldDesc& f = c.GetFieldDef(field);
        std::int32_t first = 0;
        std::uint32_t version = 0;
        // A blank value has no first block and so no chain to walk.
        if (IsBlobType(f.DataType) && GetFieldBlobRef(r.data(), f, first, version) && first > 0) {
          walk(static_cast<std::uint32_t>(first), IntField(c, r, fListID));
        }
      }
    }
    // Finds leaks: a block that neither walk reached belongs to nobody. Tests that ignore the
    // returned map call this function for these checks alone.
    for (std::uint32_t b = 1; b <= blob.PageCount(); ++b) {
      EXPECT_TRUE(owners.count(b) == 1) << "block " << b << " is lost";
    }
    return owners;
  }

  // Pass 0 as id to count the free blocks.
  static std::size_t Count(const std::map<std::uint32_t, std::int32_t>& owners, std::int32_t id) {
    std::size_t n = 0;
    for (const auto& [block, owner] : owners) n += owner == id;
    return n;
  }

  std::unique_ptr<TDataCursor> Cursor_;
};

TEST_F(CursorBlobs, ValuesLiveAndDieWithTheirRecords) {
  TDataCursor& c = *Cursor_;
  const std::vector<std::uint8_t> first = Bytes(1000, 1);  // 494 + 494 + 12 bytes
  AppendWithNotes(1, first);
  EXPECT_EQ(Notes(), first);
  EXPECT_EQ(Count(BlockOwners(), 1), 3u);

  // Cut to 100 bytes: the value goes to a block of its own, and the old chain to the free
  // chain once the record names the new one.
  ASSERT_TRUE(Find(1));
  std::vector<std::uint8_t> r(c.GetRecordSize());
  ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
  // Each record changed in these tests is first read with true as the second argument, and
  // CancelRecord gives up the edit begun that way.
  ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  ASSERT_TRUE(c.OpenBlob(fNotes, r.data()));
  c.TruncateBlob(fNotes, 100);
  c.ModifyRecord(r.data());
  EXPECT_EQ(Notes(), std::vector<std::uint8_t>(first.begin(), first.begin() + 100));
  std::map<std::uint32_t, std::int32_t> owners = BlockOwners();
  // 100 bytes fit in one block. The old three were still in use when it was taken, so the file now
  // has four.
  EXPECT_EQ(Count(owners, 1), 1u);
  EXPECT_EQ(Count(owners, 0), 3u);

  // A new value takes the freed blocks before the file grows.
  const std::vector<std::uint8_t> second = Bytes(1200, 9);
  // 1200 bytes take 494 + 494 + 212, three blocks, exactly as many as are free; hence no free
  // block is left below and the page count stays at 4.
  AppendWithNotes(2, second);
  EXPECT_EQ(Notes(), second);
  owners = BlockOwners();
  EXPECT_EQ(Count(owners, 2), 3u);
  EXPECT_EQ(Count(owners, 0), 0u);
  EXPECT_EQ(c.Table()->BlobFile().PageCount(), 4u);

  // Made blank by the field, without opening the value: the chain is freed.
  ASSERT_TRUE(Find(2));
  ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  c.SetField(fNotes, r.data(), nullptr);
  c.ModifyRecord(r.data());
  EXPECT_TRUE(Notes().empty());
  // These are the three blocks of record 2; record 1 still holds the fourth until it is deleted
  // below.
  EXPECT_EQ(Count(BlockOwners(), 0), 3u);

  ASSERT_TRUE(Find(1));
  ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
  c.DeleteRecord(r.data());
  owners = BlockOwners();
  EXPECT_EQ(Count(owners, 0), 4u) << "every block is free once no record is left with a value";
}

TEST_F(CursorBlobs, CancelledAndUnpostedChangesLeaveTheValue) {
  TDataCursor& c = *Cursor_;
  const std::vector<std::uint8_t> value = Bytes(600, 3);
  AppendWithNotes(1, value);
  std::vector<std::uint8_t> r(c.GetRecordSize());
  ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  ASSERT_TRUE(c.OpenBlob(fNotes, r.data()));
  const std::uint8_t tail[] = {1, 2, 3};
  // Writing at an offset equal to the size extends the value, here from 600 to 603 bytes. One byte
  // further on would be refused, as Misuse shows.
  c.WriteBlob(fNotes, c.GetBlobSize(fNotes), tail);
  EXPECT_EQ(c.GetBlobSize(fNotes), 603u);
  c.CancelRecord();
  EXPECT_FALSE(c.BlobOpen(fNotes)) << "the buffer goes with the abandoned edit";
  EXPECT_EQ(Notes(), value);
  // 600 bytes are 494 + 106, so the record still owns its two original blocks. The walk inside
  // BlockOwners also proves that the cancelled edit left no block behind.
  EXPECT_EQ(Count(BlockOwners(), 1), 2u);
}

TEST_F(CursorBlobs, Misuse) {
  TDataCursor& c = *Cursor_;
  std::vector<std::uint8_t> r = Record(c);
  std::uint8_t byte = 0;
  const std::uint8_t one[] = {1};
  // The order of the cases matters. The first four run with no buffer open; "write past the end"
  // opens one on an empty value and leaves it open, and the two cases after it need it.
  const struct {
    const char* what;
    std::function<void()> call;
    TErrorCode expected;
  } cases[] = {
      {"not a BLOB field", [&] { c.OpenBlob(fListID, r.data()); }, TARNIX_NOTABLOB},
      {"no such field", [&] { c.OpenBlob(9, r.data()); }, TARNIX_OUTOFRANGE},
      {"not opened", [&] { c.GetBlobSize(fNotes); }, TARNIX_INVALIDBLOBHANDLE},
      {"closed too often", [&] { c.CloseBlob(fNotes); }, TARNIX_INVALIDBLOBHANDLE},
      {"write past the end",
       [&] {
         // The new row's value has length 0, so offset 1 is already past the end, while offset 0
         // would be accepted.
         c.OpenBlob(fNotes, r.data());
         c.WriteBlob(fNotes, 1, one);
       },
       TARNIX_INVALIDBLOBOFFSET},
      {"cut longer", [&] { c.TruncateBlob(fNotes, 1); }, TARNIX_INVALIDBLOBLEN},
      {"read past the end",
       [&] {
         // Unlike a write, a read past the end is no error: it yields 0 bytes.
         EXPECT_EQ(c.ReadBlob(fNotes, 5, {&byte, 1}), 0u);
       },
       TARNIX_NONE},
  };
  for (const auto& k : cases) EXPECT_EQ(CodeOf(k.call), k.expected) << k.what;
}

// A buffer serves only the record it was opened for: a row given up by a cancel or a move,
// or another record's post, never lends it its value.
TEST_F(CursorBlobs, BuffersStayWithTheirRecord) {
  TDataCursor& c = *Cursor_;
  const std::vector<std::uint8_t> one = Bytes(700, 1), two = Bytes(300, 2);
  AppendWithNotes(1, one);
  AppendWithNotes(2, two);
  const std::vector<std::uint8_t> stray = Bytes(900, 5);
  std::vector<std::uint8_t> r(c.GetRecordSize());
  const auto edit = [&](std::int32_t id) {
    ASSERT_TRUE(Find(id));
    ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  };
  // Fills the buffer with 900 bytes that belong to no record, so if any later post picks them up,
  // the comparison with Stored shows it.
  const auto scribble = [&](std::vector<std::uint8_t>& image) {
    ASSERT_TRUE(c.OpenBlob(fNotes, image.data()));
    c.TruncateBlob(fNotes, 0);
    c.WriteBlob(fNotes, 0, stray);
  };
  // Changes field 2 only and leaves the BLOB field unopened, so the post must keep the stored
  // value whatever was scribbled before.
  const auto rename = [&](const char* name) {
    c.SetField(2, r.data(), name);
    c.ModifyRecord(r.data());
  };
  // The fresh row's BLOB field is not opened, so the record must be stored with a blank value.
  const auto appendBare = [&](std::int32_t id) {
    std::vector<std::uint8_t> fresh = Record(c);
    c.SetField(fListID, fresh.data(), &id);
    c.AppendRecord(fresh.data());
  };
  // Starts clear of records 1 and 2. The appended records stay in the table for the later cases,
  // so each one needs an ID of its own.
  std::int32_t nextID = 10;
  const struct {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"an edit left by moving to another record, which is then changed",
       [&] {
         edit(1);
         scribble(r);
         // Find moves the cursor, which must drop the buffer of record 1, and r is then
         // overwritten with the image of record 2.
         edit(2);
         rename("second");
       }},
      {"an edit cancelled, then the same record changed",
       [&] {
         edit(1);
         scribble(r);
         c.CancelRecord();
         edit(1);
         rename("first");
       }},
      {"an edit's value, then a new record appended where the cursor stands",
       [&] {
         edit(1);
         scribble(r);
         appendBare(nextID++);
       }},
      {"a new row's value, then the current record changed",
       [&] {
         edit(2);
         std::vector<std::uint8_t> fresh = Record(c);
         scribble(fresh);
         // Reads the current record back into r, so the change below concerns record 2 and not the
         // new row whose buffer was filled.
         ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
         rename("again");
       }},
      {"a new row left by a move, then another new row",
       [&] {
         ASSERT_TRUE(Find(1));
         std::vector<std::uint8_t> fresh = Record(c);
         scribble(fresh);
         c.SetToBegin();
         ASSERT_EQ(c.GetNextRecord(r.data()), TARNIX_NONE);
         ASSERT_EQ(c.GetNextRecord(r.data()), TARNIX_NONE);
         appendBare(nextID++);
       }},
      {"a new row left by moving away and back, then another new row",
       [&] {
         ASSERT_TRUE(Find(1));
         std::vector<std::uint8_t> fresh = Record(c);
         scribble(fresh);
         // One step forward and one back end on the record the cursor started from. Comparing
         // positions would not reveal the move, so the buffer has to go at the move itself.
         ASSERT_EQ(c.GetNextRecord(r.data()), TARNIX_NONE);
         ASSERT_EQ(c.GetPriorRecord(r.data()), TARNIX_NONE);
         appendBare(nextID++);
       }},
      {"a new row cancelled, then another new row",
       [&] {
         std::vector<std::uint8_t> fresh = Record(c);
         scribble(fresh);
         c.CancelRecord();
         appendBare(nextID++);
       }},
      {"a new row released, then another new row",
       [&] {
         std::vector<std::uint8_t> fresh = Record(c);
         scribble(fresh);
         c.ReleaseBlobs();
         appendBare(nextID++);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.run();
    // Must be checked before the CancelRecord below, which drops an open buffer itself and would
    // hide a leftover one.
    EXPECT_FALSE(c.BlobOpen(fNotes)) << "the buffer outlived its row";
    // Some cases leave an edit unfinished, such as the one that edits record 1 and then appends;
    // the next case must start without it.
    c.CancelRecord();
    for (const auto& [id, value] : Stored(fNotes)) {
      // Records 1 and 2 keep their first values through all the cases; anything else was added by
      // appendBare and must be blank.
      EXPECT_EQ(value, id == 1   ? one
                       : id == 2 ? two
                                 : std::vector<std::uint8_t>{})
          << "record " << id;
    }
    BlockOwners();
  }
}

// Two BLOB fields, the second compressed, so that a post can fail between writing the first
// value and the second.
class BlobPosts : public CursorBlobs {
 protected:
  static constexpr int fPacked = 4;

  void SetUp() override {
    CursorTest::SetUp();
    TTableCreateParams params = ListTable(true);
    // A copy of the fNotes description, so the new field differs from it only in what is set
    // below.
    TFieldDesc packed = params.Fields[2];
    packed.FieldNumber = fPacked;
    packed.FieldName = "Packed";
    packed.SubType = stNone;
    packed.Compression = 6;
    params.Fields.push_back(packed);
    Start(params);
  }
  // The hook belongs to the engine and not to the cursor, so it is cleared here in case a test
  // stops while the failing one is set.
  void TearDown() override { DataEngine().Hooks().SetCompressHook({}); }

  // A hook that returns false makes the post end in TARNIX_COMPRESS. Setting an empty hook brings
  // back normal compression, which the retried posts need.
  static void FailCompression(bool fail) {
    if (fail) {
      DataEngine().Hooks().SetCompressHook(
          [](std::span<const std::uint8_t>, int, TBytes&) { return false; });
    } else {
      DataEngine().Hooks().SetCompressHook({});
    }
  }

  // Cutting to 0 first makes the result exactly value even where the old one was longer, as when
  // 600 bytes replace the 800 in fPacked. On a new row the cut from 0 to 0 is allowed.
  void Write(std::vector<std::uint8_t>& r, int field, const std::vector<std::uint8_t>& value) {
    ASSERT_TRUE(Cursor_->OpenBlob(field, r.data()));
    Cursor_->TruncateBlob(field, 0);
    Cursor_->WriteBlob(field, 0, value);
  }

  using TValues = std::map<std::int32_t, std::vector<std::uint8_t>>;
};

// A post that fails after one value was written leaves every stored value as it was and no
// block outside a record or the free chain; posting again once the fault is gone succeeds.
TEST_F(BlobPosts, FailedPostKeepsOldValuesAndLeaksNoBlock) {
  TDataCursor& c = *Cursor_;
  const std::vector<std::uint8_t> notes = Bytes(1000, 1), packed = Bytes(800, 2);
  const std::vector<std::uint8_t> newNotes = Bytes(1500, 3), newPacked = Bytes(600, 4);
  {
    std::vector<std::uint8_t> r = Record(c);
    const std::int32_t id = 1;
    c.SetField(fListID, r.data(), &id);
    Write(r, fNotes, notes);
    Write(r, fPacked, packed);
    c.AppendRecord(r.data());
  }
  std::vector<std::uint8_t> r;
  const auto edit = [&](std::int32_t id) {
    ASSERT_TRUE(Find(id));
    // r starts out empty and must have the full record size before GetCurRecord fills it.
    r.assign(c.GetRecordSize(), 0);
    ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  };
  const auto fresh = [&] { r = Record(c); };
  // This and append refer to r itself, so calling the same function again posts the image with its
  // corrected ID.
  const auto modify = [&] { c.ModifyRecord(r.data()); };
  const auto append = [&] { c.AppendRecord(r.data()); };
  const std::vector<std::uint8_t> third = Bytes(400, 5), fourth = Bytes(2000, 6);
  // fault: the compressed field's deflate fails, or the post carries the ID of record 1.
  enum TFault { fCompress, fDuplicate };
  // The cases build on each other: the second appends the record 2 that the third edits, and each
  // one's expected values are the starting point of the next. Reordering them breaks the
  // expectations.
  const struct {
    const char* what;
    TFault fault;
    std::function<void()> prepare;
    std::function<void()> post;
    std::int32_t id;  // of the record posted once the fault is gone
    const std::vector<std::uint8_t>&notes, &packed;
    TValues notesAfter, packedAfter;
  } cases[] = {
      {"changing both values of a record",
       fCompress,
       [&] { edit(1); },
       modify,
       1,
       newNotes,
       newPacked,
       {{1, newNotes}},
       {{1, newPacked}}},
      {"appending a record with both values",
       fCompress,
       fresh,
       append,
       2,
       notes,
       packed,
       {{1, newNotes}, {2, notes}},
       {{1, newPacked}, {2, packed}}},
      {"changing a record's values and its key to a taken one",
       fDuplicate,
       [&] { edit(2); },
       modify,
       2,
       third,
       fourth,
       {{1, newNotes}, {2, third}},
       {{1, newPacked}, {2, fourth}}},
      {"appending a record with values and a taken key",
       fDuplicate,
       fresh,
       append,
       3,
       fourth,
       third,
       {{1, newNotes}, {2, third}, {3, fourth}},
       {{1, newPacked}, {2, fourth}, {3, third}}},
  };
  TValues notesBefore = Stored(fNotes), packedBefore = Stored(fPacked);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.prepare();
    Write(r, fNotes, k.notes);
    Write(r, fPacked, k.packed);
    const std::int32_t taken = 1;
    // For a duplicate the image carries ID 1, which record 1 already holds, so the post fails on
    // the key although both values could be stored.
    c.SetField(fListID, r.data(), k.fault == fDuplicate ? &taken : &k.id);
    FailCompression(k.fault == fCompress);
    EXPECT_EQ(CodeOf(k.post), k.fault == fCompress ? TARNIX_COMPRESS : TARNIX_KEYVIOL);
    FailCompression(false);
    EXPECT_EQ(Stored(fNotes), notesBefore);
    EXPECT_EQ(Stored(fPacked), packedBefore);
    // Blocks taken for a value before the failure must be free again. The 1500 bytes of newNotes,
    // for instance, need four blocks, 3 * 494 + 18.
    BlockOwners();

    // Only the ID is put right. The values are not written again, so the retry succeeds only if
    // the failed post left both buffers open and unchanged.
    c.SetField(fListID, r.data(), &k.id);
    EXPECT_EQ(CodeOf(k.post), TARNIX_NONE) << "the buffers wait for the post to be retried";
    EXPECT_EQ(Stored(fNotes), k.notesAfter);
    EXPECT_EQ(Stored(fPacked), k.packedAfter);
    BlockOwners();
    notesBefore = k.notesAfter;
    packedBefore = k.packedAfter;
  }
}

}  // namespace
}  // namespace tarnix::test
