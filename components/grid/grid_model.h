// TGridModel: the table model of TTARNIXDBGrid over a TGridRows link. Cells are read-only
// display texts; the vertical header is the row indicator (a mark on the current row).
//
// The model holds a link it does not own; Bind(nullptr) shows nothing. A change of the
// dataset (the link's Changed) resets the model. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "components/grid/grid_rows.h"

namespace tarnix {

class TGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TGridModel(QObject* parent = nullptr);
  ~TGridModel() override;

  void Bind(TGridRows* rows);
  TGridRows* Rows() const { return Rows_; }
  const std::vector<TGridColumn>& Columns() const { return Columns_; }
  // Re-reads columns and row count from the link.
  void Reload();
  void SetCurrentRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  TGridRows* Rows_ = nullptr;
  std::vector<TGridColumn> Columns_;
  int RowCount_ = 0;
  int Current_ = -1;
};

}  // namespace tarnix
