/*
 * Joins a table view to its model, a cell delegate and the column-width rule. A model reset leads
 * to Reloaded, which sets default widths, selects the link's current row, reports the visible rows
 * and runs the rule. Later resizes, scrolls and width changes run the rule again, and it reads and
 * sets widths through an adapter that counts the indicator as a column. Two flags hold this
 * feedback back: one while default widths are being set, one during destruction.
 */
#include "components/grid/tarnix_dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

namespace tarnix {

class TTARNIXDBGrid::TRuleColumns : public GridColumns {
 public:
  explicit TRuleColumns(TTARNIXDBGrid& grid) : Grid_(grid) {}
  int ColumnCount() override { return Grid_.RuleColumnCount(); }
  int ColumnWidth(int index) override { return Grid_.RuleColumnWidth(index); }
  void SetColumnWidth(int index, int width) override { Grid_.SetRuleColumnWidth(index, width); }
  int ClientWidth() override { return Grid_.ClientWidth(); }
  int GridLineWidth() override { return TTARNIXDBGrid::GridLineWidth(); }
  // Updating_ holds back only the fitting half of the rule; the half-width limit does not ask for
  // it.
  bool InLayoutOrUpdate() override { return Grid_.Updating_; }

 private:
  TTARNIXDBGrid& Grid_;
};

namespace {

// Hands every data cell to the grid's drawing event before the default drawing.
class TCellDelegate : public QStyledItemDelegate {
 public:
  explicit TCellDelegate(TTARNIXDBGrid& grid) : QStyledItemDelegate(&grid), Grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    TGridCellDraw cell;
    cell.Rect = opt.rect;
    cell.Row = index.row();
    cell.Column = index.column();
    cell.Selected = opt.state & QStyle::State_Selected;
    cell.TextColour = opt.palette.color(cell.Selected ? QPalette::HighlightedText : QPalette::Text);
    Grid_.DrawColumnCell(cell);
    // The style picks one of these two roles by the selection state, so both get the handler's
    // colour and it shows on selected rows too.
    opt.palette.setColor(QPalette::Text, cell.TextColour);
    opt.palette.setColor(QPalette::HighlightedText, cell.TextColour);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  }

 private:
  TTARNIXDBGrid& Grid_;
};

}  // namespace

TTARNIXDBGrid::TTARNIXDBGrid(QWidget* parent)
    : QTableView(parent),
      Model_(std::make_unique<TGridModel>()),
      RuleColumns_(std::make_unique<TRuleColumns>(*this)) {
  setModel(Model_.get());
  // The view does not take ownership of a delegate; this one is deleted as a child object of the
  // grid.
  setItemDelegate(new TCellDelegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(true);
  setShowGrid(true);
  setWordWrap(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The fitting rule may leave a column only a few pixels wide. A larger minimum would raise that
  // width, and the total would miss the client width.
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(IndicatorWidth_);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setSectionsClickable(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (OnTitleClick) OnTitleClick(section);
  });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int, int, int) { AdjustColumnWidths(); });
  // Connected after setModel, so the view and its headers have already handled the reset when
  // Reloaded sets widths and selects a row.
  connect(Model_.get(), &QAbstractItemModel::modelReset, this, [this] { Reloaded(); });
}

TTARNIXDBGrid::~TTARNIXDBGrid() {
  OnTitleClick = nullptr;
  OnDrawColumnCell = nullptr;
  OnDblClick = nullptr;
  // The view lets go of the model while the rule's columns still exist.
  Destroying_ = true;
  setModel(nullptr);
  // The reset raised here still reaches Reloaded, which finds no link and no columns, and
  // Destroying_ keeps the rule from running.
  Model_->Bind(nullptr);
}

void TTARNIXDBGrid::SetDataRows(TGridRows* rows) {
  Model_->Bind(rows);
}

void TTARNIXDBGrid::Loaded() {
  Rule_.Loaded(*RuleColumns_);
}

void TTARNIXDBGrid::SetFitColumns(bool fit) {
  Rule_.SetFitColumns(*RuleColumns_, fit);
}

void TTARNIXDBGrid::AdjustColumnWidths() {
  if (Destroying_) return;
  Rule_.AdjustColumnWidths(*RuleColumns_);
}

void TTARNIXDBGrid::SetTitleFont(const QFont& font) {
  horizontalHeader()->setFont(font);
}

int TTARNIXDBGrid::RuleColumnCount() const {
  // With three fields the count is 4: index 0 is the indicator and 1 to 3 are data columns 0 to 2.
  return 1 + Model_->columnCount();
}

int TTARNIXDBGrid::RuleColumnWidth(int index) const {
  return index == 0 ? verticalHeader()->width() : columnWidth(index - 1);
}

void TTARNIXDBGrid::SetRuleColumnWidth(int index, int width) {
  width = std::max(width, 0);
  if (index == 0) {
    IndicatorWidth_ = width;
    verticalHeader()->setFixedWidth(width);
    updateGeometries();
  } else {
    setColumnWidth(index - 1, width);
  }
}

int TTARNIXDBGrid::ClientWidth() const {
  // The viewport leaves out the vertical header, but the rule counts it as a column, so its width
  // is added back. A viewport of 388 and an indicator of 12 give 400, and a limit of 200 per
  // column.
  return viewport()->width() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
}

void TTARNIXDBGrid::DrawColumnCell(TGridCellDraw& cell) {
  const std::vector<TGridColumn>& columns = Model_->Columns();
  if (cell.Column < 0 || cell.Column >= static_cast<int>(columns.size())) return;
  // Points into the model's column list, so it holds only until the next reload; a handler must
  // not keep it.
  cell.Field = &columns[cell.Column];
  if (OnDrawColumnCell) OnDrawColumnCell(cell);
}

QColor TTARNIXDBGrid::CellTextColour(int row, int column) {
  TGridCellDraw cell;
  cell.Row = row;
  cell.Column = column;
  cell.Rect = visualRect(Model_->index(row, column));
  cell.Selected = selectionModel()->isRowSelected(row, {});
  cell.TextColour = palette().color(cell.Selected ? QPalette::HighlightedText : QPalette::Text);
  DrawColumnCell(cell);
  return cell.TextColour;
}

std::optional<std::string> TTARNIXDBGrid::CellText(int row, int column) const {
  TGridRows* rows = Model_->Rows();
  if (!rows || row < 0 || row >= Model_->rowCount() || column < 0 ||
      column >= Model_->columnCount())
    return std::nullopt;
  return rows->CellText(row, column);
}

int TTARNIXDBGrid::ColumnOfField(const std::string& fieldName) const {
  const std::vector<TGridColumn>& columns = Model_->Columns();
  // The match is exact, including case, and the first of several equal names wins.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].FieldName == fieldName) return static_cast<int>(i);
  return -1;
}

// A new result shows from its first row.
void TTARNIXDBGrid::Reloaded() {
  DefaultColumnWidths();
  scrollToTop();
  // The link is already on this row, so currentChanged does not send the row back to it.
  if (TGridRows* rows = Model_->Rows(); rows && rows->CurrentRow() >= 0) {
    const QModelIndex index = Model_->index(rows->CurrentRow(), 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  UpdateWindow();
  AdjustColumnWidths();
}

// Columns are as wide as their display width in characters of the grid's font, or their
// title if that is wider.
void TTARNIXDBGrid::DefaultColumnWidths() {
  // Each width set below runs the rule through sectionResized. With the flag up, fitting waits
  // until every column has its default width.
  Updating_ = true;
  const QFontMetrics cells(font());
  const QFontMetrics titles(horizontalHeader()->font());
  const int digit = cells.horizontalAdvance(QLatin1Char('0'));
  const std::vector<TGridColumn>& columns = Model_->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int byWidth = columns[i].DisplayWidth * digit;
    const int byTitle = titles.horizontalAdvance(QString::fromStdString(columns[i].Title));
    // A display width of 10 with a 7 pixel digit gives 70; a title of 85 pixels is wider, so the
    // column becomes 89.
    setColumnWidth(static_cast<int>(i), std::max(byWidth, byTitle) + 4);
  }
  Updating_ = false;
}

void TTARNIXDBGrid::UpdateWindow() {
  TGridRows* rows = Model_->Rows();
  if (!rows) return;
  const int height = std::max(1, verticalHeader()->defaultSectionSize());
  // Vertical scrolling is per item, so the scroll bar's value is a row number and not a pixel
  // offset.
  const int first = std::max(0, verticalScrollBar()->value());
  // The extra row covers one that is partly visible: a height of 210 with rows of 20 gives 10 + 1
  // = 11.
  rows->SetWindow(first, viewport()->height() / height + 1);
}

void TTARNIXDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdateWindow();
  AdjustColumnWidths();
}

void TTARNIXDBGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  UpdateWindow();
  AdjustColumnWidths();
}

void TTARNIXDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  // Widths set by the rule can lead back here. The recursion ends because fitting refuses re-entry
  // and a column already at half is not set again.
  AdjustColumnWidths();
}

void TTARNIXDBGrid::wheelEvent(QWheelEvent* event) {
  const QWidget* focus = QApplication::focusWidget();
  const bool editorFocused =
      state() == QAbstractItemView::EditingState && focus && focus != this && isAncestorOf(focus);
  // Fine-grained wheels send parts of a notch, which add up here. With 120 units per notch, two
  // events of 60 give nothing and then one notch. Division and remainder keep the sign, so -150 is
  // one notch down with -30 left over.
  WheelRemainder_ += event->angleDelta().y();
  const int notches = WheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
  WheelRemainder_ %= QWheelEvent::DefaultDeltasPerStep;
  if (notches == 0) {
    event->accept();
    return;
  }
  const std::optional<int> lines = WheelScrollLines(notches < 0, editorFocused);
  if (!lines) {
    QTableView::wheelEvent(event);
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  for (int i = 0; i < std::abs(notches); ++i) bar->setValue(bar->value() + *lines);
  event->accept();
}

void TTARNIXDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // A left double-click anywhere in the viewport counts, also below the last row.
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TTARNIXDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!current.isValid()) return;
  // The link is told only of a row it is not on yet. The model is told in either case, so the mark
  // follows the selection.
  if (TGridRows* rows = Model_->Rows(); rows && rows->CurrentRow() != current.row())
    rows->SetCurrentRow(current.row());
  Model_->SetCurrentRow(current.row());
}

}  // namespace tarnix
