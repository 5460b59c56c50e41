// The progress and log side of one maintenance operation: forwards percentages to the
// progress hook no more often than the session's progress step allows (0 and 100 always),
// and lines to the log hook. Lives for one operation on the cursor's thread.
#pragma once

#include <string_view>

#include "engine/session/cursor/maintenance.h"
#include "engine/session/data_session.h"

namespace tarnix {

class TMaintenanceSteps {
 public:
  TMaintenanceSteps(const TMaintenanceHooks& hooks, unsigned step)
      : Hooks_(hooks), Step_(step == 0 ? 1 : step) {}
  // The session's progress step; 5 for a cursor without a session.
  TMaintenanceSteps(const TMaintenanceHooks& hooks, const TDataSession* session)
      : TMaintenanceSteps(hooks, session != nullptr ? session->GetProgressStep() : 5u) {}

  // Reports 0; false, with the report marked aborted, when the hook stops the operation there.
  bool Start(TMaintenanceReport& report) {
    if (Report(0)) return true;
    report.Aborted = true;
    return false;
  }

  // False once the hook asked to stop.
  bool Report(unsigned percent) {
    if (percent > 100) percent = 100;
    if (!Hooks_.OnProgress || Aborted_) return !Aborted_;
    const bool due = Last_ < 0 || percent == 100 || static_cast<int>(percent) - Last_ >= Step_;
    if (due && static_cast<int>(percent) != Last_) {
      Last_ = static_cast<int>(percent);
      bool abort = false;
      Hooks_.OnProgress(percent, abort);
      Aborted_ = abort;
    }
    return !Aborted_;
  }
  void Log(std::string_view line) const {
    if (Hooks_.OnLog) Hooks_.OnLog(line);
  }
  bool Aborted() const { return Aborted_; }

 private:
  const TMaintenanceHooks& Hooks_;
  int Step_;
  int Last_ = -1;
  bool Aborted_ = false;
};

}  // namespace tarnix
