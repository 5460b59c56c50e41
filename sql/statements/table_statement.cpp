/*
 * Runs one parsed table or transaction statement. Execute picks the method by the query's
 * statement type; the table methods here build a TTableCursor on the first table reference, apply
 * IF EXISTS where the query asks for it, set the cursor's open mode, open it if the work needs an
 * open table, and hand the work to it. The mode has to be set before the open. The transaction
 * methods use no cursor and act on the statement's directory itself. The outcome is a row count or
 * a raised engine error, and the cursor, being a local object, ends with the method either way.
 */
#include "sql/statements/table_statement.h"

#include <memory>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/table_verifier.h"
#include "sql/statements/column_fields.h"
#include "sql/statements/statement_directory.h"
#include "sql/statements/table_cursor.h"

namespace tarnix {

// A hook is set only when its callback is, so a missing callback leaves the hook empty. The
// lambdas keep the addresses of progress and log, not copies. The flag that comes with a progress
// report is left untouched, so the statement's progress callback has no way to stop the
// maintenance.
TMaintenanceHooks TTableStatement::Hooks(const TProgress& progress, const TLog& log) {
  TMaintenanceHooks hooks;
  if (progress) hooks.OnProgress = [p = &progress](unsigned percent, bool&) { (*p)(percent); };
  if (log) hooks.OnLog = [l = &log](std::string_view line) { (*l)(line); };
  return hooks;
}

// Copies only the options whose Has flag is set; for the others params keeps what the caller put
// there.
void ApplyTableOptions(const TTableOptions& options, TTableCreateParams& params) {
  if (options.HasDescription) params.Description = options.Description;
  if (options.HasIndexPageSize) params.IndexPageSize = options.IndexPageSize;
  if (options.HasBlobBlockSize) params.BlobBlockSize = options.BlobBlockSize;
  if (options.HasLocale) params.LocaleId = options.LocaleId;
  if (options.HasEncryption) params.Password = options.Password;
  if (options.HasUserMajorVersion)
    params.UserMajorVersion = static_cast<std::uint16_t>(options.UserMajorVersion);
  if (options.HasUserMinorVersion)
    params.UserMinorVersion = static_cast<std::uint16_t>(options.UserMinorVersion);
  if (options.HasLastAutoInc)
    params.LastAutoIncValue = static_cast<std::int32_t>(options.LastAutoInc);
}

namespace {

// Field numbers by name: from the definition being created or from an open cursor.
template <typename TLookup>
TIndexDefinition IndexFrom(const TIndexClause& clause, std::string_view table,
                           std::string_view database, TLookup&& fieldNumber) {
  TIndexDefinition def;
  def.Name = clause.Name;
  // A primary key is unique whether or not the clause says so.
  def.Unique = clause.Unique || clause.Primary;
  def.CaseInsensitive = clause.CaseInsensitive;
  def.Compression = KeyCompressionOf(clause);
  // Columns keep the order of the clause, since that order makes the key. Zero from fieldNumber
  // means an unknown name and is refused; other numbers, those of hidden fields included, are
  // taken as they are.
  for (const TIndexColumn& column : clause.Columns) {
    const int number = fieldNumber(column.Name);
    if (number == 0) {
      DataEngine().RaiseError(TARNIX_INVALIDFIELDNAME, {.DatabaseName = std::string(database),
                                                        .TableName = std::string(table),
                                                        .FieldName = column.Name});
    }
    def.Fields.push_back({static_cast<std::int16_t>(number), column.Descending});
  }
  return def;
}

}  // namespace

std::string TTableStatement::TableName() const {
  // This may be asked of a transaction statement, which has no table reference. The table methods
  // below take SourceTables[0] without this check and rely on at least one reference being there.
  if (Query_.SourceTables.empty()) return {};
  return Query_.SourceTables[0]->TableName;
}

// The error names the database of the statement's directory, even when the table reference led the
// cursor to another one. Callers count on this not returning: Execute's default case has no value
// to give back, and EndTransaction would go on to commit.
void TTableStatement::RaiseExecution(const std::string& message) const {
  DataEngine().RaiseError(TARNIX_SQLEXEC,
                          {.DatabaseName = Directory_.DatabaseName(), .ErrorMessage = message});
}

// The bool arguments tell paired statements apart: RebuildTable repairs on true and optimizes on
// false, TransferTable imports on true and exports on false, EndTransaction commits on true and
// rolls back on false.
std::uint32_t TTableStatement::Execute(const TProgress& progress, const TLog& log) {
  switch (Query_.StatementType) {
    case skCreateTable:
      CreateTable();
      return 0;
    case skDropTable:
      DropTable();
      return 0;
    case skRenameTable:
      RenameTable();
      return 0;
    case skEmptyTable:
      EmptyTable();
      return 0;
    case skCreateIndex:
      CreateIndex(progress);
      return 0;
    case skDropIndex:
      DropIndex();
      return 0;
    case skVerifyTable:
      return VerifyTable(progress, log);
    case skAlterTable:
      return AlterTable(progress, log);
    case skUpgradeTable:
      return UpgradeTable(progress, log);
    case skRepairTable:
      return RebuildTable(true, progress, log);
    case skOptimizeTable:
      return RebuildTable(false, progress, log);
    case skExportTable:
      return TransferTable(false, progress, log);
    case skImportTable:
      return TransferTable(true, progress, log);
    case skStartTransaction:
      StartTransaction();
      return 0;
    case skCommit:
      EndTransaction(true);
      return 0;
    case skRollback:
      EndTransaction(false);
      return 0;
    default:
      RaiseExecution(std::string(StatementTypeName(Query_.StatementType)) +
                     " is not supported by this version of the engine");
  }
}

// Gathers fields, indexes and options in params first and creates the table in one call at the
// end, so an unknown column or a second primary key is reported before the cursor's CreateTable
// runs.
void TTableStatement::CreateTable() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  // Here IfExists works the other way round from the other table statements: a table that is
  // present ends the statement quietly. The check must also stay ahead of the cleanup below, which
  // deletes by name and would otherwise remove a table that was there before the statement.
  if (use.Directory->TableExists(cursor.TableName())) {
    if (Query_.IfExists) return;
    DataEngine().RaiseError(TARNIX_TABLEEXISTS, {.DatabaseName = use.Directory->DatabaseName(),
                                                 .TableName = cursor.TableName()});
  }
  const TTableDefinition& definition = *Query_.TableDefinition;
  TTableCreateParams params;
  std::int16_t number = 0;
  for (const TColumnDefinition& column : definition.Columns) {
    TFieldDesc f = FieldFromColumn(column);
    // Fields are numbered from 1 in column order, which leaves 0 free to mean "not found" in the
    // lookup below.
    f.FieldNumber = ++number;
    params.Fields.push_back(std::move(f));
  }
  // The table does not exist yet, so names are looked up in the fields just collected. They come
  // before the hidden fields, so a column with the same name as a hidden one wins.
  auto fieldNumber = [&](std::string_view name) {
    for (const TFieldDesc& f : params.Fields) {
      if (SameFieldName(f.FieldName, name)) return static_cast<int>(f.FieldNumber);
    }
    if (const TFieldDesc* hidden = FindHiddenFieldDesc(name)) return int{hidden->FieldNumber};
    return 0;
  };
  const std::string& db = use.Directory->DatabaseName();
  // Column constraints first, then the table's own; the primary key takes slot 0.
  std::vector<TIndexClause> clauses;
  // Each PRIMARY KEY or UNIQUE column becomes a one-column ascending index clause, to go through
  // the same path as the table's own clauses. A UNIQUE column lends its name to the index; the
  // primary key stays nameless. A column marked both ways gives one clause, the primary one.
  for (const TColumnDefinition& column : definition.Columns) {
    if (!column.PrimaryKey && !column.Unique) continue;
    TIndexClause clause;
    clause.Primary = column.PrimaryKey;
    clause.Unique = true;
    clause.Name = column.PrimaryKey ? std::string() : column.Name;
    clause.Columns.push_back({column.Name, false});
    clauses.push_back(std::move(clause));
  }
  for (const TIndexClause& clause : definition.Indexes) clauses.push_back(clause);
  std::optional<TIndexDefinition> primary;
  std::vector<TIndexDefinition> secondary;
  for (const TIndexClause& clause : clauses) {
    TIndexDefinition def = IndexFrom(clause, cursor.TableName(), db, fieldNumber);
    if (clause.Primary) {
      // This catches two PRIMARY KEY columns as well as a column constraint combined with a
      // primary key clause of the table.
      if (primary)
        RaiseExecution("Only one primary key may be defined for table " + table.TableName);
      primary = std::move(def);
    } else {
      secondary.push_back(std::move(def));
    }
  }
  // Slot 0 belongs to the primary index, so when there are only secondary ones, a unique index on
  // the record ID fills it. For columns A UNIQUE and B PRIMARY KEY the list is B, A; for A UNIQUE
  // alone it is record ID, A. With no index clause at all the list stays empty.
  if (primary || !secondary.empty()) {
    if (!primary) {
      primary.emplace();
      primary->Fields = {{RecordIDFieldNumber, false}};
      primary->Unique = true;
    }
    params.Indexes.push_back(std::move(*primary));
    for (auto& def : secondary) params.Indexes.push_back(std::move(def));
  }
  const TTableOptions& options = definition.Options;
  if (options.HasTextIndex) {
    TIndexDefinition text;
    for (const std::string& name : options.TextIndexColumns) {
      const int n = fieldNumber(name);
      // Stricter than the test in IndexFrom: a number below zero is refused here too, not only an
      // unknown name.
      if (n <= 0) {
        DataEngine().RaiseError(
            TARNIX_INVALIDFIELDNAME,
            {.DatabaseName = db, .TableName = cursor.TableName(), .FieldName = name});
      }
      text.Fields.push_back({static_cast<std::int16_t>(n), false});
    }
    params.TextIndex = std::move(text);
  }
  ApplyTableOptions(options, params);

  cursor.SetExclusive(true);
  try {
    cursor.CreateTable(params);
    cursor.CloseCursor();
  } catch (...) {
    // Whatever files the failed creation left must not pass for a table.
    try {
      // The cursor is closed before the delete so that it no longer holds the files to be removed.
      cursor.CloseCursor();
      if (use.Directory->TableExists(cursor.TableName()))
        use.Directory->DeleteTable(cursor.TableName());
    } catch (const ETARNIXEngineError&) {
      // The creation's error is the one to report.
    }
    // The inner handler has ended by now, so this passes on the creation's exception, not one from
    // the cleanup.
    throw;
  }
}

// The table is deleted through a cursor that was never opened. Without IF EXISTS there is no check
// here, and a missing table is left to DeleteTable to deal with.
void TTableStatement::DropTable() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  if (Query_.IfExists && !use.Directory->TableExists(use.Cursor.TableName())) return;
  use.Cursor.DeleteTable();
}

void TTableStatement::RenameTable() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  if (Query_.IfExists && !use.Directory->TableExists(use.Cursor.TableName())) return;
  // A copy, because the cut below must not change the query's own text. A target of
  // "archive/orders" becomes "orders".
  std::string target = Query_.NewTableName;
  // The new name stays in the table's directory.
  if (const std::size_t slash = target.rfind('/'); slash != std::string::npos)
    target.erase(0, slash + 1);
  use.Cursor.RenameTable(target);
}

void TTableStatement::EmptyTable() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  if (Query_.IfExists && !use.Directory->TableExists(use.Cursor.TableName())) return;
  // Emptying needs the table to itself, and exclusive use is settled by the open that follows.
  use.Cursor.SetExclusive(true);
  use.Cursor.OpenCursor();
  use.Cursor.EmptyTable();
}

void TTableStatement::CreateIndex(const TProgress& progress) {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const TIndexClause& clause = *Query_.IndexDefinition;
  // All slots are compared, the primary index in slot 0 included. IF EXISTS concerns the index
  // here, not the table: the table is already open at this point, and a match ends the statement
  // with nothing changed.
  for (unsigned slot = 0; slot < cursor.GetIndexCount(); ++slot) {
    if (!SameText(TrimBlanks(cursor.GetIndexDef(slot).Name()), TrimBlanks(clause.Name))) continue;
    if (Query_.IfExists) return;
    DataEngine().RaiseError(TARNIX_INDEXEXISTS, {.DatabaseName = use.Directory->DatabaseName(),
                                                 .TableName = cursor.TableName(),
                                                 .IndexName = clause.Name});
  }
  // Unlike in CreateTable, the names come from the open cursor, so this lookup works only after
  // OpenCursor. Field definitions are counted from 1, and the loop index is itself the field
  // number.
  auto fieldNumber = [&](std::string_view name) {
    if (const TFieldDesc* hidden = FindHiddenFieldDesc(name)) return int{hidden->FieldNumber};
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
      if (SameFieldName(cursor.GetFieldDef(i).FieldName, name)) return i;
    }
    return 0;
  };
  const TIndexDefinition def =
      IndexFrom(clause, cursor.TableName(), use.Directory->DatabaseName(), fieldNumber);
  cursor.AddIndex(def, progress);
}

void TTableStatement::DropIndex() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return;
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  // IF EXISTS covers both a missing table, checked before the open, and a missing index, checked
  // here. The search starts at slot 1, so the primary index never counts as a match. Without IF
  // EXISTS the name goes straight to DeleteIndex.
  if (Query_.IfExists) {
    bool found = false;
    for (unsigned slot = 1; slot < cursor.GetIndexCount(); ++slot) {
      found = found ||
              SameText(TrimBlanks(cursor.GetIndexDef(slot).Name()), TrimBlanks(Query_.IndexName));
    }
    if (!found) return;
  }
  cursor.DeleteIndex(Query_.IndexName);
}

std::uint32_t TTableStatement::VerifyTable(const TProgress& progress, const TLog& log) {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return 0;
  cursor.SetReadOnly(true);
  // Natural order: a damaged primary index must not stop the check before it starts.
  cursor.SetStartInNaturalOrder(true);
  cursor.OpenCursor();
  TMaintenanceHooks hooks = Hooks(progress, log);
  // The error quotes the first problem and counts the rest: three problems give the first text
  // followed by "(and 2 more problems)".
  const std::vector<std::string> problems = cursor.VerifyTable(hooks).Problems;
  if (!problems.empty()) {
    RaiseExecution("Table " + cursor.TableName() + " is damaged: " + problems.front() +
                   (problems.size() > 1
                        ? " (and " + std::to_string(problems.size() - 1) + " more problems)"
                        : std::string()));
  }
  return 0;
}

std::uint32_t TTableStatement::RebuildTable(bool repair, const TProgress& progress,
                                            const TLog& log) {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return 0;
  cursor.SetExclusive(true);
  // Natural order: a damaged primary index must not stop the open.
  cursor.SetStartInNaturalOrder(true);
  cursor.OpenCursor();
  TMaintenanceHooks hooks = Hooks(progress, log);
  // The query's settings are split between the two operations: ForceIndexRebuild reaches only the
  // repair, NoBackup and IndexName only the optimization.
  const TMaintenanceReport report =
      repair ? cursor.RepairTable(Query_.ForceIndexRebuild, hooks)
             : cursor.OptimizeTable(
                   TMaintenanceOptions{.NoBackup = Query_.NoBackup, .IndexName = Query_.IndexName},
                   hooks);
  // The report is a separate object, so the table can be closed before the result is judged, and
  // the error below is raised with the cursor already closed.
  cursor.CloseCursor();
  if (!report.Remaining.empty()) {
    RaiseExecution("Table " + cursor.TableName() +
                   " is still damaged: " + report.Remaining.front());
  }
  return 0;
}

std::uint32_t TTableStatement::TransferTable(bool import, const TProgress& progress,
                                             const TLog& log) {
  const TSourceTable& table = *Query_.SourceTables[0];
  TTableCursor use(Session_, Directory_, table);
  TDataCursor& cursor = use.Cursor;
  if (Query_.IfExists && !use.Directory->TableExists(cursor.TableName())) return 0;
  const TTransferOptions& t = *Query_.Transfer;
  // Settings the statement does not give keep the defaults of TTextTransferOptions; WithHeaders
  // has no Has flag and is always copied.
  TTextTransferOptions options;
  if (t.HasDelimiter) options.Format.Delimiter = t.Delimiter;
  options.WithHeaders = t.WithHeaders;
  if (t.HasColumns) options.Columns = t.Columns;
  if (t.HasDateFormat) options.DateFormat = t.DateFormat;
  if (t.HasTimeFormat) options.TimeFormat = t.TimeFormat;
  if (t.HasDecimalSeparator) options.DecimalSeparator = t.DecimalSeparator;
  // An import changes the table and always takes it exclusively; an export does so only when the
  // table reference asks for it.
  cursor.SetExclusive(import || table.Exclusive);
  cursor.OpenCursor();
  TMaintenanceHooks hooks = Hooks(progress, log);
  const TMaintenanceReport report = import ? cursor.ImportTable(t.FileName, options, hooks)
                                           : cursor.ExportTable(t.FileName, options, hooks);
  cursor.CloseCursor();
  return report.RecordsKept;
}

void TTableStatement::StartTransaction() {
  if (Directory_.InTransaction()) {
    RaiseExecution("Transaction already in progress for " + Directory_.DatabaseName() +
                   " database");
  }
  // No list of tables means the directory's StartTransaction is called without one, which is not
  // the same as passing an empty list.
  if (Query_.TransactionTables.empty()) {
    Directory_.StartTransaction();
    return;
  }
  std::vector<std::string> tables;
  for (const std::string& name : Query_.TransactionTables) {
    // The names are copied and cut after the last slash, so "sales/orders" is passed as "orders"
    // and the query keeps its text for another execution.
    std::string bare = name;
    if (const std::size_t slash = bare.rfind('/'); slash != std::string::npos)
      bare.erase(0, slash + 1);
    tables.push_back(std::move(bare));
  }
  Directory_.StartTransaction(&tables);
}

void TTableStatement::EndTransaction(bool commit) {
  // Checked for both endings, so neither Commit nor Rollback is reached without a transaction.
  // CommitFlush matters only to the commit.
  if (!Directory_.InTransaction()) {
    RaiseExecution("No transaction in progress for " + Directory_.DatabaseName() + " database");
  }
  if (commit) {
    Directory_.Commit(Query_.CommitFlush);
  } else {
    Directory_.Rollback();
  }
}

}  // namespace tarnix
