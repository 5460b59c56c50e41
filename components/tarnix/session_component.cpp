/*
 * Implements the session component: naming, settings, activation and ownership of its database
 * components. Property setters store a value in the component and pass it to the engine session
 * when one exists; Activate creates that session and hands it all stored settings at once. Handle_
 * is the single sign of being active, so changes that need an idle session test it through
 * CheckInactive. OpenDatabase activates the session, finds or makes a database and counts a use,
 * and each such call is meant to be paired with CloseDatabase. Databases_ owns the database
 * objects, and moving one between sessions hands over its unique_ptr.
 */
#include "components/tarnix/session_component.h"

#include <algorithm>
#include <atomic>

#include "components/dataset/dataset_types.h"
#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "engine/core/database_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

namespace {
constexpr const char* SessionExists = "Session name '%s' already exists";
constexpr const char* SessionMissing = "Session name is missing";
constexpr const char* RemoteOnServer = "Cannot activate a remote session with the server engine";
constexpr const char* SessionActive = "Cannot perform this operation on an active session";
constexpr const char* SessionInactive = "Cannot perform this operation on an inactive session";
constexpr const char* ActiveAutoSession =
    "Cannot perform this operation on the active auto-session";
constexpr const char* OnlyAutoSession = "The active auto-session can be the only active session";
constexpr const char* AutoSessionExists = "This auto-session already exists";

// Shared by the sessions of the whole process, hence atomic. Each component takes one number for
// life, so two sessions with the same SessionName still get different engine session names, such
// as "Main_3" and "Main_4".
std::atomic<std::uint64_t> NextSerial{1};
}  // namespace

TTARNIXSession::TTARNIXSession(TTARNIXEngine& engine, std::string_view componentName,
                               const void* owner)
    : Engine_(engine), ComponentName_(componentName), Owner_(owner), Serial_(NextSerial++) {}

// A destructor must not throw, so a failing shutdown is swallowed here. The databases are freed
// before the auto number goes back to the engine component.
TTARNIXSession::~TTARNIXSession() {
  try {
    Deactivate();
  } catch (...) {
  }
  Databases_.clear();
  if (AutoNumber_ >= 0) Engine_.FreeAutoNumber(AutoNumber_);
}

void TTARNIXSession::CheckInactive() const {
  if (Active()) throw EDatabaseError(SessionActive);
}

// An auto-named session derives its name from the component name, so a rename carries over:
// "Session" with AutoNumber_ 0 becomes "Session_1". NamingItself_ lets this one call pass the
// guard in SetSessionName, and TDone clears it even when the name is refused.
void TTARNIXSession::SetComponentName(std::string_view name) {
  ComponentName_ = name;
  if (AutoSessionName_) {
    NamingItself_ = true;
    struct TDone {
      bool& Flag;
      ~TDone() { Flag = false; }
    } done{NamingItself_};
    SetSessionName(ComponentName_ + "_" + std::to_string(AutoNumber_ + 1));
  }
}

void TTARNIXSession::SetSessionName(std::string_view name) {
  if (AutoSessionName_ && !NamingItself_) throw EDatabaseError(ActiveAutoSession);
  // Setting the same name again is harmless on an active session, because this return comes before
  // CheckInactive.
  if (name == SessionName_) return;
  CheckInactive();
  // A blank name is accepted here and only refused by Activate, so OnStartup still has the chance
  // to supply one. Uniqueness is checked among the sessions of this engine component, leaving out
  // the session itself.
  if (!TrimBlanks(name).empty()) {
    for (std::size_t i = 0; i < Engine_.SessionCount(); ++i) {
      const TTARNIXSession& other = Engine_.Sessions(i);
      if (&other != this && SameText(other.SessionName_, TrimBlanks(name))) {
        throw EDatabaseError(FormatText(SessionExists, {name}));
      }
    }
  }
  SessionName_ = name;
}

void TTARNIXSession::SetAutoSessionName(bool value) {
  if (value == AutoSessionName_) return;
  CheckInactive();
  if (value) {
    for (std::size_t i = 0; i < Engine_.SessionCount(); ++i) {
      const TTARNIXSession& other = Engine_.Sessions(i);
      // The rules for auto-sessions hold between sessions of one owner. A session without an owner
      // is not compared with any other.
      if (&other == this || other.Owner_ != Owner_ || Owner_ == nullptr) continue;
      if (other.AutoSessionName_) throw EDatabaseError(AutoSessionExists);
      if (other.Active()) throw EDatabaseError(OnlyAutoSession);
    }
    AutoNumber_ = Engine_.TakeAutoNumber();
    AutoSessionName_ = true;
    // Passing the unchanged component name serves only to build the session name from the number
    // just taken.
    SetComponentName(ComponentName_);
    for (std::size_t i = 0; i < Engine_.SessionCount(); ++i) {
      TTARNIXSession& other = Engine_.Sessions(i);
      for (const auto& database : other.Databases_) {
        // Disconnected databases of the same owner follow the new name, whichever session holds
        // them now. Connected ones keep the name they were opened under.
        if (Owner_ && database->Owner() == Owner_ && database->SessionName() != SessionName_ &&
            !database->Connected()) {
          database->SessionName_ = SessionName_;
        }
      }
    }
  } else {
    AutoSessionName_ = false;
    Engine_.FreeAutoNumber(AutoNumber_);
    AutoNumber_ = -1;
  }
}

void TTARNIXSession::SetSessionType(TSessionType value) {
  if (value == SessionType_) return;
  CheckInactive();
  SessionType_ = value;
}

// Like the setters below, it keeps the value in the component and passes it on only while an
// engine session exists. A value set while inactive reaches the engine later through
// ApplySettings, so a new setting has to be added in both places.
void TTARNIXSession::SetPrivateDir(std::string_view dir) {
  PrivateDir_ = NormalizePath(dir);
  if (Handle_) Handle_->SetPrivateDir(PrivateDir_);
}

void TTARNIXSession::SetLockRetryCount(std::uint8_t value) {
  LockRetryCount_ = value;
  if (Handle_) Handle_->SetLockRetryCount(value);
}

void TTARNIXSession::SetLockWaitTime(std::uint16_t value) {
  LockWaitTime_ = value;
  if (Handle_) Handle_->SetLockWaitTime(value);
}

void TTARNIXSession::SetLockProtocol(TLockProtocol value) {
  LockProtocol_ = value;
  if (Handle_) Handle_->SetLockProtocol(value);
}

void TTARNIXSession::SetForceBufferFlush(bool value) {
  ForceBufferFlush_ = value;
  if (Handle_) Handle_->SetForceBufferFlush(value);
}

void TTARNIXSession::SetStrictChangeDetection(bool value) {
  StrictChangeDetection_ = value;
  if (Handle_) Handle_->SetStrictChangeDetection(value);
}

void TTARNIXSession::SetProgressSteps(std::uint16_t value) {
  if (value > 100) return;
  ProgressSteps_ = value;
  if (Handle_) Handle_->SetProgressSteps(value);
}

// Needs a live Handle_. Activate calls it right after creating the engine session, which would
// otherwise run with its own defaults instead of the stored values.
void TTARNIXSession::ApplySettings() {
  Handle_->SetPrivateDir(PrivateDir_);
  Handle_->SetStrictChangeDetection(StrictChangeDetection_);
  Handle_->SetForceBufferFlush(ForceBufferFlush_);
  Handle_->SetLockRetryCount(LockRetryCount_);
  Handle_->SetLockWaitTime(LockWaitTime_);
  Handle_->SetLockProtocol(LockProtocol_);
  Handle_->SetProgressSteps(ProgressSteps_);
}

void TTARNIXSession::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

// The order matters: OnStartup runs before the name check so that a handler can still set
// SessionName, and the default session is activated before any other. The test against
// DefaultSession keeps that session from activating itself again.
void TTARNIXSession::Activate() {
  if (SessionType_ == stRemote && Engine_.EngineType() == etServer) {
    throw EDatabaseError(RemoteOnServer);
  }
  Engine_.SetActive(true);
  if (OnStartup) OnStartup(*this);
  if (TrimBlanks(SessionName_).empty()) throw EDatabaseError(SessionMissing);
  if (this != &Engine_.DefaultSession()) Engine_.DefaultSession().SetActive(true);
  if (Active()) return;  // a handler may have done it already
  Handle_ = Engine_.Engine().CreateSession();
  try {
    Handle_->SetSessionName(SessionName_ + "_" + std::to_string(Serial_));
    ApplySettings();
  } catch (...) {
    // Gives back the half-configured engine session before the error goes on. OnShutdown runs in
    // this case too, since Deactivate finds a handle.
    Deactivate();
    throw;
  }
}

// Does nothing without a handle, so it can be called twice. An error from closing a lasting
// database leaves the loop with Handle_ still set, and the session then stays active.
void TTARNIXSession::Deactivate() {
  if (!Handle_) return;
  for (std::size_t i = Databases_.size(); i-- > 0;) {
    // Closing one database can remove others from the list, so the index is tested again before
    // use. With five entries, if closing number 4 leaves only two, 3 and 2 are skipped and the
    // loop goes on at 1.
    if (i >= Databases_.size()) continue;
    TTARNIXDatabase& database = *Databases_[i];
    if (database.Temporary()) {
      DestroyDatabase(database);
    } else {
      database.Close();
    }
  }
  TDataSession* handle = Handle_;
  // Cleared before the engine frees the session, so that code running during FreeSession sees the
  // component as inactive rather than a dying handle.
  Handle_ = nullptr;
  Engine_.Engine().FreeSession(handle);
  if (OnShutdown) OnShutdown(*this);
}

bool TTARNIXSession::PasswordNeeded() {
  bool retry = false;
  if (OnPassword) OnPassword(*this, retry);
  return retry;
}

void TTARNIXSession::AddPassword(std::string_view password) {
  if (!Handle_) throw EDatabaseError(SessionInactive);
  Handle_->AddPassword(password);
}

void TTARNIXSession::RemovePassword(std::string_view password) {
  if (!Handle_) throw EDatabaseError(SessionInactive);
  Handle_->RemovePassword(password);
}

void TTARNIXSession::RemoveAllPasswords() {
  if (!Handle_) throw EDatabaseError(SessionInactive);
  Handle_->RemoveAllPasswords();
}

// --- databases ---------------------------------------------------------------------------------

TTARNIXDatabase* TTARNIXSession::FindDatabase(std::string_view name) const {
  const std::string wanted = NormalizePath(TrimBlanks(name));
  for (const auto& database : Databases_) {
    if (SameText(TrimBlanks(database->DatabaseName()), wanted)) return database.get();
  }
  return nullptr;
}

// The returned reference stays valid while the list grows, because the vector holds pointers and
// not the objects themselves.
TTARNIXDatabase& TTARNIXSession::CreateDatabase(const void* owner) {
  std::unique_ptr<TTARNIXDatabase> database(new TTARNIXDatabase(*this, owner));
  TTARNIXDatabase& result = *database;
  Databases_.push_back(std::move(database));
  return result;
}

// Destroying_ stops a second call for the same database that arises while it closes. It leaves the
// list before Close, so a search no longer finds it, and it is freed when owned goes out of scope,
// even if Close failed.
void TTARNIXSession::DestroyDatabase(TTARNIXDatabase& database) {
  if (database.Destroying_) return;
  database.Destroying_ = true;
  std::unique_ptr<TTARNIXDatabase> owned = TakeDatabase(database);
  try {
    database.Close();
  } catch (...) {
  }
}

// The database must be disconnected, because an open connection belongs to the engine session of
// its old owner. Its SessionName_ is changed along with the ownership so that both agree.
void TTARNIXSession::AttachDatabase(TTARNIXDatabase& database) {
  if (&database.Session() == this) return;
  database.CheckDisconnected();
  if (std::unique_ptr<TTARNIXDatabase> owned = database.Session().TakeDatabase(database)) {
    owned->SessionName_ = SessionName_;
    AdoptDatabase(std::move(owned));
  }
}

std::unique_ptr<TTARNIXDatabase> TTARNIXSession::TakeDatabase(TTARNIXDatabase& database) {
  for (auto it = Databases_.begin(); it != Databases_.end(); ++it) {
    if (it->get() == &database) {
      std::unique_ptr<TTARNIXDatabase> owned = std::move(*it);
      Databases_.erase(it);
      return owned;
    }
  }
  return nullptr;
}

void TTARNIXSession::AdoptDatabase(std::unique_ptr<TTARNIXDatabase> database) {
  database->Session_ = this;
  Databases_.push_back(std::move(database));
}

TTARNIXDatabase& TTARNIXSession::OpenDatabase(std::string_view name) {
  SetActive(true);
  TTARNIXDatabase* database = FindDatabase(name);
  bool created = false;
  if (!database) {
    TTARNIXDatabase& made = CreateDatabase();
    // A name without a component gets a temporary database, which CloseDatabase or Deactivate
    // later destroys rather than only closes. For a remote session the name is the remote
    // database; for a local one it is a directory if it is a path, with "Memory" excepted.
    made.Temporary_ = true;
    made.DatabaseName_ = NormalizePath(name);
    made.SessionName_ = SessionName_;
    if (SessionType_ == stRemote) {
      made.RemoteDatabase_ = made.DatabaseName_;
    } else if (IsPathName(made.DatabaseName_) && !SameText(TrimBlanks(name), "Memory")) {
      made.SetDirectory(made.DatabaseName_);
    }
    made.KeepConnection = KeepConnections;
    database = &made;
    created = true;
  }
  try {
    database->Open();
  } catch (...) {
    // Only a database made in this call is removed after a failed open; one that existed before
    // stays in the list. The use is counted after success, so a failure leaves UseCount_ as it
    // was.
    if (created) DestroyDatabase(*database);
    throw;
  }
  ++database->UseCount_;
  return *database;
}

// Takes back one use. With two opens the first close brings UseCount_ from 2 to 1 and returns; the
// second reaches 0 and, unless KeepConnection is set, ends the connection. The destroy goes
// through the database's own session, which may differ from this one after AttachDatabase.
void TTARNIXSession::CloseDatabase(TTARNIXDatabase* database) {
  if (!database) return;
  if (database->UseCount_ > 0) --database->UseCount_;
  if (database->UseCount_ > 0 || database->KeepConnection) return;
  if (database->Temporary()) {
    database->Session().DestroyDatabase(*database);
  } else {
    database->Close();
  }
}

}  // namespace tarnix
