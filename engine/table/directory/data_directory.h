// TDataDirectory: one opened database of a session, a directory on disk or the in-memory
// database "Memory". It keeps the database's table objects in a list sorted by name (trimmed,
// without regard to case), owns the lock file object of the database, and is the entry
// point for opening, creating, closing, renaming and deleting tables and for transactions
// over a list of tables or the whole database.
//
// A database whose lock file cannot be used (read-only media, no write permission) has
// locking switched off and is read-only: every change is refused with TARNIX_OSEACCES.
// Table names are plain names of files in the directory (engine/table/table_names.h);
// others are refused with TARNIX_INVALIDTABLENAME before any file is touched.
//
// Ownership: owns the table objects and the lock object; the session settings are a link
// (the session outlives its directories). Threads: the session's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/safe_object.h"
#include "engine/locks/directory_locks.h"
#include "engine/session/session_settings.h"
#include "engine/table/data_table.h"

namespace tarnix {

// How a cursor asks for a table.
struct TOpenTableOptions {
  std::string_view DisplayName = {};
  bool Verify = false;
  // Open the files without counting a user (a table taking part in a transaction).
  bool NoOpen = false;
  bool Writer = false;  // the cursor may change the table
  bool Temporary = false;
  bool Exclusive = false;
  // The cursor takes part in the directory's transaction over the whole database.
  bool JoinTransaction = true;
};

class TDataDirectory : public TLockDirectory, public TSafeObject {
 public:
  static constexpr std::size_t MaxDatabaseNameLength = 60;
  static constexpr std::size_t MaxListedNameLength = 60;

  // path: the directory, a trailing separator is added; empty for "Memory" without a path.
  // Opens the lock file.
  TDataDirectory(TSessionSettings& session, std::string_view databaseName, std::string_view path,
                 bool keepTablesOpen = false);
  // Rolls back a transaction, closes every table object (ignoring errors) and the lock file.
  ~TDataDirectory() override;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  // --- tables ------------------------------------------------------------------------------
  TDataTable& OpenTable(std::string_view name, const TOpenTableOptions& options = {});
  TDataTable& CreateTable(std::string_view name, bool temporary, const TTableCreateParams& params);
  // One use less; the object is freed once it has no users, no transaction and is not kept.
  void CloseTable(TDataTable& table, bool flush = true, bool writer = false);
  void RenameTable(std::string_view oldName, std::string_view newName, bool backup = false,
                   bool temporary = false);
  void DeleteTable(std::string_view name, bool temporary = false);
  bool TableExists(std::string_view name, bool temporary = false);
  std::string MakeTempTableName();
  // The names of the database's tables: its data files, without extension, sorted.
  std::vector<std::string> GetTableNames();
  TDataTable* FindTable(std::string_view name) const;
  std::size_t TableCount() const { return Tables_.size(); }
  bool IsMemoryDatabase() const;

  // --- transactions --------------------------------------------------------------------------
  // tables null or empty: the whole database. Nothing when already in a transaction.
  void StartTransaction(const std::vector<std::string>* tables = nullptr);
  void Commit(bool forceOSFlush = false, bool end = true);
  void Rollback();
  bool InTransaction() const { return InTransaction_; }
  bool TransactionRestricted() const { return Restricted_; }
  // Whether the commit record of directory transaction id is on disk: its tables' journals
  // then hold a committed change (only their headers are cleared), else one to roll back.
  bool TransactionCommitted(std::uint64_t id) const;

  // --- query statements ------------------------------------------------------------------
  // The statements working on the directory register for their lifetime.
  void RegisterStatement(const TSafeObject* statement) { Statements_.push_back(statement); }
  void UnregisterStatement(const TSafeObject* statement) {
    std::erase(Statements_, statement);
  }
  std::size_t StatementCount() const { return Statements_.size(); }

  // --- state ---------------------------------------------------------------------------------
  const std::string& DatabaseName() const { return DatabaseName_; }
  const std::string& Path() const { return Path_; }
  bool ReadOnlyDatabase() const { return Locks_->LockingDisabled(); }
  bool KeepTablesOpen() const { return KeepTablesOpen_; }
  void SetKeepTablesOpen(bool value) { KeepTablesOpen_ = value; }
  TSessionSettings& Session() const { return Session_; }
  TDataDirectoryLocks& Locks() { return *Locks_; }
  // TARNIX_OSEACCES when the database is read-only, naming its lock file (or the name when
  // there is none).
  void CheckWritable(std::string_view name) const;
  // TARNIX_INVALIDDIRECTORY when the database's directory is missing, is no directory or
  // cannot be searched.
  void CheckDirectory() const;

  // --- TLockDirectory --------------------------------------------------------------------------
  std::string_view LockDatabaseName() const override { return DatabaseName_; }
  std::string_view LockDirectoryPath() const override { return Path_; }
  bool LockInMemory() const override { return IsMemoryDatabase(); }
  std::vector<std::string> LockTableNames() override { return GetTableNames(); }

 private:
  std::size_t FindIndex(std::string_view name, bool& found) const;
  TDataTable& Insert(std::unique_ptr<TDataTable> table);
  std::unique_ptr<TDataTable> Remove(TDataTable& table);
  // Frees the object when nothing keeps it.
  void ReleaseIfUnused(TDataTable& table);
  // Closes and frees the table objects that have no users after a transaction ended.
  void CloseUnusedTables();
  [[noreturn]] void RaiseAccess(std::string_view name) const;
  std::string CommitRecordName(std::uint64_t id) const;
  std::uint64_t NewTransactionId() const;
  void WriteCommitRecord(std::uint64_t id, bool durable) const;
  void DeleteCommitRecord(std::uint64_t id) const;
  // Commits the tables last first, atomically across them when more than one wrote.
  void CommitTables(const std::vector<TDataTable*>& tables, bool forceOSFlush, bool end);
  // The table name must be plain and the directory usable before any file is touched.
  void CheckName(std::string_view name) const;

  TSessionSettings& Session_;
  std::string DatabaseName_;
  std::string Path_;
  bool KeepTablesOpen_;
  std::unique_ptr<TDataDirectoryLocks> Locks_;
  std::vector<std::unique_ptr<TDataTable>> Tables_;  // sorted by NameKey

  bool InTransaction_ = false;
  bool Restricted_ = false;
  bool HoldsDatabaseTransLock_ = false;
  std::vector<TDataTable*> TransTables_;  // the tables of a restricted transaction, sorted
  std::vector<const TSafeObject*> Statements_;  // not owned
};

}  // namespace tarnix
