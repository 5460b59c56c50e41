// TDataLinkRows: the grid's rows over a data source, read through a data link whose buffer
// window is the rows on screen. A row not yet read moves the dataset there (by record
// number) and keeps the texts of the whole window it then sees, so a screen costs one or two
// moves and a large result scrolls without reading the rows in between.
//
// The dataset's current row follows the grid's (SetCurrentRow); reading a window moves the
// dataset, and CurrentField puts it back on the current row before it reads. A dataset that
// opens, closes or is re-read drops the texts and tells the grid (Changed); the dataset's own
// moves are not news to it.
//
// The data source is a link and must outlive the binding. The dataset's thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/data_source.h"
#include "components/grid/grid_rows.h"

namespace tarnix {

class TDataLinkRows : public TDataLink, public TGridRows {
 public:
  TDataLinkRows() = default;

  std::vector<TGridColumn> Columns() override;
  int RowCount() override;
  void SetWindow(int first, int count) override;
  std::optional<std::string> CellText(int row, int column) override;
  int CurrentRow() override { return RowCount() > 0 ? Current_ : -1; }
  void SetCurrentRow(int row) override;

  // Text of any field (shown or not) of a row, nullopt for null or no such row.
  std::optional<std::string> FieldText(int row, std::string_view field);
  // The field of the dataset's current row after putting it on the grid's current row;
  // null when there is no row.
  TField* CurrentField(std::string_view field);
  // Rows fetched into the window so far.
  std::uint64_t RowsRead() const { return RowsRead_; }

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  void LoadColumns();  // fills Columns_ and ColumnFields_ once the dataset is open
  struct TRowTexts {
    std::vector<std::optional<std::string>> Fields;  // by dataset field index
  };
  const TRowTexts* Fetch(int row);
  void Reset();

  std::map<int, TRowTexts> Rows_;
  std::vector<TGridColumn> Columns_;
  std::vector<int> ColumnFields_;  // dataset field index per column
  int Current_ = 0;
  bool Moving_ = false;
  std::uint64_t RowsRead_ = 0;
};

}  // namespace tarnix
