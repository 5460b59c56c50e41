// The cursor's structural check of its table.
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/cursor/maintenance_steps.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/table_verifier.h"

namespace tarnix {

TMaintenanceReport TDataCursor::VerifyTable(const TMaintenanceHooks& hooks) {
  RequireOpen();
  TMaintenanceSteps steps(hooks, Session());
  TMaintenanceReport report;
  if (!steps.Start(report)) return report;
  // Passing false skips the change check; on leaving, the outermost bracket still drops a table
  // read lock left held.
  TNavigationBracket release(*this, false);
  // The verifier's own 100 is held back, so the hook sees 100 only after the problems are logged
  // and not after an abort.
  report.Problems = tarnix::VerifyTable(
      *Table_, [&](unsigned percent) { return percent == 100 ? true : steps.Report(percent); });
  report.Aborted = steps.Aborted();
  for (const std::string& line : report.Problems) steps.Log(line);
  if (!report.Aborted) steps.Report(100);
  // A negative count becomes 0 instead of wrapping to a huge unsigned value.
  report.RecordsKept = static_cast<std::uint32_t>(std::max(Table_->RecordCount(), 0));
  return report;
}

}  // namespace tarnix
