/*
 * Serves grid cells from a cache of row texts. CellText and FieldText ask Fetch, which on a miss
 * moves the dataset and copies every record in the link's buffer. Moving_ marks moves made here,
 * so the notifications they cause do not wipe the cache. Grid rows count from 0, record numbers
 * from 1.
 */
#include "components/grid/data_link_rows.h"

#include <algorithm>

namespace tarnix {
namespace {

TGridAlignment GridAlignment(TAlignment a) {
  switch (a) {
    case taRightJustify:
      return TGridAlignment::gaRight;
    case taCenter:
      return TGridAlignment::gaCenter;
    case taLeftJustify:
      break;
  }
  return TGridAlignment::gaLeft;
}

// Puts the flag back on every path, also when the dataset throws.
class TMoving {
 public:
  // Restores the previous value, not false, so nested scopes work.
  explicit TMoving(bool& flag) : Flag_(flag), Old_(flag) { Flag_ = true; }
  ~TMoving() { Flag_ = Old_; }
  TMoving(const TMoving&) = delete;
  TMoving& operator=(const TMoving&) = delete;

 private:
  bool& Flag_;
  bool Old_;
};

}  // namespace

std::vector<TGridColumn> TDataLinkRows::Columns() {
  LoadColumns();
  return Columns_;
}

void TDataLinkRows::LoadColumns() {
  if (Columns_.empty() && Active()) {
    TDataSet& set = *DataSet();
    for (std::size_t i = 0; i < set.FieldCount(); ++i) {
      const TField& f = set.Fields(i);
      if (!f.Visible()) continue;
      Columns_.push_back(
          {f.FieldName(), f.DisplayLabel(), f.DisplayWidth(), GridAlignment(f.Alignment())});
      // Hidden fields make column and field numbers differ: with the second of three fields
      // hidden, the list is 0, 2.
      ColumnFields_.push_back(static_cast<int>(i));
    }
  }
}

int TDataLinkRows::RowCount() {
  if (!Active()) return 0;
  return static_cast<int>(std::max<std::int64_t>(DataSet()->RecordCount(), 0));
}

void TDataLinkRows::SetWindow(int /*first*/, int count) {
  const TMoving moving(Moving_);
  // The window start is ignored, since Fetch finds the position from the dataset; the buffer keeps
  // at least one record.
  SetBufferCount(std::max(count, 1));
}

// The pointer is valid only until Rows_ is next cleared, so callers copy the text at once.
const TDataLinkRows::TRowTexts* TDataLinkRows::Fetch(int row) {
  if (!Active() || row < 0 || row >= RowCount()) return nullptr;
  if (auto it = Rows_.find(row); it != Rows_.end()) return &it->second;
  TDataSet& set = *DataSet();
  const TMoving moving(Moving_);
  set.SetRecNo(row + 1);
  // For row 7 the record number is 8; at buffer position 3 the window starts at row 8 - 1 - 3 = 4.
  const int top = static_cast<int>(set.RecNo()) - 1 - ActiveRecord();
  // Only the latest window is kept: the screen the grid is painting.
  Rows_.clear();
  const int saved = ActiveRecord();
  for (int i = 0; i < RecordCount(); ++i) {
    SetActiveRecord(i);
    TRowTexts& texts = Rows_[top + i];
    texts.Fields.reserve(set.FieldCount());
    for (std::size_t f = 0; f < set.FieldCount(); ++f) {
      const TField& field = set.Fields(f);
      texts.Fields.push_back(field.IsNull() ? std::nullopt
                                            : std::optional<std::string>(field.AsString()));
    }
    ++RowsRead_;
  }
  SetActiveRecord(saved);
  // Looked up again because the dataset may have landed elsewhere.
  const auto it = Rows_.find(row);
  return it == Rows_.end() ? nullptr : &it->second;
}

std::optional<std::string> TDataLinkRows::CellText(int row, int column) {
  LoadColumns();  // without copying the column list for every cell
  if (column < 0 || column >= static_cast<int>(ColumnFields_.size())) return std::nullopt;
  const TRowTexts* texts = Fetch(row);
  if (!texts) return std::nullopt;
  return texts->Fields[ColumnFields_[column]];
}

std::optional<std::string> TDataLinkRows::FieldText(int row, std::string_view field) {
  if (!Active()) return std::nullopt;
  const TField* f = DataSet()->FindField(field);
  if (!f) return std::nullopt;
  const TRowTexts* texts = Fetch(row);
  if (!texts) return std::nullopt;
  return texts->Fields[f->Index()];
}

void TDataLinkRows::SetCurrentRow(int row) {
  if (row < 0) return;
  // Only remembered; CurrentField moves the dataset later.
  Current_ = row;
}

TField* TDataLinkRows::CurrentField(std::string_view field) {
  if (!Active() || RowCount() == 0) return nullptr;
  TDataSet& set = *DataSet();
  if (set.RecNo() != Current_ + 1) {
    const TMoving moving(Moving_);
    set.SetRecNo(Current_ + 1);
  }
  return set.FindField(field);
}

void TDataLinkRows::Reset() {
  Rows_.clear();
  Columns_.clear();
  ColumnFields_.clear();
  Current_ = 0;
  // Called last, so a grid that asks again at once finds no old data.
  if (Changed) Changed();
}

void TDataLinkRows::ActiveChanged() {
  Reset();
}

void TDataLinkRows::DataSetChanged() {
  if (Moving_) return;
  Reset();
}

// Rows are cached by absolute number, so scrolling leaves them valid.
void TDataLinkRows::DataSetScrolled(int /*distance*/) {}

void TDataLinkRows::LayoutChanged() {
  if (Moving_) return;
  Reset();
}

void TDataLinkRows::RecordChanged(TField* /*field*/) {
  // Drops the texts only; columns and current row stay, and Changed is not called.
  if (!Moving_) Rows_.clear();
}

}  // namespace tarnix
