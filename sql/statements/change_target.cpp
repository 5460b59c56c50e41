/*
 * Finds the rows a changing statement applies to and runs the caller's change on them inside an
 * implicit transaction. Open must come first, then PrepareWhere, then ChangeCandidates, which
 * drives the walk either over the filtered target cursor or through the join plan. The static
 * functions are callbacks that get the object back through their owner pointer. Expression
 * evaluation meets the walk in the row pointers: the join is given their addresses, Evaluate swaps
 * the target's for a moment, and FetchColumn reads through them.
 */
#include "sql/statements/change_target.h"

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/implicit_transaction.h"
#include "sql/statements/join_plan_text.h"
#include "sql/statements/select_execution.h"
#include "sql/statements/where_plan.h"

namespace tarnix {

TChangeTarget::TChangeTarget(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                             TExpressionVerifier& verifier)
    : Query_(query), Session_(session), StatementDirectory_(directory), Verifier_(verifier) {}

// Order matters: the filters go while the cursors are still open, the join before the cursors and
// buffers it points to, and the directory use after the cursor opened on it.
TChangeTarget::~TChangeTarget() {
  EndCandidates();
  Join_.reset();
  Others_.clear();
  SubQueries_.clear();
  Cursor_.reset();
  DirectoryUse_.reset();
}

// The cursor's settings are made before OpenCursor, and the locale is read after it. For INSERT no
// further source tables are opened, so its columns resolve against the target alone.
void TChangeTarget::Open() {
  const TSourceTable& table = Table();
  DirectoryUse_ =
      std::make_unique<TDirectoryUse>(Session_, StatementDirectory_, table.DatabaseName);
  Cursor_ = std::make_unique<TDataCursor>(**DirectoryUse_);
  Cursor_->SetTableName(table.TableName);
  Cursor_->SetExclusive(table.Exclusive);
  Cursor_->SetStartInNaturalOrder(true);
  Cursor_->OpenCursor();
  LocaleId_ = Cursor_->LocaleId();
  if (Query_.StatementType != skInsert) OpenOthers();
  Verifier_.SetColumnResolver(this, &ResolveColumn);
}

void TChangeTarget::OpenOthers() {
  for (std::size_t i = 1; i < Query_.SourceTables.size(); ++i) {
    TSourceTable& table = *Query_.SourceTables[i];
    auto other = std::make_unique<TOtherTable>();
    other->Table = &table;
    other->DirectoryUse =
        std::make_unique<TDirectoryUse>(Session_, StatementDirectory_, table.DatabaseName);
    other->Cursor = std::make_unique<TDataCursor>(**other->DirectoryUse);
    std::string_view plain = table.TableName;
    // Drops any path in front of the name, so "sales/orders" opens "orders"; the directory itself
    // comes from DatabaseName.
    if (const std::size_t slash = plain.rfind('/'); slash != std::string_view::npos) {
      plain.remove_prefix(slash + 1);
    }
    other->Cursor->SetTableName(plain);
    other->Cursor->SetReadOnly(true);
    other->Cursor->SetExclusive(table.Exclusive);
    other->Cursor->SetStartInNaturalOrder(true);
    other->Cursor->OpenCursor();
    Others_.push_back(std::move(other));
  }
}

// Requires Open. The sub-queries are prepared before WHERE is verified, because the verifier may
// ask ResolveSubQuery to describe one and that looks it up in SubQueries_.
void TChangeTarget::PrepareWhere() {
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  PrepareSubQueries();
  if (Query_.HasWhere && Query_.Where) {
    Verifier_.VerifyExpression(Query_.Where, true, true);
    // Remembered so that BeginCandidates can settle a condition without columns once instead of
    // per row.
    WhereReferencesColumns_ = ReferencesColumns(*Query_.Where);
  }
  for (auto& join : Query_.Joins) {
    if (join->Condition) Verifier_.VerifyExpression(join->Condition, true, true);
  }
  if (Others_.empty()) return;
  // Builds a record whose fields are all blank, which the join receives as the table's NullRow.
  // Field numbers start at 1.
  auto blankRow = [](TDataCursor& cursor, std::vector<std::uint8_t>& row) {
    row.assign(cursor.GetRecordSize(), 0);
    cursor.InitRecord(row.data());
    for (int i = 1; i <= cursor.GetFieldCount(); ++i)
      SetFieldBlank(row.data(), cursor.GetFieldDef(i));
  };
  std::vector<TJoinSource> sources;
  // The buffers get their final size before their addresses go to the join; resizing one later
  // would leave the join with a dangling pointer.
  TargetRecord_.assign(Cursor_->GetRecordSize(), 0);
  blankRow(*Cursor_, TargetNull_);
  TargetRow_ = TargetRecord_.data();
  sources.push_back({.Table = Query_.SourceTables[0].get(),
                     .Cursor = Cursor_.get(),
                     .Buffer = TargetRecord_.data(),
                     .NullRow = TargetNull_.data(),
                     .Row = &TargetRow_});
  for (auto& other : Others_) {
    other->Record.assign(other->Cursor->GetRecordSize(), 0);
    blankRow(*other->Cursor, other->NullRecord);
    // Each TOtherTable sits behind its own unique_ptr, so the address of Row stays good wherever
    // the vector moves its elements.
    other->Row = other->Record.data();
    sources.push_back({.Table = other->Table,
                       .Cursor = other->Cursor.get(),
                       .Buffer = other->Record.data(),
                       .NullRow = other->NullRecord.data(),
                       .Row = &other->Row});
  }
  Join_ = std::make_unique<TJoinPlan>();
  Join_->Prepare(Query_, std::move(sources), Verifier_, true);
}

void TChangeTarget::Verify(std::unique_ptr<TExpToken>& node, bool booleanContext) {
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  Verifier_.VerifyExpression(node, booleanContext, true);
}

// The result points into this object (owner and hooks), so it must not outlive it.
TWhereEvaluation TChangeTarget::Evaluation() {
  return {.Owner = this, .Fetch = &FetchColumn, .LocaleId = LocaleId_, .Hooks = &Hooks_};
}

void TChangeTarget::PrepareSubQueries() {
  for (const auto& sub : Query_.SubQueries) {
    sub->RequestLive = false;
    auto execution =
        std::make_unique<TSelectExecution>(*sub, Session_, StatementDirectory_, Verifier_);
    execution->PrepareSelect();
    SubQueries_.push_back(std::move(execution));
  }
  // Each sub-query set the verifier up for itself.
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  Verifier_.SetSubQueryResolver(this, &ResolveSubQuery);
  Hooks_.RunSubQuery = &RunSubQuery;
}

TSelectExecution* TChangeTarget::SubQueryOf(const TDataQuery* query) const {
  return FindSubQuery(SubQueries_, query);
}

// A query with no prepared execution leaves the node as it was.
void TChangeTarget::ResolveSubQuery(void* owner, TExpToken& subQuery) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  if (const TSelectExecution* sub = self.SubQueryOf(subQuery.Query))
    sub->DescribeInColumn(subQuery);
}

// Reached through Hooks_ during evaluation; it answers from the executions that BeginCandidates
// has already run.
bool TChangeTarget::RunSubQuery(void* owner, TExpToken& inNode) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  return AnswerInSubQuery(self.SubQueries_, inNode, self.StatementDirectory_.DatabaseName());
}

// May be called again for another run: it executes the sub-queries anew, refreshes the cursors and
// drops filters left from the previous run before putting new ones in force.
bool TChangeTarget::BeginCandidates() {
  TDataCursor& cursor = *Cursor_;
  // The sub-queries see the table as it was before the statement changes it.
  for (auto& sub : SubQueries_) sub->ExecuteQuery();
  cursor.Refresh();
  for (auto& other : Others_) other->Cursor->Refresh();
  EndCandidates();
  const bool hasWhere = Query_.HasWhere && Query_.Where != nullptr;
  // A condition such as 1 = 0 ends the statement here without reading a row. With 1 = 1 the walk
  // goes on unfiltered. No record is passed, since no column will be fetched.
  if (hasWhere && !WhereReferencesColumns_ &&
      !EvaluateCondition(*Query_.Where, nullptr, this, LocaleId_, &FetchColumn, &Hooks_)) {
    return false;
  }
  // The order first: a change of order builds the filters' view again.
  cursor.SetNaturalOrder();
  // A join puts each table's parts on its cursor as it runs.
  if (hasWhere && WhereReferencesColumns_ && !Join_) {
    Where_ = ApplyWhere(cursor, *Query_.Where, Evaluation(), false);
  }
  cursor.SetToBegin();
  return true;
}

bool TChangeTarget::NextRecord(std::uint8_t* row) {
  while (Cursor_->GetNextRecord(row) == 0) {
    // Natural order walks the slots: a free one is no row.
    if (RecordStatus(row) == rsNew) return true;
  }
  return false;
}

// Without post parts, as when there is no WHERE or the filters cover it all, the row passes at
// once.
bool TChangeTarget::PassesPost(const std::uint8_t* row) {
  return Where_.PostParts.empty() || PassesPostParts(Where_, row, Evaluation());
}

// Runs on normal, error and destructor paths, possibly several times, so it accepts a cursor that
// was not opened.
void TChangeTarget::EndCandidates() noexcept {
  if (!Cursor_ || !Cursor_->IsOpen()) return;
  try {
    ClearWhereFilters(*Cursor_, Where_);
    if (Join_) Join_->ClearFilters();
  } catch (const ETARNIXEngineError&) {
    // Dropping a filter reads nothing; the statement's own result stands.
  }
}

// The row buffer belongs to the caller and must hold a full target record. The walk ends in one of
// three ways: finished, rolled back after an abort, or left by an exception once the filters are
// dropped.
void TChangeTarget::ChangeCandidates(const TProgressHook& progress, std::uint32_t& rowsAffected,
                                     std::uint8_t* row, const TRowChange& change) {
  TDataCursor& cursor = Cursor();
  TImplicitTransaction transaction(Directory(), cursor, Query_, rowsAffected);
  transaction.Start();
  try {
    if (BeginCandidates()) {
      // The filters are in force now: the plan reports what their index walks covered. A
      // scan condition over joined tables would follow as "Scan Expression Execution".
      if (Plan_ != nullptr && Query_.HasWhere && Query_.Where &&
          (!Where_.Filters.empty() || !Where_.PostParts.empty())) {
        AddWhereClauseSection(*Plan_, *Query_.Where);
        AddFilterParts(*Plan_, Where_, cursor, Table());
        AddCandidateRowParts(*Plan_, Where_, Table());
      }
      TRowProgress rows(progress, cursor.GetRecordCount(), Session_);
      if (Join_) {
        // Visit returns true to stop, as the loop below shows, while the join's callback returns
        // true to go on, hence the negation.
        Join_->Run(
            Evaluation(), [&](std::uint32_t, std::uint32_t) { return !rows.Visit(); },
            [&] {
              // The change works on the target's record as the walk read it.
              std::copy(TargetRecord_.begin(), TargetRecord_.end(), row);
              if (change(row)) transaction.RowChanged();
              // The target row is done: its other combinations change nothing more.
              Join_->SkipDriverRow();
              return true;
            });
        // The join puts its filters in force as it runs: its account follows the run.
        if (Plan_ != nullptr) AddJoinPlan(*Plan_, *Join_, Query_.Where.get());
      } else {
        while (NextRecord(row)) {
          // Visited before the post condition is tested, so rejected rows count towards progress
          // and an abort is noticed even when nothing matches.
          if (rows.Visit()) break;
          if (!PassesPost(row)) continue;
          if (change(row)) transaction.RowChanged();
        }
      }
      // Done before the outcome is looked at, so an aborted walk and a completed one both leave
      // the cursor unfiltered.
      EndCandidates();
      if (rows.Aborted()) {
        transaction.RollBack();
        return;
      }
      transaction.Finish();
      rows.Finish();
      return;
    }
    // No row can match: the transaction and the progress report are still completed as for a
    // normal run with no changes.
    EndCandidates();
    transaction.Finish();
    TRowProgress(progress, 0, Session_).Finish();
  } catch (...) {
    EndCandidates();
    throw;
  }
}

// The previous row pointer is put back even when evaluation throws, because a running join reads
// and sets the same pointer.
void TChangeTarget::Evaluate(TExpToken& node, const std::uint8_t* row) {
  // The target's columns read row, the other tables' their current rows.
  const std::uint8_t* current = TargetRow_;
  TargetRow_ = row;
  try {
    EvaluateExpression(node, nullptr, this, LocaleId_, &FetchColumn);
  } catch (...) {
    TargetRow_ = current;
    throw;
  }
  TargetRow_ = current;
}

// The target is tried first, then the other tables in statement order, and the first match wins.
// An unqualified Price that exists in both the target and a joined table therefore means the
// target's.
bool TChangeTarget::ResolveColumn(void* owner, TExpToken& column) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  if (!column.CorrelationName.empty() &&
      !SameText(column.CorrelationName, self.Table().CorrelationName)) {
    if (self.Others_.empty()) return false;
  }
  auto resolve = [&](TDataCursor& cursor, TSourceTable* table) {
    const TFieldDesc* field = FindColumnField(cursor, column.ColumnName);
    if (field == nullptr) return false;
    column.FieldNumber = field->FieldNumber;
    // FetchColumn later finds the cursor and row by this pointer.
    column.Source = table;
    TypeColumnFromField(*field, column);
    return true;
  };
  if ((column.CorrelationName.empty() ||
       SameText(column.CorrelationName, self.Table().CorrelationName)) &&
      resolve(*self.Cursor_, self.Query_.SourceTables[0].get())) {
    return true;
  }
  for (auto& other : self.Others_) {
    if (!column.CorrelationName.empty() &&
        !SameText(column.CorrelationName, other->Table->CorrelationName)) {
      continue;
    }
    if (resolve(*other->Cursor, other->Table)) return true;
  }
  return false;
}

// Picks the row in this order: the record passed in, otherwise the current row of the column's
// table, otherwise NULL. A passed record must have the layout of the table in column.Source, since
// the field definition comes from that table's cursor.
void TChangeTarget::FetchColumn(void* owner, const std::uint8_t* record, TExpToken& column) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  // A cursor filter tests its own table's record; everything else reads the current rows.
  TDataCursor* cursor = self.Cursor_.get();
  const std::uint8_t* row = self.TargetRow_;
  // A column whose source is none of the other tables keeps the target's cursor and row chosen
  // above.
  for (auto& other : self.Others_) {
    if (other->Table != column.Source) continue;
    cursor = other->Cursor.get();
    row = other->Row;
    break;
  }
  if (record != nullptr) row = record;
  if (row == nullptr) {
    WriteNull(column);
    return;
  }
  FetchFieldValue(*cursor, cursor->GetFieldDef(column.FieldNumber), row, column);
}

// Two cursors count as being on the same table when they share the directory object and the table
// name. One that already skips the check is not marked, so the destructor cannot switch off a
// setting made elsewhere.
TSkipChangeChecks::TSkipChangeChecks(const TDataCursor& target,
                                     const std::vector<TDataCursor*>& others) {
  for (TDataCursor* cursor : others) {
    if (cursor == &target || !cursor->IsOpen() || cursor->SkipChangeCheck()) continue;
    if (&cursor->Directory() != &target.Directory() ||
        !SameText(cursor->Table()->TableName(), target.Table()->TableName())) {
      continue;
    }
    cursor->SetSkipChangeCheck(true);
    Marked_.push_back(cursor);
  }
}

// The marked cursors are held as plain pointers and must still exist here. Setting false restores
// their earlier state, as only cursors with the check active were marked.
TSkipChangeChecks::~TSkipChangeChecks() {
  for (TDataCursor* cursor : Marked_) cursor->SetSkipChangeCheck(false);
}

}  // namespace tarnix
