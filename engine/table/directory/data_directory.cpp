/*
 * Keeps a session's table objects in one list sorted by name key and runs opening, creating,
 * renaming, deleting and closing through it. A request first looks for a listed object. One with
 * users or a transaction is shared or refused, an idle one is reused or taken off the list, and
 * delete and rename work through a short-lived object when none is listed. User count, transaction
 * state and open files together decide how long an object stays listed. The directory's
 * transaction state is shared with the transaction code, which walks the same list, so tables
 * opened during a transaction over the whole database must join it here.
 */
#include "engine/table/directory/data_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/files/file_registry.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

// The trailing slash lets file names be appended directly, so "data" becomes "data/". An empty
// path stays empty, as a lone slash would mean the root directory.
std::string DirectoryPath(std::string_view path) {
  std::string result = NormalizePath(TrimTableName(path));
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

}  // namespace

TDataDirectory::TDataDirectory(TSessionSettings& session, std::string_view databaseName,
                               std::string_view path, bool keepTablesOpen)
    : Session_(session),
      DatabaseName_(CutText(databaseName, MaxDatabaseNameLength)),
      Path_(DirectoryPath(path)),
      KeepTablesOpen_(keepTablesOpen),
      Locks_(std::make_unique<TDataDirectoryLocks>(*this)) {
  // Opened only in the body, once every member exists: the lock object was handed this directory
  // while the table list was not yet constructed.
  Locks_->OpenLockFile();
}

TDataDirectory::~TDataDirectory() {
  try {
    // Needs the tables and the lock object, so it comes first. Rollback resets the transaction
    // state before it rethrows its first failure, so swallowing the error leaves nothing half done
    // here.
    Rollback();
  } catch (const ETARNIXEngineError&) {
    // Freeing the directory goes on.
  }
  // Tables first: they release their slots' locks before the lock file closes.
  Tables_.clear();
  Locks_->CloseLockFile();
}

bool TDataDirectory::IsMemoryDatabase() const {
  return SameText(DatabaseName_, "Memory");
}

[[noreturn]] void TDataDirectory::RaiseAccess(std::string_view name) const {
  DataEngine().RaiseError(TARNIX_OSEACCES, {.DatabaseName = DatabaseName_, .TableName = name});
}

void TDataDirectory::CheckWritable(std::string_view name) const {
  if (!ReadOnlyDatabase()) return;
  // The table is not to blame: without a usable lock file nothing here may change.
  const std::string lockFile = Locks_->LockFileName();
  RaiseAccess(lockFile.empty() ? name : std::string_view(lockFile));
}

void TDataDirectory::CheckDirectory() const {
  if (Path_.empty() || IsMemoryDatabase()) return;
  std::string shown = Path_;
  // Without the slash, stat succeeds on a plain file and the S_ISDIR test can name the real
  // problem; with it, stat itself would fail. "/" alone is kept.
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  struct stat st {};
  const char* problem = nullptr;
  if (::stat(shown.c_str(), &st) != 0) {
    problem = errno == EACCES ? "access to it is denied" : "it does not exist";
  } else if (!S_ISDIR(st.st_mode)) {
    // For a directory, X_OK means permission to search it, and AT_EACCESS asks with the effective
    // user and group, as opening a file does.
    problem = "it is not a directory";
  } else if (::faccessat(AT_FDCWD, Path_.c_str(), X_OK, AT_EACCESS) != 0) {
    problem = "access to it is denied";
  }
  if (problem != nullptr) {
    DataEngine().RaiseError(TARNIX_INVALIDDIRECTORY,
                            {.DatabaseName = shown, .ErrorMessage = problem});
  }
}

void TDataDirectory::CheckName(std::string_view name) const {
  CheckTableName(name, DatabaseName_);
  CheckDirectory();
}

// --- the table list ----------------------------------------------------------------------

std::size_t TDataDirectory::FindIndex(std::string_view name, bool& found) const {
  const std::string key = TableNameKey(name);
  auto it = std::lower_bound(
      Tables_.begin(), Tables_.end(), key,
      [](const std::unique_ptr<TDataTable>& t, const std::string& k) { return t->NameKey() < k; });
  found = it != Tables_.end() && (*it)->NameKey() == key;
  // When nothing matches, this is the place to insert. With keys a, c, d, looking for b gives 1
  // and looking for z gives 3, the end.
  return static_cast<std::size_t>(it - Tables_.begin());
}

TDataTable* TDataDirectory::FindTable(std::string_view name) const {
  bool found = false;
  const std::size_t at = FindIndex(name, found);
  return found ? Tables_[at].get() : nullptr;
}

// Does not refuse a duplicate; callers make sure the name is not listed. The reference stays valid
// because only the pointer moves, not the table.
TDataTable& TDataDirectory::Insert(std::unique_ptr<TDataTable> table) {
  bool found = false;
  const std::size_t at = FindIndex(table->TableName(), found);
  TDataTable& result = *table;
  Tables_.insert(Tables_.begin() + static_cast<std::ptrdiff_t>(at), std::move(table));
  return result;
}

// Searches by address, not by name, and hands ownership to the caller. Null means the table was
// not in the list.
std::unique_ptr<TDataTable> TDataDirectory::Remove(TDataTable& table) {
  auto it = std::find_if(Tables_.begin(), Tables_.end(),
                         [&](const std::unique_ptr<TDataTable>& t) { return t.get() == &table; });
  if (it == Tables_.end()) return nullptr;
  std::unique_ptr<TDataTable> removed = std::move(*it);
  Tables_.erase(it);
  return removed;
}

void TDataDirectory::ReleaseIfUnused(TDataTable& table) {
  if (table.UserCount() > 0 || table.InTransaction() || table.IsOpen()) return;
  // Dropping the returned pointer destroys the table, so callers must not touch their reference
  // afterwards.
  Remove(table);
}

// --- opening and closing -------------------------------------------------------------------

TDataTable& TDataDirectory::OpenTable(std::string_view name, const TOpenTableOptions& options) {
  const bool countUser = !options.NoOpen;
  TDataTable* table = FindTable(name);
  // A table that is already open skips the name and directory checks.
  if (table == nullptr || !table->IsOpen()) CheckName(name);
  if (table != nullptr && (table->UserCount() > 0 || table->InTransaction() || table->IsOpen())) {
    // A table held only by a transaction has no cursor to conflict with, such as a listed one
    // StartTransaction opened with NoOpen. An exclusive request is therefore not refused for it.
    const bool idleTransaction = table->InTransaction() && table->UserCount() == 0;
    if ((table->Exclusive() || options.Exclusive) && !idleTransaction) RaiseAccess(name);
    table->OpenTable(options.Verify, countUser);
  } else if (table != nullptr) {
    // Nobody uses the object now, so it takes this request's mode and the database's present
    // read-only state instead of those of its last use.
    table->SetOpenMode(options.Exclusive, options.Temporary);
    table->SetDatabaseReadOnly(ReadOnlyDatabase());
    try {
      table->OpenTable(options.Verify, countUser);
    } catch (...) {
      ReleaseIfUnused(*table);
      throw;
    }
  } else {
    auto made =
        std::make_unique<TDataTable>(*this, std::string(name), std::string(options.DisplayName),
                                     options.Exclusive, options.Temporary, ReadOnlyDatabase());
    // Listed only after it opened, so a failed open leaves the list as it was.
    made->OpenTable(options.Verify, countUser);
    table = &Insert(std::move(made));
  }
  if (options.Writer) table->AddWriter();
  // A restricted transaction keeps its fixed list and takes in no later table. While
  // StartTransaction itself opens tables InTransaction_ is still false, so they are not started
  // twice.
  if (InTransaction_ && !Restricted_ && options.JoinTransaction && !table->InTransaction()) {
    table->StartTransaction(false);
  }
  return *table;
}

void TDataDirectory::CloseTable(TDataTable& table, bool flush, bool writer) {
  if (writer) table.RemoveWriter();
  try {
    table.CloseTable(flush, true);
  } catch (...) {
    // A failed close still gives up the object if nothing else holds it.
    ReleaseIfUnused(table);
    throw;
  }
  ReleaseIfUnused(table);
}

void TDataDirectory::CloseUnusedTables() {
  // Backwards, because releasing a table erases its entry: removing index 1 of 3 shifts only index
  // 2, which was already visited.
  for (std::size_t i = Tables_.size(); i-- > 0;) {
    TDataTable& table = *Tables_[i];
    if (table.UserCount() > 0 || table.InTransaction()) continue;
    try {
      table.CloseTable(true, false);
    } catch (const ETARNIXEngineError&) {
      // The transaction has ended; a table that cannot flush keeps its error for its own close.
      continue;
    }
    ReleaseIfUnused(table);
  }
}

// --- creating, renaming, deleting ----------------------------------------------------------

TDataTable& TDataDirectory::CreateTable(std::string_view name, bool temporary,
                                        const TTableCreateParams& params) {
  CheckName(name);
  TDataTable* table = FindTable(name);
  if (table != nullptr && (table->UserCount() > 0 || table->InTransaction())) RaiseAccess(name);
  CheckWritable(name);
  if (table != nullptr) {
    // An idle object may still have its files open; they are closed before it is reused to create
    // the table.
    if (table->IsOpen()) table->CloseFiles(true);
    table->SetOpenMode(true, temporary);
    table->SetDatabaseReadOnly(false);
  } else {
    table = &Insert(std::make_unique<TDataTable>(*this, std::string(name), std::string(), true,
                                                 temporary, false));
  }
  try {
    table->CreateTable(params);
  } catch (...) {
    ReleaseIfUnused(*table);
    throw;
  }
  return *table;
}

void TDataDirectory::DeleteTable(std::string_view name, bool temporary) {
  CheckName(name);
  CheckWritable(name);
  TDataTable* table = FindTable(name);
  if (table != nullptr) {
    // A transaction still refers to the object.
    if (table->UserCount() > 0 || table->InTransaction()) RaiseAccess(name);
    // Off the list first, so the object is freed whether the deletion succeeds or throws.
    std::unique_ptr<TDataTable> owned = Remove(*table);
    owned->DeleteTable();
    return;
  }
  TDataTable scratch(*this, std::string(name), std::string(), false, temporary, false);
  scratch.DeleteTable();
}

void TDataDirectory::RenameTable(std::string_view oldName, std::string_view newName, bool backup,
                                 bool temporary) {
  CheckName(oldName);
  CheckName(newName);
  CheckWritable(oldName);
  TDataTable* table = FindTable(oldName);
  if (table != nullptr) {
    if (table->UserCount() > 0 || table->InTransaction()) RaiseAccess(oldName);
    TDataTable* other = FindTable(newName);
    // Renaming to a name with the same key, such as a change of case only, finds the table itself
    // and is allowed.
    if (!backup && other != nullptr && other != table) RaiseAccess(newName);
    // The rename changes the sort key, and changing it in place would break the binary search.
    // Insert finds the new position, or the right one again after a failure.
    std::unique_ptr<TDataTable> owned = Remove(*table);
    try {
      owned->RenameTable(newName, backup);
    } catch (...) {
      Insert(std::move(owned));
      throw;
    }
    // After a backup rename the object names files that are gone.
    if (!backup) Insert(std::move(owned));
    return;
  }
  TDataTable scratch(*this, std::string(oldName), std::string(), false, temporary, false);
  scratch.RenameTable(newName, backup);
}

// --- names ------------------------------------------------------------------------------------

bool TDataDirectory::TableExists(std::string_view name, bool temporary) {
  CheckTableName(name, DatabaseName_);
  // A listed object counts as existing without a look at the files.
  if (FindTable(name) != nullptr) return true;
  const TTableExtensions ext = TTableExtensions::ForTable(temporary);
  std::string file = TableFileName(Path_, name, ext.Data, ext.Data);
  const bool inMemory = IsMemoryDatabase();
  if (!inMemory) file = FindFileOnDisk(file);
  return DataEngine().FileRegistry().SharedFileExists(file, inMemory);
}

std::string TDataDirectory::MakeTempTableName() {
  const std::string& extension = DataEngine().Extension(TDataEngine::TExtension::DataTemp);
  // The namespace is spelled out because the member of the same name hides the free function. Each
  // candidate name is tested as a temporary table.
  return tarnix::MakeTempTableName(
      extension, [this](const std::string& name) { return TableExists(name, true); });
}

std::vector<std::string> TDataDirectory::GetTableNames() {
  const std::string& extension = DataEngine().TableDataExtension();
  if (IsMemoryDatabase()) {
    return TableNamesAmong(DataEngine().FileRegistry().FileNames(true), Path_, extension);
  }
  return ListTableFiles(Path_, extension);
}

}  // namespace tarnix
