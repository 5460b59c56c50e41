// The main window's flow driven through stand-ins for the window, the table List and the
// query QData: the order of the steps of show, Run and close, what a failing step leaves
// behind, title clicks, red cells and the map lookup.
#include "app/lookup_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/page_pipeline.h"

namespace zkw {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Writes its calls as short texts to a log shared with the other fakes, so a test can compare the
// order of steps across window, table and query. HRText is the exception: reading the box leaves
// no entry.
class FakeWindow : public LookupWindow {
 public:
  explicit FakeWindow(Events& log) : Log(log) {}
  void SetRunEnabled(bool enabled) override { Log.push_back(enabled ? "run on" : "run off"); }
  void SetBusyCursor(bool busy) override { Log.push_back(busy ? "hourglass" : "cursor"); }
  void SetCountText(std::string_view text) override { Log.push_back("count " + Str(text)); }
  void SetVersionText(std::string_view text) override { Log.push_back("version " + Str(text)); }
  void SetHRText(std::string_view text) override {
    HR = text;
    Log.push_back("hr " + HR);
  }
  std::string HRText() override { return HR; }
  void NavigateBrowser(std::string_view url) override { Log.push_back("navigate " + Str(url)); }
  std::string PageMarkup() override {
    Log.push_back("markup");
    return Markup;
  }
  void FocusGrid() override { Log.push_back("focus grid"); }
  void ShowMapWindow(std::string_view url) override { Log.push_back("map " + Str(url)); }

  // Public so that a test can act as the user typing in the box and choose the page the browser
  // holds.
  std::string HR, Markup;

 private:
  static std::string Str(std::string_view s) { return std::string(s); }
  Events& Log;
};

// Serves both as the table to empty and as the sink the parser fills. Only QName is kept, enough
// to name the row in the log; the other fields are dropped.
class FakeTable : public ListTable {
 public:
  explicit FakeTable(Events& log) : Log(log) {}
  void SetActive(bool active) override { Log.push_back(active ? "active" : "inactive"); }
  void EmptyTable() override {
    // Logged before the throw, so that the list of events shows the step that failed. Rows then
    // keeps its old count.
    Log.push_back("empty");
    if (FailEmpty) throw std::runtime_error("cannot open List exclusively");
    Rows = 0;
  }
  // Not logged; the number shows up in the count text instead.
  std::int64_t RecordCount() override { return Rows; }
  void Begin() override { Log.push_back("append"); }
  void SetText(std::string_view field, std::string_view value) override {
    if (field == kFieldQName) QName = value;
  }
  void SetInteger(std::string_view, std::int32_t) override {}
  void Clear(std::string_view) override {}
  void Post() override {
    Log.push_back("post " + QName);
    ++Rows;
  }
  void Cancel() override { Log.push_back("cancel"); }

  bool FailEmpty = false;
  std::int64_t Rows = 0;

 private:
  Events& Log;
  std::string QName;
};

class FakeQuery : public ListQuery {
 public:
  explicit FakeQuery(Events& log) : Log(log) {}
  void Close() override { Log.push_back("close query"); }
  void SetSQL(std::string_view text) override { Log.push_back("sql " + std::string(text)); }
  void Open() override {
    // The attempt is logged even when it fails, as in EmptyTable.
    Log.push_back("open query");
    if (FailOpen) throw std::runtime_error("sort failed");
  }
  bool FailOpen = false;

 private:
  Events& Log;
};

class LookupFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern then holds the
    // real path. Each test gets a directory of its own.
    std::string pattern = (fs::temp_directory_path() / "zkw-flow-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    // Only the path is set. The file does not exist until a test or the flow writes it, which the
    // tests of a first start rely on.
    HRFile = Dir / "HR.txt";
    Flow = std::make_unique<LookupFlow>(Window, Table, Query, HRFile);
    Window.Markup =
        MarkupOfPageBytes(ReadWholeFile(std::string(TARNIX_SOURCE_DIR) + "/samples/sozai.html"));
  }
  // Removes the whole tree, so it also clears the directory some tests put in place of the HR
  // file.
  void TearDown() override { fs::remove_all(Dir); }

  void WriteHRFile(const std::string& content) {
    // Binary mode keeps CR LF as written; the tests compare the file's exact bytes.
    std::ofstream(HRFile, std::ios::binary) << content;
  }
  std::string HRFileContent() {
    std::ifstream in(HRFile, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The events logged since the last call.
  Events Take() { return std::exchange(Log, {}); }

  // The order of the members matters: the fakes hold references to Log, so it comes before them,
  // and Flow comes last so that it is destroyed first.
  Events Log;
  FakeWindow Window{Log};
  FakeTable Table{Log};
  FakeQuery Query{Log};
  fs::path Dir, HRFile;
  std::unique_ptr<LookupFlow> Flow;
};

// The file's text is read as a number, so "007\r\n" shows as 7 in the box. The count text is
// cleared before anything else.
TEST_F(LookupFlowTest, ShowLoadsTheUserHRAndOpensTheOfficialPage) {
  WriteHRFile("007\r\n");
  Flow->Show();
  EXPECT_EQ(Take(),
            (Events{"count ", "version Ver 0.910", "hr 7", "navigate " + OfficialPageUrl()}));
  EXPECT_EQ(Flow->UserHR(), 7);
  EXPECT_TRUE(OfficialPageUrl().starts_with("http://"));
  EXPECT_TRUE(OfficialPageUrl().ends_with("/gamedata/weapon/sozai.php"));
}

// A missing file is no error: the HR is 0, but the box stays empty instead of showing 0.
TEST_F(LookupFlowTest, ShowWithoutHRFileCreatesIt) {
  Flow->Show();
  EXPECT_EQ(Flow->UserHR(), 0);
  EXPECT_EQ(Window.HR, "");
  EXPECT_TRUE(fs::exists(HRFile));
}

TEST_F(LookupFlowTest, ShowStopsAtAnUnreadableHRFile) {
  // A directory at the file's path makes the read fail whatever rights the user running the tests
  // has.
  fs::create_directory(HRFile);
  EXPECT_THROW(Flow->Show(), EHRFileError);
  EXPECT_EQ(Take(), (Events{"count ", "version Ver 0.910"}));  // no HR text, no navigation
}

// The query is closed and the table made inactive before the rows are dropped, and the markup is
// read only once the table is active again. Four rows are posted, and the fifth append belongs to
// the end sign. The count and the focus wait until the sorted query is open.
TEST_F(LookupFlowTest, RunStepsInOrder) {
  Flow->Run();
  EXPECT_EQ(Take(), (Events{
                        "run off",
                        "hourglass",
                        "close query",
                        "inactive",
                        "empty",
                        "active",
                        "markup",
                        "append",
                        "post 火竜の巣を叩け",
                        "append",
                        "post 森の異変",
                        "append",
                        "post 砂上の王者",
                        "append",
                        "post 沼地の採掘ツアー",
                        "append",
                        "cancel",  // the end-sign row
                        "close query",
                        "sql SELECT * FROM List Order by HR DESC",
                        "open query",
                        "count 4件",
                        "focus grid",
                        "cursor",
                        "run on",
                    }));
  EXPECT_TRUE(Flow->SortDescending());
}

TEST_F(LookupFlowTest, EachRunReplacesTheRowsAndSortsByHRDescending) {
  Flow->Run();
  // A supported column returns no message, so the optional is empty and ASSERT_FALSE passes.
  ASSERT_FALSE(Flow->TitleClick(kColumnMap));  // ascending now
  Take();
  // A page without a list gives no rows, so the count of 0 proves that the four earlier rows are
  // gone.
  Window.Markup = "<BODY>no list here</BODY>";
  Flow->Run();
  const Events events = Take();
  EXPECT_NE(std::find(events.begin(), events.end(), "sql SELECT * FROM List Order by HR DESC"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "count 0件"), events.end());
}

TEST_F(LookupFlowTest, FailingStepEndsRunWithButtonAndCursorRestored) {
  Table.FailEmpty = true;
  EXPECT_THROW(Flow->Run(), std::runtime_error);
  // The failure falls between "inactive" and "active", so the table stays inactive; only the
  // cursor and the button are put back.
  EXPECT_EQ(Take(), (Events{"run off", "hourglass", "close query", "inactive", "empty", "cursor",
                            "run on"}));

  Table.FailEmpty = false;
  Query.FailOpen = true;
  EXPECT_THROW(Flow->Run(), std::runtime_error);
  const Events events = Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3], "open query");  // no count, no focus after the failure
  EXPECT_EQ(events[events.size() - 2], "cursor");
  EXPECT_EQ(events.back(), "run on");

  // After two failed runs the same flow object must still complete a run.
  Query.FailOpen = false;
  Flow->Run();
  EXPECT_EQ(Take().back(), "run on");
}

// Run leaves the direction descending. The unsupported column turns it to ascending without a
// query, so the next click sorts Map descending and the one after it HR ascending.
TEST_F(LookupFlowTest, TitleClicksReopenTheQuery) {
  Flow->Run();
  Take();
  EXPECT_EQ(Flow->TitleClick(kColumnKisetsu), "未対応");
  EXPECT_EQ(Take(), Events{});  // the query stays as it is, the direction flag does not
  EXPECT_FALSE(Flow->SortDescending());
  EXPECT_EQ(Flow->TitleClick(kColumnMap), std::nullopt);
  EXPECT_EQ(Take(),
            (Events{"close query", "sql SELECT * FROM List Order by Map DESC", "open query"}));
  EXPECT_EQ(Flow->TitleClick(kColumnHR), std::nullopt);
  EXPECT_EQ(Take(), (Events{"close query", "sql SELECT * FROM List Order by HR", "open query"}));
  Query.FailOpen = true;
  EXPECT_THROW(Flow->TitleClick(kColumnHouhou), std::runtime_error);
}

// Red needs an HR strictly above the user's 31, and a row without an HR is not red.
TEST_F(LookupFlowTest, RedCellsUseTheHRLoadedAtShow) {
  WriteHRFile("31\r\n");
  Flow->Show();
  EXPECT_TRUE(Flow->DrawsCellRed("HR", 32));
  EXPECT_FALSE(Flow->DrawsCellRed("HR", 31));
  EXPECT_FALSE(Flow->DrawsCellRed("HR", std::nullopt));
  Window.HR = "5";  // editing the box changes nothing until the next start
  EXPECT_FALSE(Flow->DrawsCellRed("HR", 31));
}

// The map's name goes into the address percent-encoded, two bytes for each character. The two
// messages are returned without any event, so no map window opens for them.
TEST_F(LookupFlowTest, MapLookupShowsTheMapWindowOrGivesTheMessage) {
  EXPECT_EQ(Flow->OpenMapPage("密林", "BC"), std::nullopt);
  EXPECT_EQ(Take(), (Events{"map " + std::string(kWikiSite) + "/index.php?%CC%A9%CE%D3#r4511cfb"}));
  EXPECT_EQ(Flow->OpenMapPage("", ""), "マップ名かエリアがないか正しくありません");
  EXPECT_EQ(Flow->OpenMapPage("塔", ""), "塔は攻略サイトに1と2があるので保留");
  EXPECT_EQ(Take(), Events{});
}

// Close saves the text in the box, not the number loaded at Show: 12 replaces the 7. An empty box
// is saved as a bare line break.
TEST_F(LookupFlowTest, CloseDropsTheRowsAndSavesTheEditBox) {
  WriteHRFile("007\r\n");
  Flow->Show();
  Flow->Run();
  Take();
  Window.HR = "12";
  Flow->Close();
  EXPECT_EQ(Take(), (Events{"close query", "inactive", "empty"}));
  EXPECT_EQ(HRFileContent(), "12\r\n");
  Window.HR = "";
  Flow->Close();
  EXPECT_EQ(HRFileContent(), "\r\n");
}

// Emptying is the step that throws, yet the HR must be in the file by the time the exception
// reaches the caller. The file did not exist before, so its content can only come from Close.
TEST_F(LookupFlowTest, CloseSavesTheHREvenWhenEmptyingFails) {
  Window.HR = "45";
  Table.FailEmpty = true;
  EXPECT_THROW(Flow->Close(), std::runtime_error);
  EXPECT_EQ(HRFileContent(), "45\r\n");
}

// The directory in the file's place makes the write fail, and Close must pass that on as
// EHRFileError.
TEST_F(LookupFlowTest, CloseReportsAnUnwritableHRFile) {
  fs::create_directory(HRFile);
  EXPECT_THROW(Flow->Close(), EHRFileError);
}

}  // namespace
}  // namespace zkw
