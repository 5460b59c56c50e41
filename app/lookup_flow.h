// The main window's flow without widgets: show, Run, title clicks, the red HR cells, the map
// lookup and close. The window implements the three interfaces below over its controls, the
// table List and the query QData, and forwards its events here.
//
// LookupFlow holds references to them (they outlive it) and the window state UserHR and the
// sort direction. Window thread only. Failures propagate as exceptions for the window's
// standard error display; Run restores the button and the cursor before it lets one pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/acquisition_list.h"
#include "app/list_sorting.h"
#include "app/map_links.h"
#include "app/user_hr_file.h"

namespace zkw {

// The official material search page, fetched over plain http. The host is a placeholder
// until the real one is settled.
inline constexpr std::string_view kOfficialSite = "http://www.dolganes.example";
inline constexpr std::string_view kOfficialSearchPath = "/gamedata/weapon/sozai.php";
inline constexpr std::string_view kVersionPrefix = "Ver ";

// The controls of the main window and the map window that the flow drives. SetRunEnabled and
// SetBusyCursor must not throw: Run calls them again while an error is on its way out.
class LookupWindow {
 public:
  virtual ~LookupWindow() = default;
  virtual void SetRunEnabled(bool enabled) = 0;  // the Run button
  virtual void SetBusyCursor(bool busy) = 0;     // hourglass or the default cursor
  virtual void SetCountText(std::string_view text) = 0;
  virtual void SetVersionText(std::string_view text) = 0;
  virtual void SetHRText(std::string_view text) = 0;
  virtual std::string HRText() = 0;
  virtual void NavigateBrowser(std::string_view url) = 0;
  // The markup of the page the browser shows (its document element's inner markup).
  virtual std::string PageMarkup() = 0;
  virtual void FocusGrid() = 0;
  // Navigates the map window's browser to Url and shows the map window modally; returns when
  // it has closed (its close blanks the browser with kBlankPage).
  virtual void ShowMapWindow(std::string_view url) = 0;
};

// The table List: rows arrive through the RecordSink calls (Begin is an Append).
class ListTable : public RecordSink {
 public:
  virtual void SetActive(bool active) = 0;
  // Removes every row; called while the table is inactive, so it is opened exclusively.
  virtual void EmptyTable() = 0;
  virtual std::int64_t RecordCount() = 0;
};

// The query QData.
class ListQuery {
 public:
  virtual ~ListQuery() = default;
  virtual void Close() = 0;
  virtual void SetSQL(std::string_view text) = 0;  // replaces the statement with one line
  virtual void Open() = 0;
};

class LookupFlow {
 public:
  LookupFlow(LookupWindow& window, ListTable& table, ListQuery& query,
             std::filesystem::path hrFile = std::filesystem::path(kHRFileName));

  // The window first appears: empty count, version, the user's HR, the official page.
  void Show();

  // The Run button: refill List from the shown page and sort it by HR, highest first.
  void Run();

  // Closes QData and reopens it with the sort by Column in the current direction.
  void SortBy(std::string_view column);

  // A click on the title of grid column Index; returns the message to show ("未対応") for a
  // column that does not sort.
  std::optional<std::string_view> TitleClick(int columnIndex);

  // Whether the cell of FieldName in a row whose HR is Hr is drawn in kHighlightColour.
  bool DrawsCellRed(std::string_view fieldName, std::optional<std::int32_t> hr) const;

  // A double-click on the grid with the current row's Map and Area (empty for null or no
  // row): shows the map window on the row's wiki page, or returns the message to show.
  std::optional<std::string_view> OpenMapPage(std::string_view map, std::string_view area);

  // The window closes: the rows are dropped and the HR edit box's text is saved. The text is
  // saved also when dropping the rows fails; that error passes on afterwards.
  void Close();

  // Where show navigates to and which wiki site the map pages are on (the defaults are the
  // placeholder hosts).
  void SetStartPage(std::string url) { StartPage_ = std::move(url); }
  void SetWikiSite(std::string site) { WikiSite_ = std::move(site); }

  std::int32_t UserHR() const { return CurrentUserHR; }
  bool SortDescending() const { return Sorting_.Descending(); }

 private:
  void EmptyList();
  void OpenSortQuery(const std::string& text);

  LookupWindow& Window_;
  ListTable& Table_;
  ListQuery& Query_;
  std::filesystem::path HRFile_;
  std::string StartPage_;
  std::string WikiSite_;
  std::int32_t CurrentUserHR = 0;
  ListSortState Sorting_;
};

// The address of the official material search page on Site.
std::string OfficialPageUrl(std::string_view site = kOfficialSite);

}  // namespace zkw
