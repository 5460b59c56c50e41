// The result grid's own rules, apart from the toolkit: the column-width rule that runs after
// the grid's widths, size, top-left cell or layout change, and the mouse wheel.
//
// The grid implements GridColumns over its columns (the row-indicator column is column 0)
// and owns one GridWidthRule, which holds the loaded and adjusting flags. Window thread only;
// SetColumnWidth may run the rule again from inside (the grid reacts to its own changes), and
// the adjusting flag keeps that re-entry from fitting twice.
#pragma once

#include <optional>

namespace tarnix {

class GridColumns {
 public:
  virtual ~GridColumns() = default;
  virtual int ColumnCount() = 0;  // the indicator column included
  virtual int ColumnWidth(int index) = 0;
  virtual void SetColumnWidth(int index, int width) = 0;
  virtual int ClientWidth() = 0;
  virtual int GridLineWidth() = 0;
  virtual bool InLayoutOrUpdate() = 0;
};

class GridWidthRule {
 public:
  // The grid has finished loading from its window definition; the rule runs from now on.
  void Loaded(GridColumns& grid);
  void SetFitColumns(GridColumns& grid, bool fit);
  bool FitColumns() const { return Fit_; }

  // Not fitting: no column ends wider than half the client width. Fitting: the columns are
  // made to fill the client width exactly, the last ones giving way first.
  void AdjustColumnWidths(GridColumns& grid);

 private:
  void LimitToHalf(GridColumns& grid);
  void FitToClient(GridColumns& grid);

  bool Fit_ = false;
  bool IsLoaded_ = false;
  bool Adjusting_ = false;
};

// Lines to scroll for one wheel notch (+1 down, -1 up); nullopt leaves the wheel to the
// toolkit, as when the in-place editor has the focus.
std::optional<int> WheelScrollLines(bool notchDown, bool editorFocused);

}  // namespace tarnix
