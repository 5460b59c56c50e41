// TTARNIXQuery: the dataset over the result of SQL text. The text may hold several
// statements separated by ";"; opening the query (or ExecSQL) runs them in order, each
// through its own engine statement (TQueryStatement), and presents the result cursor of the
// last one. Parameter markers ":name" become "?" for the engine; Params holds them by name
// (rebuilt from the text when ParamCheck is set), filled by the caller, by OnGetParams or
// from the fields of the DataSource's dataset.
//
// A failing statement rolls back a transaction the text itself started and passes the
// error on, unless OnQueryError decides: aaContinue goes on with the next statement,
// aaRetry runs the failing one again, aaAbort rolls back and ends with the silent EAbort.
//
// Lifecycle: unprepared -> prepared (statement object) -> open (result cursor) -> closed;
// once no database purpose is held the statement goes, and with it a copied result table.
// Changing SQL always unprepares. The result cursor belongs to the statement; the dataset
// never frees it. The dataset's thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/data_source.h"
#include "components/tarnix/db_dataset.h"
#include "sql/statements/statement_scanner.h"

namespace tarnix {

class TQueryStatement;

enum TAbortAction : std::uint8_t { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

class TTARNIXParam {
 public:
  TTARNIXParam(std::string name, TFieldType type = ftUnknown)
      : Name(std::move(name)), DataType(type) {}
  std::string Name;
  TFieldType DataType = ftUnknown;
  const TVariant& Value() const { return Value_; }
  void SetValue(TVariant value) {
    Value_ = std::move(value);
    Bound_ = true;
  }
  bool IsNull() const { return VarIsNull(Value_); }
  // A value was given since the parameter was made (NULL counts).
  bool Bound() const { return Bound_; }
  void Clear() {
    Value_ = {};
    Bound_ = false;
  }

 private:
  friend class TTARNIXQuery;
  TVariant Value_;
  bool Bound_ = false;
};

// Parameters in marker order; names compare without regard to case and may repeat.
class TTARNIXParams {
 public:
  std::size_t Count() const { return Items_.size(); }
  TTARNIXParam& Items(std::size_t i) { return Items_[i]; }
  const TTARNIXParam& Items(std::size_t i) const { return Items_[i]; }
  // The first of that name, or null.
  TTARNIXParam* FindParam(std::string_view name);
  // "Parameter '%s' not found" when there is none.
  TTARNIXParam& ParamByName(std::string_view name);
  TTARNIXParam& Add(std::string name, TFieldType type = ftUnknown);
  void Clear() { Items_.clear(); }

 private:
  std::vector<TTARNIXParam> Items_;
};

class TTARNIXQuery : public TTARNIXDBDataSet {
 public:
  static constexpr int PreparedPurpose = 1;
  using TQueryProgressEvent =
      std::function<void(TTARNIXQuery& sender, std::uint16_t percentDone, bool& abort)>;
  using TQueryErrorEvent =
      std::function<void(TTARNIXQuery& sender, std::exception_ptr error, TAbortAction& action)>;
  using TProgressEvent = std::function<void(TTARNIXQuery& sender, std::uint16_t percentDone)>;
  using TLogEvent = std::function<void(TTARNIXQuery& sender, std::string_view text)>;

  TTARNIXQuery();
  ~TTARNIXQuery() override;

  // --- the text ------------------------------------------------------------------------------
  const std::vector<std::string>& SQL() const { return SQL_; }
  // Closes and unprepares; with ParamCheck Params is built anew from the first statement's
  // markers (a parameter keeps the value of an old one of the same name).
  void SetSQL(std::vector<std::string> lines);
  // The text split at its line ends.
  void SetSQLText(std::string_view text);
  std::string SQLText() const;
  TTARNIXParams& Params() { return Params_; }
  const TTARNIXParams& Params() const { return Params_; }
  bool ParamCheck = true;
  // The statement being prepared or run, markers as "?".
  const std::string& StatementText() const { return Current_.Text; }

  // --- options -----------------------------------------------------------------------------
  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool value);
  std::int32_t MaxRowCount() const { return MaxRowCount_; }
  // Reaches a prepared statement at once.
  void SetMaxRowCount(std::int32_t value);
  bool ReadOnly() const { return ReadOnly_; }
  // Closed only.
  void SetReadOnly(bool value);
  TDataSource* DataSource() const { return MasterLink_.DataSource(); }
  // "Circular data links are not allowed" when the source's dataset depends on this query.
  void SetDataSource(TDataSource* source);
  std::string_view EngineVersion() const { return "4.25 Build 3"; }

  // --- events --------------------------------------------------------------------------------
  TQueryProgressEvent OnQueryProgress;
  TNotifyEvent OnGetParams;
  TNotifyEvent BeforeExecute, AfterExecute;
  TQueryErrorEvent OnQueryError;
  // CREATE INDEX and the other table operations that report progress.
  TProgressEvent OnIndexProgress;
  // EXPORT TABLE and IMPORT TABLE; when not set, OnIndexProgress hears them.
  TProgressEvent OnExportProgress, OnImportProgress;
  TLogEvent OnVerifyLog;

  // --- statements ----------------------------------------------------------------------------
  // Closed only. Holds the prepared purpose until Unprepare. "No SQL statement available"
  // for an empty statement; a statement that fails to prepare is freed at once.
  void Prepare();
  void Unprepare();
  bool Prepared() const { return Statement_ != nullptr; }
  // Runs the text; opens the dataset when the last statement is a SELECT.
  void ExecSQL();
  // The current statement's kind (0 unprepared).
  std::uint8_t StatementType() const;
  // During AfterExecute: the rows the statement just run affected, and its result cursor
  // when it is a SELECT (null otherwise, or when it failed).
  std::uint32_t StatementRowsAffected() const { return StatementRows_; }
  TDataCursor* StatementResult() const;
  // The statement the last run prepared, or null; owned by the query.
  const TQueryStatement* Statement() const { return Statement_.get(); }
  // Totals over the statements of the last run.
  std::uint32_t RowsAffected() const { return RowsAffected_; }
  double ExecutionTime() const { return ExecutionTime_; }
  bool GeneratePlan = false;
  const std::string& Plan() const { return Plan_; }

  void CloseForDatabase() override;

 protected:
  TDataCursor* CreateHandle() override;
  bool GetCanModify() const override;
  bool UseDatabase(int purpose, bool acquire) override;

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TTARNIXQuery& query) : Query_(query) {}

   protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;

   private:
    TTARNIXQuery& Query_;
  };

  void ScanFirst(bool buildParams);
  void ScanNext(bool buildParams);
  void TakeParams(const TScannedStatement& statement, bool buildParams);
  void PrepareCurrent();
  void FreeStatement();
  TDataCursor* RunText();
  void ExecuteCurrent();
  void FillFromMaster();
  void MasterChanged();
  bool DependsOn(const TDataSet* dataSet) const;

  std::vector<std::string> SQL_;
  TTARNIXParams Params_;
  bool RequestLive_ = false;
  std::int32_t MaxRowCount_ = -1;
  bool ReadOnly_ = false;
  TMasterLink MasterLink_;

  std::unique_ptr<TQueryStatement> Statement_;
  TStatementScanner Scanner_;
  TScannedStatement Current_;
  TScanPosition CurrentStart_;  // where Current_ was scanned from, for a retry
  TDataCursor* HandedCursor_ = nullptr;
  bool TextTransaction_ = false;
  std::uint32_t RowsAffected_ = 0;
  std::uint32_t StatementRows_ = 0;
  bool StatementFailed_ = false;
  double ExecutionTime_ = 0;
  std::string Plan_;
};

}  // namespace tarnix
