// TTARNIXDBGrid: the data grid of the lookup program, a table view over a dataset's rows
// (TGridRows) with a row-indicator column, whole-row selection, read-only cells, title
// clicks, a per-cell drawing event, one line per wheel notch, and the column-width rule
// (GridWidthRule) re-run whenever widths, size, scroll position or layout change.
//
// For the width rule the indicator column is column 0 and the field columns follow; it
// runs only after Loaded(). The grid owns its model and delegate; the rows link is the
// caller's and must outlive the binding. Window thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/grid/grid_model.h"
#include "components/grid/grid_rows.h"
#include "components/grid/grid_rules.h"

namespace tarnix {

// One data cell about to be drawn: the handler may change TextColour.
struct TGridCellDraw {
  QRect Rect;
  int Row = 0;     // the row being drawn
  int Column = 0;  // the data column (0-based, without the indicator)
  const TGridColumn* Field = nullptr;
  bool Selected = false;
  QColor TextColour;
};

class TTARNIXDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TTARNIXDBGrid(QWidget* parent = nullptr);
  ~TTARNIXDBGrid() override;

  void SetDataRows(TGridRows* rows);
  TGridModel& GridModel() { return *Model_; }

  // The grid has finished being set up; the width rule runs from now on.
  void Loaded();
  bool FitColumns() const { return Rule_.FitColumns(); }
  void SetFitColumns(bool fit);
  void AdjustColumnWidths();
  void SetTitleFont(const QFont& font);

  // The width rule's view of the grid: 0 is the indicator column.
  int RuleColumnCount() const;
  int RuleColumnWidth(int index) const;
  void SetRuleColumnWidth(int index, int width);
  int ClientWidth() const;
  static constexpr int GridLineWidth() { return 1; }

  // The text colour a data cell is drawn with: the default colour after OnDrawColumnCell.
  QColor CellTextColour(int row, int column);
  // The cell's display text, nullopt for null or outside the rows.
  std::optional<std::string> CellText(int row, int column) const;
  // The data column of a field, -1 when it is not shown.
  int ColumnOfField(const std::string& fieldName) const;

  std::function<void(int column)> OnTitleClick;
  std::function<void(TGridCellDraw&)> OnDrawColumnCell;
  std::function<void()> OnDblClick;

  // Runs the drawing event for a cell; used by the delegate.
  void DrawColumnCell(TGridCellDraw& cell);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  class TRuleColumns;
  void Reloaded();
  void DefaultColumnWidths();
  void UpdateWindow();

  std::unique_ptr<TGridModel> Model_;
  std::unique_ptr<TRuleColumns> RuleColumns_;
  GridWidthRule Rule_;
  bool Updating_ = false;
  bool Destroying_ = false;
  int IndicatorWidth_ = 12;
  int WheelRemainder_ = 0;
};

}  // namespace tarnix
