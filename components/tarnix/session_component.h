// TTARNIXSession: the session component. While active it holds an engine session
// (TDataSession) named SessionName + "_" + a number unique to the component, passes its
// settings to it, and owns the database components of the session: OpenDatabase finds or
// creates one (a temporary one for a name no database component has), connects it and
// counts a use; CloseDatabase counts the use down and disconnects or destroys it.
//
// Activation order: the engine component, OnStartup, the name check, DefaultSession, the
// engine session and its settings; any failure from the engine session on deactivates it
// again. Deactivation destroys temporary databases and disconnects the others, last first.
//
// Created and destroyed by the engine component (TTARNIXEngine::CreateSession); the
// databases it owns are freed with it. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/data_session.h"

namespace tarnix {

class TTARNIXEngine;
class TTARNIXDatabase;

enum TSessionType : std::uint8_t { stLocal, stRemote };

class TTARNIXSession {
 public:
  using TNotifyEvent = std::function<void(TTARNIXSession&)>;
  // The handler may add passwords; retry says whether the operation is tried again.
  using TPasswordEvent = std::function<void(TTARNIXSession&, bool& retry)>;

  ~TTARNIXSession();
  TTARNIXSession(const TTARNIXSession&) = delete;
  TTARNIXSession& operator=(const TTARNIXSession&) = delete;

  TTARNIXEngine& EngineComponent() const { return Engine_; }
  const std::string& ComponentName() const { return ComponentName_; }
  void SetComponentName(std::string_view name);
  const void* Owner() const { return Owner_; }

  bool Active() const { return Handle_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session while active, else null.
  TDataSession* Handle() const { return Handle_; }

  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view name);
  bool AutoSessionName() const { return AutoSessionName_; }
  void SetAutoSessionName(bool value);
  bool KeepConnections = true;
  const std::string& PrivateDir() const { return PrivateDir_; }
  void SetPrivateDir(std::string_view dir);
  std::uint8_t LockRetryCount() const { return LockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return LockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return LockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  bool ForceBufferFlush() const { return ForceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return StrictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  std::uint16_t ProgressSteps() const { return ProgressSteps_; }
  // 0..100; larger values are ignored.
  void SetProgressSteps(std::uint16_t value);
  TSessionType SessionType() const { return SessionType_; }
  void SetSessionType(TSessionType value);

  TNotifyEvent OnStartup, OnShutdown;
  TPasswordEvent OnPassword;
  // Asks for a password as the engine would: OnPassword, else no retry.
  bool PasswordNeeded();
  // Active sessions only ("Cannot perform this operation on an inactive session").
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // --- databases -------------------------------------------------------------------------------
  TTARNIXDatabase& OpenDatabase(std::string_view name);
  void CloseDatabase(TTARNIXDatabase* database);
  TTARNIXDatabase* FindDatabase(std::string_view name) const;
  // A database component owned by this session (what a window would place).
  TTARNIXDatabase& CreateDatabase(const void* owner = nullptr);
  void DestroyDatabase(TTARNIXDatabase& database);
  // Moves a disconnected database of another session into this one.
  void AttachDatabase(TTARNIXDatabase& database);
  std::size_t DatabaseCount() const { return Databases_.size(); }
  TTARNIXDatabase& Databases(std::size_t i) const { return *Databases_[i]; }

 private:
  friend class TTARNIXEngine;
  friend class TTARNIXDatabase;
  TTARNIXSession(TTARNIXEngine& engine, std::string_view componentName, const void* owner);
  void Activate();
  void Deactivate();
  void CheckInactive() const;
  std::unique_ptr<TTARNIXDatabase> TakeDatabase(TTARNIXDatabase& database);
  void AdoptDatabase(std::unique_ptr<TTARNIXDatabase> database);
  void ApplySettings();

  TTARNIXEngine& Engine_;
  std::string ComponentName_;
  const void* Owner_;
  std::uint64_t Serial_;
  TDataSession* Handle_ = nullptr;
  std::string SessionName_;
  bool AutoSessionName_ = false;
  bool NamingItself_ = false;
  int AutoNumber_ = -1;
  std::string PrivateDir_;
  std::uint8_t LockRetryCount_ = TDataSession::DefaultLockRetryCount;
  std::uint16_t LockWaitTime_ = TDataSession::DefaultLockWaitTime;
  TLockProtocol LockProtocol_ = lpPessimistic;
  bool ForceBufferFlush_ = false;
  bool StrictChangeDetection_ = false;
  std::uint16_t ProgressSteps_ = TDataSession::DefaultProgressSteps;
  TSessionType SessionType_ = stLocal;
  std::vector<std::unique_ptr<TTARNIXDatabase>> Databases_;
};

}  // namespace tarnix
