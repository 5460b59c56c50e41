// The table List and the query QData as the main window uses them: the flow's ListTable and
// ListQuery, the rows the grid shows (GridRows, over the query's result), and the values the
// window's handlers read of a row. The grid's columns are the visible display fields of
// kDisplayFields, bound by field name.
//
// Implementations own their engine objects; window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/lookup_flow.h"
#include "components/grid/grid_rows.h"

namespace zkw {

inline constexpr std::string_view kListTableName = "List";

struct DisplayField {
  std::string_view FieldName;
  std::string_view Label;
  int DisplayWidth;  // characters
  bool RightAligned;
  bool Visible;
};

// The display fields of QData, in column order.
inline constexpr DisplayField kDisplayFields[] = {
    {kFieldHR, "HR", 5, false, true},         {kFieldMap, "地図", 9, false, true},
    {kFieldArea, "エリア", 5, true, true},    {kFieldKisetsu, "季節", 22, false, true},
    {kFieldJikan, "時間", 6, false, true},    {kFieldHouhou, "入手方法", 80, false, true},
    {kFieldQName, "QName", 80, false, false},
};

class ListData : public ListTable, public ListQuery {
 public:
  // What the grid shows: the rows of QData.
  virtual tarnix::TGridRows& GridRows() = 0;
  // The grid's current row's field as text; empty for null, an unknown field or no row.
  virtual std::string CurrentText(std::string_view field) = 0;
  // HR of a result row, nullopt for null.
  virtual std::optional<std::int32_t> RowHR(int row) = 0;
  // The query's statement as last set.
  virtual std::string SQLText() = 0;
  virtual bool QueryOpen() = 0;
};

}  // namespace zkw
