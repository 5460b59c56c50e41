#include "sql/statements/implicit_transaction.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/table/data_table.h"

namespace tarnix {

std::uint32_t ComputedCommitInterval(std::uint16_t recordSize) {
  const TDataEngine& engine = DataEngine();
  const std::int64_t bytes = static_cast<std::int64_t>(engine.MaxTableDataBufferSize()) * 2;
  const std::int64_t rows = bytes / std::max<std::uint16_t>(recordSize, 1);
  const std::int64_t count = engine.MaxTableDataBufferCount();
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min(rows, count)));
}

TImplicitTransaction::TImplicitTransaction(TDataDirectory& directory, TDataCursor& target,
                                           const TDataQuery& query, std::uint32_t& rowsAffected)
    : Directory_(directory), Target_(target), Query_(query), RowsAffected_(rowsAffected) {}

TImplicitTransaction::~TImplicitTransaction() {
  if (!Open_) return;
  try {
    RollBack();
  } catch (const ETARNIXEngineError&) {
    // The failure that left the statement is the one its caller hears.
  }
}

void TImplicitTransaction::Start() {
  Count_ = 0;
  RowsAffected_ = 0;
  Outer_ = Directory_.InTransaction();
  Interval_ = Query_.HasCommitInterval ? Query_.CommitInterval
                                       : ComputedCommitInterval(Target_.GetRecordSize());
  if (Outer_) return;
  const std::vector<std::string> tables{Target_.Table()->TableName()};
  Directory_.StartTransaction(&tables);
  Open_ = true;
  CoverRecords();
}

void TImplicitTransaction::CoverRecords() {
  // One lock for the portion instead of one a row: taken only when no record of the table is
  // locked anywhere, so no row would have failed for a lock held elsewhere.
  if (TDataTable* table = Target_.Table()) table->TryLockTableInTransaction();
}

void TImplicitTransaction::RowChanged() {
  ++Count_;
  // An interval of 0 asks for no portions: one commit at the end.
  const bool portionDue = Interval_ != 0 && Count_ % Interval_ == 0;
  if (!Outer_) {
    if (portionDue) {
      CommitPortion();
      RowsAffected_ = Count_;
    }
    return;
  }
  RowsAffected_ = Count_;
  if (Query_.HasCommitInterval && portionDue) CommitPortion();
}

void TImplicitTransaction::CommitPortion() {
  Directory_.Commit(Query_.CommitFlush, false);
  // The portion's own writes are no change the statement's cursor must catch up with.
  Target_.RenewChangeSnapshot();
  if (Open_) CoverRecords();
}

void TImplicitTransaction::Finish() {
  if (Outer_) {
    RowsAffected_ = Count_;
    return;
  }
  Directory_.Commit(Query_.CommitFlush, true);
  Open_ = false;
  RowsAffected_ = Count_;
  Target_.RenewChangeSnapshot();
}

void TImplicitTransaction::RollBack() {
  if (!Open_) return;
  Open_ = false;
  Directory_.Rollback();
  // The cursor's view still counts the rows undone: it looks at the table afresh.
  Target_.Refresh();
}

TRowProgress::TRowProgress(const THook& hook, std::uint32_t total, const TDataSession& session)
    : Hook_(hook), Total_(total), Step_(std::max<unsigned>(1, session.GetProgressStep())) {}

bool TRowProgress::Visit() {
  if (Hook_ && Total_ > 0) {
    const double share = static_cast<double>(std::min(Visits_, Total_)) / Total_;
    const auto percent = static_cast<unsigned>(std::lround(share * 100.0));
    if (percent >= Reported_ + Step_) {
      Reported_ = percent;
      ReportedFull_ = percent >= 100;
      Hook_(percent, Abort_);
    }
  }
  ++Visits_;
  return Abort_;
}

void TRowProgress::Finish() {
  if (Hook_ && !ReportedFull_ && !Abort_) {
    bool ignored = false;
    Hook_(100, ignored);
  }
}

}  // namespace tarnix
