/*
 * Carries one SQL statement from its text to its result. Prepare parses the text into Query_ and
 * creates the one executor that fits the statement type; Execute then binds the parameter values,
 * runs that executor and records the rows affected, the time and, on request, the plan. The
 * executors and Params_ refer to nodes of the query's trees, so Query_ has to outlive their use.
 * Execute may be called repeatedly after one Prepare, while a second Prepare on a prepared
 * statement is refused.
 */
#include "sql/statements/query_statement.h"

#include <chrono>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/value_access.h"
#include "sql/statements/delete_execution.h"
#include "sql/statements/insert_execution.h"
#include "sql/statements/select_execution.h"
#include "sql/statements/table_statement.h"
#include "sql/statements/update_execution.h"

namespace tarnix {

namespace {

// The reference returned relies on RaiseError throwing when the session is of another kind.
TDataSession& LocalSessionOf(TDataDirectory& directory) {
  auto* session = dynamic_cast<TDataSession*>(&directory.Session());
  if (session == nullptr) {
    DataEngine().RaiseError(TARNIX_SQLEXEC,
                            {.DatabaseName = directory.DatabaseName(),
                             .ErrorMessage = "The database is not open in a local session"});
  }
  return *session;
}

// Strips blanks and control characters from the end. The cast to unsigned keeps bytes from 0x80
// up, which a signed char would make negative, from being taken for control characters.
std::string TrimRight(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& directory)
    : Directory_(directory),
      Session_(LocalSessionOf(directory)),
      Parser_(std::make_unique<TExpressionParser>(this)) {
  // Registration comes last, once the members are built: if LocalSessionOf raises, the directory
  // never learns of the statement.
  Directory_.RegisterStatement(this);
}

TQueryStatement::~TQueryStatement() {
  // The executors first: they close the result and source cursors; the trees they link go
  // with the query after them.
  Select_.reset();
  Insert_.reset();
  Update_.reset();
  Delete_.reset();
  Table_.reset();
  Query_.reset();
  Directory_.UnregisterStatement(this);
}

// Keeps a pointer, not a copy. The position in Params_ is the order of registration, and
// BindParameters matches values to markers by that position.
void TQueryStatement::RegisterParameter(TExpToken& node) {
  Params_.push_back(&node);
}

void TQueryStatement::SetMaxRowCount(std::int32_t value) {
  if (value == MaxRowCount_) return;
  MaxRowCount_ = value;
  // A prepared SELECT takes the new limit at once. Before Prepare the value is just kept, and
  // Prepare hands it to the query.
  if (Prepared_ && StatementType_ == skSelect) Query_->MaxRowCount = value;
}

// Reports the position where the statement starts in its source text, as given to Prepare.
void TQueryStatement::RaiseExecution(std::string_view message) const {
  DataEngine().RaiseError(TARNIX_SQLEXEC, {.DatabaseName = Directory_.DatabaseName(),
                                           .ErrorMessage = std::string(message),
                                           .ErrorLine = StartLine_,
                                           .ErrorColumn = StartColumn_});
}

void TQueryStatement::Prepare(std::string_view sqlText, std::uint32_t startLine,
                              std::uint32_t startColumn) {
  if (Prepared_) {
    RaiseExecution("The statement is already prepared");
  }
  StartLine_ = startLine;
  StartColumn_ = startColumn;
  TExpressionParser& parser = *Parser_;
  parser.SetErrorCode(TARNIX_SQLPARSE);
  parser.SetDatabaseName(Directory_.DatabaseName());
  parser.SetTableName("");
  parser.SetDescription("SQL statement");
  parser.SetText(sqlText, startLine, startColumn);
  parser.NextToken();
  Verifier_.SetErrorCode(TARNIX_SQLPARSE);
  Verifier_.SetDatabaseName(Directory_.DatabaseName());
  Verifier_.SetTableName("");
  Verifier_.SetDescription("SQL statement");
  // The pointers lead into the trees of a previous query, which the next assignment destroys; they
  // must go before new markers are registered.
  Params_.clear();
  Query_ = std::make_unique<TDataQuery>(parser);
  TDataQuery& query = *Query_;
  query.ParseStatement(nullptr);
  StatementType_ = query.StatementType;
  if (StatementType_ == skSelect) {
    query.RequestLive = RequestLive_;
    query.MaxRowCount = MaxRowCount_;
  } else {
    // Statements other than SELECT ignore the caller's settings: -1 replaces the row limit set
    // through SetMaxRowCount.
    query.RequestLive = true;
    query.MaxRowCount = -1;
  }
  switch (StatementType_) {
    case skSelect:
      Select_ = std::make_unique<TSelectExecution>(query, Session_, Directory_, Verifier_);
      Select_->PrepareSelect();
      ResultLive_ = ResultEditable_ = Select_->ResultLive();
      break;
    case skInsert:
      TableName_ = query.SourceTables[0]->TableName;
      Insert_ = std::make_unique<TInsertExecution>(query, Session_, Directory_, Verifier_);
      Insert_->Prepare();
      break;
    case skUpdate:
      TableName_ = query.SourceTables[0]->TableName;
      Update_ = std::make_unique<TUpdateExecution>(query, Session_, Directory_, Verifier_);
      Update_->Prepare();
      break;
    case skDelete:
      TableName_ = query.SourceTables[0]->TableName;
      Delete_ = std::make_unique<TDeleteExecution>(query, Session_, Directory_, Verifier_);
      Delete_->Prepare();
      break;
    default:
      Table_ = std::make_unique<TTableStatement>(query, Session_, Directory_);
      // The comparison relies on the table and index statements lying next to each other in the
      // enumeration, from skCreateTable to skDropIndex.
      if (StatementType_ >= skCreateTable && StatementType_ <= skDropIndex)
        TableName_ = Table_->TableName();
      break;
  }
  SingleStar_ = query.SingleStar;
  // Set last, so that after a failed Prepare the statement still counts as unprepared and Execute
  // refuses it.
  Prepared_ = true;
}

// Each slot starts with a flag byte, 0 for NULL, and the value follows from byte 1. The value
// bytes are copied into the nodes. If the numbers of descriptions and markers differ, the surplus
// on either side is left alone.
void TQueryStatement::BindParameters(std::span<const TFieldDesc> params,
                                     const std::uint8_t* values) {
  for (std::size_t i = 0; i < params.size() && i < Params_.size(); ++i) {
    const TFieldDesc& desc = params[i];
    TExpToken& node = *Params_[i];
    const std::uint8_t* slot = values + desc.Offset;
    node.DataType = desc.DataType;
    node.SubType = desc.SubType;
    if (desc.DataType == dtBlob) {
      std::uint32_t length = 0;
      const std::uint8_t* bytes = nullptr;
      // A BLOB slot holds a 4-byte length at byte 1 and a pointer to the data at byte 5. Both may
      // be unaligned there, hence memcpy instead of a cast.
      std::memcpy(&length, slot + 1, sizeof length);
      std::memcpy(&bytes, slot + 1 + sizeof length, sizeof bytes);
      node.Scale = 0;
      node.IsNull = slot[0] == 0;
      const bool memo = desc.SubType == stMemo;
      node.SetSize(length + (memo ? 1 : 0));
      if (!node.IsNull && bytes != nullptr && length > 0) std::memcpy(node.Value(), bytes, length);
      continue;
    }
    // Without a physical size, a string of Size 20 takes 21 bytes, one of them for the terminator;
    // other types take their fixed size.
    const std::uint32_t size = desc.PhysicalSize != 0      ? desc.PhysicalSize
                               : desc.DataType == dtString ? desc.Size + 1u
                                                           : FixedTypeSize(desc.DataType);
    node.Scale = desc.Scale;
    node.SetSize(size);
    node.IsNull = slot[0] == 0;
    if (!node.IsNull) std::memcpy(node.Value(), slot + 1, size);
    // The last byte is forced to zero, so a string that fills its slot still ends within the node;
    // with 21 bytes at most 20 characters remain.
    if (desc.DataType == dtString && size > 0) node.Value()[size - 1] = 0;
  }
}

// Returns the result cursor of a SELECT and null for other statements. planText is emptied first
// and filled at the very end, so it stays empty when the execution raises or no plan was asked
// for.
TDataCursor* TQueryStatement::Execute(std::span<const TFieldDesc> params,
                                      const std::uint8_t* values, bool generatePlan,
                                      std::string* planText) {
  if (!Prepared_) RaiseExecution("The statement is not prepared");
  if (planText != nullptr) planText->clear();
  TPlanText* plan = nullptr;
  if (generatePlan) {
    plan = &Plan_;
    Plan_.Clear();
    Plan_.AddRule('=');
    Plan_.AddPlanLine("SQL statement (Executed with 4.25 Build 3)");
    Plan_.AddRule('=');
    Plan_.AddPlanLine();
    Plan_.AddPlanLine(TrimRight(Query_->StatementText));
    Plan_.AddPlanLine();
  }
  // Set on each run, with null when no plan is wanted, so that an executor does not keep writing
  // into the plan of an earlier run.
  if (Select_) Select_->SetPlan(plan);
  if (Update_) Update_->Target().SetPlan(plan);
  if (Delete_) Delete_->Target().SetPlan(plan);
  if (Insert_) Insert_->SetPlan(plan);
  const auto start = std::chrono::steady_clock::now();
  TDataCursor* result = nullptr;
  try {
    // Binding must precede the verification below, because it gives the markers their types. It
    // also lies inside the try block, so its errors get a position too.
    if (!params.empty() && values != nullptr) BindParameters(params, values);
    switch (StatementType_) {
      case skSelect: {
        if (!Params_.empty() && Query_->HasWhere && Query_->Where) {
          // The markers have their types now.
          Verifier_.VerifyExpression(Query_->Where, true, true);
        }
        Select_->SetProgressHook(QueryProgress_);
        result = &Select_->ExecuteQuery();
        RowsAffected_ = Select_->RowsAffected();
        break;
      }
      case skInsert:
        RowsAffected_ = 0;
        if (Insert_->FromSelect()) {
          // As with the WHERE clause of a SELECT, the expressions are verified again once the
          // parameters are bound; UPDATE and DELETE do the same.
          if (!Params_.empty()) Insert_->Reverify();
          Insert_->ExecuteInsertSelect(QueryProgress_, RowsAffected_);
        } else {
          RowsAffected_ = Insert_->Execute();
        }
        break;
      case skUpdate:
        // The executor is handed the member itself; zeroing it first keeps the count of an earlier
        // run from showing after an error.
        RowsAffected_ = 0;
        if (!Params_.empty()) Update_->Reverify();
        Update_->Execute(QueryProgress_, RowsAffected_);
        break;
      case skDelete:
        RowsAffected_ = 0;
        if (!Params_.empty()) Delete_->Reverify();
        Delete_->Execute(QueryProgress_, RowsAffected_);
        break;
      default:
        Table_->SetDataLost(DataLost_);
        RowsAffected_ = Table_->Execute(Progress_, Log_);
        break;
    }
  } catch (ETARNIXEngineError& e) {
    // An execution error points at the statement it came from.
    if (e.ErrorLine == 0) {
      e.ErrorLine = StartLine_;
      e.ErrorColumn = StartColumn_;
    }
    throw;
  }
  // Whole milliseconds, rounded down: 1234.9 ms becomes 1.234 seconds. The span includes binding
  // and verification but not the plan's heading.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ExecutionTime_ = static_cast<double>(elapsed.count()) / 1000.0;
  if (generatePlan) {
    Plan_.AddRule('=');
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", ExecutionTime_);
    Plan_.AddPlanLine(">>>>> " + std::to_string(RowsAffected_) + " rows affected in " + seconds +
                      " seconds");
    Plan_.AddRule('=');
    if (planText != nullptr) *planText = Plan_.Text();
  }
  return result;
}

// Null unless the statement was prepared as a SELECT.
TDataCursor* TQueryStatement::ResultCursor() const {
  return Select_ ? Select_->ResultCursor() : nullptr;
}

std::string TQueryStatement::ResultTableName() const {
  return Select_ ? Select_->ResultTableName() : std::string();
}

}  // namespace tarnix
