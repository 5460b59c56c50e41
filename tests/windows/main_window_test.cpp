// The main window and the map window on pages served from 127.0.0.1: layout, the HR file,
// the key filter, Run, title clicks, red HR cells, the grid's width rule and wheel, the
// double-click to the map window, Escape, and a screenshot after a Run.
#include "app/windows/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWheelEvent>
#include <memory>
#include <optional>

#include "app/store/component_list_store.h"
#include "app/windows/map_window.h"
#include "app/windows/program_options.h"
#include "components/grid/tarnix_dbgrid.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"
#include "components/tarnix/table_component.h"
#include "tests/windows/window_fixture.h"

namespace zkw::test {

// Drives a real main window against a local HTTP server and checks what the grid, the labels, the
// HR file and the List table hold afterwards. Open builds the scratch directory, the store and the
// window in that order; Run then clicks the button, and the tests read the grid's model or send it
// mouse, key and wheel events. Texts from the window's hooks gather in Messages_ and Errors_.
// Because the working directory and the default session belong to the whole process, cleanup
// undoes both after each test. The rows below mix high, low and empty HR values with filled and
// empty areas.
const std::vector<PageRow> kRows = {
    {"火竜の巣を叩け", "31", "火山", "", "温暖期", "昼", "剥ぎ取り"},
    {"森の異変", "", "密林", "BC", "繁殖期", "夜", "採取"},
    {"砂上の王者", "45", "砂漠", "7", "寒冷期", "夜", "報酬"},
    {"塔の頂", "32", "塔", "1", "通常期", "昼", "報酬"},
    {"沼地の採掘ツアー", "8", "沼地", "5", "温暖期", "昼", "採掘"},
};

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Made once in initTestCase and kept for all tests; the members below it are built anew for each
  // one.
  std::unique_ptr<LocalHttpServer> Server_;
  std::unique_ptr<QTemporaryDir> Dir_;
  std::unique_ptr<ComponentListStore> Data_;
  // Built on *Data_, so it is declared after Data_ and reset before it.
  std::unique_ptr<TFZKW> Window_;
  QStringList Messages_;
  QStringList Errors_;

  QString HRPath() const { return Dir_->filePath(QStringLiteral("HR.txt")); }

  // A fresh working directory, HR.txt holding Hr (none when nullopt), and the window shown on
  // a served page of Rows.
  void Open(const std::vector<PageRow>& rows, std::optional<QByteArray> hr = std::nullopt) {
    Dir_ = std::make_unique<QTemporaryDir>();
    // nullopt leaves the directory without HR.txt, which is a different case from an empty file.
    if (hr) {
      QFile file(HRPath());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(*hr);
    }
    // The page has to be in place before show(), which starts loading it from options.Site.
    Server_->Serve("/gamedata/weapon/sozai.php", MaterialPage(rows));
    ProgramOptions options;
    options.Site = Server_->Site().toStdString();
    options.Wiki = Server_->Url("/wiki").toStdString();
    // List lives in the working directory, as for the program.
    QVERIFY(QDir::setCurrent(Dir_->path()));
    Data_ = std::make_unique<ComponentListStore>(Dir_->path().toStdString());
    Window_ = std::make_unique<TFZKW>(*Data_, options, HRPath().toStdString());
    // The hooks are set before show(), because showing the window can already report an error.
    Window_->MessageHook = [this](const QString& text) { Messages_ << text; };
    Window_->ErrorHook = [this](const QString& text) { Errors_ << text; };
    Window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window_.get()));
    QVERIFY(Window_->WaitForPage());
  }

  // For runs that must succeed: any error text fails the test and is printed with it. A test that
  // expects an error clicks BRun itself.
  void Run() {
    QTest::mouseClick(Window_->BRun(), Qt::LeftButton);
    QVERIFY2(Errors_.isEmpty(), qPrintable(Errors_.join('\n')));
  }

  // Takes the display texts from the model in row order, so it covers rows that are scrolled out
  // of view. A null field comes back as an empty string.
  QStringList Column(int column) const {
    QStringList texts;
    const tarnix::TGridModel& model = Window_->DBG()->GridModel();
    for (int row = 0; row < model.rowCount(); ++row)
      texts << model.data(model.index(row, column), Qt::DisplayRole).toString();
    return texts;
  }

  void ClickTitle(int column) {
    // sectionViewportPosition allows for horizontal scrolling, and the middle of the section
    // avoids the resize handles at its edges.
    QHeaderView* header = Window_->DBG()->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  // Only meaningful for a row that is on screen, since visualRect works in viewport coordinates.
  QPoint RowCentre(int row) const {
    return Window_->DBG()->visualRect(Window_->DBG()->GridModel().index(row, 1)).center();
  }

  // The marker keeps a file that is absent or cannot be opened apart from one that is empty.
  QByteArray HRFileContent() const {
    QFile file(HRPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

 private slots:
  void initTestCase() {
    InstallFontFallback();
    Server_ = std::make_unique<LocalHttpServer>();
    QVERIFY(Server_->isListening());
  }

  void cleanup() {
    // Window_ is null if a test stopped before building it. Tests that closed the window
    // themselves come through here too, so CloseWindow can run a second time.
    if (Window_) Window_->CloseWindow();
    Window_.reset();
    Data_.reset();
    // The order matters: window and store go first, then the session, and the directory with the
    // table files last.
    tarnix::DefaultSession().SetActive(false);
    // The process leaves the scratch directory before Dir_ deletes it, or its current directory
    // would name a path that is gone.
    QDir::setCurrent(QDir::tempPath());
    Dir_.reset();
    Messages_.clear();
    Errors_.clear();
  }

  void layout() {
    Open(kRows);
    QCOMPARE(Window_->windowTitle(), QStringLiteral("ドルガネス 素材逆引き  βバージョン"));
    QCOMPARE(Window_->size(), QSize(1008, 562));
    // The browser is shifted so that only its lower right part shows: its right edge is at -352 +
    // 601 = 249, left of the grid at 255, and its bottom at -308 + 870 = 562, the window's height.
    const struct {
      QWidget* Control;
      QRect Geometry;
    } controls[] = {
        {Window_->EHR(), {326, 6, 31, 21}},
        {Window_->BRun(), {370, 5, 75, 22}},
        {Window_->WebBrowser(), {-352, -308, 601, 870}},
        {Window_->DBG(), {255, 32, 754, 530}},
    };
    for (const auto& c : controls) QCOMPARE(c.Control->geometry(), c.Geometry);
    // Labels are at least as wide as designed and as wide as their text; LCnt grows leftwards.
    const struct {
      QLabel* Label;
      QRect Design;
    } labels[] = {{Window_->Label1(), {264, 9, 55, 13}},
                  {Window_->LCnt(), {884, 9, 28, 13}},
                  {Window_->LVer(), {940, 9, 55, 13}}};
    // Top and height are fixed, while the width may exceed the design when the font in use is
    // wider.
    for (const auto& l : labels) {
      const QRect g = l.Label->geometry();
      QCOMPARE(g.top(), l.Design.top());
      QCOMPARE(g.height(), l.Design.height());
      QVERIFY(g.width() >= l.Design.width());
      QVERIFY(g.width() >= l.Label->fontMetrics().horizontalAdvance(l.Label->text()));
      // QRect::right() is left + width - 1, so LCnt must end at 884 + 28 - 1 = 911 however long
      // its text is.
      if (l.Label == Window_->LCnt())
        QCOMPARE(g.right(), l.Design.right());
      else
        QCOMPARE(g.left(), l.Design.left());
    }
    QCOMPARE(Window_->Label1()->text(), QStringLiteral("自分のHR"));
    QCOMPARE(Window_->BRun()->text(), QStringLiteral("実行"));
    QCOMPARE(Window_->LVer()->text(), QStringLiteral("Ver 0.910"));
    QCOMPARE(Window_->LCnt()->text(), QString());
    QCOMPARE(Window_->font().pixelSize(), 13);
    QCOMPARE(Window_->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    QVERIFY(Window_->LCnt()->alignment() & Qt::AlignRight);
    // Tab order: browser, HR box, Run, grid.
    QList<QWidget*> order;
    QWidget* w = Window_->WebBrowser();
    // The focus chain is a ring, so the walk ends when it is back at the browser. Widgets inside
    // the browser count as the browser itself, and each control is entered once, at its first
    // place.
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(Window_.get())) {
        QWidget* control = Window_->WebBrowser()->isAncestorOf(w) ? Window_->WebBrowser() : w;
        if (!order.contains(control)) order << control;
      }
      w = w->nextInFocusChain();
    } while (w != Window_->WebBrowser());
    const QList<QWidget*> expected = {Window_->WebBrowser(), Window_->EHR(), Window_->BRun(),
                                      Window_->DBG()};
    // Only the first four stops are compared; later ones do not matter here.
    QCOMPARE(order.mid(0, 4), expected);
    // The window sits in the middle of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack, because QRect::center() rounds down for even sizes.
    QVERIFY(qAbs(Window_->geometry().center().x() - screen.center().x()) <= 1);
    QCOMPARE(Window_->MapWindow()->windowTitle(), QStringLiteral("地図"));
    QCOMPARE(Window_->MapWindow()->size(), QSize(1008, 562));
    QCOMPARE(Window_->MapWindow()->WebS()->geometry(), QRect(0, 0, 1010, 562));
    QVERIFY(!Window_->MapWindow()->isVisible());
  }

  // A missing List is created at start with the shipped record layout.
  void listCreatedAtStart() {
    Open(kRows);
    QVERIFY(QFile::exists(Dir_->filePath(QStringLiteral("List.dat"))));
    tarnix::TTARNIXTable list;
    // The bare table name is enough because Open made the scratch directory the current one.
    list.SetTableName("List");
    list.Open();
    const tarnix::TDataCursor& cursor = *list.Handle();
    // Size and offsets together pin the record format. HR, for instance, has 30 - 25 = 5 bytes
    // before Map begins, and 152 - 128 = 24 bytes remain from QName to the end.
    QCOMPARE(int(cursor.GetRecordSize()), 152);
    const char* names[] = {"HR", "Map", "Area", "Kisetsu", "Jikan", "Houhou", "QName"};
    const int offsets[] = {25, 30, 48, 62, 88, 96, 128};
    QCOMPARE(int(cursor.GetFieldCount()), 7);
    for (int i = 0; i < 7; ++i) {
      // Field numbers start at 1, the arrays at 0.
      QCOMPARE(QString::fromStdString(cursor.GetFieldDef(i + 1).FieldName), QString(names[i]));
      QCOMPARE(int(cursor.GetFieldDef(i + 1).Offset), offsets[i]);
    }
    QCOMPARE(list.RecordCount(), 0);
  }

  // Leading zeros are dropped, text that is no number counts as 0 with an empty box, and only the
  // first line is looked at: the 42 on the second line has no effect.
  void hrFile_data() {
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("userHR");
    QTest::newRow("007") << std::optional<QByteArray>("007\r\n") << "7" << 7;
    QTest::newRow("abc") << std::optional<QByteArray>("abc\r\n") << "" << 0;
    QTest::newRow("empty line") << std::optional<QByteArray>("\r\n42\r\n") << "" << 0;
    QTest::newRow("missing") << std::optional<QByteArray>() << "" << 0;
  }

  void hrFile() {
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(QString, shown);
    QFETCH(int, userHR);
    Open(kRows, content);
    QCOMPARE(Window_->EHR()->text(), shown);
    QCOMPARE(Window_->Flow().UserHR(), userHR);
    // With no file beforehand the content must now be empty, not the "<missing>" marker, so
    // starting the program creates HR.txt.
    QCOMPARE(HRFileContent(), content ? *content : QByteArray());
    // What the box holds at close is saved, the start's value does not change.
    Window_->EHR()->setText(QStringLiteral("12"));
    Window_->CloseWindow();
    QCOMPARE(HRFileContent(), QByteArray("12\r\n"));
    // UserHR stays as it was read at the start, even though 12 has just been saved for the next
    // one.
    QCOMPARE(Window_->Flow().UserHR(), userHR);
  }

  // HR.txt that cannot be read or written: show and close report it; show stops there.
  void unusableHRFile() {
    // Open is not used here because it waits for a page, and this window never gets as far as
    // loading one.
    Dir_ = std::make_unique<QTemporaryDir>();
    // A directory with the file's name makes both reading and writing fail.
    QVERIFY(QDir(Dir_->path()).mkdir(QStringLiteral("HR.txt")));
    QVERIFY(QDir::setCurrent(Dir_->path()));
    ProgramOptions options;
    options.Site = Server_->Site().toStdString();
    Data_ = std::make_unique<ComponentListStore>(Dir_->path().toStdString());
    Window_ = std::make_unique<TFZKW>(*Data_, options, HRPath().toStdString());
    Window_->ErrorHook = [this](const QString& text) { Errors_ << text; };
    Window_->show();
    QCOMPARE(Errors_.size(), 1);
    QCOMPARE(Window_->LVer()->text(), QStringLiteral("Ver 0.910"));
    // The version label is already set but the browser has no address, which shows how far show()
    // got before it stopped.
    QVERIFY(Window_->WebBrowser()->url().isEmpty());
    Window_->CloseWindow();
    QCOMPARE(Errors_.size(), 2);
  }

  void emptyBoxSavesLineBreakOnly() {
    // The file starts without a line break, so the expected content can only come from the save at
    // close.
    Open(kRows, QByteArray("9"));
    Window_->EHR()->clear();
    Window_->CloseWindow();
    QCOMPARE(HRFileContent(), QByteArray("\r\n"));
  }

  void keyFilter() {
    Open(kRows);
    Window_->EHR()->setFocus();
    // The letter, the hyphen and the space are dropped and 1, 2, 3 remain.
    QTest::keyClicks(Window_->EHR(), QStringLiteral("1a-2 3"));
    // The event is built by hand to carry a full-width digit. Unicode counts it as a digit, so the
    // filter has to accept ASCII digits only.
    QKeyEvent wide(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("５"));
    QApplication::sendEvent(Window_->EHR(), &wide);
    QCOMPARE(Window_->EHR()->text(), QStringLiteral("123"));
    // Backspace arrives as a key press too and must pass the filter.
    QTest::keyClick(Window_->EHR(), Qt::Key_Backspace);
    QCOMPARE(Window_->EHR()->text(), QStringLiteral("12"));
    // Text from an input method does not come as key presses and would get past the filter, so it
    // has to be off.
    QVERIFY(!Window_->EHR()->testAttribute(Qt::WA_InputMethodEnabled));
  }

  void runShowsSortedList() {
    Open(kRows, QByteArray("31"));
    Run();
    // The order is numeric: compared as text, 8 would stand before 45. The row with no HR comes
    // last when descending.
    QCOMPARE(Column(0), (QStringList{"45", "32", "31", "8", ""}));
    QCOMPARE(Column(1), (QStringList{"砂漠", "塔", "火山", "沼地", "密林"}));
    QCOMPARE(Column(2), (QStringList{"7", "1", "", "5", "BC"}));
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("5件"));
    QCOMPARE(Data_->SQLText(), std::string("SELECT * FROM List Order by HR DESC"));
    QVERIFY(Window_->BRun()->isEnabled());
    // Run hands the focus from the button to the grid, ready for the keyboard.
    QCOMPARE(Window_->focusWidget(), static_cast<QWidget*>(Window_->DBG()));
    // No override cursor is left, so every one that was set has been restored.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // Columns: the visible display fields with their labels; QName stays hidden.
    QStringList titles;
    for (const tarnix::TGridColumn& c : Window_->DBG()->GridModel().Columns())
      titles << QString::fromStdString(c.Title);
    QCOMPARE(titles, (QStringList{"HR", "地図", "エリア", "季節", "時間", "入手方法"}));
    const QVariant area = Window_->DBG()->GridModel().data(Window_->DBG()->GridModel().index(0, 2),
                                                           Qt::TextAlignmentRole);
    QVERIFY(area.value<Qt::Alignment>() & Qt::AlignRight);
  }

  void pageWithoutList() {
    Server_->Serve("/other", "<html><body><p>nothing here</p></body></html>");
    Open(kRows);
    Window_->NavigateBrowser(Server_->Url("/other").toStdString());
    QVERIFY(Window_->WaitForPage());
    // The Run helper also checks that no error came up: a page without a list is an ordinary
    // result with 0 rows.
    Run();
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("0件"));
    QCOMPARE(Window_->DBG()->GridModel().rowCount(), 0);
  }

  // A table another user holds open cannot be emptied: the error is shown, the button and
  // the cursor come back, and the next Run starts over.
  void failingRun() {
    Open(kRows);
    // Held by pointer so that the table can be let go in the middle of the test.
    auto other = std::make_unique<tarnix::TTARNIXTable>();
    other->SetTableName("List");
    other->Open();
    // Clicked directly, since the Run helper would fail on the error expected here.
    QTest::mouseClick(Window_->BRun(), Qt::LeftButton);
    QCOMPARE(Errors_.size(), 1);
    QVERIFY(Window_->BRun()->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The label stays empty, so a failed run does not pass for one with 0 rows.
    QCOMPARE(Window_->LCnt()->text(), QString());
    other.reset();
    Errors_.clear();
    Run();
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("5件"));
  }

  // Run reads the document as the browser holds it: rows a script added are there.
  void runReadsTheLiveDocument() {
    // The page as served has only an empty div. A Run working on that text would find nothing,
    // while the script's table yields one row with HR 12.
    Server_->Serve("/scripted",
                   "<html><head><meta charset=\"UTF-8\"></head><body><div id=\"list\"></div>"
                   "<script>document.getElementById('list').innerHTML = "
                   "'<p>「火竜の鱗」は特定の条件で入手できます。</p><p>a</p><p>b</p>"
                   "<table><tr><th>1</th><th>2</th><th>3</th><th>4</th><th>5</th><th>6</th>"
                   "<th>7</th></tr><tr><td>q</td><td>12</td><td>密林</td><td>2</td><td>s</td>"
                   "<td>t</td><td>m</td></tr></table><p>▲</p>';</script></body></html>");
    Open(kRows);
    Window_->NavigateBrowser(Server_->Url("/scripted").toStdString());
    QVERIFY(Window_->WaitForPage());
    Run();
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("1件"));
    QCOMPARE(Column(0), QStringList{"12"});
  }

  void titleClicks() {
    Open(kRows);
    Run();
    // All columns share one direction, and each click flips it, even on a column that cannot be
    // sorted. Run leaves it descending, so the first click gives ascending, the second descending;
    // the unsupported column 3 turns it to ascending unseen, and column 1 therefore sorts
    // descending.
    const struct {
      int Column;
      const char* SQL;  // nullptr: 未対応 and the sort stays
      bool Descending;
    } steps[] = {
        {0, "SELECT * FROM List Order by HR", false},
        {0, "SELECT * FROM List Order by HR DESC", true},
        {3, nullptr, false},
        {1, "SELECT * FROM List Order by Map DESC", true},
        {5, "SELECT * FROM List Order by Houhou", false},
        {2, nullptr, true},
    };
    for (const auto& step : steps) {
      // Kept so that an unsupported column can be shown to leave the query untouched.
      const std::string before = Data_->SQLText();
      Messages_.clear();
      ClickTitle(step.Column);
      QCOMPARE(Window_->Flow().SortDescending(), step.Descending);
      if (step.SQL) {
        QCOMPARE(Data_->SQLText(), std::string(step.SQL));
        QVERIFY(Messages_.isEmpty());
      } else {
        QCOMPARE(Data_->SQLText(), before);
        QCOMPARE(Messages_, QStringList{QStringLiteral("未対応")});
      }
    }
    ClickTitle(0);  // HR ascending now: the null HR first
    QCOMPARE(Column(0), (QStringList{"", "8", "31", "32", "45"}));
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("5件"));
    Run();  // Run sorts highest first whatever came before
    QCOMPARE(Data_->SQLText(), std::string("SELECT * FROM List Order by HR DESC"));
    QCOMPARE(Column(0).first(), QStringLiteral("45"));
  }

  // A cell is red when its HR is greater than the user's: 31 against 31 is not. The row without an
  // HR is never red, not even for a user at 0.
  void redCells_data() {
    QTest::addColumn<QByteArray>("hr");
    QTest::addColumn<QStringList>("red");  // HR texts of the rows whose HR cell is red
    QTest::newRow("user 31") << QByteArray("31") << QStringList{"45", "32"};
    QTest::newRow("user 0") << QByteArray("0") << QStringList{"45", "32", "31", "8"};
  }

  void redCells() {
    QFETCH(QByteArray, hr);
    QFETCH(QStringList, red);
    Open(kRows, hr);
    Run();
    const QColor pure(255, 0, 0);
    QStringList drawnRed;
    tarnix::TTARNIXDBGrid& grid = *Window_->DBG();
    for (int row = 0; row < grid.GridModel().rowCount(); ++row) {
      if (grid.CellTextColour(row, 0) == pure) drawnRed << Column(0)[row];
      // From column 1 on nothing may be red, since the colour marks the HR cell and not the row.
      for (int column = 1; column < grid.GridModel().columnCount(); ++column)
        QVERIFY(grid.CellTextColour(row, column) != pure);
    }
    QCOMPARE(drawnRed, red);
  }

  // The drawing itself: red pixels in the HR cell of a red row only.
  void redCellsArePainted() {
    Open(kRows, QByteArray("31"));
    Run();
    tarnix::TTARNIXDBGrid& grid = *Window_->DBG();
    // The selection is cleared so that highlight colours do not replace the text colour in the
    // picture.
    grid.clearSelection();
    const QImage image = grid.viewport()->grab().toImage();
    // The limits are loose because smoothed text blends red with the background. QRect's right()
    // and bottom() lie inside the cell, so both loops include them.
    const auto hasRed = [&image, &grid](int row, int column) {
      const QRect cell = grid.visualRect(grid.GridModel().index(row, column));
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
        }
      return false;
    };
    QVERIFY(hasRed(1, 0));   // 32 > 31
    QVERIFY(!hasRed(2, 0));  // 31
    QVERIFY(!hasRed(1, 1));  // the row's other cells keep their colour
  }

  void widthRule() {
    Open(kRows);
    Run();
    tarnix::TTARNIXDBGrid& grid = *Window_->DBG();
    QCOMPARE(grid.width(), 754);
    // Read after Run, when the rows are there and a scroll bar, if needed, has already taken its
    // share of the width.
    const int half = grid.ClientWidth() / 2;
    // 入手方法 (80 characters) would be wider than half the client width.
    QCOMPARE(grid.columnWidth(5), half);
    for (int i = 0; i < grid.RuleColumnCount(); ++i) QVERIFY(grid.RuleColumnWidth(i) <= half);
    // 700 is far above half of a grid that is 754 wide, so the request has to be cut.
    grid.setColumnWidth(3, 700);  // a user's drag obeys the rule as well
    QCOMPARE(grid.columnWidth(3), half);
  }

  void wheelMovesOneLinePerNotch() {
    std::vector<PageRow> many;
    for (int i = 0; i < 200; ++i)
      many.push_back({"q" + std::to_string(i), std::to_string(i + 1), "密林", "1", "s", "t", "m"});
    Open(many);
    Run();
    QCOMPARE(Window_->LCnt()->text(), QStringLiteral("200件"));
    QScrollBar* bar = Window_->DBG()->verticalScrollBar();
    // Qt reports 120 units for one wheel notch, and negative values scroll down. So -120 moves one
    // row forward, -240 two more, and +120 one back: start + 1, + 3, + 2.
    const auto wheel = [this](int delta) {
      QWidget* viewport = Window_->DBG()->viewport();
      const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
      QWheelEvent event(at, viewport->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {},
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &event);
    };
    const int start = bar->value();
    wheel(-120);
    QCOMPARE(bar->value(), start + 1);
    wheel(-240);
    QCOMPARE(bar->value(), start + 3);
    wheel(120);
    QCOMPARE(bar->value(), start + 2);
    // A new sort shows its first row again.
    ClickTitle(0);
    QCOMPARE(bar->value(), 0);
    // Only the rows on screen (and a few near them) were read from the result.
    QVERIFY(Data_->RowsRead() < 200);
  }

  // The row numbers follow the order after Run, highest HR first: 0 is 45, 1 is 32, 2 is 31 and 4
  // the row without an HR. Each case has either an address or a message.
  void doubleClick_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("address");  // empty: a message instead
    QTest::addColumn<QString>("message");
    QTest::newRow("密林 BC") << 4 << "/wiki/index.php?%CC%A9%CE%D3#r4511cfb"
                             << "";
    QTest::newRow("砂漠 7") << 0 << "/wiki/index.php?%BA%BD%C7%F9#e6156b92"
                            << "";
    QTest::newRow("塔") << 1 << ""
                        << "塔は攻略サイトに1と2があるので保留";
    QTest::newRow("火山 without area") << 2 << ""
                                       << "マップ名かエリアがないか正しくありません";
  }

  void doubleClick() {
    QFETCH(int, row);
    QFETCH(QString, address);
    QFETCH(QString, message);
    Open(kRows);
    Run();
    QString shown;
    bool blankAfterClose = false;
    // The map window is modal: look at it and press Escape from inside its loop.
    if (!address.isEmpty())
      QTimer::singleShot(0, this, [this, &shown] {
        TFW_Map* map = Window_->MapWindow();
        QTRY_VERIFY_WITH_TIMEOUT(map->isVisible(), 10000);
        shown = map->Address();
        QTest::keyClick(map, Qt::Key_Escape);
      });
    // This call returns only when the map window has closed, because its modal loop runs inside
    // the double-click. The timer set beforehand does its work in that loop.
    QTest::mouseDClick(Window_->DBG()->viewport(), Qt::LeftButton, {}, RowCentre(row));
    // No map window opens in these cases, so the test can end here.
    if (address.isEmpty()) {
      QCOMPARE(Messages_, QStringList{message});
      QVERIFY(!Window_->MapWindow()->isVisible());
      QApplication::processEvents();
      return;
    }
    // Noted now, since the second double-click loads a page into the same view.
    blankAfterClose = Window_->MapWindow()->WebS()->url() == QUrl(QStringLiteral("about:blank"));
    QCOMPARE(shown, Server_->Site() + address);
    // The same row again loads the page anew.
    shown.clear();
    QTimer::singleShot(0, this, [this, &shown] {
      TFW_Map* map = Window_->MapWindow();
      QTRY_VERIFY_WITH_TIMEOUT(map->isVisible(), 10000);
      // This time the view's own URL is read, not Address(). FullyEncoded keeps the percent codes,
      // so it can be compared with the expected text.
      shown = map->WebS()->url().toString(QUrl::FullyEncoded);
      // Escape goes to the web view here and to the window before; both have to close it.
      QTest::keyClick(map->WebS(), Qt::Key_Escape);
    });
    QTest::mouseDClick(Window_->DBG()->viewport(), Qt::LeftButton, {}, RowCentre(row));
    QCOMPARE(shown, Server_->Site() + address);
    QVERIFY(!Window_->MapWindow()->isVisible());
    QVERIFY(blankAfterClose);
    QVERIFY(Messages_.isEmpty());
    QVERIFY(Window_->isVisible());
  }

  void doubleClickOnEmptyList() {
    Open({});
    Run();
    // There is no row under the pointer, and the double-click is still answered, with the message
    // for a missing map or area.
    QTest::mouseDClick(Window_->DBG()->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(Messages_, QStringList{QStringLiteral("マップ名かエリアがないか正しくありません")});
  }

  void escapeCloses_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("edit box") << "EHR";
    QTest::newRow("grid") << "DBG";
  }

  void escapeCloses() {
    QFETCH(QString, focus);
    Open(kRows, QByteArray("5"));
    Run();
    // The cast gives both branches one type, as the two controls are of different classes.
    QWidget* control = focus == "EHR" ? static_cast<QWidget*>(Window_->EHR()) : Window_->DBG();
    // The window is activated first, because a control gets the keyboard focus only in the active
    // window.
    Window_->activateWindow();
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Escape);
    QVERIFY(!Window_->isVisible());
    // The file held 5 without a line break, so the CR LF shows that Escape went through the same
    // save as closing.
    QCOMPARE(HRFileContent(), QByteArray("5\r\n"));
    // The rows of the run are gone from List.
    tarnix::TTARNIXTable check;
    check.SetTableName("List");
    check.Open();
    QCOMPARE(check.RecordCount(), 0);
  }

  void screenshot() {
    Open(kRows, QByteArray("31"));
    Run();
    // Gives the event loop time to paint the page before the picture is taken.
    QTest::qWait(200);
    const QString dir = QStringLiteral(TARNIX_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(dir));
    const QImage image = Window_->grab().toImage();
    // The image is measured in device pixels: at a ratio of 2 it has to be 2016 by 1124.
    QCOMPARE(image.size(), QSize(1008, 562) * image.devicePixelRatio());
    QVERIFY(image.save(dir + QStringLiteral("/main-window.png")));
  }
};

}  // namespace zkw::test

int main(int argc, char** argv) {
  // Comes before QApplication, whose constructor settles the platform.
  zkw::test::PreparePlatform();
  QApplication app(argc, argv);
  zkw::test::MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
