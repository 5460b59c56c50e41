// TTARNIXDBGrid over a stand-in dataset: the model's contract, a large result read only
// around the rows on screen, the indicator on the current row, title clicks, FitColumns on a
// real view, and the half-width rule after a resize.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "components/grid/tarnix_dbgrid.h"

namespace tarnix::test {

// Rows numbered from 0; every cell read is counted by row.
class CountingRows : public TGridRows {
 public:
  // The count lands in the public field Rows, so a test can change the result's size under a live
  // grid.
  explicit CountingRows(int rows) : Rows(rows) {}
  std::vector<TGridColumn> Columns() override {
    return {{"HR", "HR", 5, TGridAlignment::gaLeft},
            {"Area", "エリア", 5, TGridAlignment::gaRight},
            {"Houhou", "入手方法", 80, TGridAlignment::gaLeft}};
  }
  int RowCount() override { return Rows; }
  void SetWindow(int first, int count) override {
    WindowFirst = first;
    WindowCount = count;
  }
  // The row is noted before the null check, so reading a null cell counts too. Column 1 is null on
  // odd rows: (3, 1) gives nullopt, (4, 1) gives "4:1".
  std::optional<std::string> CellText(int row, int column) override {
    RowsRead.insert(row);
    if (column == 1 && row % 2) return std::nullopt;
    return std::to_string(row) + ":" + std::to_string(column);
  }
  int CurrentRow() override { return Current; }
  void SetCurrentRow(int row) override { Current = row; }

  int Rows;
  int Current = 0;
  int WindowFirst = -1;
  int WindowCount = 0;
  // A set, so a row painted repeatedly counts once and rbegin() is the highest row read so far.
  std::set<int> RowsRead;
};

class DBGridTest : public QObject {
  Q_OBJECT

 private slots:
  void modelContract() {
    CountingRows rows(50);
    TTARNIXDBGrid grid;
    grid.SetDataRows(&rows);
    // The tester listens to the model until the slot ends, so it also checks the signals sent when
    // the result shrinks from 50 rows to 7.
    QAbstractItemModelTester tester(&grid.GridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    TGridModel& model = grid.GridModel();
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("エリア"));
    QCOMPARE(model.data(model.index(3, 1), Qt::DisplayRole).toString(), QString());  // null
    // Alignment belongs to the column, so it must be there even though this cell is null.
    QVERIFY(model.data(model.index(3, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignRight);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    // The model's row count is compared only after Changed(), the call that tells the grid its
    // source is different.
    rows.Rows = 7;
    rows.Changed();
    QCOMPARE(model.rowCount(), 7);
  }

  void largeResultReadsTheScreenOnly() {
    CountingRows rows(100000);
    TTARNIXDBGrid grid;
    grid.resize(754, 530);
    grid.SetDataRows(&rows);
    grid.Loaded();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(rows.WindowCount > 0 && rows.WindowCount < 100);
    QVERIFY(!rows.RowsRead.empty());
    // The highest row read stays under 100 out of 100000, so neither showing nor measuring went
    // through the result.
    QVERIFY(*rows.RowsRead.rbegin() < 100);
    grid.verticalScrollBar()->setValue(50000);
    // Pending events and a forced repaint come first, because the cells at the new position are
    // read while painting.
    QApplication::processEvents();
    grid.viewport()->repaint();
    QCOMPARE(rows.WindowFirst, 50000);
    // The set holds the rows of both positions, so a total under 300 proves that the rows between
    // the top and 50000 were skipped.
    QVERIFY(rows.RowsRead.size() < 300);
    QVERIFY(rows.RowsRead.count(50000));
  }

  void currentRowAndTitleClicks() {
    CountingRows rows(20);
    TTARNIXDBGrid grid;
    grid.resize(754, 530);
    grid.SetDataRows(&rows);
    grid.Loaded();
    QList<int> clicked;
    grid.OnTitleClick = [&clicked](int column) { clicked << column; };
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    TGridModel& model = grid.GridModel();
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("\u25B6"));
    // The point comes from visualRect, so the click hits row 4 whatever the row height is.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(model.index(4, 0)).center());
    QCOMPARE(rows.Current, 4);
    QCOMPARE(model.headerData(4, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("\u25B6"));
    // The mark moved rather than being added: row 0 had it before the click.
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString());
    QVERIFY(grid.selectionModel()->isRowSelected(4, {}));
    QHeaderView* header = grid.horizontalHeader();
    // Column 2 goes before column 0, so the list also proves the order of the calls. The middle of
    // a section keeps clear of its edges, where a header starts a resize drag.
    for (int column : {2, 0}) {
      const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QCOMPARE(clicked, (QList<int>{2, 0}));
  }

  void widthRules() {
    CountingRows rows(5);
    TTARNIXDBGrid grid;
    grid.resize(754, 530);
    grid.SetDataRows(&rows);
    grid.Loaded();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // 80 characters are cut to half the client width (of the moment: a scroll bar may come
    // and go while the rows arrive).
    const int cut = grid.columnWidth(2);
    // The 20 pixels allow for a scroll bar: with a client width of 740, a cut from 350 to 370
    // passes.
    QVERIFY(cut <= grid.ClientWidth() / 2 && cut >= grid.ClientWidth() / 2 - 20);
    grid.resize(400, 530);  // a smaller grid cuts it again
    QApplication::processEvents();
    QVERIFY(grid.columnWidth(2) <= grid.ClientWidth() / 2);
    // Strictly smaller, so the column was cut anew and did not just happen to fit.
    QVERIFY(grid.columnWidth(2) < cut);
    // Fitting: the columns and their lines fill the client width exactly.
    grid.SetFitColumns(true);
    // Each column brings its width plus one grid line, and the sum must meet the client width with
    // no pixel left over.
    int total = 0;
    for (int i = 0; i < grid.RuleColumnCount(); ++i)
      total += grid.RuleColumnWidth(i) + TTARNIXDBGrid::GridLineWidth();
    QCOMPARE(total, grid.ClientWidth());
    // The grid grows from 400 to 600 with fitting still on, so the columns have to widen as well.
    grid.resize(600, 530);
    QApplication::processEvents();
    total = 0;
    for (int i = 0; i < grid.RuleColumnCount(); ++i)
      total += grid.RuleColumnWidth(i) + TTARNIXDBGrid::GridLineWidth();
    QCOMPARE(total, grid.ClientWidth());
  }
};

}  // namespace tarnix::test

int main(int argc, char** argv) {
  // The platform must be set before QApplication is constructed, since it loads the platform
  // plugin then. A value already in the environment or an X display is left to decide.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  tarnix::test::DBGridTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dbgrid_test.moc"
