/*
 * Implements the database component's setters, its connect and disconnect, and transaction calls
 * that pass through to the engine directory. The setters here refuse to run while connected, so
 * the names and options DoConnect reads cannot change under an open directory. DataDirectory_
 * doubles as the connected state: DoConnect or AttachDirectory sets it and DoDisconnect clears it.
 * Attached_ records which of the two set it, and so whether the engine session has to close the
 * directory.
 */
#include "components/tarnix/database_component.h"

#include "components/dataset/dataset_types.h"
#include "components/tarnix/db_dataset.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"
#include "engine/core/database_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {
constexpr const char* DatabaseMissing = "Database name is missing";
constexpr const char* DatabaseNotValid = "Database name '%s' is not valid";
constexpr const char* DatabaseExists = "Database name '%s' already exists";
constexpr const char* DatabaseOpen = "Cannot perform this operation on an open database";
constexpr const char* DatabaseClosed = "Cannot perform this operation on a closed database";
constexpr const char* NoTransaction = "Database '%s' has no active transaction";
constexpr std::string_view MemoryName = "Memory";

std::string_view StripSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}
}  // namespace

// A backslash counts too, so a name can be tested before NormalizePath: "C:data" and "a\b" are
// paths, "Sales" is not.
bool IsPathName(std::string_view name) {
  return name.find(':') != std::string_view::npos || name.find('/') != std::string_view::npos ||
         name.find('\\') != std::string_view::npos;
}

TTARNIXDatabase::TTARNIXDatabase(TTARNIXSession& session, const void* owner)
    : Session_(&session), Owner_(owner), SessionName_(session.SessionName()) {}

TTARNIXDatabase::~TTARNIXDatabase() {
  Destroying_ = true;
  // An exception leaving a destructor would end the process, so a failing close is swallowed.
  try {
    Close();
  } catch (...) {
  }
}

void TTARNIXDatabase::CheckDisconnected() const {
  if (Connected()) throw EDatabaseError(DatabaseOpen);
}

void TTARNIXDatabase::SetDatabaseName(std::string_view name) {
  CheckDisconnected();
  const std::string normal = NormalizePath(name);
  if (normal == DatabaseName_) return;
  // Only a temporary database may be named by a path. An empty name passes here and is refused in
  // DoConnect.
  if (!Temporary_ && !normal.empty() && IsPathName(normal)) {
    throw EDatabaseError(FormatText(DatabaseNotValid, {normal}));
  }
  // An unused temporary database gives up its name and is destroyed; one in use, or a permanent
  // one, keeps it.
  if (TTARNIXDatabase* other = Session_->FindDatabase(normal); other && other != this) {
    if (!other->Temporary() || other->UseCount() > 0) {
      throw EDatabaseError(FormatText(DatabaseExists, {normal}));
    }
    Session_->DestroyDatabase(*other);
  }
  DatabaseName_ = normal;
}

void TTARNIXDatabase::SetDirectory(std::string_view directory) {
  CheckDisconnected();
  // Blanks go before slashes: " /data/ " becomes "/data".
  std::string normal = NormalizePath(TrimBlanks(directory));
  // The root directory keeps its one "/".
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  Directory_ = normal;
}

void TTARNIXDatabase::SetRemoteDatabase(std::string_view name) {
  CheckDisconnected();
  RemoteDatabase_ = NormalizePath(name);
}

void TTARNIXDatabase::SetSessionName(std::string_view name) {
  CheckDisconnected();
  SessionName_ = name;
}

void TTARNIXDatabase::SetKeepTablesOpen(bool value) {
  CheckDisconnected();
  KeepTablesOpen_ = value;
}

void TTARNIXDatabase::AttachDirectory(TDataDirectory& directory) {
  CheckDisconnected();
  Fire(BeforeConnect);
  DataDirectory_ = &directory;
  // Makes DoDisconnect drop the pointer without closing the directory, which belongs to the
  // caller.
  Attached_ = true;
  Fire(AfterConnect);
}

void TTARNIXDatabase::DoConnect() {
  if (!Temporary_ && TrimBlanks(DatabaseName_).empty()) throw EDatabaseError(DatabaseMissing);
  TTARNIXSession& session = Session_->EngineComponent().GetSession(SessionName_);
  // The session name may have changed since construction. The local self keeps the component alive
  // between leaving one list and joining the other.
  if (&session != Session_) {
    if (std::unique_ptr<TTARNIXDatabase> self = Session_->TakeDatabase(*this)) {
      session.AdoptDatabase(std::move(self));
    }
  }
  // Checked after the move, because a name unique in the old session may be taken in this one.
  for (std::size_t i = 0; i < session.DatabaseCount(); ++i) {
    const TTARNIXDatabase& other = session.Databases(i);
    if (&other != this && SameText(TrimBlanks(other.DatabaseName_), TrimBlanks(DatabaseName_))) {
      throw EDatabaseError(FormatText(DatabaseExists, {DatabaseName_}));
    }
  }
  // The engine session behind Handle() is needed next, so the session is activated first.
  session.SetActive(true);
  const std::string_view name = StripSlashes(TrimBlanks(DatabaseName_));
  // The in-memory database gets an empty path, so Directory_ is ignored for it; "/Memory/" matches
  // too, its slashes being stripped above.
  TDataDirectory& directory =
      SameText(name, MemoryName)
          ? session.Handle()->OpenDirectory(MemoryName, "", KeepTablesOpen_)
          : session.Handle()->OpenDirectory(CutText(name, TDataEngine::MaxTextLength),
                                            CutText(Directory_, TDataEngine::MaxTextLength),
                                            KeepTablesOpen_);
  // Stored only once the open has returned, so a throw above leaves the component disconnected.
  DataDirectory_ = &directory;
  Attached_ = false;
}

void TTARNIXDatabase::DoDisconnect() {
  TDataDirectory* directory = DataDirectory_;
  // Cleared before the close below, so the component already counts as disconnected if that call
  // throws.
  DataDirectory_ = nullptr;
  UseCount_ = 0;
  if (Attached_) {
    Attached_ = false;
  } else if (directory && Session_->Handle()) {
    Session_->Handle()->CloseDirectory(directory);
  }
}

void TTARNIXDatabase::CloseClient(TDataSet& dataSet) {
  if (auto* db = dynamic_cast<TTARNIXDBDataSet*>(&dataSet)) {
    db->CloseForDatabase();
  } else {
    dataSet.Close();
  }
}

void TTARNIXDatabase::StartTransaction(const std::vector<std::string>& tables) {
  if (!Connected()) throw EDatabaseError(DatabaseClosed);
  DataDirectory_->StartTransaction(tables.empty() ? nullptr : &tables);
}

void TTARNIXDatabase::CheckTransaction() const {
  // Must come first: DataDirectory_ is null while closed.
  if (!Connected()) throw EDatabaseError(DatabaseClosed);
  if (!DataDirectory_->InTransaction()) {
    throw EDatabaseError(FormatText(NoTransaction, {DatabaseName_}));
  }
}

void TTARNIXDatabase::Commit(bool forceFlush) {
  CheckTransaction();
  DataDirectory_->Commit(forceFlush);
}

void TTARNIXDatabase::Rollback() {
  CheckTransaction();
  DataDirectory_->Rollback();
}

bool TTARNIXDatabase::InTransaction() const {
  // Answers false on a closed database, where Commit and Rollback throw.
  return DataDirectory_ && DataDirectory_->InTransaction();
}

}  // namespace tarnix
