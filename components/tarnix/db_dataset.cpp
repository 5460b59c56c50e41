/*
 * A set of purpose bits works as a reference count on the database: UseDatabase turns bits on and
 * off, and only the step from none to one, or from one to none, goes to the session. Opening takes
 * the open purpose before the base class opens, and closing gives it back after the base class has
 * closed. Directory() works only between those two steps, because they set and clear Database_.
 */
#include "components/tarnix/db_dataset.h"

#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

TTARNIXDBDataSet::~TTARNIXDBDataSet() {
  try {
    Close();
  } catch (...) {
  }
  // Releasing a purpose that is not held does nothing, so the loop needs no test. The try inside
  // it lets the remaining purposes go after one fails.
  for (int purpose = 0; purpose < 16; ++purpose) {
    try {
      ReleaseDatabase(purpose);
    } catch (...) {
    }
  }
}

void TTARNIXDBDataSet::SetDatabaseName(std::string_view name) {
  CheckInactive();
  DatabaseName_ = NormalizePath(name);
  NamesChanged();
}

void TTARNIXDBDataSet::SetSessionName(std::string_view name) {
  CheckInactive();
  SessionName_ = name;
  NamesChanged();
}

TTARNIXSession& TTARNIXDBDataSet::DBSession() const {
  return DefaultEngine().GetSession(SessionName_);
}

TDataDirectory& TTARNIXDBDataSet::Directory() const {
  if (!Database_ || !Database_->DataDirectory()) {
    throw EDatabaseError("Cannot perform this operation on a closed database");
  }
  return *Database_->DataDirectory();
}

bool TTARNIXDBDataSet::UseDatabase(int purpose, bool acquire) {
  if (purpose < 0 || purpose >= 16) return false;
  if (acquire) {
    if (Purposes_.test(purpose)) return true;
    if (Purposes_.none()) {
      TTARNIXEngine& engine = DefaultEngine();
      TTARNIXSession& session = engine.GetSession(SessionName_);
      if (!TrimBlanks(SessionName_).empty() && !TrimBlanks(DatabaseName_).empty() &&
          !session.FindDatabase(DatabaseName_) && &session != &engine.DefaultSession()) {
        if (TTARNIXDatabase* other = engine.DefaultSession().FindDatabase(DatabaseName_);
            other && !other->Connected()) {
          session.AttachDatabase(*other);
        }
      }
      TTARNIXDatabase& database = session.OpenDatabase(DatabaseName_);
      database.RegisterClient(this);
      Database_ = &database;
    }
    // Set only after the open and the registration, so a failed open leaves the purpose unheld.
    Purposes_.set(purpose);
    return true;
  }
  if (!Purposes_.test(purpose)) return true;
  Purposes_.reset(purpose);
  if (Purposes_.none() && Database_) {
    TTARNIXDatabase* database = Database_;
    // The bit and the link are cleared before the calls below, so a nested release finds nothing
    // left to do.
    Database_ = nullptr;
    database->UnRegisterClient(this);
    database->Session().CloseDatabase(database);
  }
  return true;
}

void TTARNIXDBDataSet::InternalOpen() {
  AcquireDatabase(OpenPurpose);
  try {
    TTARNIXDataSet::InternalOpen();
  } catch (...) {
    ReleaseDatabase(OpenPurpose);
    throw;
  }
}

void TTARNIXDBDataSet::InternalClose() {
  struct TRelease {
    TTARNIXDBDataSet& Set;
    ~TRelease() {
      try {
        Set.ReleaseDatabase(OpenPurpose);
      } catch (...) {
      }
    }
  } release{*this};
  TTARNIXDataSet::InternalClose();
}

void TTARNIXDBDataSet::CloseForDatabase() {
  Close();
}

}  // namespace tarnix
