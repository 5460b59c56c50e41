// TTARNIXEngine: the engine component, one per process. It stands for the process's engine
// object (DataEngine()), mirrors its settings as properties (refused while the engine is
// active, "Cannot perform this operation when the engine is active"), starts and stops it,
// and owns every session component, the default session "Default" among them.
//
// DefaultEngine() creates the component (and DefaultSession()) on first use, after the
// engine object, so it is destroyed before it at program end; destroying it deactivates the
// sessions, stops the engine and frees the sessions with their databases. Acquire() stands
// for one more engine component placed by the application: it gives the same object, and
// fails once two references exist. The session list is guarded by one lock; everything
// else is for the application's thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"

namespace tarnix {

class TTARNIXSession;

enum TEngineType : std::uint8_t { etClient, etServer };

inline constexpr std::string_view TARNIXEngineVersion = "4.25 Build 3";

class TTARNIXEngine {
 public:
  using TNotifyEvent = std::function<void(TTARNIXEngine&)>;

  ~TTARNIXEngine();
  TTARNIXEngine(const TTARNIXEngine&) = delete;
  TTARNIXEngine& operator=(const TTARNIXEngine&) = delete;

  // The process's engine component, created on first use.
  static TTARNIXEngine& Default();
  // One more engine component: the same object ("An engine component already exists" when
  // the default and one more reference exist already). Release gives it back.
  static TTARNIXEngine& Acquire();
  void Release();
  int ReferenceCount() const { return References_; }

  TDataEngine& Engine() const { return Engine_; }
  bool Active() const { return Engine_.Active(); }
  void SetActive(bool value);

  // --- settings ------------------------------------------------------------------------------
  std::string_view EngineVersion() const { return TARNIXEngineVersion; }
  void SetEngineVersion(std::string_view) {}  // read-only
  TEngineType EngineType() const { return EngineType_; }
  void SetEngineType(TEngineType value);
  const std::string& EngineSignature() const { return Engine_.EngineSignature(); }
  void SetEngineSignature(std::string_view value);
  bool LargeFileSupport() const { return Engine_.LargeFileSupport(); }
  void SetLargeFileSupport(bool value);
  bool FilterRecordCounts() const { return Engine_.FilterRecordCounts(); }
  void SetFilterRecordCounts(bool value);
  const std::string& LockFileName() const { return Engine_.LockFileName(); }
  void SetLockFileName(std::string_view value);
  std::int32_t MaxTableDataBufferSize() const { return Engine_.MaxTableDataBufferSize(); }
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t MaxTableDataBufferCount() const { return Engine_.MaxTableDataBufferCount(); }
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t MaxTableIndexBufferSize() const { return Engine_.MaxTableIndexBufferSize(); }
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t MaxTableIndexBufferCount() const { return Engine_.MaxTableIndexBufferCount(); }
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t MaxTableBlobBufferSize() const { return Engine_.MaxTableBlobBufferSize(); }
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t MaxTableBlobBufferCount() const { return Engine_.MaxTableBlobBufferCount(); }
  void SetMaxTableBlobBufferCount(std::int32_t value);
  // The twelve extensions (data, index, BLOB; plain, backup, upgrade, temporary).
  const std::string& Extension(TDataEngine::TExtension which) const {
    return Engine_.Extension(which);
  }
  void SetExtension(TDataEngine::TExtension which, std::string_view value);
  const std::string& TableDataExtension() const { return Extension(TDataEngine::TExtension::Data); }
  void SetTableDataExtension(std::string_view v) { SetExtension(TDataEngine::TExtension::Data, v); }
  const std::string& TableIndexExtension() const {
    return Extension(TDataEngine::TExtension::Index);
  }
  void SetTableIndexExtension(std::string_view v) {
    SetExtension(TDataEngine::TExtension::Index, v);
  }
  const std::string& TableBlobExtension() const { return Extension(TDataEngine::TExtension::Blob); }
  void SetTableBlobExtension(std::string_view v) { SetExtension(TDataEngine::TExtension::Blob, v); }
  bool CreateTempTablesInDatabase() const { return Engine_.CreateTempTablesInDatabase(); }
  void SetCreateTempTablesInDatabase(bool value);
  std::uint8_t TableFilterIndexThreshhold() const { return Engine_.TableFilterIndexThreshhold(); }
  void SetTableFilterIndexThreshhold(unsigned value);
  std::uint16_t TableReadLockWaitTime() const { return Engine_.TableReadLockWaitTime(); }
  void SetTableReadLockWaitTime(std::uint16_t value);
  std::uint16_t TableReadLockRetryCount() const { return Engine_.TableReadLockRetryCount(); }
  void SetTableReadLockRetryCount(std::uint16_t value);
  std::uint16_t TableWriteLockWaitTime() const { return Engine_.TableWriteLockWaitTime(); }
  void SetTableWriteLockWaitTime(std::uint16_t value);
  std::uint16_t TableWriteLockRetryCount() const { return Engine_.TableWriteLockRetryCount(); }
  void SetTableWriteLockRetryCount(std::uint16_t value);
  std::uint16_t TableTransLockWaitTime() const { return Engine_.TableTransLockWaitTime(); }
  void SetTableTransLockWaitTime(std::uint16_t value);
  std::uint16_t TableTransLockRetryCount() const { return Engine_.TableTransLockRetryCount(); }
  void SetTableTransLockRetryCount(std::uint16_t value);
  std::uint16_t TableMaxReadLockCount() const { return Engine_.TableMaxReadLockCount(); }
  void SetTableMaxReadLockCount(std::uint16_t value);

  TNotifyEvent OnStartup, OnShutdown;

  // --- sessions ------------------------------------------------------------------------------
  // Empty name: DefaultSession; else the first session of that name, ignoring case.
  TTARNIXSession* FindSession(std::string_view name) const;
  // "Session name '%s' is not valid" when there is none.
  TTARNIXSession& GetSession(std::string_view name) const;
  // A new session component; owner groups components of one window (auto-session names).
  TTARNIXSession& CreateSession(std::string_view componentName = {}, const void* owner = nullptr);
  void DestroySession(TTARNIXSession& session);
  std::size_t SessionCount() const;
  TTARNIXSession& Sessions(std::size_t i) const;
  TTARNIXSession& DefaultSession() const { return *Default_; }

 private:
  friend class TTARNIXSession;
  TTARNIXEngine();
  void CheckInactive() const;
  // The lowest free auto-session number, taken.
  int TakeAutoNumber();
  void FreeAutoNumber(int number);

  TDataEngine& Engine_;
  int References_ = 1;
  TEngineType EngineType_ = etClient;
  mutable std::mutex Lock_;
  std::vector<std::unique_ptr<TTARNIXSession>> Sessions_;
  std::bitset<1024> AutoNumbers_;
  TTARNIXSession* Default_ = nullptr;
};

TTARNIXEngine& DefaultEngine();
TTARNIXSession& DefaultSession();

}  // namespace tarnix
