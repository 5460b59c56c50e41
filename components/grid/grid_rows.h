// TGridRows: what the grid reads of a dataset, through its data link.
//
// The grid shows RowCount rows; it tells the link which rows are on screen (SetWindow) so
// the link buffers those and no more, and asks cell texts only of rows near that window.
// The link calls Changed() whenever the dataset opens, closes or is re-read, and
// CurrentChanged() when the dataset's current row moves by itself.
//
// Owned by whoever binds it to the grid; it must outlive the binding. Window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnix {

enum class TGridAlignment { gaLeft, gaRight, gaCenter };

struct TGridColumn {
  std::string FieldName;
  std::string Title;     // the display label
  int DisplayWidth = 0;  // in characters
  TGridAlignment Alignment = TGridAlignment::gaLeft;
};

class TGridRows {
 public:
  virtual ~TGridRows() = default;
  // The visible fields in column order.
  virtual std::vector<TGridColumn> Columns() = 0;
  virtual int RowCount() = 0;
  // Rows First .. First + Count - 1 are on screen.
  virtual void SetWindow(int first, int count) = 0;
  // The field's display text in Row (0-based), nullopt for null.
  virtual std::optional<std::string> CellText(int row, int column) = 0;
  virtual int CurrentRow() = 0;  // -1 without rows
  virtual void SetCurrentRow(int row) = 0;

  std::function<void()> Changed;
  std::function<void()> CurrentChanged;
};

}  // namespace tarnix
