// BLOB values through the cursor: written when a record is posted, read back whole, cut,
// made blank, cancelled and freed with the record; the BLOB file's blocks are at every step
// either in a live record's chain or on the free chain, never both and never neither.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/blob_file.h"
#include "engine/data_cursor.h"
#include "engine/record_image.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"

namespace tarnix::test {
namespace {

constexpr int fListID = 1, fNotes = 3;

class CursorBlobs : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ListTable(true), "List");
    Cursor_ = Open("List");
  }

  static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
  }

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
    EXPECT_TRUE(c.OpenBlob(fNotes, r.data()));
    std::vector<std::uint8_t> value(c.GetBlobSize(fNotes));
    EXPECT_EQ(c.ReadBlob(fNotes, 0, value), value.size());
    c.CloseBlob(fNotes);
    return value;
  }

  bool Find(std::int32_t id) {
    std::vector<std::uint8_t> key(Cursor_->GetRecordSize(), 0);
    Cursor_->SetField(fListID, key.data(), &id);
    const int fields[] = {fListID};
    return Cursor_->Locate(fields, key.data());
  }

  // Blocks by owner: the ID of the record whose chain holds it, 0 for the free chain. A
  // block reached twice or not at all is a failure.
  std::map<std::uint32_t, std::int32_t> BlockOwners() {
    TDataCursor& c = *Cursor_;
    TBlobFile& blob = c.Table()->BlobFile();
    std::map<std::uint32_t, std::int32_t> owners;
    auto walk = [&](std::uint32_t block, std::int32_t owner) {
      for (std::uint32_t guard = 0; block != 0; ++guard) {
        EXPECT_LE(guard, blob.PageCount()) << "a chain runs in a circle";
        if (guard > blob.PageCount()) return;
        EXPECT_TRUE(owners.emplace(block, owner).second)
            << "block " << block << " of " << owner << " already of " << owners[block];
        TBufferPin pin = blob.PinBuffer(nullptr, block);
        EXPECT_TRUE(pin);
        if (!pin) return;
        block = GetBlockHeader(*pin.As<TBlock>()).NextBlock;
      }
    };
    walk(blob.GetFirstFreeBlock(), 0);
    std::vector<std::uint8_t> r(c.GetRecordSize());
    const TFieldDesc& notes = c.GetFieldDef(fNotes);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      std::int32_t first = 0;
      std::uint32_t version = 0;
      if (GetFieldBlobRef(r.data(), notes, first, version) && first > 0) {
        walk(static_cast<std::uint32_t>(first), IntField(c, r, fListID));
      }
    }
    for (std::uint32_t b = 1; b <= blob.PageCount(); ++b) {
      EXPECT_TRUE(owners.count(b) == 1) << "block " << b << " is lost";
    }
    return owners;
  }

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

  // Cut to 100 bytes: the first block stays, the two others go to the free chain.
  ASSERT_TRUE(Find(1));
  std::vector<std::uint8_t> r(c.GetRecordSize());
  ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
  ASSERT_EQ(c.GetCurRecord(r.data(), true), TARNIX_NONE);
  ASSERT_TRUE(c.OpenBlob(fNotes, r.data()));
  c.TruncateBlob(fNotes, 100);
  c.ModifyRecord(r.data());
  EXPECT_EQ(Notes(), std::vector<std::uint8_t>(first.begin(), first.begin() + 100));
  std::map<std::uint32_t, std::int32_t> owners = BlockOwners();
  EXPECT_EQ(Count(owners, 1), 1u);
  EXPECT_EQ(Count(owners, 0), 2u);

  // A new value takes the freed blocks before the file grows.
  const std::vector<std::uint8_t> second = Bytes(1200, 9);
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
  c.WriteBlob(fNotes, c.GetBlobSize(fNotes), tail);
  EXPECT_EQ(c.GetBlobSize(fNotes), 603u);
  c.CancelRecord();
  EXPECT_EQ(c.GetBlobSize(fNotes), 600u);
  c.CloseBlob(fNotes);
  EXPECT_EQ(Notes(), value);
  EXPECT_EQ(Count(BlockOwners(), 1), 2u);
}

TEST_F(CursorBlobs, Misuse) {
  TDataCursor& c = *Cursor_;
  std::vector<std::uint8_t> r = Record(c);
  std::uint8_t byte = 0;
  const std::uint8_t one[] = {1};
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
         c.OpenBlob(fNotes, r.data());
         c.WriteBlob(fNotes, 1, one);
       },
       TARNIX_INVALIDBLOBOFFSET},
      {"cut longer", [&] { c.TruncateBlob(fNotes, 1); }, TARNIX_INVALIDBLOBLEN},
      {"read past the end",
       [&] {
         EXPECT_EQ(c.ReadBlob(fNotes, 5, {&byte, 1}), 0u);
       },
       TARNIX_NONE},
  };
  for (const auto& k : cases) EXPECT_EQ(CodeOf(k.call), k.expected) << k.what;
}

}  // namespace
}  // namespace tarnix::test
