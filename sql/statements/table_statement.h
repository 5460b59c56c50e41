// TTableStatement: the table and transaction statements at execution: CREATE TABLE, DROP
// TABLE, RENAME TABLE, EMPTY TABLE, CREATE INDEX, DROP INDEX, ALTER, VERIFY, REPAIR,
// OPTIMIZE, UPGRADE, EXPORT and IMPORT TABLE, START TRANSACTION, COMMIT and ROLLBACK (the
// maintenance statements through the cursor's operations of the same names). ALTER TABLE
// gives up a value only when the data-lost hook consents (none set: the statement fails, the
// table unchanged). EXPORT and IMPORT TABLE count the rows written or read as rows affected;
// a file name is taken as the process gives it (relative to its working directory).
//
// Each works on a cursor of the named table made for the one execution; nothing stays open
// between two executions. A failed CREATE TABLE leaves no files; a failed CREATE INDEX leaves
// the table's indexes as they were.
//
// The query, session and directory are links that outlive the object. Errors: TARNIX_SQLEXEC
// with the texts of the transaction statements and the refusals, and the cursor's own
// codes. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/cursor/maintenance.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "sql/parser/data_query.h"

namespace tarnix {

class TTableStatement {
 public:
  using TProgress = std::function<void(unsigned percent)>;
  using TLog = std::function<void(std::string_view text)>;
  using TDataLost = std::function<void(std::string_view what, bool& proceed)>;

  TTableStatement(TDataQuery& query, TDataSession& session, TDataDirectory& directory)
      : Query_(query), Session_(session), Directory_(directory) {}

  // The table the statement works on (the first table reference), empty for transactions.
  std::string TableName() const;
  // Returns the rows affected (0). VERIFY TABLE logs each problem the structural check finds
  // and fails with the first one.
  std::uint32_t Execute(const TProgress& progress, const TLog& log);
  void SetDataLost(TDataLost hook) { DataLost_ = std::move(hook); }

 private:
  // The maintenance hooks that forward to the statement's progress and log (both outlive
  // the hooks).
  static TMaintenanceHooks Hooks(const TProgress& progress, const TLog& log);
  void CreateTable();
  void DropTable();
  void RenameTable();
  void EmptyTable();
  void CreateIndex(const TProgress& progress);
  void DropIndex();
  std::uint32_t VerifyTable(const TProgress& progress, const TLog& log);
  // table_alter.cpp
  std::uint32_t AlterTable(const TProgress& progress, const TLog& log);
  std::uint32_t UpgradeTable(const TProgress& progress, const TLog& log);
  // REPAIR TABLE and OPTIMIZE TABLE: the cursor's maintenance on an exclusive cursor.
  std::uint32_t RebuildTable(bool repair, const TProgress& progress, const TLog& log);
  // EXPORT TABLE and IMPORT TABLE: the cursor's text transfer (exclusive for an import).
  std::uint32_t TransferTable(bool import, const TProgress& progress, const TLog& log);
  void StartTransaction();
  void EndTransaction(bool commit);
  [[noreturn]] void RaiseExecution(const std::string& message) const;

  TDataQuery& Query_;
  TDataSession& Session_;
  TDataDirectory& Directory_;
  TDataLost DataLost_;
};

// The table options a CREATE or ALTER TABLE statement gives, replacing those in `params`
// (the text index apart: it names columns).
void ApplyTableOptions(const TTableOptions& options, TTableCreateParams& params);

}  // namespace tarnix
