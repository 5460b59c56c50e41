// Engine object: settings, life cycle, limits, signature, sessions and the error context.
// Locales, hooks and the custom function table are in locales.cpp and engine_hooks.cpp.
#include "engine/core/data_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "engine/core/error_table.h"
#include "engine/core/text_utils.h"
#include "engine/files/file_registry.h"
#include "engine/session/data_session.h"

namespace tarnix {

namespace {

// Identifies files written by this engine when no signature has been set.
constexpr std::string_view DefaultEngineSignature = "'TARNIX Database Engine Signature'";

// Indexed by the table version byte: 0 gives "1.00" and 6, the current version, gives "4.00".
constexpr std::string_view VersionTexts[] = {"1.00", "1.02", "1.04", "1.08",
                                             "2.00", "3.00", "4.00"};

// The order must follow TExtension, since the enum value is the index. The temporary kinds start
// with the same extensions as the live table files.
constexpr std::string_view DefaultExtensions[] = {".dat", ".idx", ".blb", ".dbk", ".ibk",
                                                  ".bbk", ".dup", ".iup", ".bup", ".dat",
                                                  ".idx", ".blb", ".jnl"};

// The OS error recorded by the file layer belongs to the thread that saw it: another
// thread's raise must neither take nor reset it.
struct TPendingOSError {
  // Tags the code with the engine that recorded it, so another engine object raising on the same
  // thread does not report it.
  const TDataEngine* Engine = nullptr;
  std::int32_t Code = 0;
};
thread_local TPendingOSError PendingOSError;

std::string CutSetting(std::string_view value) {
  return CutText(value, TDataEngine::MaxTextLength);
}

}  // namespace

TDataEngine::TDataEngine() : FileRegistry_(std::make_unique<TFileRegistry>()) {
  for (std::size_t i = 0; i < Extensions_.size(); ++i) {
    Extensions_[i] = std::string(DefaultExtensions[i]);
  }
  // Kept apart from SignatureDigest_, so the default digest stays available after
  // SetEngineSignature changes the active one.
  DefaultSignatureDigest_ = MD5Digest(DefaultEngineSignature);
  SetEngineSignature(DefaultEngineSignature);
}

// Swapping the list into a local leaves Sessions_ empty before any session is destroyed, so a
// session that calls FreeSession or SessionCount while closing can take the lock and finds nothing
// left to free.
TDataEngine::~TDataEngine() {
  Shutdown();
  std::vector<std::unique_ptr<TDataSession>> sessions;
  {
    std::lock_guard lock(SessionsLock_);
    sessions.swap(Sessions_);
  }
  // Last created first, outside the lock: a session may still talk to the engine.
  while (!sessions.empty()) sessions.pop_back();
}

// --- errors -------------------------------------------------------------------------------

void TDataEngine::RaiseError(TErrorCode code, const TErrorArgs& args) {
  // Held until the exception has left this function, so the exception copies a context
  // that no other thread is changing.
  std::lock_guard lock(ErrorLock_);
  // Starts from an empty context so that no name or line number of the previous error shows up in
  // this one.
  Error_ = TErrorContext{};
  Error_.ErrorCode = code;
  if (PendingOSError.Engine == this) Error_.OSErrorCode = PendingOSError.Code;
  Error_.SocketErrorCode = PendingSocketError_;
  Error_.ServerAddress = CutSetting(args.ServerAddress);
  Error_.UserName = CutSetting(args.UserName);
  Error_.DatabaseName = CutSetting(args.DatabaseName);
  Error_.TableName = CutSetting(args.TableName);
  Error_.FieldName = CutSetting(args.FieldName);
  Error_.IndexName = CutSetting(args.IndexName);
  Error_.ErrorMessage = CutSetting(args.ErrorMessage);
  Error_.ProcedureName = CutSetting(args.ProcedureName);
  Error_.EventName = CutSetting(args.EventName);
  Error_.ErrorLine = args.ErrorLine;
  Error_.ErrorColumn = args.ErrorColumn;
  // Both pending codes are used up by one raise. Without this reset, a later error with no system
  // failure behind it would report an old code.
  PendingOSError = {};
  PendingSocketError_ = 0;
  throw ETARNIXEngineError(Error_, FormatErrorMessage(code, Error_));
}

// Folds errno values into a few engine codes. Several causes share one code: EEXIST and EROFS, for
// example, are both reported as TARNIX_OSEACCES, and anything unlisted becomes TARNIX_OSUNKNOWN.
TErrorCode TDataEngine::MapOSError(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return TARNIX_OSENOENT;
    case EMFILE:
    case ENFILE:
      return TARNIX_OSEMFILE;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ETXTBSY:
    case EROFS:
      return TARNIX_OSEACCES;
    case EBADF:
      return TARNIX_OSEBADF;
    case ENOMEM:
    case ENOBUFS:
      return TARNIX_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return TARNIX_OSENODEV;
    case EXDEV:
      return TARNIX_OSENOTSAM;
    default:
      return TARNIX_OSUNKNOWN;
  }
}

// Call this straight after the failing system call, because any library call in between may
// overwrite errno.
TErrorCode TDataEngine::RecordOSError() {
  return RecordOSError(errno);
}

TErrorCode TDataEngine::RecordOSError(int errnoValue) {
  const TErrorCode code = MapOSError(errnoValue);
  // Replaces a code still waiting on this thread, so the next raise reports the latest failure.
  PendingOSError = {this, code};
  return code;
}

// The code and the stored context are independent: the text is filled with the names of the last
// raised error, even if that error had another code.
std::string TDataEngine::GetErrorMessage(TErrorCode code) const {
  std::lock_guard lock(ErrorLock_);
  return FormatErrorMessage(code, Error_);
}

std::string_view TDataEngine::GetErrorName(TErrorCode code) {
  const TErrorEntry* entry = FindErrorEntry(code);
  return entry != nullptr ? entry->Name : std::string_view{};
}

TErrorContext TDataEngine::ErrorContext() const {
  std::lock_guard lock(ErrorLock_);
  return Error_;
}

// Calling ErrorContext and GetErrorMessage separately would let another thread raise in between,
// giving a message and a context from different errors.
TErrorContext TDataEngine::ErrorSnapshot(TErrorCode code, std::string& message) const {
  std::lock_guard lock(ErrorLock_);
  message = FormatErrorMessage(code, Error_);
  return Error_;
}

// Unlike the OS code, this one belongs to the engine and not to the thread: the next raise on any
// thread takes it.
void TDataEngine::SetSocketError(std::int32_t value) {
  std::lock_guard lock(ErrorLock_);
  PendingSocketError_ = value;
}

// --- life cycle ----------------------------------------------------------------------------

void TDataEngine::Startup() {
  // A second call changes nothing, so settings altered since the first one are not taken over
  // until after a Shutdown.
  if (Active_) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  StartupLockFileName_ = LockFileName_;
  if (LargeFileSupport_) {
    MaxTableFileSize_ = 128000000000ULL;
    MaxTableRecordCount_ = 1000000000;
    MaxLockOffset_ = 9223372036854775807ULL;
  } else {
    // The limits belong together. Here LockRegionRecords is 4294967295 - 200000000 = 4094967295,
    // which lies above the largest file size of 4000000000, so the record lock offsets do not fall
    // on table data.
    MaxTableFileSize_ = 4000000000ULL;
    MaxTableRecordCount_ = 200000000;
    MaxLockOffset_ = 4294967295ULL;
  }
  LoadFunctions();
  // Set last: if LoadFunctions throws, the engine stays inactive and Startup can be called again.
  Active_ = true;
}

// Does nothing when inactive, so the destructor can call it after an explicit Shutdown. Sessions
// stay in the list; only FreeSession and the destructor remove them.
void TDataEngine::Shutdown() {
  if (!Active_) return;
  FreeFunctions();
  FileRegistry_->CloseAll();
  Active_ = false;
}

// --- signature and versions -----------------------------------------------------------------

void TDataEngine::SetEngineSignature(std::string_view text) {
  // Cut first, then hashed: the digest covers the stored text, so two signatures that differ only
  // after byte 255 give the same digest.
  EngineSignature_ = CutSetting(text);
  SignatureDigest_ = MD5Digest(EngineSignature_);
}

std::string_view TDataEngine::TableVersionText(std::uint8_t version) {
  // A version byte above 6 yields an empty text instead of an index past the end of the table.
  return version < std::size(VersionTexts) ? VersionTexts[version] : std::string_view{};
}

// --- settings ---------------------------------------------------------------------------------

void TDataEngine::SetLargeFileSupport(bool value) {
  // The limits keep their present values until the next Startup derives them from this flag.
  LargeFileSupport_ = value;
}
void TDataEngine::SetFilterRecordCounts(bool value) {
  FilterRecordCounts_ = value;
}
void TDataEngine::SetLockFileName(std::string_view value) {
  LockFileName_ = CutSetting(value);
}

void TDataEngine::SetMaxTransactionBufferSize(std::int64_t value) {
  // Negative sizes are stored as 0.
  MaxTransactionBufferSize_ = std::max<std::int64_t>(value, 0);
}

// A request for 4096 is stored as 8192. There is no upper bound, and the five buffer setters below
// work the same way.
void TDataEngine::SetMaxTableDataBufferSize(std::int32_t value) {
  MaxTableDataBufferSize_ = std::max(value, MinTableDataBufferSize);
}
void TDataEngine::SetMaxTableDataBufferCount(std::int32_t value) {
  MaxTableDataBufferCount_ = std::max(value, MinTableDataBufferCount);
}
void TDataEngine::SetMaxTableIndexBufferSize(std::int32_t value) {
  MaxTableIndexBufferSize_ = std::max(value, MinTableIndexBufferSize);
}
void TDataEngine::SetMaxTableIndexBufferCount(std::int32_t value) {
  MaxTableIndexBufferCount_ = std::max(value, MinTableIndexBufferCount);
}
void TDataEngine::SetMaxTableBlobBufferSize(std::int32_t value) {
  MaxTableBlobBufferSize_ = std::max(value, MinTableBlobBufferSize);
}
void TDataEngine::SetMaxTableBlobBufferCount(std::int32_t value) {
  MaxTableBlobBufferCount_ = std::max(value, MinTableBlobBufferCount);
}

const std::string& TDataEngine::Extension(TExtension which) const {
  return Extensions_[static_cast<std::size_t>(which)];
}

// "dat" becomes ".dat" and an empty value becomes ".". The dot is added before the cut, so it
// counts towards the 255 bytes.
void TDataEngine::SetExtension(TExtension which, std::string_view value) {
  std::string text;
  if (value.empty() || value.front() != '.') text.push_back('.');
  text.append(value);
  Extensions_[static_cast<std::size_t>(which)] = CutSetting(text);
}

void TDataEngine::SetCreateTempTablesInDatabase(bool value) {
  CreateTempTablesInDatabase_ = value;
}

void TDataEngine::SetTableFilterIndexThreshhold(unsigned value) {
  // Tested before the value is narrowed to a byte: 256 would otherwise wrap to 0 and look valid. A
  // rejected value leaves the old setting in place.
  if (value <= 100) TableFilterIndexThreshhold_ = static_cast<std::uint8_t>(value);
}

void TDataEngine::SetTableReadLockWaitTime(std::uint16_t value) {
  TableReadLockWaitTime_ = value;
}
void TDataEngine::SetTableReadLockRetryCount(std::uint16_t value) {
  TableReadLockRetryCount_ = value;
}
void TDataEngine::SetTableWriteLockWaitTime(std::uint16_t value) {
  TableWriteLockWaitTime_ = value;
}
void TDataEngine::SetTableWriteLockRetryCount(std::uint16_t value) {
  TableWriteLockRetryCount_ = value;
}
void TDataEngine::SetTableTransLockWaitTime(std::uint16_t value) {
  TableTransLockWaitTime_ = value;
}
void TDataEngine::SetTableTransLockRetryCount(std::uint16_t value) {
  TableTransLockRetryCount_ = value;
}
void TDataEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  if (value != 0) TableMaxReadLockCount_ = value;
}

// --- sessions ----------------------------------------------------------------------------------

TDataSession* TDataEngine::CreateSession() {
  // Built before the lock is taken, so the session's constructor does not run under SessionsLock_.
  // The engine keeps ownership; the returned pointer is valid until FreeSession or the engine's
  // destruction.
  auto session = std::make_unique<TDataSession>(*this);
  TDataSession* result = session.get();
  std::lock_guard lock(SessionsLock_);
  Sessions_.push_back(std::move(session));
  return result;
}

// The pointer is only compared, not followed, so null or a session that is not in the list is
// ignored.
void TDataEngine::FreeSession(TDataSession* session) {
  std::unique_ptr<TDataSession> freed;  // destroyed after the lock is left
  {
    std::lock_guard lock(SessionsLock_);
    for (auto it = Sessions_.begin(); it != Sessions_.end(); ++it) {
      if (it->get() == session) {
        freed = std::move(*it);
        // Erasing keeps the order of the remaining sessions, which the destructor relies on to
        // free the newest first.
        Sessions_.erase(it);
        break;
      }
    }
  }
}

std::size_t TDataEngine::SessionCount() const {
  std::lock_guard lock(SessionsLock_);
  return Sessions_.size();
}

// The language makes the first call construct the engine exactly once, even with several threads.
// Code run by the TDataEngine constructor must not call this function, because the object is still
// being initialized.
TDataEngine& DataEngine() {
  static TDataEngine engine;
  return engine;
}

}  // namespace tarnix
