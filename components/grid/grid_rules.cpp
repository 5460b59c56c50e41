#include "components/grid/grid_rules.h"

namespace tarnix {

void GridWidthRule::Loaded(GridColumns& grid) {
  IsLoaded_ = true;
  AdjustColumnWidths(grid);
}

void GridWidthRule::SetFitColumns(GridColumns& grid, bool fit) {
  if (fit == Fit_) return;
  Fit_ = fit;
  AdjustColumnWidths(grid);
}

void GridWidthRule::AdjustColumnWidths(GridColumns& grid) {
  if (!IsLoaded_) return;
  if (Fit_)
    FitToClient(grid);
  else
    LimitToHalf(grid);
}

// A column already at half still passes the test (its grid line adds to it); setting the
// same width again would only re-run the rule through the grid's change notice, for ever.
void GridWidthRule::LimitToHalf(GridColumns& grid) {
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    const int half = grid.ClientWidth() / 2;
    const int width = grid.ColumnWidth(i);
    if (half < width + grid.GridLineWidth() && width != half) grid.SetColumnWidth(i, half);
  }
}

void GridWidthRule::FitToClient(GridColumns& grid) {
  if (Adjusting_ || grid.InLayoutOrUpdate()) return;
  Adjusting_ = true;
  struct ClearOnExit {
    bool& Flag;
    ~ClearOnExit() { Flag = false; }
  } clear{Adjusting_};
  const int count = grid.ColumnCount();
  const int client = grid.ClientWidth();
  const int line = grid.GridLineWidth();
  int total = 0;
  for (int i = 0; i < count; ++i) total += grid.ColumnWidth(i) + line;
  for (int i = count - 1; i >= 0 && total != client; --i) {
    const int width = grid.ColumnWidth(i);
    if (client < total && width < total - client) {
      if (width != 0) grid.SetColumnWidth(i, 0);
      total -= width;
      continue;
    }
    grid.SetColumnWidth(i, width + (client - total));
    break;
  }
}

std::optional<int> WheelScrollLines(bool notchDown, bool editorFocused) {
  if (editorFocused) return std::nullopt;
  return notchDown ? 1 : -1;
}

}  // namespace tarnix
