/*
 * Forwards settings and start and stop to the process's engine object and keeps the list of
 * sessions. A changed setting is passed on only while the engine is inactive; the engine type
 * alone is stored here. Lock_ covers just the moments when the list or the auto numbers are read
 * or changed. Sessions are built, deactivated and destroyed outside it, because the mutex is not
 * recursive and the auto number methods, open to sessions as friends, take it too.
 */
#include "components/tarnix/engine_component.h"

#include "components/dataset/dataset_types.h"
#include "components/tarnix/session_component.h"
#include "engine/core/database_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

namespace {
constexpr const char* EngineActive = "Cannot perform this operation when the engine is active";
constexpr const char* EngineExists = "An engine component already exists";
constexpr const char* SessionNotValid = "Session name '%s' is not valid";
}  // namespace

TTARNIXEngine::TTARNIXEngine() : Engine_(DataEngine()) {
  // DataEngine() is built first, so this component goes before it at program end.
  TTARNIXSession& session = CreateSession("DefaultSession");
  session.SessionName_ = "Default";
  // Until this is set, FindSession with an empty name returns null.
  Default_ = &session;
}

TTARNIXEngine::~TTARNIXEngine() {
  try {
    SetActive(false);
  } catch (...) {
  }
  // The list is moved out under the lock and emptied without it. Sessions go from the newest to
  // the oldest, so the default session, created first, is destroyed last.
  std::vector<std::unique_ptr<TTARNIXSession>> sessions;
  {
    std::lock_guard lock(Lock_);
    sessions.swap(Sessions_);
  }
  while (!sessions.empty()) sessions.pop_back();
}

TTARNIXEngine& TTARNIXEngine::Default() {
  static TTARNIXEngine engine;
  return engine;
}

TTARNIXEngine& TTARNIXEngine::Acquire() {
  TTARNIXEngine& engine = Default();
  // The count starts at 1 for the default reference: the first Acquire makes it 2, a second one
  // throws until Release is called.
  if (engine.References_ >= 2) throw EDatabaseError(EngineExists);
  ++engine.References_;
  return engine;
}

void TTARNIXEngine::Release() {
  // The default reference is never given back, so the count stays at 1 or more.
  if (References_ > 1) --References_;
}

void TTARNIXEngine::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    // The handler runs while the engine is still inactive, so it can still change settings.
    if (OnStartup) OnStartup(*this);
    Engine_.Startup();
    return;
  }
  // Sessions stop before the engine they work on, last to first: with three sessions i is 2, 1, 0,
  // and with none the body does not run. SessionCount and Sessions each lock for themselves, so no
  // lock is held while a session deactivates.
  for (std::size_t i = SessionCount(); i-- > 0;) Sessions(i).SetActive(false);
  Engine_.Shutdown();
  if (OnShutdown) OnShutdown(*this);
}

void TTARNIXEngine::CheckInactive() const {
  if (Active()) throw EDatabaseError(EngineActive);
}

// Every setter: the same value does nothing, any change is refused while active.
#define TARNIX_ENGINE_SETTER(Name, Type)      \
  void TTARNIXEngine::Set##Name(Type value) { \
    if (Engine_.Name() == value) return;      \
    CheckInactive();                          \
    Engine_.Set##Name(value);                 \
  }
TARNIX_ENGINE_SETTER(LargeFileSupport, bool)
TARNIX_ENGINE_SETTER(FilterRecordCounts, bool)
TARNIX_ENGINE_SETTER(MaxTableDataBufferSize, std::int32_t)
TARNIX_ENGINE_SETTER(MaxTableDataBufferCount, std::int32_t)
TARNIX_ENGINE_SETTER(MaxTableIndexBufferSize, std::int32_t)
TARNIX_ENGINE_SETTER(MaxTableIndexBufferCount, std::int32_t)
TARNIX_ENGINE_SETTER(MaxTableBlobBufferSize, std::int32_t)
TARNIX_ENGINE_SETTER(MaxTableBlobBufferCount, std::int32_t)
TARNIX_ENGINE_SETTER(CreateTempTablesInDatabase, bool)
TARNIX_ENGINE_SETTER(TableReadLockWaitTime, std::uint16_t)
TARNIX_ENGINE_SETTER(TableReadLockRetryCount, std::uint16_t)
TARNIX_ENGINE_SETTER(TableWriteLockWaitTime, std::uint16_t)
TARNIX_ENGINE_SETTER(TableWriteLockRetryCount, std::uint16_t)
TARNIX_ENGINE_SETTER(TableTransLockWaitTime, std::uint16_t)
TARNIX_ENGINE_SETTER(TableTransLockRetryCount, std::uint16_t)
#undef TARNIX_ENGINE_SETTER

void TTARNIXEngine::SetEngineType(TEngineType value) {
  if (EngineType_ == value) return;
  CheckInactive();
  EngineType_ = value;
}

void TTARNIXEngine::SetEngineSignature(std::string_view value) {
  if (Engine_.EngineSignature() == value) return;
  CheckInactive();
  Engine_.SetEngineSignature(value);
}

void TTARNIXEngine::SetLockFileName(std::string_view value) {
  if (Engine_.LockFileName() == value) return;
  CheckInactive();
  Engine_.SetLockFileName(value);
}

void TTARNIXEngine::SetExtension(TDataEngine::TExtension which, std::string_view value) {
  if (Engine_.Extension(which) == value) return;
  CheckInactive();
  Engine_.SetExtension(which, value);
}

void TTARNIXEngine::SetTableFilterIndexThreshhold(unsigned value) {
  // The getter gives eight bits while value is wider, so 300 never compares equal here and goes on
  // to the engine object.
  if (Engine_.TableFilterIndexThreshhold() == value) return;
  CheckInactive();
  Engine_.SetTableFilterIndexThreshhold(value);
}

void TTARNIXEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  if (Engine_.TableMaxReadLockCount() == value) return;
  CheckInactive();
  Engine_.SetTableMaxReadLockCount(value);
}

// --- sessions ----------------------------------------------------------------------------------

TTARNIXSession* TTARNIXEngine::FindSession(std::string_view name) const {
  if (TrimBlanks(name).empty()) return Default_;
  std::lock_guard lock(Lock_);
  for (const auto& session : Sessions_) {
    // The pointer is used after the lock is gone, so it is good only until the session is
    // destroyed. Names are not checked for duplicates here; the earliest created session wins.
    if (SameText(session->SessionName(), TrimBlanks(name))) return session.get();
  }
  return nullptr;
}

TTARNIXSession& TTARNIXEngine::GetSession(std::string_view name) const {
  if (TTARNIXSession* session = FindSession(name)) return *session;
  throw EDatabaseError(FormatText(SessionNotValid, {name}));
}

TTARNIXSession& TTARNIXEngine::CreateSession(std::string_view componentName, const void* owner) {
  // Built before the lock is taken, so the constructor can call the engine's locking methods.
  std::unique_ptr<TTARNIXSession> session(new TTARNIXSession(*this, componentName, owner));
  TTARNIXSession& result = *session;
  std::lock_guard lock(Lock_);
  Sessions_.push_back(std::move(session));
  return result;
}

void TTARNIXEngine::DestroySession(TTARNIXSession& session) {
  // Default_ points to this session for the engine's whole life, so a request to destroy it is
  // ignored.
  if (&session == Default_) return;
  // Declared outside the locked block so that the session is destroyed on return, after the lock
  // is released. A session that is not in the list leaves this empty and nothing happens.
  std::unique_ptr<TTARNIXSession> owned;
  {
    std::lock_guard lock(Lock_);
    for (auto it = Sessions_.begin(); it != Sessions_.end(); ++it) {
      if (it->get() == &session) {
        owned = std::move(*it);
        Sessions_.erase(it);
        break;
      }
    }
  }
}

std::size_t TTARNIXEngine::SessionCount() const {
  std::lock_guard lock(Lock_);
  return Sessions_.size();
}

TTARNIXSession& TTARNIXEngine::Sessions(std::size_t i) const {
  std::lock_guard lock(Lock_);
  // The index is not checked; it must be below SessionCount().
  return *Sessions_[i];
}

int TTARNIXEngine::TakeAutoNumber() {
  std::lock_guard lock(Lock_);
  for (std::size_t i = 0; i < AutoNumbers_.size(); ++i) {
    // Freed numbers are used again: with 0, 1 and 2 taken and 1 freed, the next call gives 1.
    if (!AutoNumbers_[i]) {
      AutoNumbers_[i] = true;
      return static_cast<int>(i);
    }
  }
  // With all 1024 taken the result is 1024. It is not recorded, and FreeAutoNumber ignores it as
  // out of range.
  return static_cast<int>(AutoNumbers_.size());
}

void TTARNIXEngine::FreeAutoNumber(int number) {
  std::lock_guard lock(Lock_);
  if (number >= 0 && static_cast<std::size_t>(number) < AutoNumbers_.size()) {
    AutoNumbers_[number] = false;
  }
}

TTARNIXEngine& DefaultEngine() {
  return TTARNIXEngine::Default();
}
TTARNIXSession& DefaultSession() {
  return TTARNIXEngine::Default().DefaultSession();
}

}  // namespace tarnix
