/*
 * Runs an INSERT, either of one row of given values or of the rows a source SELECT yields. Prepare
 * must come first: it resolves the target columns and gives each a pointer to the expression token
 * that supplies its value. Both run methods then build a record image in one reused buffer and
 * append it through the target cursor. For a SELECT, rows come from its built result or, for a
 * plain copy, from the source table's own cursor, and the binding is redone when that choice
 * changes between runs.
 */
#include "sql/statements/insert_execution.h"

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/implicit_transaction.h"
#include "sql/statements/result_table.h"
#include "sql/statements/select_execution.h"

namespace tarnix {

namespace {

// Refuses each name, since a VALUES list has no row whose columns could be named.
bool ResolveNothing(void*, TExpToken&) {
  return false;
}

// Execute passes a null record, so this callback answers NULL without looking at the row pointer.
void FetchNothing(void*, const std::uint8_t*, TExpToken& column) {
  WriteNull(column);
}

// Whether a source value can be stored by copying its bytes: what assignment would convert
// it into is what it is already.
bool CopiesAsStored(const TFieldDesc& from, const TFieldDesc& to) {
  // Decided before the subtype is compared, so two BLOB fields match whatever their subtypes, and
  // a BLOB never matches another type.
  if (from.DataType == dtBlob || to.DataType == dtBlob) {
    return from.DataType == dtBlob && to.DataType == dtBlob;
  }
  if (from.DataType != to.DataType || from.SubType != to.SubType || from.Scale != to.Scale) {
    return false;
  }
  // A string may move into a wider field: 20 bytes into 30 are copied, while 30 into 20 go through
  // the assignment.
  if (from.DataType == dtString) return to.PhysicalSize >= from.PhysicalSize;
  return to.PhysicalSize == from.PhysicalSize && to.Size == from.Size;
}

}  // namespace

TInsertExecution::TInsertExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query),
      Session_(session),
      Verifier_(verifier),
      Target_(query, session, directory, verifier) {
  if (query.InsertSelect) {
    Source_ = std::make_unique<TSelectExecution>(*query.InsertSelect, session, directory, verifier);
  }
}

// Defined here because the header only forward-declares TSelectExecution, and deleting it through
// the unique_ptr needs the complete type.
TInsertExecution::~TInsertExecution() = default;

void TInsertExecution::Prepare() {
  if (Source_) Source_->PrepareSelect();
  Target_.Open();
  TDataCursor& cursor = Target_.Cursor();
  Record_.assign(cursor.GetRecordSize(), 0);
  const TSourceTable& table = Target_.Table();
  const TTextPosition tableAt{table.Line, table.Column};

  std::vector<TTargetName> names;
  if (Query_.InsertColumns.empty()) names.push_back({"*", {}, tableAt});
  for (std::size_t i = 0; i < Query_.InsertColumns.size(); ++i) {
    // The position list may be shorter than the name list; a name beyond its end is reported at
    // the table's position.
    const TTextPosition at =
        i < Query_.InsertColumnPositions.size() ? Query_.InsertColumnPositions[i] : tableAt;
    names.push_back({Query_.InsertColumns[i], {}, at});
  }
  Columns_ = ResolveTargetColumns(cursor, table.CorrelationName, names, true, Verifier_);

  if (!Source_) {
    auto& values = Query_.InsertValues;
    CheckValueCount(Columns_, values.size(), tableAt, Verifier_);
    Verifier_.SetColumnResolver(this, &ResolveNothing);
    for (std::size_t i = 0; i < Columns_.size(); ++i) {
      Verifier_.VerifyExpression(values[i], false, true);
      Columns_[i].Value = values[i].get();
    }
    return;
  }

  // The source's result columns, in order, are the values.
  CheckValueCount(Columns_, Query_.InsertSelect->ResultFields.size(), tableAt, Verifier_);
  // The count check has to pass first: BindSource indexes Columns_ by the number of each result
  // field.
  Direct_ = PlainCopySource();
  BindSource(Direct_ != nullptr);
}

// Rebuilds the tokens and repoints every Columns_[i].Value at them, so no column keeps a pointer
// to a token freed by the clear.
void TInsertExecution::BindSource(bool direct) {
  TDataCursor& result = direct ? *Direct_ : *Source_->ResultCursor();
  const auto& fields = Query_.InsertSelect->ResultFields;
  SourceRecord_.assign(result.GetRecordSize(), 0);
  SourceColumns_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TSourceColumn source;
    // Field numbers start at 1. For SELECT c, a on a table (a, b, c), direct reading uses fields 3
    // and 1, the built result fields 1 and 2.
    const int number = direct ? fields[i]->SourceFieldNumber : static_cast<int>(i) + 1;
    source.Field = &result.GetFieldDef(number);
    source.Value = std::make_unique<TExpToken>(nkColumn, opNone);
    TypeColumnFromField(*source.Field, *source.Value);
    source.Copy = CopiesAsStored(*source.Field, *Columns_[i].Field);
    // The token lives on the heap, so this pointer stays good when SourceColumns_ grows and moves
    // its elements.
    Columns_[i].Value = source.Value.get();
    SourceColumns_.push_back(std::move(source));
  }
  BoundDirect_ = direct;
}

// Returns null as soon as anything would make the result differ from the table's rows; null means
// the result is built.
TDataCursor* TInsertExecution::PlainCopySource() const {
  const TDataQuery& q = *Query_.InsertSelect;
  if (q.SourceTables.size() != 1 || q.HasJoins || q.IdentityForm || q.Distinct || q.HasWhere) {
    return nullptr;
  }
  if (q.HasGroupBy || q.HasAggregates || q.HasHaving || q.HasOrderBy || q.HasComputedColumns) {
    return nullptr;
  }
  if (q.TopCount >= 0 || q.MaxRowCount != -1 || !q.SubQueries.empty() || !q.Members.empty() ||
      !q.IntoTableName.empty() || Source_->ResultLive()) {
    return nullptr;
  }
  const std::vector<TDataCursor*> sources = Source_->SourceCursors();
  if (sources.size() != 1 || sources[0] == nullptr) return nullptr;
  TDataCursor& source = *sources[0];
  // The target's own rows must be read as they were before the first append: the copy.
  const TDataTable* table = source.Table();
  const TDataTable* target = Target_.Cursor().Table();
  if (table == nullptr || target == nullptr || table == target) return nullptr;
  // Two table objects can stand for one data file, so the names are compared as well as the
  // pointers.
  if (SameText(table->DataFileName(), target->DataFileName())) return nullptr;
  for (const auto& field : q.ResultFields) {
    if (field->IsExpression || field->AggregateKind != akNone) return nullptr;
    if (field->SourceFieldNumber < 1 || field->SourceFieldNumber > source.GetFieldCount()) {
      return nullptr;
    }
  }
  return &source;
}

void TInsertExecution::SetPlan(TPlanText* plan) {
  if (Source_) Source_->SetPlan(plan);
  Plan_ = plan;
}

void TInsertExecution::Reverify() {
  TDataQuery& source = *Query_.InsertSelect;
  if (!Source_ || !source.HasWhere || !source.Where) return;
  Verifier_.VerifyExpression(source.Where, true, true);
}

std::uint32_t TInsertExecution::Execute() {
  TDataCursor& cursor = Target_.Cursor();
  std::uint8_t* record = Record_.data();
  const std::string& database = Target_.Directory().DatabaseName();
  cursor.Refresh();
  cursor.InitRecord(record);
  try {
    for (TTargetColumn& column : Columns_) {
      EvaluateExpression(*column.Value, nullptr, this, Target_.LocaleId(), &FetchNothing);
      AssignTargetValue(cursor, column, record, "INSERT", database);
    }
    cursor.AppendRecord(record, true);
  } catch (...) {
    // BLOB values written into the cursor's buffers belong to no row now.
    cursor.ReleaseBlobs();
    throw;
  }
  return 1;
}

void TInsertExecution::ExecuteInsertSelect(const TProgressHook& progress,
                                           std::uint32_t& rowsAffected) {
  // The plan tells how the source's result is built: with one asked for, it is built.
  TDataCursor* direct = Plan_ == nullptr ? Direct_ : nullptr;
  // Prepare bound for the direct read where one was possible; asking for a plan, or dropping it,
  // switches the layout and the record size.
  if (BoundDirect_ != (direct != nullptr)) BindSource(direct != nullptr);
  if (direct != nullptr) {
    // What the result's fill would read: every row of the table, in its natural order.
    direct->Refresh();
    direct->SetNaturalOrder();
  }
  TDataCursor& result = direct != nullptr ? *direct : Source_->ExecuteQuery();
  TDataCursor& cursor = Target_.Cursor();
  cursor.Refresh();
  std::uint8_t* record = Record_.data();
  std::uint8_t* from = SourceRecord_.data();
  const std::string& database = Target_.Directory().DatabaseName();

  // Declared before the transaction and so destroyed after it: an undo in the transaction's
  // destructor still runs while this object exists.
  TSkipChangeChecks quiet(cursor, Source_->SourceCursors());
  TImplicitTransaction transaction(Target_.Directory(), cursor, Query_, rowsAffected);
  transaction.Start();
  TRowProgress rows(progress, result.GetRecordCount(), Session_);
  result.SetToBegin();
  try {
    while (result.GetNextRecord(from) == 0) {
      // Visited before free records are skipped, so they count towards the progress too.
      if (rows.Visit()) break;
      if (RecordStatus(from) == rsFree) continue;
      // Reset for each row, or columns the statement does not name would keep what the previous
      // row left.
      cursor.InitRecord(record);
      for (std::size_t i = 0; i < Columns_.size(); ++i) {
        TSourceColumn& source = SourceColumns_[i];
        TTargetColumn& column = Columns_[i];
        if (source.Copy) {
          CopyColumnValue(result, *source.Field, from, cursor, *column.Field, record);
          continue;
        }
        // Fills the token that column.Value points to, which the assignment then reads.
        FetchFieldValue(result, *source.Field, from, *source.Value);
        AssignTargetValue(cursor, column, record, "INSERT", database);
      }
      cursor.AppendRecord(record, false);
      transaction.RowChanged();
    }
  } catch (...) {
    cursor.ReleaseBlobs();
    // Leaving by the exception destroys the unfinished transaction, which undoes the rows since
    // the last portion.
    throw;
  }
  if (rows.Aborted()) {
    // Committed portions stay: in a transaction of its own with an interval of 100, an abort after
    // 250 appended rows leaves 200.
    transaction.RollBack();
    return;
  }
  transaction.Finish();
  rows.Finish();
}

}  // namespace tarnix
