#include "app/lookup_flow.h"

#include <exception>
#include <utility>

#include "app/page_pipeline.h"
#include "app/version_text.h"

namespace zkw {
namespace {

// Disables Run and shows the hourglass for its lifetime, so every way out of a Run, an error
// included, gives the button and the cursor back before the error is shown.
class BusyBracket {
 public:
  explicit BusyBracket(LookupWindow& window) : Window(window) {
    Window.SetRunEnabled(false);
    Window.SetBusyCursor(true);
  }
  ~BusyBracket() {
    Window.SetBusyCursor(false);
    Window.SetRunEnabled(true);
  }
  BusyBracket(const BusyBracket&) = delete;
  BusyBracket& operator=(const BusyBracket&) = delete;

 private:
  LookupWindow& Window;
};

}  // namespace

std::string OfficialPageUrl(std::string_view site) {
  return std::string(site) + std::string(kOfficialSearchPath);
}

LookupFlow::LookupFlow(LookupWindow& window, ListTable& table, ListQuery& query,
                       std::filesystem::path hrFile)
    : Window(window),
      Table(table),
      Query(query),
      HRFile(std::move(hrFile)),
      StartPage(OfficialPageUrl()),
      WikiSite(kWikiSite) {}

void LookupFlow::Show() {
  Window.SetCountText({});
  Window.SetVersionText(std::string(kVersionPrefix) + VersionText());
  const UserHRSetting setting = LoadUserHR(HRFile);
  CurrentUserHR = setting.UserHR;
  Window.SetHRText(setting.EditText);
  Window.NavigateBrowser(StartPage);
}

void LookupFlow::Run() {
  const BusyBracket busy(Window);
  const std::string sortText = Sorting.RunQuery();
  Query.Close();
  EmptyList();
  Table.SetActive(true);
  ExtractAcquisitionList(Window.PageMarkup(), Table);
  OpenSortQuery(sortText);
  Window.SetCountText(CountText(Table.RecordCount()));
  Window.FocusGrid();
}

void LookupFlow::SortBy(std::string_view column) {
  OpenSortQuery(Sorting.QueryFor(column));
}

std::optional<std::string_view> LookupFlow::TitleClick(int columnIndex) {
  const std::optional<std::string> text = Sorting.TitleClick(columnIndex);
  if (!text) return kUnsupportedColumnMessage;
  OpenSortQuery(*text);
  return std::nullopt;
}

bool LookupFlow::DrawsCellRed(std::string_view fieldName, std::optional<std::int32_t> hr) const {
  return zkw::DrawsCellRed(fieldName, hr, CurrentUserHR);
}

std::optional<std::string_view> LookupFlow::OpenMapPage(std::string_view map,
                                                        std::string_view area) {
  const MapLinkOutcome outcome = ResolveMapLink(map, area, WikiSite);
  if (outcome.Code != MapLinkResult::mlPageFound) return outcome.Message;
  Window.ShowMapWindow(outcome.Address);
  return std::nullopt;
}

void LookupFlow::Close() {
  // The user's HR outweighs the rows, which are dropped anyway at the next Run.
  std::exception_ptr tableError;
  try {
    Query.Close();
    EmptyList();
  } catch (...) {
    tableError = std::current_exception();
  }
  SaveUserHR(HRFile, Window.HRText());
  if (tableError) std::rethrow_exception(tableError);
}

void LookupFlow::EmptyList() {
  Table.SetActive(false);
  Table.EmptyTable();
}

void LookupFlow::OpenSortQuery(const std::string& text) {
  Query.Close();
  Query.SetSQL(text);
  Query.Open();
}

}  // namespace zkw
