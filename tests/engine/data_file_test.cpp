/*
 * Checks the data file of a table byte by byte: a 512 byte header, one 768 byte descriptor per
 * field, then record slots of fixed size. Create writes a new file in the order the header and
 * descriptors need, Fill adds records, and Bytes and SetBytes read or replace the file from
 * outside the TDataFile object. Changes to records and counters stay in memory until FlushBuffers
 * and WriteHeader, so tests call both before they look at the bytes. Damaged copies of a valid
 * file show what opening and verifying refuse.
 */
#include "engine/formats/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/formats/field_rules.h"
#include "engine/formats/record_image.h"
#include "tests/engine/field_builder.h"
#include "tests/engine/plain_owner.h"
#include "tests/engine/raised_error.h"

namespace tarnix {
namespace {

using test::Field;
using test::Raised;

namespace fs = std::filesystem;

// The record size follows from these fields. After 25 leading bytes an integer takes 5 and a
// string its size plus 2, so the fields need 5 + 18 + 14 + 26 + 8 + 32 + 22 and end at 150, which
// is rounded up to 152.
std::vector<TFieldDesc> ListFields() {
  std::vector<TFieldDesc> f = {Field("HR", dtInteger),
                               Field("Map", dtString, stNone, 16),
                               Field("Area", dtString, stNone, 12),
                               Field("Kisetsu", dtString, stNone, 24),
                               Field("Jikan", dtString, stNone, 6),
                               Field("Houhou", dtString, stNone, 30),
                               Field("QName", dtString, stNone, 20)};
  PrepareNewTableFields(f, "List");
  return f;
}

// A fixed clock makes the update time in the header predictable, so it can be compared exactly.
double At2010() {
  return 40179.0;
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test's name keep tests that run at the same time out of each other's
    // folders.
    Dir = fs::temp_directory_path() /
          ("datafile_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Path = (Dir / "List.dat").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Only builds the object; the file is neither created nor opened yet. Tests use it directly when
  // they need to set a password check or expect OpenFile to fail. The owner, Table, is a fixture
  // member and outlives the files made in a test body.
  std::unique_ptr<TDataFile> NewFile() {
    auto f = std::make_unique<TDataFile>(Table);
    f->FileName = Path;
    f->Clock = At2010;
    return f;
  }

  // Creates the file as the table object does and leaves it open.
  std::unique_ptr<TDataFile> Create(std::vector<TFieldDesc> fields = ListFields()) {
    // The order matters: the header holds the record size and field count, so the fields must be
    // set before WriteHeader, and the descriptors follow the header in the file.
    auto f = NewFile();
    f->CreateFile();
    f->SetTableInfo(0, 1, -1, 512, 4096, "acquisition list", TMD5Digest{}, false, 0);
    f->SetFieldDescs(std::move(fields));
    f->WriteHeader(true);
    f->WriteFieldDescs();
    return f;
  }

  std::unique_ptr<TDataFile> Open() {
    auto f = NewFile();
    f->OpenFile();
    return f;
  }

  // Reads through a stream of its own, so it sees only what has been written to the file and not
  // what the object still holds in its buffers.
  std::vector<std::uint8_t> Bytes() const {
    std::ifstream in(Path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Rewrites the same file in place instead of replacing it, so a TDataFile that has it open meets
  // the new bytes.
  void SetBytes(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // Appends n records whose HR is their slot number, and flushes.
  void Fill(TDataFile& f, int n) {
    // Expects a new file without records or free slots; otherwise the slots handed out would not
    // be 1 to n. A failed ASSERT leaves only this helper, not the calling test.
    std::vector<std::uint8_t> rec(f.RecordSize());
    for (int i = 1; i <= n; ++i) {
      std::fill(rec.begin(), rec.end(), 0);
      SetFieldInteger(rec.data(), *f.GetFieldDesc(1), i);
      ASSERT_EQ(f.TakeRecordSlot(nullptr, rec.data()), static_cast<std::uint32_t>(i));
    }
    // Two steps are needed: the first writes the record slots, the second the header with its
    // record count and next record number.
    f.FlushBuffers(false);
    f.WriteHeader(false);
  }

  testing::TPlainOwner Table{"List"};
  fs::path Dir;
  std::string Path;
};

TEST_F(DataFileTest, NewFileHoldsHeaderAndDescriptorsOnly) {
  auto f = Create();
  EXPECT_EQ(f->RecordSize(), 152);
  // 512 for the header plus 7 * 768 for the descriptors. Slot 1 begins there.
  EXPECT_EQ(f->DataStart(), 5888);
  EXPECT_EQ(f->UnitOffset(1), 5888);
  f->CloseFile();
  auto b = Bytes();
  ASSERT_EQ(b.size(), 5888u);
  // Header positions used throughout: 0 change count, 8 version, 9 signature digest, 25 first free
  // slot, 29 next record number, 33 last record ID, 37 last AutoInc, 41 record count, 45 record
  // size, 47 field count, 51 blob block size, 55 blob version, 59 index page size, 63 update time,
  // 71 description with its length, 172 encrypted flag, 173 password digest, 189 locale, 193 and
  // 195 user version, 197 changed flag.
  EXPECT_EQ(LoadI32(&b[0]), 1);  // one header write
  EXPECT_EQ(LoadI32(&b[4]), 0);
  EXPECT_EQ(b[8], 6);
  EXPECT_EQ(std::memcmp(&b[9], DataEngine().SignatureDigest().data(), 16), 0);
  EXPECT_EQ(LoadI32(&b[25]), 0);
  EXPECT_EQ(LoadI32(&b[29]), 1);
  EXPECT_EQ(LoadI32(&b[37]), 0);  // last AutoInc -1 is stored as 0
  EXPECT_EQ(LoadU16(&b[45]), 152);
  EXPECT_EQ(LoadU16(&b[47]), 7);
  EXPECT_EQ(LoadU16(&b[49]), 0);
  EXPECT_EQ(LoadU32(&b[51]), 512u);
  EXPECT_EQ(LoadU32(&b[59]), 4096u);
  EXPECT_EQ(LoadDouble(&b[63]), 40179.0 - 693594.0);
  EXPECT_EQ(b[71], 16);
  EXPECT_EQ(std::memcmp(&b[72], "acquisition list", 16), 0);
  EXPECT_EQ(LoadU16(&b[193]), 1);
  EXPECT_EQ(b[197], 1);  // the changed flag travels with a normal write
  for (std::size_t i = 198; i < 512; ++i) ASSERT_EQ(b[i], 0) << i;
  // Descriptor 7 at 512 + 6 * 768: number, name, offset.
  const std::size_t d7 = 512 + 6 * 768;
  // Within a descriptor the number is at 0, the name's length at 2 and its text at 3, the type at
  // 164, the size at 166, the scale at 168, the physical size at 169, the offset at 172 and the
  // default value at 378.
  EXPECT_EQ(LoadI16(&b[d7]), 7);
  EXPECT_EQ(b[d7 + 2], 5);
  EXPECT_EQ(std::memcmp(&b[d7 + 3], "QName", 5), 0);
  EXPECT_EQ(LoadU16(&b[d7 + 172]), 128);
  EXPECT_EQ(LoadU16(&b[d7 + 169]), 21);
}

TEST_F(DataFileTest, ReopenedFileKnowsItsFields) {
  Create()->CloseFile();
  auto f = Open();
  EXPECT_EQ(f->FieldCount(), 7);
  EXPECT_EQ(f->Description(), "acquisition list");
  EXPECT_EQ(f->LastUpdated(), 40179.0);
  EXPECT_EQ(f->ChangeCount(), 1);
  EXPECT_FALSE(f->HeaderFlagged());  // the stored flag byte is ignored when read
  // Names are matched without regard to case or outer blanks. The two built-in fields have the
  // negative numbers -1 and -2, so 0 is free to mean not found.
  EXPECT_EQ(f->FieldNumberOf("qname"), 7);
  EXPECT_EQ(f->FieldNumberOf(" RECORDID "), -1);
  EXPECT_EQ(f->FieldNumberOf("recordhash"), -2);
  EXPECT_EQ(f->FieldNumberOf("Nothing"), 0);
  EXPECT_EQ(f->FindFieldDescByName("KISETSU"), f->GetFieldDesc(4));
  EXPECT_EQ(f->GetFieldDesc(-2), &RecordHashFieldDesc());
  EXPECT_EQ(f->GetFieldDesc(0), nullptr);
  EXPECT_EQ(f->GetFieldDesc(8), nullptr);
  EXPECT_EQ(f->FindFieldDesc(3)->FieldName, "Area");
  EXPECT_EQ(f->FindFieldDesc(-1), &RecordIDFieldDesc());
  // Each field starts where the one before ends: HR at 25 takes 5 bytes, so Map starts at 30; Map
  // takes 16 + 2, so Area starts at 48.
  const std::uint16_t offsets[] = {25, 30, 48, 62, 88, 96, 128};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(f->GetFieldDesc(i)->Offset, offsets[i - 1]);
}

TEST_F(DataFileTest, FirstRecordLandsAtItsOffset) {
  auto f = Create();
  Fill(*f, 1);
  f->CloseFile();
  auto b = Bytes();
  // One slot of 152 bytes directly after the descriptors; nothing else is added for the first
  // record.
  ASSERT_EQ(b.size(), 5888u + 152u);
  EXPECT_EQ(b[5888], 0);            // status: new
  EXPECT_EQ(LoadI32(&b[5889]), 0);  // no slot number on disk
  EXPECT_EQ(b[5888 + 25], 1);       // HR has a value
  EXPECT_EQ(LoadI32(&b[5888 + 26]), 1);
  EXPECT_EQ(LoadI32(&b[29]), 2);  // NextRecordNumber
  EXPECT_EQ(LoadI32(&b[41]), 1);  // RecordCount
}

// Free slots form a chain. The header names the first, and each free slot holds the number of the
// next in bytes 1 to 4, with 0 at the end. Freeing 3 and then 7 gives 7, 3, 0, and taking slots
// walks it in that order.
TEST_F(DataFileTest, FreedSlotsAreReusedLastFreedFirst) {
  auto f = Create();
  Fill(*f, 10);
  ASSERT_TRUE(f->FreeRecordSlot(nullptr, 3));
  ASSERT_TRUE(f->FreeRecordSlot(nullptr, 7));
  EXPECT_EQ(f->FirstFreeRecord(), 7);
  EXPECT_EQ(f->RecordCount(), 8);
  f->FlushBuffers(false);
  f->WriteHeader(false);
  auto b = Bytes();
  // Slot numbers start at 1, so slot 7 lies at 5888 + 6 * 152 = 6800.
  auto slot = [&](int n) { return 5888 + (n - 1) * 152; };
  EXPECT_EQ(b[slot(7)], 1);
  EXPECT_EQ(LoadI32(&b[slot(7) + 1]), 3);
  EXPECT_EQ(b[slot(3)], 1);
  EXPECT_EQ(LoadI32(&b[slot(3) + 1]), 0);
  EXPECT_EQ(LoadI32(&b[25]), 7);

  std::vector<std::uint8_t> rec(152, 0);
  // Only tells which slot would come next; the chain and the count are the same afterwards.
  EXPECT_EQ(f->NewRecordSlot(), 7);
  // A caller that locked another slot than the one the record would take is refused first.
  EXPECT_EQ(test::CodeOf([&] { f->TakeRecordSlot(nullptr, rec.data(), 0, 8); }),
            TARNIX_FILECORRUPT);
  EXPECT_EQ(f->FirstFreeRecord(), 7);
  EXPECT_EQ(f->RecordCount(), 8);
  EXPECT_EQ(f->TakeRecordSlot(nullptr, rec.data()), 7u);
  EXPECT_EQ(f->FirstFreeRecord(), 3);
  EXPECT_EQ(f->TakeRecordSlot(nullptr, rec.data()), 3u);
  EXPECT_EQ(f->FirstFreeRecord(), 0);
  // The chain is empty now, so the record goes to a new slot after the ten existing ones. The
  // count is 8 + 3 = 11 again.
  EXPECT_EQ(f->TakeRecordSlot(nullptr, rec.data(), rsCopied), 11u);
  EXPECT_EQ(f->RecordCount(), 11);
  std::vector<std::uint8_t> out(152);
  ASSERT_TRUE(f->ReadRecordSlot(nullptr, 11, out.data()));
  EXPECT_EQ(out[0], rsCopied);
}

// Bytes 1 to 4 of a record have two uses. In a copy given to a reader they hold its slot number,
// in the file they hold the free chain link, so the number must not find its way into the cached
// slot.
TEST_F(DataFileTest, ReaderCopiesCarryTheirSlotNumber) {
  auto f = Create();
  Fill(*f, 3);
  ASSERT_TRUE(f->FreeRecordSlot(nullptr, 1));
  std::vector<std::uint8_t> out(152);
  ASSERT_TRUE(f->ReadRecordSlot(nullptr, 2, out.data()));
  EXPECT_EQ(RecordNumberOf(out.data()), 2);
  EXPECT_EQ(NextFreeRecord(f->CachedBuffer(2)->Data()), 0);  // the cached slot is unchanged
  EXPECT_FALSE(f->CachedBuffer(2)->Dirty);
  ASSERT_TRUE(f->ReadRecordSlot(nullptr, 1, out.data()));
  EXPECT_EQ(RecordStatus(out.data()), rsFree);
  EXPECT_EQ(NextFreeRecord(out.data()), 0);  // a free slot keeps its link
  // Writing a reader's copy back stores 0 in the link again.
  ASSERT_TRUE(f->ReadRecordSlot(nullptr, 3, out.data()));
  ASSERT_TRUE(f->WriteRecordSlot(nullptr, 3, out.data()));
  EXPECT_EQ(NextFreeRecord(f->CachedBuffer(3)->Data()), 0);
}

// Plain function used as a callback: the context pointer must lead to a digest that stays alive
// until OpenFile has returned.
bool KnowsPassword(void* context, const TMD5Digest& digest) {
  return digest == *static_cast<const TMD5Digest*>(context);
}

TEST_F(DataFileTest, TableInfoAndEncryptedTables) {
  TMD5Digest password{};
  // A plain repeated byte is enough, since the digest is only stored and compared.
  password.fill(0x5A);
  {
    auto f = NewFile();
    f->CreateFile();
    // In order: locale, user major version, last AutoInc, blob block size, index page size,
    // description, password digest, encrypted flag, user minor version. Most values differ from
    // those in Create, so a swapped position would show.
    f->SetTableInfo(0x0411, 3, 17, 1024, 8192, std::string(120, 'd'), password, true, 4);
    f->SetFieldDescs(ListFields());
    f->WriteHeader(true);
    f->WriteFieldDescs();
  }
  auto b = Bytes();
  EXPECT_EQ(LoadI32(&b[37]), 17);
  EXPECT_EQ(b[71], 100);  // the description is cut to 100
  EXPECT_EQ(b[172], 1);
  EXPECT_EQ(b[173], 0x5A);
  EXPECT_EQ(b[188], 0x5A);
  EXPECT_EQ(LoadU32(&b[189]), 0x0411u);
  EXPECT_EQ(LoadU16(&b[193]), 3);
  EXPECT_EQ(LoadU16(&b[195]), 4);

  // Without a password check an encrypted table is refused with the same error as with a wrong
  // password.
  auto refused = NewFile();
  EXPECT_EQ(Raised([&] { refused->OpenFile(); }).ErrorCode, TARNIX_NOTSUFFTABLERIGHTS);
  TMD5Digest other{};
  auto wrong = NewFile();
  wrong->HasPassword = KnowsPassword;
  wrong->PasswordContext = &other;
  EXPECT_EQ(Raised([&] { wrong->OpenFile(); }).ErrorCode, TARNIX_NOTSUFFTABLERIGHTS);
  auto f = NewFile();
  f->HasPassword = KnowsPassword;
  f->PasswordContext = &password;
  f->OpenFile();
  EXPECT_TRUE(f->Encrypted());
  EXPECT_EQ(f->PasswordDigest(), password);
  EXPECT_EQ(f->LocaleID(), 0x0411u);
  EXPECT_EQ(f->BlobBlockSize(), 1024u);
  EXPECT_EQ(f->IndexPageSize(), 8192u);
  EXPECT_EQ(f->UserMinorVersion(), 4);
}

TEST_F(DataFileTest, SlotNumbersAndChainsAreChecked) {
  auto f = Create();
  Fill(*f, 4);
  std::vector<std::uint8_t> rec(152, 0);
  // The cases run in order on one file and build on each other. Slots 1 to 4 exist, so 0, 5 and 9
  // are out of range.
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"read slot 0", [&] { f->ReadRecordSlot(nullptr, 0, rec.data()); }},
      {"read past the end", [&] { f->ReadRecordSlot(nullptr, 5, rec.data()); }},
      {"free past the end", [&] { f->FreeRecordSlot(nullptr, 9); }},
      {"write past the end", [&] { f->WriteRecordSlot(nullptr, 5, rec.data()); }},
      {"free chain head in use",
       [&] {
         // Slot 2 holds a record. Taking it because the header calls it free would overwrite live
         // data, so its status is checked first.
         f->SetFirstFreeRecord(2);
         f->TakeRecordSlot(nullptr, rec.data());
       }},
      {"free chain head out of range",
       [&] {
         f->SetFirstFreeRecord(40);
         f->TakeRecordSlot(nullptr, rec.data());
       }},
      {"chain link out of range",
       [&] {
         // Clears the bad head left by the case before, so that slot 4 can be freed properly and
         // only its link is wrong.
         f->SetFirstFreeRecord(0);
         f->FreeRecordSlot(nullptr, 4);
         // Changes the cached copy, which is what TakeRecordSlot works with; the file itself is
         // not touched.
         SetNextFreeRecord(f->CachedBuffer(4)->Data(), 99);
         f->TakeRecordSlot(nullptr, rec.data());
       }},
      {"chain link to itself",
       [&] {
         // Slot 4 is still free and at the head, because the refused call before changed nothing.
         // The last case relies on that as well when it frees 4 a second time.
         SetNextFreeRecord(f->CachedBuffer(4)->Data(), 4);
         f->TakeRecordSlot(nullptr, rec.data());
       }},
      {"freeing twice", [&] { f->FreeRecordSlot(nullptr, 4); }},
  };
  for (const auto& c : cases) {
    auto e = Raised(c.act);
    EXPECT_EQ(e.ErrorCode, TARNIX_FILECORRUPT) << c.what;
    EXPECT_EQ(e.TableName, "List") << c.what;
  }
}

// The change count is how one user of a file notices another's writes. Marking the header adds one
// and so does each write, so it goes from 1 to 2 to 3, while a call with nothing flagged neither
// writes nor counts.
TEST_F(DataFileTest, HeaderWritesCountChanges) {
  Create()->CloseFile();
  auto f = Open();
  EXPECT_EQ(f->ChangeCount(), 1);
  EXPECT_FALSE(f->WriteHeader(false));  // nothing flagged
  EXPECT_EQ(f->ChangeCount(), 1);
  f->MarkHeaderChanged();
  EXPECT_EQ(f->ChangeCount(), 2);
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_EQ(f->ChangeCount(), 3);
  EXPECT_EQ(LoadI32(Bytes().data()), 3);

  auto other = Open();
  EXPECT_FALSE(other->HeaderChanged());
  f->SetRecordCount(5);
  f->WriteHeader(false);
  // Compares the stored header with the one in memory and takes over the new one, which is why the
  // record count is right afterwards and the second call reports no change.
  EXPECT_TRUE(other->HeaderChanged());
  EXPECT_EQ(other->RecordCount(), 5);
  EXPECT_FALSE(other->HeaderChanged());
}

TEST_F(DataFileTest, CountersWrapAndFlagTheHeader) {
  auto f = Create();
  EXPECT_FALSE(f->HeaderFlagged());
  f->SetLastRecordID(2147483646);
  EXPECT_TRUE(f->HeaderFlagged());
  // 2147483647 is the largest signed 32 bit value. The next ID starts again at 1, so 0 and
  // negative IDs are not handed out.
  EXPECT_EQ(f->NextRecordID(), 2147483647);
  EXPECT_EQ(f->NextRecordID(), 1);
  EXPECT_EQ(f->NextBlobVersion(), 1);
  f->SetRecordCount(0);
  // The count stops at 0 instead of going negative.
  f->DecRecordCount();
  EXPECT_EQ(f->RecordCount(), 0);
  f->SetLastAutoIncValue(41);
  f->WriteHeader(false);
  auto b = Bytes();
  EXPECT_EQ(LoadI32(&b[33]), 1);
  EXPECT_EQ(LoadI32(&b[37]), 41);
  EXPECT_EQ(LoadI32(&b[55]), 1);
}

TEST_F(DataFileTest, EmptyingKeepsDefinitionsOnly) {
  auto f = Create();
  Fill(*f, 5);
  f->SetLastAutoIncValue(9);
  f->SetLastRecordID(5);
  // Drops buffers and record slots, and resets the counters, even the change count, which reads 1
  // after the next write. Fields, record size and description stay, so the file is again 512 + 7 *
  // 768 bytes long.
  f->EmptyFile();
  EXPECT_EQ(f->BufferCount(), 0u);
  EXPECT_EQ(f->NewRecordSlot(), 1);
  f->WriteHeader(false);
  f->CloseFile();
  auto b = Bytes();
  ASSERT_EQ(b.size(), 512u + 768u * 7u);
  EXPECT_EQ(LoadI32(&b[0]), 1);
  EXPECT_EQ(LoadI32(&b[29]), 1);
  EXPECT_EQ(LoadI32(&b[33]), 0);
  EXPECT_EQ(LoadI32(&b[37]), 0);
  EXPECT_EQ(LoadI32(&b[41]), 0);
  EXPECT_EQ(LoadU16(&b[45]), 152);
  EXPECT_EQ(b[71], 16);  // description kept
  auto again = Open();
  EXPECT_EQ(again->FieldCount(), 7);
  again->VerifyHeader();
}

TEST_F(DataFileTest, DefinitionLimits) {
  auto f = NewFile();
  f->CreateFile();
  std::vector<TFieldDesc> blobs;
  // One more than the limit; the list cut to 128 is accepted further down.
  for (int i = 0; i < 129; ++i) blobs.push_back(Field("B" + std::to_string(i), dtBlob));
  EXPECT_EQ(Raised([&] { f->SetFieldDescs(blobs); }).ErrorCode, TARNIX_BLOBLIMIT);
  std::vector<TFieldDesc> wide;
  // Each string needs 514 bytes, so the record would take 25 + 128 * 514 = 65817, more than the
  // header's 16 bit record size can hold.
  for (int i = 0; i < 128; ++i)
    wide.push_back(Field("S" + std::to_string(i), dtString, stNone, 512));
  EXPECT_EQ(Raised([&] { f->SetFieldDescs(wide); }).ErrorCode, TARNIX_RECTOOBIG);
  std::vector<TFieldDesc> odd = {Field("S", dtString, stNone, 40000)};
  EXPECT_EQ(Raised([&] { f->SetFieldDescs(odd); }).ErrorCode, TARNIX_INVALIDFLDTYPE);
  odd = {Field("X", 14)};
  EXPECT_EQ(Raised([&] { f->SetFieldDescs(odd); }).FieldName, "X");
  // A list is checked before it replaces the old one, so four refusals in a row leave no fields
  // behind.
  EXPECT_EQ(f->FieldCount(), 0);  // a refused list leaves the file as it was
  blobs.resize(128);
  f->SetFieldDescs(blobs);
  EXPECT_EQ(f->BlobFieldCount(), 128);
  // Each blob field takes 9 bytes in the record, which gives 1177 before rounding.
  EXPECT_EQ(f->RecordSize(), RoundRecordSize(25 + 128 * 9));
}

// Name, subtype, required flag and default can change without touching the records. Size and
// character case would alter what is stored, so SetFieldAttributes leaves them as they were
// instead of raising an error.
TEST_F(DataFileTest, FieldAttributesChangeInPlace) {
  auto f = Create();
  TFieldDesc d = *f->GetFieldDesc(2);
  d.FieldName = "MapName";
  d.SubType = stFixedChar;
  d.Required = true;
  d.DefaultValue = "Forest";
  d.Size = 400;          // not an attribute: ignored
  d.CharCase = ccUpper;  // neither
  f->SetFieldAttributes(2, d);
  // True means that changed descriptors were written; the second call finds nothing left to write.
  EXPECT_TRUE(f->WriteFieldDescs());
  EXPECT_FALSE(f->WriteFieldDescs());
  f->CloseFile();
  auto g = Open();
  const TFieldDesc* m = g->GetFieldDesc(2);
  EXPECT_EQ(m->FieldName, "MapName");
  EXPECT_EQ(m->SubType, stFixedChar);
  EXPECT_TRUE(m->Required);
  EXPECT_EQ(m->DefaultValue, "Forest");
  EXPECT_EQ(m->Size, 16);
  EXPECT_EQ(m->CharCase, ccKeep);
  EXPECT_EQ(Raised([&] { g->SetFieldAttributes(8, d); }).ErrorCode, TARNIX_OUTOFRANGE);
  d.SubType = stWideString;
  EXPECT_EQ(Raised([&] { g->SetFieldAttributes(2, d); }).ErrorCode, TARNIX_INVALIDFLDTYPE);
}

// Each case damages a valid file with two records and expects open to refuse it.
TEST_F(DataFileTest, DamagedFilesAreRefusedAtOpen) {
  {
    auto f = Create();
    Fill(*f, 2);
  }
  // Two records make this 5888 + 2 * 152 = 6192 bytes. Each case changes a fresh copy and rewrites
  // the whole file, so damage does not add up.
  const std::vector<std::uint8_t> good = Bytes();
  const std::size_t d2 = 512 + 768;  // second descriptor
  // Some pairs differ only in the error. 1025 fields are over the limit and count as a corrupt
  // header, while 1000 are allowed but would need 768512 bytes, so reading fails. Versions 0 and 4
  // count as old, the unknown 9 as a bad signature. Free slot 3 is refused because two records
  // make 3 the next new slot.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    TErrorCode code;
  } cases[] = {
      {"version 4", [](auto& b) { b[8] = 4; }, TARNIX_OLDVERSION},
      {"version 0", [](auto& b) { b[8] = 0; }, TARNIX_OLDVERSION},
      {"version 9", [](auto& b) { b[8] = 9; }, TARNIX_BADSIGNATURE},
      {"foreign signature", [](auto& b) { b[12] ^= 0x55; }, TARNIX_BADSIGNATURE},
      {"field count 1025", [](auto& b) { StoreU16(&b[47], 1025); }, TARNIX_HEADERCORRUPT},
      {"field count past the file", [](auto& b) { StoreU16(&b[47], 1000); }, TARNIX_READERR},
      {"truncated header", [](auto& b) { b.resize(100); }, TARNIX_READERR},
      {"empty file", [](auto& b) { b.clear(); }, TARNIX_READERR},
      {"truncated descriptors", [](auto& b) { b.resize(512 + 768 * 3); }, TARNIX_READERR},
      {"next record number 0", [](auto& b) { StoreI32(&b[29], 0); }, TARNIX_HEADERCORRUPT},
      {"negative next record", [](auto& b) { StoreI32(&b[29], -7); }, TARNIX_HEADERCORRUPT},
      {"free slot past the end", [](auto& b) { StoreI32(&b[25], 3); }, TARNIX_HEADERCORRUPT},
      {"negative free slot", [](auto& b) { StoreI32(&b[25], -1); }, TARNIX_HEADERCORRUPT},
      {"record size", [](auto& b) { StoreU16(&b[45], 160); }, TARNIX_HEADERCORRUPT},
      {"record size 0", [](auto& b) { StoreU16(&b[45], 0); }, TARNIX_HEADERCORRUPT},
      {"name length", [=](auto& b) { b[d2 + 2] = 61; }, TARNIX_HEADERCORRUPT},
      {"default length", [=](auto& b) { b[d2 + 378] = 200; }, TARNIX_HEADERCORRUPT},
      {"unknown type", [=](auto& b) { b[d2 + 164] = 13; }, TARNIX_HEADERCORRUPT},
      {"string size", [=](auto& b) { StoreU16(&b[d2 + 166], 600); }, TARNIX_HEADERCORRUPT},
      {"offset", [=](auto& b) { StoreU16(&b[d2 + 172], 31); }, TARNIX_HEADERCORRUPT},
      {"encrypted", [](auto& b) { b[172] = 1; }, TARNIX_NOTSUFFTABLERIGHTS},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    SetBytes(bytes);
    auto f = NewFile();
    auto e = Raised([&] { f->OpenFile(); });
    EXPECT_EQ(e.ErrorCode, c.code) << c.what;
    EXPECT_EQ(e.TableName, "List") << c.what;
  }
  // A wrong physical size is recomputed from the type, as verification does.
  auto bytes = good;
  // Unlike a wrong offset this is put right without an error: a string of size 16 has the physical
  // size 17.
  StoreU16(&bytes[d2 + 169], 3);
  SetBytes(bytes);
  auto f = Open();
  EXPECT_EQ(f->GetFieldDesc(2)->PhysicalSize, 17);
  f->CloseFile();
  fs::remove(Path);
  EXPECT_EQ(Raised([&] { NewFile()->OpenFile(); }).ErrorCode, TARNIX_OSENOENT);
}

TEST_F(DataFileTest, FailedDescriptorReReadKeepsTheLayout) {
  Create()->CloseFile();
  auto f = Open();
  auto bytes = Bytes();
  // The object stays open while its file changes. The new descriptors must be checked in full
  // before they replace the old ones, otherwise count, list and offsets could disagree after the
  // error.
  StoreU16(&bytes[512 + 768 + 172], 4000);  // field 2 placed far outside the record
  SetBytes(bytes);
  EXPECT_EQ(Raised([&] { f->ReadFieldDescs(); }).ErrorCode, TARNIX_HEADERCORRUPT);
  ASSERT_EQ(f->FieldCount(), 7);
  ASSERT_EQ(f->FieldDescs().size(), 7u);
  EXPECT_EQ(f->GetFieldDesc(2)->Offset, 30);
}

TEST_F(DataFileTest, DefaultSignatureIsAccepted) {
  // The signature belongs to the process-wide engine. Results are collected first and checked only
  // after it is restored, so a failing check cannot leave it changed for later tests.
  const std::string saved = DataEngine().EngineSignature();
  DataEngine().SetEngineSignature("one engine");
  Create()->CloseFile();
  DataEngine().SetEngineSignature("another engine");
  auto e = Raised([&] { Open(); });
  auto bytes = Bytes();
  // A file with the default digest opens under any engine signature, so e2 must hold code 0, which
  // is what Raised gives when nothing was thrown.
  std::memcpy(&bytes[9], DataEngine().DefaultSignatureDigest().data(), 16);
  SetBytes(bytes);
  auto e2 = Raised([&] { Open(); });
  DataEngine().SetEngineSignature(saved);
  EXPECT_EQ(e.ErrorCode, TARNIX_BADSIGNATURE);
  EXPECT_EQ(e2.ErrorCode, 0);
}

// Verification goes further than opening. It also checks names, numbers, sizes, scales, defaults,
// the locale and the exact file length.
TEST_F(DataFileTest, VerificationFindsInconsistentDefinitions) {
  {
    auto f = Create();
    Fill(*f, 3);
  }
  const std::vector<std::uint8_t> good = Bytes();
  const std::size_t d2 = 512 + 768;
  const std::size_t d3 = 512 + 2 * 768;
  // The unchanged file comes first with code 0, to show that the later errors are due to the
  // damage. Three records need 5888 + 3 * 152 = 6344 bytes and 4 as the next record number, so one
  // extra byte or a 3 there is refused.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    TErrorCode code;
  } cases[] = {
      {"valid", [](auto&) {}, 0},
      {"names differing in case", [=](auto& b) { std::memcpy(&b[d3 + 2], "\x03MAP", 4); },
       TARNIX_HEADERCORRUPT},
      {"empty name", [=](auto& b) { b[d2 + 2] = 0; }, TARNIX_HEADERCORRUPT},
      {"name starting with a digit", [=](auto& b) { b[d2 + 3] = '9'; }, TARNIX_HEADERCORRUPT},
      {"number not its position", [=](auto& b) { StoreI16(&b[d2], 5); }, TARNIX_HEADERCORRUPT},
      {"size on an integer", [](auto& b) { StoreU16(&b[512 + 166], 4); }, TARNIX_HEADERCORRUPT},
      {"scale on a string", [=](auto& b) { b[d2 + 168] = 2; }, TARNIX_HEADERCORRUPT},
      {"invalid default", [](auto& b) { std::memcpy(&b[512 + 378], "\x02xy", 3); },
       TARNIX_HEADERCORRUPT},
      {"type 0", [](auto& b) { b[512 + 164] = 0; }, TARNIX_HEADERCORRUPT},
      {"slack after the slots", [](auto& b) { b.push_back(0); }, TARNIX_HEADERCORRUPT},
      {"next record number", [](auto& b) { StoreI32(&b[29], 3); }, TARNIX_HEADERCORRUPT},
      {"locale not installed", [](auto& b) { StoreU32(&b[189], 0x7FFFFFFF); },
       TARNIX_CANNOTLOADLDDRV},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    SetBytes(bytes);
    auto f = NewFile();
    // Opening and verifying share one call, so a case passes whichever of the two raises the
    // expected error.
    auto e = Raised([&] {
      f->OpenFile();
      f->VerifyHeader();
    });
    EXPECT_EQ(e.ErrorCode, c.code) << c.what;
  }
}

}  // namespace
}  // namespace tarnix
