// TQueryStatement: the engine side of one prepared SQL statement of a query component.
//
// Created on a database directory of a local session, it owns the parser, the verifier, the
// parse tree and the executor of its statement kind. Prepare parses and verifies exactly
// one statement (for a canned SELECT the empty result table is created then); Execute binds
// the parameters and runs it, as often as the caller likes; the result cursor of a SELECT
// belongs to the statement and stays valid until the next Execute or the destruction.
// Destroying the statement closes and deletes a canned result table and closes the source
// tables.
//
// Errors: TARNIX_SQLPARSE with line and column from Prepare; TARNIX_SQLEXEC ("SQL execution
// error - ...", the statement's start position in the error context) and the cursor's own
// codes from Execute. A failed Prepare leaves the object fit only for destruction; a failed
// Execute may be repeated.
//
// The directory and its session must outlive the statement. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/safe_object.h"
#include "engine/formats/field_desc.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/parser/expression_parser.h"
#include "sql/statements/plan_text.h"

namespace tarnix {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TSelectExecution;
class TInsertExecution;
class TUpdateExecution;
class TDeleteExecution;
class TTableStatement;

inline constexpr std::size_t MaxStatementParams = 1023;

class TQueryStatement final : public TSafeObject, public TExpressionParserOwner {
 public:
  // Percent done; setting abort ends the statement quietly (SELECT keeps the rows so far).
  using TQueryProgress = std::function<void(unsigned percent, bool& abort)>;
  // Percent done of CREATE INDEX and the other table operations.
  using TProgress = std::function<void(unsigned percent)>;
  // One line of the structural check of VERIFY TABLE.
  using TLog = std::function<void(std::string_view text)>;
  // A value ALTER TABLE cannot keep; clearing proceed fails the statement, nothing changed.
  using TDataLost = std::function<void(std::string_view what, bool& proceed)>;

  // Raises TARNIX_SQLEXEC when the directory is not one of a local session.
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // --- options (before Prepare) ---------------------------------------------------------
  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool value) { RequestLive_ = value; }
  std::int32_t MaxRowCount() const { return MaxRowCount_; }
  // Also reaches an already prepared SELECT.
  void SetMaxRowCount(std::int32_t value);
  void SetQueryProgress(TQueryProgress hook) { QueryProgress_ = std::move(hook); }
  void SetProgress(TProgress hook) { Progress_ = std::move(hook); }
  void SetLog(TLog hook) { Log_ = std::move(hook); }
  void SetDataLost(TDataLost hook) { DataLost_ = std::move(hook); }

  // --- preparing ------------------------------------------------------------------------
  // startLine and startColumn: where sqlText begins in the caller's whole text.
  void Prepare(std::string_view sqlText, std::uint32_t startLine = 1,
               std::uint32_t startColumn = 1);
  bool Prepared() const { return Prepared_; }
  std::uint8_t StatementType() const { return StatementType_; }
  bool ResultLive() const { return ResultLive_; }
  bool ResultEditable() const { return ResultEditable_; }
  bool SingleStar() const { return SingleStar_; }
  std::uint32_t ParamCount() const { return static_cast<std::uint32_t>(Params_.size()); }
  // INSERT, UPDATE and DELETE: their target; table statements: their table; else empty.
  const std::string& TableName() const { return TableName_; }
  std::uint32_t StartLine() const { return StartLine_; }
  std::uint32_t StartColumn() const { return StartColumn_; }
  const TDataQuery& Query() const { return *Query_; }

  // --- executing ------------------------------------------------------------------------
  // params[i] describes the i-th "?" marker (DataType, SubType, Size, Scale, Offset); values
  // is one buffer laid out like a record image: at each Offset a byte 1 (value) or 0 (NULL),
  // then the value in its in-buffer form; a BLOB or Memo holds a 32-bit length followed by
  // a pointer to the bytes. Extra descriptors are ignored; markers without one keep their
  // last value (NULL at first). Returns the result cursor of a SELECT, else null.
  TDataCursor* Execute(std::span<const TFieldDesc> params = {},
                       const std::uint8_t* values = nullptr, bool generatePlan = false,
                       std::string* planText = nullptr);
  TDataCursor* ResultCursor() const;
  std::uint32_t RowsAffected() const { return RowsAffected_; }
  double ExecutionTime() const { return ExecutionTime_; }
  // The canned result table's name (no extension); empty otherwise.
  std::string ResultTableName() const;
  // The plan of the last execution that asked for one (each such execution starts it anew).
  const TPlanText& Plan() const { return Plan_; }

 private:
  void RegisterParameter(TExpToken& node) override;
  void BindParameters(std::span<const TFieldDesc> params, const std::uint8_t* values);
  [[noreturn]] void RaiseExecution(std::string_view message) const;

  TDataDirectory& Directory_;
  TDataSession& Session_;
  std::unique_ptr<TExpressionParser> Parser_;
  TExpressionVerifier Verifier_;
  std::unique_ptr<TDataQuery> Query_;
  std::vector<TExpToken*> Params_;  // in text order; owned by the trees
  std::unique_ptr<TSelectExecution> Select_;
  std::unique_ptr<TInsertExecution> Insert_;
  std::unique_ptr<TUpdateExecution> Update_;
  std::unique_ptr<TDeleteExecution> Delete_;
  std::unique_ptr<TTableStatement> Table_;
  TPlanText Plan_;

  TQueryProgress QueryProgress_;
  TProgress Progress_;
  TDataLost DataLost_;
  TLog Log_;

  bool RequestLive_ = false;
  std::int32_t MaxRowCount_ = -1;
  bool Prepared_ = false;
  std::uint8_t StatementType_ = skUnknown;
  bool ResultLive_ = false;
  bool ResultEditable_ = false;
  bool SingleStar_ = false;
  std::string TableName_;
  std::uint32_t StartLine_ = 1;
  std::uint32_t StartColumn_ = 1;
  std::uint32_t RowsAffected_ = 0;
  double ExecutionTime_ = 0;
};

}  // namespace tarnix
