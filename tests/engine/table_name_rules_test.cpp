// Table names are plain names of files in the database directory: a path, a name the cursor
// would cut, the lock file's name and the like are refused before any file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/table/table_names.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// Tests the name rule in two stages: as a bare predicate over literal names, then through the
// cursor and directory operations that take a table name. The second stage runs each operation in
// its list with each bad name and expects one and the same error code. A recursive listing of the
// database directory, taken before and compared after, catches a refused call that still made,
// moved or removed a file.
TEST(TableNameRules, PlainNames) {
  const struct {
    // A std::string, because the case with a zero byte in the middle is built with an explicit
    // length of 3; as a C string it would end after the a.
    std::string Name;
    bool Plain;
  } cases[] = {
      {"List", true},
      {" List.DAT ", true},
      {"two words", true},
      {"\xE7\xB4\xA0\xE6\x9D\x90", true},
      {std::string(60, 'x'), true},
      {std::string(60, 'x') + ".dat", true},  // the extension is no part of the name
      {"", true},                             // each operation refuses it its own way
      {std::string(61, 'x'), false},
      {"a/b", false},
      {"/abs/x", false},
      {"a\\b", false},
      {"../keep", false},
      {".", false},
      {"..", false},
      {" .. ", false},
      {"..dat", false},
      {"tarnix.lck", false},
      {"TARNIX.LCK", false},
      {"tarnix.lck.dat", false},
      {"a\tb", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},
  };
  // The limit of 60 counts what is left without the extension: 60 letters plus .dat pass at 64
  // characters, while 61 letters alone fail.
  for (const auto& c : cases) EXPECT_EQ(IsPlainTableName(c.Name), c.Plain) << c.Name;
}

class TableNameOperations : public CursorTest {
 protected:
  // Collects full paths, those in subdirectories included. Only names are compared later, so a
  // change inside a file would not show.
  static std::set<std::string> Listing(const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      names.insert(entry.path().string());
    }
    return names;
  }
};

TEST_F(TableNameOperations, EveryOperationRefusesAPathOrACutName) {
  // The database lives in a subdirectory, so that "../Items" would reach a real table.
  CreateTable(ItemsTable());
  fs::create_directory(Dir_.File("sub"));
  TDataDirectory& sub = Session_.OpenDirectory("Sub", Dir_.File("sub"));
  {
    // Local is a real table, so when it is the source of a rename only the target name can be at
    // fault. The block ends the cursor before the listing below is taken.
    TDataCursor c(sub);
    c.SetTableName("Local");
    c.SetExclusive(true);
    c.CreateTable(ItemsTable());
  }
  const std::set<std::string> before = Listing(Dir_.Path());

  const std::string bad[] = {"../Items",   "..\\Items", Dir_.File("Items"),  "a/b", ".", "..",
                             "tarnix.lck", "Items\x01", std::string(61, 'n')};
  const struct {
    const char* Operation;
    std::function<void(const std::string&)> Run;
  } operations[] = {
      {"cursor open",
       [&](const std::string& name) {
         TDataCursor c(sub);
         c.SetTableName(name);
         c.OpenCursor();
       }},
      {"cursor create",
       [&](const std::string& name) {
         TDataCursor c(sub);
         c.SetTableName(name);
         c.SetExclusive(true);
         c.CreateTable(ItemsTable(), true);
       }},
      {"cursor delete",
       [&](const std::string& name) {
         TDataCursor c(sub);
         c.SetTableName(name);
         c.DeleteTable();
       }},
      {"cursor rename from",
       [&](const std::string& name) {
         TDataCursor c(sub);
         c.SetTableName(name);
         c.RenameTable("Moved");
       }},
      {"cursor rename to",
       [&](const std::string& name) {
         TDataCursor c(sub);
         c.SetTableName("Local");
         c.RenameTable(name);
       }},
      {"directory open", [&](const std::string& name) { sub.OpenTable(name); }},
      {"directory create",
       [&](const std::string& name) { sub.CreateTable(name, false, ItemsTable()); }},
      {"directory delete", [&](const std::string& name) { sub.DeleteTable(name); }},
      {"directory rename", [&](const std::string& name) { sub.RenameTable("Local", name); }},
      {"directory exists", [&](const std::string& name) { sub.TableExists(name); }},
  };
  for (const auto& op : operations) {
    for (const std::string& name : bad) {
      // The code is taken over the whole lambda, so the refusal may come from SetTableName or from
      // the call after it.
      EXPECT_EQ(CodeOf([&] { op.Run(name); }), TARNIX_INVALIDTABLENAME)
          << op.Operation << " " << name;
    }
  }
  EXPECT_EQ(Listing(Dir_.Path()), before);
  const ETARNIXEngineError error = Raised([&] { sub.DeleteTable("../Items"); });
  EXPECT_NE(std::string(error.what()).find("Invalid table name '../Items' specified"),
            std::string::npos)
      << error.what();
  Session_.CloseDirectory(&sub);
}

}  // namespace
}  // namespace tarnix::test
