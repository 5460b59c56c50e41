// TDataSession: one local engine session. It holds the settings that govern how the
// session's tables are locked, refreshed and flushed, the private directory for temporary
// tables, the table passwords in force, and the directories (databases) it opened, each
// shared by every opener of the same path through an open count.
//
// The engine creates and frees sessions (TDataEngine::CreateSession/FreeSession). A session
// owns its directories and password entries. One thread at a time uses a session and
// everything below it; settings may change between two operations, and cursors read them
// at each operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/md5.h"
#include "engine/session/session_settings.h"

namespace tarnix {

class TDataEngine;
class TDataDirectory;

enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

struct TDataPassword {
  std::string Password;  // compared with regard to case
  TMD5Digest Digest{};
  TCipherState Cipher;
};

class TDataSession : public TSessionSettings {
 public:
  static constexpr std::uint16_t DefaultProgressSteps = 20;
  static constexpr std::uint8_t DefaultLockRetryCount = 15;
  static constexpr std::uint16_t DefaultLockWaitTime = 100;
  static constexpr std::uint16_t DefaultRemotePort = 12005;
  static constexpr std::uint32_t DefaultRemoteTimeout = 300;

  TDataSession();  // belongs to DataEngine()
  explicit TDataSession(TDataEngine& engine);
  // Puts every password out of force and frees the directories still open.
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return Engine_; }

  // --- directories -------------------------------------------------------------------------
  // The directory of that path, shared when already open (its open count goes up).
  TDataDirectory& OpenDirectory(std::string_view name, std::string_view path,
                                bool keepTablesOpen = false);
  // One opener less; frees the directory with its last one. Unknown or closed ones are ignored.
  void CloseDirectory(TDataDirectory* directory);
  std::size_t DirectoryCount() const { return Directories_.size(); }
  // 0 for a directory that is not this session's.
  std::uint32_t OpenCount(const TDataDirectory* directory) const;

  // --- settings ----------------------------------------------------------------------------
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view name);
  // PrivateDir, or the current directory when it is empty; with a trailing separator.
  std::string GetPrivateDir() const override;
  const std::string& PrivateDir() const { return PrivateDir_; }
  // Trimmed, with a trailing separator; an empty text stays empty.
  void SetPrivateDir(std::string_view dir);
  std::uint16_t ProgressSteps() const { return ProgressSteps_; }
  void SetProgressSteps(std::uint16_t value) { ProgressSteps_ = value; }
  // The percentage a long operation advances between two progress reports.
  std::uint16_t GetProgressStep() const;
  bool ForceBufferFlush() const override { return ForceBufferFlush_; }
  void SetForceBufferFlush(bool value) { ForceBufferFlush_ = value; }
  bool StrictChangeDetection() const override { return StrictChangeDetection_; }
  void SetStrictChangeDetection(bool value) { StrictChangeDetection_ = value; }
  std::uint8_t LockRetryCount() const override { return LockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value) { LockRetryCount_ = value; }
  std::uint16_t LockWaitTime() const override { return LockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value) { LockWaitTime_ = value; }
  TLockProtocol LockProtocol() const { return LockProtocol_; }
  void SetLockProtocol(TLockProtocol value) { LockProtocol_ = value; }
  bool Remote() const { return false; }
  // The table's last AutoInc value after this session's latest insert.
  std::int32_t LastAutoIncValue() const { return LastAutoIncValue_; }
  void SetLastAutoIncValue(std::int32_t value) { LastAutoIncValue_ = value; }

  // Used only by remote sessions, which this engine does not run; kept for the component.
  std::string RemoteAddress = "127.0.0.1";
  std::uint16_t RemotePort = DefaultRemotePort;
  std::uint32_t RemoteTimeout = DefaultRemoteTimeout;
  bool RemoteEncryption = false;
  bool RemoteCompression = false;

  // --- passwords ---------------------------------------------------------------------------
  void AddPassword(std::string_view password) override;
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool FindPassword(std::string_view password) const;
  bool HasPassword(const TMD5Digest& digest) const override;
  std::size_t PasswordCount() const { return Passwords_.size(); }

  // The operating system's temporary directory (TMPDIR, else /tmp) with a trailing "/".
  static std::string SystemTempDir();
  // The process's current directory with a trailing "/".
  static std::string CurrentDir();

 private:
  struct TOpenDirectory {
    std::unique_ptr<TDataDirectory> Directory;
    std::uint32_t OpenCount = 0;
  };

  TDataEngine& Engine_;
  std::string SessionName_;
  std::string PrivateDir_;
  std::uint16_t ProgressSteps_ = DefaultProgressSteps;
  bool ForceBufferFlush_ = false;
  bool StrictChangeDetection_ = false;
  std::uint8_t LockRetryCount_ = DefaultLockRetryCount;
  std::uint16_t LockWaitTime_ = DefaultLockWaitTime;
  TLockProtocol LockProtocol_ = lpPessimistic;
  std::int32_t LastAutoIncValue_ = 0;

  std::vector<TOpenDirectory> Directories_;
  std::vector<std::unique_ptr<TDataPassword>> Passwords_;
  std::vector<std::unique_ptr<TDataPassword>> RemovedPasswords_;
};

}  // namespace tarnix
