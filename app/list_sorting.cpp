/*
 * Turns a sort column and the one shared direction flag into query text, which ListSortState gives
 * out for a Run, a direct sort or a title click and which its caller has to open.
 */
#include "app/list_sorting.h"

#include "app/acquisition_list.h"

namespace zkw {

std::string SortQueryText(std::string_view column, bool descending) {
  std::string text(kSortQueryPrefix);
  text += column;
  if (descending) text += kDescending;
  return text;
}

std::optional<std::string_view> SortColumnOfTitle(int index) {
  switch (index) {
    case kColumnHR:
      return kFieldHR;
    case kColumnMap:
      return kFieldMap;
    case kColumnHouhou:
      return kFieldHouhou;
    default:
      return std::nullopt;
  }
}

std::string CountText(std::int64_t recordCount) {
  return std::to_string(recordCount) + std::string(kCountSuffix);
}

bool DrawsCellRed(std::string_view fieldName, std::optional<std::int32_t> hr, std::int32_t userHR) {
  if (fieldName != kFieldHR) return false;
  // The test against 0 matters when userHR is negative: with -1, a null cell reads as 0 and would
  // otherwise be red.
  const std::int32_t value = hr.value_or(0);
  return value > 0 && value > userHR;
}

std::string ListSortState::RunQuery() {
  SortDescending_ = true;
  return QueryFor(kFieldHR);
}

std::string ListSortState::QueryFor(std::string_view column) const {
  return SortQueryText(column, SortDescending_);
}

std::optional<std::string> ListSortState::TitleClick(int columnIndex) {
  // The flip comes before the column check: after a Run (descending), a click on column 2 and then
  // one on column 0 sorts by HR descending again.
  SortDescending_ = !SortDescending_;
  const std::optional<std::string_view> column = SortColumnOfTitle(columnIndex);
  if (!column) return std::nullopt;
  return QueryFor(*column);
}

}  // namespace zkw
