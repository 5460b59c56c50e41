/*
 * Drives the main window through its interfaces: Show loads the saved HR and the start page, Run
 * refills the table from the page markup, and Close empties it and saves the HR text. Run, SortBy
 * and TitleClick all end in OpenSortQuery, with the text coming from the one ListSortState, so
 * they share its direction. The query is closed before the table beneath it is deactivated, and
 * Show has to come first for the red cells to use the saved HR.
 */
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
  explicit BusyBracket(LookupWindow& window) : Window_(window) {
    Window_.SetRunEnabled(false);
    Window_.SetBusyCursor(true);
  }
  ~BusyBracket() {
    Window_.SetBusyCursor(false);
    Window_.SetRunEnabled(true);
  }
  BusyBracket(const BusyBracket&) = delete;
  BusyBracket& operator=(const BusyBracket&) = delete;

 private:
  LookupWindow& Window_;
};

}  // namespace

std::string OfficialPageUrl(std::string_view site) {
  return std::string(site) + std::string(kOfficialSearchPath);
}

LookupFlow::LookupFlow(LookupWindow& window, ListTable& table, ListQuery& query,
                       std::filesystem::path hrFile)
    : Window_(window),
      Table_(table),
      Query_(query),
      HRFile_(std::move(hrFile)),
      StartPage_(OfficialPageUrl()),
      WikiSite_(kWikiSite) {}

void LookupFlow::Show() {
  Window_.SetCountText({});
  Window_.SetVersionText(std::string(kVersionPrefix) + VersionText());
  const UserHRSetting setting = LoadUserHR(HRFile_);
  // The cells are compared with this number, which is set only here; text typed into the HR box
  // later reaches the file at Close but does not change it.
  CurrentUserHR = setting.UserHR;
  Window_.SetHRText(setting.EditText);
  Window_.NavigateBrowser(StartPage_);
}

void LookupFlow::Run() {
  // Declared first and so destroyed last: the button and cursor come back after FocusGrid, or as
  // soon as a step below throws.
  const BusyBracket busy(Window_);
  const std::string sortText = Sorting_.RunQuery();
  Query_.Close();
  EmptyList();
  // The table was deactivated to be emptied and must be active again before the extraction appends
  // rows to it.
  Table_.SetActive(true);
  ExtractAcquisitionList(Window_.PageMarkup(), Table_);
  OpenSortQuery(sortText);
  Window_.SetCountText(CountText(Table_.RecordCount()));
  Window_.FocusGrid();
}

void LookupFlow::SortBy(std::string_view column) {
  OpenSortQuery(Sorting_.QueryFor(column));
}

std::optional<std::string_view> LookupFlow::TitleClick(int columnIndex) {
  const std::optional<std::string> text = Sorting_.TitleClick(columnIndex);
  if (!text) return kUnsupportedColumnMessage;
  OpenSortQuery(*text);
  return std::nullopt;
}

bool LookupFlow::DrawsCellRed(std::string_view fieldName, std::optional<std::int32_t> hr) const {
  // The qualifier selects the free function; the bare name would find this member, which takes two
  // arguments.
  return zkw::DrawsCellRed(fieldName, hr, CurrentUserHR);
}

std::optional<std::string_view> LookupFlow::OpenMapPage(std::string_view map,
                                                        std::string_view area) {
  const MapLinkOutcome outcome = ResolveMapLink(map, area, WikiSite_);
  if (outcome.Code != MapLinkResult::mlPageFound) return outcome.Message;
  Window_.ShowMapWindow(outcome.Address);
  return std::nullopt;
}

void LookupFlow::Close() {
  // The user's HR outweighs the rows, which are dropped anyway at the next Run.
  std::exception_ptr tableError;
  try {
    Query_.Close();
    EmptyList();
  } catch (...) {
    tableError = std::current_exception();
  }
  SaveUserHR(HRFile_, Window_.HRText());
  if (tableError) std::rethrow_exception(tableError);
}

void LookupFlow::EmptyList() {
  Table_.SetActive(false);
  Table_.EmptyTable();
}

void LookupFlow::OpenSortQuery(const std::string& text) {
  // Run has already closed the query when it gets here, so an implementation of Close has to
  // accept a second call.
  Query_.Close();
  Query_.SetSQL(text);
  Query_.Open();
}

}  // namespace zkw
