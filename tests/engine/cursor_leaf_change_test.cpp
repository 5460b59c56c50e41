// A cursor standing at the edge of an index leaf while another process splits, merges or
// frees the leaves around it: the step across the edge finds the change only when it reads
// the neighbour, and must then search again from its key instead of following the link its
// cached leaf still holds. Every step after that gives exactly the records that are there.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/formats/index_file.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"

extern char** environ;

namespace tarnix::test {
namespace {

constexpr int Spacing = 1000;  // room for new IDs between two old ones
constexpr int Records = 800;   // many leaves of 1024 bytes

// One run of the writer process: append or delete the IDs first, first + step, ... last.
struct TWrite {
  const char* Mode;
  int First, Last, Step;
};

class LeafChange : public CursorTest {
 protected:
  // Runs the writer to its end; its exit status. Its changes reach this process only
  // through the files, as another program's would.
  int RunWriter(const std::string& table, const TWrite& w) {
    const std::string path = std::string(TARNIX_BIN_DIR) + "/cursor_writer_helper";
    std::vector<std::string> args{path,
                                  Dir_.Path(),
                                  table,
                                  w.Mode,
                                  std::to_string(w.First),
                                  std::to_string(w.Last),
                                  std::to_string(w.Step)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // The IDs of each leaf of the primary index in key order, read by a session of its own so
  // that the cursor under test caches none of it.
  std::vector<std::vector<std::int32_t>> Leaves(const std::string& table) {
    TDataSession probe;
    TDataDirectory& db = probe.OpenDirectory("Db", Dir_.Path());
    std::unique_ptr<TDataCursor> c = Open(table, false, false, &db);
    TDataTable& t = *c->Table();
    TIndexFile& index = t.IndexFile();
    std::vector<std::vector<std::int32_t>> leaves;
    std::uint32_t page = index.GetRootPage(0);
    for (;;) {
      TBufferPin pin = index.PinPage(c.get(), page, 0);
      const TPageContent& content = pin.As<TIndexPage>()->Content;
      if (content.IsLeaf()) break;
      page = content.Pointer(0);
    }
    while (page != 0) {
      std::vector<std::uint32_t> slots;
      {
        TBufferPin pin = index.PinPage(c.get(), page, 0);
        const TPageContent& content = pin.As<TIndexPage>()->Content;
        for (unsigned i = 0; i < content.KeyCount(); ++i) slots.push_back(content.Pointer(i));
        page = content.NextPage;
      }
      leaves.emplace_back();
      for (std::uint32_t slot : slots) leaves.back().push_back(ReadID(t, slot));
    }
    t.ReadUnlockTable();
    return leaves;
  }

  static bool Seek(TDataCursor& c, std::int32_t id) {
    std::vector<std::uint8_t> values(c.GetRecordSize(), 0);
    c.SetField(fID, values.data(), &id);
    const int fields[] = {fID};
    return c.Locate(fields, values.data());
  }
};

TEST_F(LeafChange, StepAcrossAChangedLeafEdgeGivesTheTrueNeighbours) {
  // Where the cursor stands: the last ID of a leaf in the middle (forward) or the first
  // (backward). `at` is that ID and `beyond` the leaf the step enters.
  struct TPlace {
    std::int32_t At = 0;
    std::vector<std::int32_t> Beyond;
  };
  const auto forward = [](std::int32_t at, std::int32_t next) {
    // New IDs right after at: the leaf splits, and the old link skips the new one.
    return TWrite{"append", at + 1, std::min(at + 599, next - 1), 3};
  };
  const struct {
    const char* what;
    int direction;
    std::function<std::vector<TWrite>(const TPlace&)> writes;
  } cases[] = {
      {"its leaf split by keys right after it", 1,
       [&](const TPlace& p) { return std::vector<TWrite>{forward(p.At, p.Beyond.front())}; }},
      {"its leaf split by keys right before it", -1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"append", p.At - 599, p.At - 1, 3}};
       }},
      {"the leaf beyond emptied and merged away", 1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"delete", p.Beyond.front(), p.Beyond.back(), Spacing}};
       }},
      {"the leaf before emptied and merged away", -1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"delete", p.Beyond.front(), p.Beyond.back(), Spacing}};
       }},
      {"the leaf beyond freed and its page taken by keys at the start", 1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"delete", p.Beyond.front(), p.Beyond.back(), Spacing},
                                    {"append", 1, 900, 3}};
       }},
      {"the leaf before freed and its page taken by keys at the end", -1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"delete", p.Beyond.front(), p.Beyond.back(), Spacing},
                                    {"append", Records * Spacing + 1, Records * Spacing + 900, 3}};
       }},
      {"itself and the leaf beyond gone", 1,
       [](const TPlace& p) {
         return std::vector<TWrite>{{"delete", p.At, p.Beyond.back(), Spacing}};
       }},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string table = "Leaves" + std::to_string(++n);
    TTableCreateParams params = ItemsTable();
    params.IndexPageSize = 1024;
    CreateTable(params, table);
    std::set<std::int32_t> model;
    {
      std::unique_ptr<TDataCursor> writer = Open(table);
      for (int i = 1; i <= Records; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "n%06d", i * Spacing);
        Append(*writer, {i * Spacing, name, i * Spacing % 7, {}});
        model.insert(i * Spacing);
      }
    }
    const std::vector<std::vector<std::int32_t>> leaves = Leaves(table);
    ASSERT_GT(leaves.size(), 6u);
    const std::size_t middle = leaves.size() / 2;
    TPlace place;
    if (k.direction > 0) {
      place = {leaves[middle].back(), leaves[middle + 1]};
    } else {
      place = {leaves[middle].front(), leaves[middle - 1]};
    }

    std::unique_ptr<TDataCursor> c = Open(table);
    ASSERT_TRUE(Seek(*c, place.At));
    ASSERT_EQ(CurrentID(*c), place.At);
    for (const TWrite& w : k.writes(place)) {
      ASSERT_EQ(RunWriter(table, w), 0) << w.Mode << " " << w.First;
      for (int id = w.First; id <= w.Last; id += w.Step) {
        if (w.Mode[0] == 'a') {
          model.insert(id);
        } else {
          model.erase(id);
        }
      }
    }

    // The rest of the walk from the cursor's key, as the table now holds it.
    std::vector<std::int32_t> expected, seen;
    if (k.direction > 0) {
      expected.assign(model.upper_bound(place.At), model.end());
    } else {
      expected.assign(std::make_reverse_iterator(model.lower_bound(place.At)), model.rend());
    }
    std::vector<std::uint8_t> r(c->GetRecordSize());
    const auto step = [&] {
      return k.direction > 0 ? c->GetNextRecord(r.data()) : c->GetPriorRecord(r.data());
    };
    EXPECT_EQ(CodeOf([&] {
                while (seen.size() <= model.size() && step() == TARNIX_NONE) {
                  seen.push_back(IntField(*c, r, fID));
                }
              }),
              TARNIX_NONE);
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), expected.front()) << "the first step from " << place.At;
    }
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace tarnix::test
