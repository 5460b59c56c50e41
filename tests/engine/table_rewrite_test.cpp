// A swap of upgrade copies cut short at each of its moves: the next open finishes it, so the
// table is the new one, whole, with the old files as the backups.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/table/journal.h"
#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TableRewrite : public CursorTest {
 protected:
  void MakeItems(const std::string& name, std::int32_t rows) {
    CreateTable(ItemsTable(), name);
    std::unique_ptr<TDataCursor> c = Open(name);
    for (std::int32_t id = 1; id <= rows; ++id) Append(*c, {id, "n" + std::to_string(id), id});
  }
};

TEST_F(TableRewrite, AnOpenFinishesASwapCutShortAtAnyMove) {
  const std::string dir = Dir_.Path() + "/";
  // The moves in the order the swap makes them: a second name for each old file as its
  // backup, then the copy renamed over it.
  const std::vector<std::function<void()>> moves = {
      [&] { fs::create_hard_link(dir + "T.dat", dir + "T.dbk"); },
      [&] { fs::rename(dir + "T.dup", dir + "T.dat"); },
      [&] { fs::create_hard_link(dir + "T.idx", dir + "T.ibk"); },
      [&] { fs::rename(dir + "T.iup", dir + "T.idx"); },
  };
  MakeItems("Old", 3);
  MakeItems("New", 5);
  for (std::size_t done = 0; done <= moves.size(); ++done) {
    SCOPED_TRACE(done);
    for (const char* ext : {".dat", ".idx", ".dbk", ".ibk", ".dup", ".iup", ".jnl"})
      fs::remove(dir + "T" + ext);
    fs::copy_file(dir + "Old.dat", dir + "T.dat");
    fs::copy_file(dir + "Old.idx", dir + "T.idx");
    fs::copy_file(dir + "New.dat", dir + "T.dup");
    fs::copy_file(dir + "New.idx", dir + "T.iup");
    {
      TEngineFile data(dir + "T.dat"), index(dir + "T.idx"), blob(dir + "T.blb");
      TTableJournal journal({&data, &index, &blob});
      journal.Configure(dir + "T.jnl", true);
      journal.SetWritable(true);
      journal.BeginSwap(TTableJournal::SwapUpgradeCopies | TTableJournal::SwapKeepBackups |
                        TTableJournal::SwapDropsFile << 2);
      journal.Close();
    }
    for (std::size_t i = 0; i < done; ++i) moves[i]();

    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    std::unique_ptr<TDataCursor> c = Open("T", false, false, &db);
    EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(VerifyTable(*c->Table()).empty());
    EXPECT_EQ(FileBytes(dir + "T.dbk"), FileBytes(dir + "Old.dat"));
    EXPECT_EQ(FileBytes(dir + "T.ibk"), FileBytes(dir + "Old.idx"));
    EXPECT_FALSE(fs::exists(dir + "T.dup"));
    EXPECT_FALSE(fs::exists(dir + "T.iup"));
  }
}

TEST_F(TableRewrite, CopiesLeftBeforeTheSwapAreNotTheTable) {
  MakeItems("T", 3);
  MakeItems("New", 5);
  const std::string dir = Dir_.Path() + "/";
  fs::copy_file(dir + "New.dat", dir + "T.dup");
  fs::copy_file(dir + "New.idx", dir + "T.iup");
  {
    std::unique_ptr<TDataCursor> c = Open("T");
    EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));
  }
  // The next rewrite starts from fresh copies of its own.
  std::unique_ptr<TDataCursor> c = Open("T", true);
  EXPECT_TRUE(c->OptimizeTable().Remaining.empty());
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir + "T.dup"));
}

}  // namespace
}  // namespace tarnix::test
