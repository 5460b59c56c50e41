/*
 * Adapts a grid link to Qt's table model interface. Reload copies the columns, row count and
 * current row into the model, and the view's size and header queries are answered from that copy,
 * while cell texts are fetched from the link on demand. Bind hooks the link's two callbacks to
 * this object, so the link has to be alive when it is unbound or replaced.
 */
#include "components/grid/grid_model.h"

namespace tarnix {
namespace {

const QString kCurrentRowMark = QStringLiteral("\u25B6");

Qt::Alignment AlignmentOf(TGridAlignment a) {
  switch (a) {
    case TGridAlignment::gaRight:
      return Qt::AlignRight | Qt::AlignVCenter;
    case TGridAlignment::gaCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case TGridAlignment::gaLeft:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

TGridModel::TGridModel(QObject* parent) : QAbstractTableModel(parent) {}

TGridModel::~TGridModel() {
  // The callbacks capture this, so they are removed before the model goes away.
  Bind(nullptr);
}

void TGridModel::Bind(TGridRows* rows) {
  // The old link is unhooked first, which also makes binding the same link twice work.
  if (Rows_) {
    Rows_->Changed = nullptr;
    Rows_->CurrentChanged = nullptr;
  }
  Rows_ = rows;
  if (Rows_) {
    Rows_->Changed = [this] { Reload(); };
    Rows_->CurrentChanged = [this] { SetCurrentRow(Rows_->CurrentRow()); };
  }
  Reload();
}

void TGridModel::Reload() {
  beginResetModel();
  // The copies change between the begin and end of the reset, so views do not query half-updated
  // sizes.
  Columns_ = Rows_ ? Rows_->Columns() : std::vector<TGridColumn>{};
  RowCount_ = Rows_ ? Rows_->RowCount() : 0;
  Current_ = Rows_ ? Rows_->CurrentRow() : -1;
  endResetModel();
}

void TGridModel::SetCurrentRow(int row) {
  if (row == Current_) return;
  const int old = Current_;
  Current_ = row;
  // Moving from row 2 to row 5 repaints headers 2 and 5; a row outside the count, such as -1, is
  // skipped.
  if (old >= 0 && old < RowCount_) emit headerDataChanged(Qt::Vertical, old, old);
  if (row >= 0 && row < RowCount_) emit headerDataChanged(Qt::Vertical, row, row);
}

int TGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount_;
}

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!Rows_ || !index.isValid() || index.row() >= RowCount_) return {};
  const int column = index.column();
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(AlignmentOf(Columns_[column].Alignment));
  if (role != Qt::DisplayRole) return {};
  const std::optional<std::string> text = Rows_->CellText(index.row(), column);
  if (!text) return QString();
  return QString::fromStdString(*text);
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= static_cast<int>(Columns_.size())) return {};
    return QString::fromStdString(Columns_[section].Title);
  }
  return section == Current_ ? kCurrentRowMark : QString();
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tarnix
