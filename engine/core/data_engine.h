// TDataEngine: the one engine object of the process. It owns the engine settings and the
// limits derived from them at start-up, the sessions list, the error context with the
// table of error codes, the locale list, the hook slots, the custom function table and the
// registry of open engine files.
//
// Every part of the engine reaches it through DataEngine(). Settings and hooks change only
// while the engine is inactive (the component layer refuses otherwise; these setters just
// store) and are then read without locking. Errors, sessions, locales and the registry may
// be used from any thread. Five critical sections, never two held at once: sessions, error
// context, physical-file registry, memory-file registry (both inside TFileRegistry) and the
// table upgrade operation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/error_codes.h"
#include "engine/core/locales.h"
#include "engine/core/md5.h"

namespace tarnix {

class TDataSession;
class TFileRegistry;

// Texts and numbers that fill an error's context; what does not apply stays empty or 0.
// Every member has a default so that designated initializers may name only some.
struct TErrorArgs {
  std::string_view ServerAddress = {};
  std::string_view UserName = {};
  std::string_view DatabaseName = {};
  std::string_view TableName = {};
  std::string_view FieldName = {};
  std::string_view IndexName = {};
  std::string_view ErrorMessage = {};
  std::string_view ProcedureName = {};
  std::string_view EventName = {};
  std::uint32_t ErrorLine = 0;
  std::uint32_t ErrorColumn = 0;
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- errors --------------------------------------------------------------------------
  // Fills the error context (texts cut to 255 bytes) and throws ETARNIXEngineError built
  // from it. Never returns.
  [[noreturn]] void RaiseError(TErrorCode code, const TErrorArgs& args = {});
  // Maps errno of the calling thread to an engine code, keeps it as OSErrorCode for the next
  // raise of this thread and returns it (positive; the file layer returns it negated).
  TErrorCode RecordOSError();
  TErrorCode RecordOSError(int errnoValue);
  // The message of code filled from the current error context, at most 254 bytes.
  std::string GetErrorMessage(TErrorCode code) const;
  // The symbolic name; empty for a code without one.
  static std::string_view GetErrorName(TErrorCode code);
  static TErrorCode MapOSError(int errnoValue);
  TErrorContext ErrorContext() const;
  // Context and message of code read under one hold of the error lock.
  TErrorContext ErrorSnapshot(TErrorCode code, std::string& message) const;
  // Lets the other layers fill socket errors of remote sessions; unused in local mode.
  void SetSocketError(std::int32_t value);
  static constexpr std::size_t MaxTextLength = 255;

  // --- life cycle ----------------------------------------------------------------------
  void Startup();
  void Shutdown();
  bool Active() const { return Active_; }

  // --- derived limits (valid after Startup) ----------------------------------------------
  std::uint64_t MaxTableFileSize() const { return MaxTableFileSize_; }
  std::uint32_t MaxTableRecordCount() const { return MaxTableRecordCount_; }
  // T: highest lockable offset; the lock regions are placed from these values:
  // LockRegionTop = T - 65535, LockRegionTransactions = T - 65535 - 4096, LockRegionRecords =
  // T - R with R the maximum record count.
  std::uint64_t MaxLockOffset() const { return MaxLockOffset_; }
  std::uint64_t LockRegionTop() const { return MaxLockOffset_ - LockRegionSize; }
  std::uint64_t LockRegionTransactions() const { return LockRegionTop() - LockSlotRegionSize; }
  std::uint64_t LockRegionRecords() const { return MaxLockOffset_ - MaxTableRecordCount_; }
  static constexpr std::uint32_t LockRegionSize = 65535;
  static constexpr std::uint32_t LockSlotRegionSize = 4096;
  static constexpr std::uint32_t LockRegionProduct = 268431360;  // 65535 * 4096
  static constexpr std::uint32_t SemaphoreSlots = 1024;

  // --- signature and versions --------------------------------------------------------
  void SetEngineSignature(std::string_view text);
  const std::string& EngineSignature() const { return EngineSignature_; }
  const TMD5Digest& SignatureDigest() const { return SignatureDigest_; }
  const TMD5Digest& DefaultSignatureDigest() const { return DefaultSignatureDigest_; }
  static constexpr std::uint8_t CurrentTableVersion = 6;
  static std::string_view TableVersionText(std::uint8_t version);  // "1.00" .. "4.00"

  // --- settings (setters raise nothing; refusing while active is the component's job) --
  // Buffer settings below their minimum store the minimum.
  static constexpr std::int32_t MinTableDataBufferSize = 8192;
  static constexpr std::int32_t MinTableDataBufferCount = 16;
  static constexpr std::int32_t MinTableIndexBufferSize = 32768;
  static constexpr std::int32_t MinTableIndexBufferCount = 8;
  static constexpr std::int32_t MinTableBlobBufferSize = 8192;
  static constexpr std::int32_t MinTableBlobBufferCount = 32;
  bool LargeFileSupport() const { return LargeFileSupport_; }
  void SetLargeFileSupport(bool value);
  bool FilterRecordCounts() const { return FilterRecordCounts_; }
  void SetFilterRecordCounts(bool value);
  // The setting; the lock file layer uses StartupLockFileName, taken over at Startup.
  const std::string& LockFileName() const { return LockFileName_; }
  void SetLockFileName(std::string_view value);
  const std::string& StartupLockFileName() const { return StartupLockFileName_; }
  std::int32_t MaxTableDataBufferSize() const { return MaxTableDataBufferSize_; }
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t MaxTableDataBufferCount() const { return MaxTableDataBufferCount_; }
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t MaxTableIndexBufferSize() const { return MaxTableIndexBufferSize_; }
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t MaxTableIndexBufferCount() const { return MaxTableIndexBufferCount_; }
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t MaxTableBlobBufferSize() const { return MaxTableBlobBufferSize_; }
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t MaxTableBlobBufferCount() const { return MaxTableBlobBufferCount_; }
  void SetMaxTableBlobBufferCount(std::int32_t value);
  // Inside a transaction a file's cache grows with its changed units up to this many bytes;
  // past it the records and BLOB blocks are written early after journaling, under the table's
  // write lock until the end of the transaction (other processes then wait to read). Below it,
  // readers elsewhere go on reading the committed state. 0: past the cache's own limit.
  std::int64_t MaxTransactionBufferSize() const { return MaxTransactionBufferSize_; }
  void SetMaxTransactionBufferSize(std::int64_t value);

  // File extensions: a value without a leading "." gets one.
  enum class TExtension {
    Data,
    Index,
    Blob,
    DataBackup,
    IndexBackup,
    BlobBackup,
    DataUpgrade,
    IndexUpgrade,
    BlobUpgrade,
    DataTemp,
    IndexTemp,
    BlobTemp,
    Journal  // a table's rollback journal
  };
  const std::string& Extension(TExtension which) const;
  void SetExtension(TExtension which, std::string_view value);
  const std::string& TableDataExtension() const { return Extension(TExtension::Data); }
  const std::string& TableIndexExtension() const { return Extension(TExtension::Index); }
  const std::string& TableBlobExtension() const { return Extension(TExtension::Blob); }
  const std::string& TableJournalExtension() const { return Extension(TExtension::Journal); }

  bool CreateTempTablesInDatabase() const { return CreateTempTablesInDatabase_; }
  void SetCreateTempTablesInDatabase(bool value);
  // 0..100 percent; a larger value is ignored.
  std::uint8_t TableFilterIndexThreshhold() const { return TableFilterIndexThreshhold_; }
  void SetTableFilterIndexThreshhold(unsigned value);
  std::uint16_t TableReadLockWaitTime() const { return TableReadLockWaitTime_; }
  void SetTableReadLockWaitTime(std::uint16_t value);
  std::uint16_t TableReadLockRetryCount() const { return TableReadLockRetryCount_; }
  void SetTableReadLockRetryCount(std::uint16_t value);
  std::uint16_t TableWriteLockWaitTime() const { return TableWriteLockWaitTime_; }
  void SetTableWriteLockWaitTime(std::uint16_t value);
  std::uint16_t TableWriteLockRetryCount() const { return TableWriteLockRetryCount_; }
  void SetTableWriteLockRetryCount(std::uint16_t value);
  std::uint16_t TableTransLockWaitTime() const { return TableTransLockWaitTime_; }
  void SetTableTransLockWaitTime(std::uint16_t value);
  std::uint16_t TableTransLockRetryCount() const { return TableTransLockRetryCount_; }
  void SetTableTransLockRetryCount(std::uint16_t value);
  // 0 is ignored.
  std::uint16_t TableMaxReadLockCount() const { return TableMaxReadLockCount_; }
  void SetTableMaxReadLockCount(std::uint16_t value);

  // Held by the table upgrade operation only.
  std::mutex& UpgradeLock() { return UpgradeLock_; }

  // --- locales (see locales.h; the list is built on first use, then fixed) ---------------
  const std::vector<TLocaleEntry>& Locales() const;
  bool LocaleExists(std::string_view name) const;          // display name, ignoring case
  std::uint32_t GetLocaleId(std::string_view name) const;  // 0 when unknown
  bool IsValidLocale(std::uint32_t id) const;              // 0 or a listed id
  // 256 bytes, built on first use; the identity for 0 and ids not in the list.
  const std::array<std::uint8_t, 256>& GetLocaleOrderTable(std::uint32_t id) const;
  TLocaleFormats GetLocaleFormats(std::uint32_t id) const;
  // Around a conversion with other formats: save, set CurrentFormatSettings(), restore.
  // Both work on the calling thread's settings.
  void SaveFormatSettings();
  void RestoreFormatSettings();
  // The collation shared by keys and SQL: -1, 0 or 1 (TLocaleList::Compare).
  int LocaleCompare(std::uint32_t localeId, std::string_view a, std::string_view b,
                    bool ignoreCase) const;
  std::string LocaleUpper(std::uint32_t localeId, std::string_view text) const;
  std::string LocaleLower(std::uint32_t localeId, std::string_view text) const;

  // --- hooks and custom functions (engine_hooks.h) ------------------------------------------
  TEngineHooks& Hooks() { return Hooks_; }
  const TEngineHooks& Hooks() const { return Hooks_; }
  // Filled at Startup from the function list hook, emptied at Shutdown.
  const TCustomFunctionTable& Functions() const { return Functions_; }

  // --- file registry (open engine files shared by every table of the process) -----------
  TFileRegistry& FileRegistry() { return *FileRegistry_; }

  // --- sessions --------------------------------------------------------------------------
  TDataSession* CreateSession();
  void FreeSession(TDataSession* session);
  std::size_t SessionCount() const;

 private:
  // Enumerating the locales costs more than a short command's whole work, and locale 0
  // needs no list: it is built when first asked for.
  const TLocaleList& LocaleList() const;
  void LoadFunctions();
  void FreeFunctions();

  std::atomic<bool> Active_ = false;
  std::uint64_t MaxTableFileSize_ = 4000000000ULL;
  std::uint32_t MaxTableRecordCount_ = 200000000;
  std::uint64_t MaxLockOffset_ = 4294967295ULL;

  std::string EngineSignature_;
  TMD5Digest SignatureDigest_{};
  TMD5Digest DefaultSignatureDigest_{};

  bool LargeFileSupport_ = false;
  bool FilterRecordCounts_ = true;
  std::string LockFileName_ = "tarnix.lck";
  std::string StartupLockFileName_ = "tarnix.lck";
  std::int32_t MaxTableDataBufferSize_ = 32768;
  std::int32_t MaxTableDataBufferCount_ = 8192;
  std::int32_t MaxTableIndexBufferSize_ = 65536;
  std::int32_t MaxTableIndexBufferCount_ = 8192;
  std::int32_t MaxTableBlobBufferSize_ = 32768;
  std::int32_t MaxTableBlobBufferCount_ = 8192;
  std::int64_t MaxTransactionBufferSize_ = 16 * 1024 * 1024;
  std::array<std::string, 13> Extensions_;
  bool CreateTempTablesInDatabase_ = false;
  std::uint8_t TableFilterIndexThreshhold_ = 1;
  std::uint16_t TableReadLockWaitTime_ = 3;
  std::uint16_t TableReadLockRetryCount_ = 32768;
  std::uint16_t TableWriteLockWaitTime_ = 3;
  std::uint16_t TableWriteLockRetryCount_ = 32768;
  std::uint16_t TableTransLockWaitTime_ = 3;
  std::uint16_t TableTransLockRetryCount_ = 32768;
  std::uint16_t TableMaxReadLockCount_ = 100;

  mutable std::mutex SessionsLock_;
  std::vector<std::unique_ptr<TDataSession>> Sessions_;

  mutable std::recursive_mutex ErrorLock_;
  TErrorContext Error_;
  std::int32_t PendingSocketError_ = 0;

  mutable std::once_flag LocalesOnce_;
  mutable std::unique_ptr<TLocaleList> Locales_;
  TEngineHooks Hooks_{*this};
  TCustomFunctionTable Functions_;

  std::mutex UpgradeLock_;
  std::unique_ptr<TFileRegistry> FileRegistry_;
};

// The process's engine object, created on first use.
TDataEngine& DataEngine();

}  // namespace tarnix
