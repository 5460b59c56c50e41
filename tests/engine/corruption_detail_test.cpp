// Damaged table files: each corruption error keeps its code and fixed text, and its context's
// message says which check failed and where (the header item, page, slot or block).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/table_fixture.h"

namespace tarnix::test {
namespace {

constexpr int fListID = 1, fNotes = 3;
// The expected messages below spell out numbers that follow from this count: NextRecordNumber 21
// is one past it, and the last BLOB block is 20 because each record gets one block. Change them
// together.
constexpr int Records = 20;

// Each case builds its own table with Make, whose cursor is gone when it returns, then overwrites
// a few bytes of one file with Patch, and only then opens the table in a new session to meet the
// damage.
class CorruptionDetail : public CursorTest {
 protected:
  // Records 1..Records with a one-block value each; record 5 deleted (slot and block free).
  void Make(const std::string& table) {
    CreateTable(ListTable(true), table);
    std::unique_ptr<TDataCursor> c = Open(table);
    for (std::int32_t id = 1; id <= Records; ++id) {
      std::vector<std::uint8_t> r = Record(*c);
      c->SetField(fListID, r.data(), &id);
      ASSERT_TRUE(c->OpenBlob(fNotes, r.data()));
      c->WriteBlob(fNotes, 0, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(id)));
      c->AppendRecord(r.data());
    }
    std::vector<std::uint8_t> r = Record(*c);
    const std::int32_t five = 5;
    c->SetField(fListID, r.data(), &five);
    const int fields[] = {fListID};
    ASSERT_TRUE(c->Locate(fields, r.data()));
    // DeleteRecord needs the image as stored, so the search values in r are first replaced by the
    // record that was found.
    ASSERT_EQ(c->GetCurRecord(r.data()), TARNIX_NONE);
    c->DeleteRecord(r.data());
    RecordSize_ = c->GetRecordSize();
    NotesOffset_ = c->GetFieldDef(fNotes).ValueOffset();
  }

  // Writes the low bytes of value, lowest first: 2000 in two bytes becomes D0 07. Opening for both
  // in and out matters, since out alone would truncate the file.
  void Patch(const std::string& file, std::uint64_t offset, std::uint32_t value,
             unsigned bytes = 4) {
    std::fstream f(Dir_.Path() + "/" + file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (unsigned i = 0; i < bytes; ++i) f.put(static_cast<char>(value >> (8 * i)));
  }
  // File offset of record n, counted from 1: Slot(1) is 512 + 2304 = 2816, and each further record
  // lies RecordSize_ bytes on.
  std::uint64_t Slot(std::uint32_t n) const { return 512 + 3 * 768 + (n - 1) * RecordSize_; }

  // Both are zero until Make has run to its end, so offsets built from them must be computed after
  // it.
  std::uint32_t RecordSize_ = 0;
  std::uint32_t NotesOffset_ = 0;
};

TEST_F(CorruptionDetail, ErrorsNameTheFailedCheckAndWhere) {
  // Each damage is met by a fresh session, so no cache of the undamaged files is used.
  using TUse = std::function<void(TDataDirectory&, const std::string&)>;
  const TUse open = [this](TDataDirectory& db, const std::string& table) {
    Open(table, false, false, &db);
  };
  // The damaged free head, 3, lies below NextRecordNumber and so passes the check on open; it is
  // met when the append goes to reuse a free slot. Make's deletion of record 5 is what gives the
  // table one.
  const TUse append = [this](TDataDirectory& db, const std::string& table) {
    std::unique_ptr<TDataCursor> c = Open(table, false, false, &db);
    std::vector<std::uint8_t> r = Record(*c);
    const std::int32_t id = 99;
    c->SetField(fListID, r.data(), &id);
    c->AppendRecord(r.data());
  };
  // Record 1 was the first appended, so the first step of the new cursor reads the slot whose BLOB
  // link was patched.
  const TUse readNotes = [this](TDataDirectory& db, const std::string& table) {
    std::unique_ptr<TDataCursor> c = Open(table, false, false, &db);
    std::vector<std::uint8_t> r = Record(*c);
    ASSERT_EQ(c->GetNextRecord(r.data()), TARNIX_NONE);
    c->OpenBlob(fNotes, r.data());
  };
  const struct {
    const char* what;
    const char* file;
    // A function and not a value, because the BLOB case needs NotesOffset_, which Make sets after
    // this table is built.
    std::function<std::uint64_t()> offset;
    std::uint32_t value;
    unsigned bytes;
    TUse use;
    TErrorCode code;
    std::string detail;
  } cases[] = {
      {"free record head past the end", ".dat", [] { return 25; }, 999, 4, open,
       TARNIX_HEADERCORRUPT, "data header: NextRecordNumber 21 and FirstFreeRecord 999 disagree"},
      {"field count", ".dat", [] { return 47; }, 2000, 2, open, TARNIX_HEADERCORRUPT,
       "data header: FieldCount 2000 above 1024"},
      {"index page size", ".dat", [] { return 59; }, 100, 4, open, TARNIX_HEADERCORRUPT,
       "data header: IndexPageSize 100 outside 1024 to 16384"},
      {"root page past the end", ".idx", [] { return 34; }, 5000, 4, open, TARNIX_INDEXCORRUPT,
       "page 5000: outside pages 1 to 1"},
      {"free record head in use", ".dat", [] { return 25; }, 3, 4, append, TARNIX_FILECORRUPT,
       "record 3: on the free chain but in use"},
      {"BLOB link outside the file", ".dat", [this] { return Slot(1) + NotesOffset_; }, 999, 4,
       readNotes, TARNIX_MEMOCORRUPT, "block 999: a chain link outside blocks 1 to 20"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string table = "Damaged" + std::to_string(++n);
    Make(table);
    Patch(table + k.file, k.offset(), k.value, k.bytes);
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    const ETARNIXEngineError e = Raised([&] { k.use(db, table); });
    EXPECT_EQ(e.ErrorCode, k.code);
    EXPECT_EQ(e.ErrorMessage, k.detail);
    EXPECT_EQ(e.TableName, table);
  }
}

// Unlike the cases above, this damage must let the table open: the verifier returns its findings
// as lines and the test looks for one of them.
TEST_F(CorruptionDetail, TheVerifierListsWhatEachErrorFound) {
  const struct {
    const char* what;
    const char* file;
    std::uint64_t offset;
    std::uint32_t value;
    std::string line;  // the detail line under the error's own
  } cases[] = {
      {"free page chain into the tree", ".idx", 25, 1,
       "  page 1: on the free page chain and in use or on it twice"},
      {"free BLOB head past the end", ".blb", 25, 999,
       "  BLOB header: FirstFreeBlock 999 beyond the last block 20"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string table = "Checked" + std::to_string(++n);
    Make(table);
    Patch(table + k.file, k.offset, k.value);
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    std::unique_ptr<TDataCursor> c = Open(table, false, false, &db);
    const std::vector<std::string> problems = VerifyTable(*c->Table());
    // The whole line must match, its two leading spaces included, but other problems may be listed
    // beside it.
    EXPECT_NE(std::find(problems.begin(), problems.end(), k.line), problems.end())
        << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace tarnix::test
