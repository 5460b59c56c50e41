// How the result list is ordered and marked: the sort query, the title-click re-sort with
// its one shared direction flag, the count label and the red HR cells.
//
// ListSortState holds the flag; it is the main window's and is used on the window thread
// only. The free functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zkw {

inline constexpr std::string_view kSortQueryPrefix = "SELECT * FROM List Order by ";
inline constexpr std::string_view kDescending = " DESC";
inline constexpr std::string_view kUnsupportedColumnMessage = "未対応";
inline constexpr std::string_view kCountSuffix = "件";

// Grid column indexes (the visible display fields in order) and the columns a title click
// sorts by.
inline constexpr int kColumnHR = 0;
inline constexpr int kColumnMap = 1;
inline constexpr int kColumnArea = 2;
inline constexpr int kColumnKisetsu = 3;
inline constexpr int kColumnJikan = 4;
inline constexpr int kColumnHouhou = 5;

// "SELECT * FROM List Order by " + Column, with " DESC" when Descending.
std::string SortQueryText(std::string_view column, bool descending);

// The field a click on the title of grid column Index sorts by; nullopt for the others.
std::optional<std::string_view> SortColumnOfTitle(int index);

// The count label: the record count in decimal followed by "件".
std::string CountText(std::int64_t recordCount);

// Whether the HR cell of a row is drawn red: the cell's field is exactly "HR" and its value
// (a null reads as 0) is above 0 and above the user's HR. Other cells keep their colours.
bool DrawsCellRed(std::string_view fieldName, std::optional<std::int32_t> hr, std::int32_t userHR);

struct RgbColour {
  std::uint8_t Red, Green, Blue;
  bool operator==(const RgbColour&) const = default;
};
inline constexpr RgbColour kHighlightColour{255, 0, 0};

// The direction of the next sort and the decisions of a title click.
class ListSortState {
 public:
  // A Run always sorts by HR, highest first.
  std::string RunQuery();

  // The text of the sort by Column in the current direction.
  std::string QueryFor(std::string_view column) const;

  // A title click toggles the direction first, whatever the column; then gives the query to
  // open, or nullopt when the column does not sort (the window shows "未対応").
  std::optional<std::string> TitleClick(int columnIndex);

  bool Descending() const { return SortDescending_; }

 private:
  bool SortDescending_ = false;
};

}  // namespace zkw
