// The rollback journal keeps only the bytes a write changes: whatever mix of announced
// (prepared), told and blind writes an operation makes, and however often it writes the same
// bytes, a rollback must bring every byte back as it was when the operation began.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/formats/data_file.h"
#include "engine/table/journal.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

constexpr int IndexFile = 1;
constexpr std::size_t IndexSize = 8192;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from place to place, so that a byte restored to the wrong place shows.
std::string Pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed * 13) % 251 + 1);
  return s;
}

// One write of the index file. Announce: Prepare was told of it first (of AnnouncedLength
// bytes from AnnouncedFrom on when not 0), with Announced as its bytes when they differ from
// what is then written. Blind: the journal is not told the bytes.
struct TWrite {
  std::int64_t Offset;
  std::string Bytes;
  bool Announce = false;
  std::string Announced = {};
  bool Blind = false;
  std::size_t AnnouncedFrom = 0;
  std::size_t AnnouncedLength = 0;
};

struct TCase {
  const char* Name;
  std::vector<TWrite> Writes;
};

// The original index bytes at [from, from + n) with the bytes at the given places replaced.
std::string Changed(const std::string& original, std::int64_t from, std::size_t n,
                    std::vector<std::size_t> places) {
  std::string s = original.substr(static_cast<std::size_t>(from), n);
  for (std::size_t p : places) s[p] = static_cast<char>(~s[p]);
  return s;
}

class TableJournalTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Original = Pattern(IndexSize, 1);
    OriginalData = Pattern(DataHeaderSize + 300, 2);
    std::ofstream(Dir.File("t.dat"), std::ios::binary) << OriginalData;
    std::ofstream(Dir.File("t.idx"), std::ios::binary) << Original;
    Data.FileName = Dir.File("t.dat");
    Index.FileName = Dir.File("t.idx");
    Data.OpenFile();
    Index.OpenFile();
  }

  TTempDir Dir;
  std::string Original;
  std::string OriginalData;
  TEngineFile Data;
  TEngineFile Index;
  TEngineFile Blob;  // not open: the table has none
};

std::vector<TCase> Cases() {
  const std::string original = Pattern(IndexSize, 1);
  const auto changed = [&](std::int64_t from, std::size_t n, std::vector<std::size_t> places) {
    return Changed(original, from, n, std::move(places));
  };
  std::string head = original.substr(0, 50) + std::string(50, 'x');
  std::string scattered = changed(0, 4096, {10, 40, 1000, 4000});
  std::string shifted = original.substr(0, 300);
  shifted.insert(120, "inserted");  // an insertion moves everything behind it
  shifted.resize(300);
  return {
      {"HeadLeftThenChanged", {{0, head}, {0, std::string(100, 'y')}}},
      {"AnnouncedAsWritten", {{100, changed(100, 300, {5, 150}), true}}},
      {"AnnouncedButOtherBytes",
       {{100, changed(100, 300, {5, 250}), true, changed(100, 300, {5})}}},
      {"WriteWiderThanAnnounced",
       {{100, changed(100, 300, {10, 150, 290}), true, {}, false, 100, 100}}},
      {"BlindWrite", {{2000, std::string(500, 'b'), false, {}, true}}},
      {"PastTheOldEnd", {{8000, std::string(400, 'e')}}},
      {"ScatteredChanges", {{0, scattered}}},
      {"Insertion", {{0, shifted, true}}},
      {"SameBytesTwiceThenChanged",
       {{3000, original.substr(3000, 200)},
        {3000, original.substr(3000, 200), true},
        {3050, std::string(20, 'z')}}},
  };
}

TEST_P(TableJournalTest, RollbackRestoresEveryByte) {
  const TCase c = Cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Name);
  TTableJournal journal({&Data, &Index, &Blob});
  journal.Configure(Dir.File("t.jnl"), true);
  journal.SetWritable(true);
  for (std::size_t k = 0; k < c.Writes.size(); ++k) {
    const TWrite& w = c.Writes[k];
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(w.Bytes.data());
    const auto count = static_cast<std::uint32_t>(w.Bytes.size());
    if (w.Announce) {
      const std::string& announced = w.Announced.empty() ? w.Bytes : w.Announced;
      const std::int64_t from = w.Offset + static_cast<std::int64_t>(w.AnnouncedFrom);
      const std::int64_t to = w.AnnouncedLength == 0
                                  ? w.Offset + count
                                  : from + static_cast<std::int64_t>(w.AnnouncedLength);
      const TTableJournal::TRange range{
          IndexFile, from,
          to,        INT64_MAX,
          from,      reinterpret_cast<const std::uint8_t*>(announced.data()) + (from - w.Offset)};
      ASSERT_TRUE(journal.Prepare({&range, 1}));
    }
    journal.BeforeWrite(IndexFile, w.Offset, count, w.Blind ? nullptr : bytes);
    Index.WriteAt(w.Offset, bytes, count);
    journal.AfterWrite(IndexFile, w.Offset, count, bytes);
  }
  ASSERT_TRUE(journal.Active());
  journal.RollBack();
  EXPECT_FALSE(journal.Active());
  EXPECT_EQ(Bytes(Dir.File("t.idx")), Original);
  // The change counter moved on past every value a writer may have written.
  const std::string data = Bytes(Dir.File("t.dat"));
  ASSERT_EQ(data.size(), OriginalData.size());
  EXPECT_EQ(data.substr(4), OriginalData.substr(4));
  EXPECT_NE(data.substr(0, 4), OriginalData.substr(0, 4));
}

// The old images one operation read or wrote are kept for the next: a rollback of the second
// must bring back what the first left, not what the files held before it, including where the
// first wrote bytes the journal was not told.
TEST_F(TableJournalTest, RollbackOfTheNextOperationRestoresWhatTheFirstLeft) {
  TTableJournal journal({&Data, &Index, &Blob});
  journal.Configure(Dir.File("t.jnl"), true);
  journal.SetWritable(true);
  const auto write = [&](std::int64_t offset, const std::string& bytes, bool announce, bool blind) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto count = static_cast<std::uint32_t>(bytes.size());
    if (announce) {
      const TTableJournal::TRange range{IndexFile, offset, offset + count, INT64_MAX, offset, b};
      ASSERT_TRUE(journal.Prepare({&range, 1}));
    }
    journal.BeforeWrite(IndexFile, offset, count, blind ? nullptr : b);
    Index.WriteAt(offset, b, count);
    journal.AfterWrite(IndexFile, offset, count, blind ? nullptr : b);
  };
  write(0, Pattern(3000, 5), true, false);
  write(3000, Pattern(600, 6), false, true);
  write(5000, Pattern(1000, 7), false, false);
  journal.Finish();
  const std::string first = Bytes(Dir.File("t.idx"));
  ASSERT_NE(first, Original);
  write(0, Pattern(3500, 8), true, false);                 // over a kept image and past it
  write(2900, Pattern(400, 9), true, false);               // into what the blind write left
  write(4800, Pattern(1500, 10), false, false);            // around the kept part
  write(IndexSize - 100, Pattern(300, 11), false, false);  // past the end
  journal.RollBack();
  EXPECT_EQ(Bytes(Dir.File("t.idx")), first);
}

INSTANTIATE_TEST_SUITE_P(Writes, TableJournalTest,
                         ::testing::Range(0, static_cast<int>(Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(Cases()[static_cast<std::size_t>(info.param)].Name);
                         });

}  // namespace
}  // namespace tarnix::test
