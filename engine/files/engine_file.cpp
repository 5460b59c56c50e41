/*
 * Gives a table or lock file its open, close, transfer, seek and byte-lock operations by passing
 * them to a base file shared through the registry. Opening and creating end in Attach, which
 * stores the base file and the handle that later calls use until CloseFile clears both. Failed
 * registry and transfer calls are raised under the name GetFileName gives, while the lock calls
 * answer false instead. Whole-file copies go to the functions of file_copy, with this file as
 * source or destination.
 */
#include "engine/files/engine_file.h"

#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"

namespace tarnix {

namespace {
// Failures come back as the negated error code, so a result of -5 gives code 5. Requires a result
// below 0.
TErrorCode Positive(TFileResult result) {
  return static_cast<TErrorCode>(-result);
}
}  // namespace

TEngineFile::TEngineFile(std::string fileName, bool inMemory)
    : InMemory(inMemory), FileName(std::move(fileName)) {}

// Virtual dispatch has ended at TEngineFile here, so this runs the base CloseFile and not an
// override. A derived class that must do more at closing does it in its own destructor.
TEngineFile::~TEngineFile() {
  CloseFile();
}

void TEngineFile::RaiseFileError(TErrorCode code) const {
  const std::string name = GetFileName();
  DataEngine().RaiseError(code, {.TableName = name});
}

void TEngineFile::RaiseFileError(TErrorCode code, std::string_view detail) const {
  const std::string name = GetFileName();
  DataEngine().RaiseError(code, {.TableName = name, .ErrorMessage = detail});
}

void TEngineFile::OpenFile() {
  if (IsOpen) CloseFile();
  TFileRegistry& registry = DataEngine().FileRegistry();
  if (!registry.SharedFileExists(FileName, InMemory)) RaiseFileError(TARNIX_OSENOENT);
  // The registry works on copies of the flags, so a failed open leaves ReadOnly as the caller set
  // it and a retry starts from the same request.
  bool readOnly = ReadOnly;
  bool byAttribute = false;
  TBaseFile* file = nullptr;
  const TFileResult result = registry.OpenSharedFile(FileName, InMemory, Hidden, Temporary,
                                                     Exclusive, readOnly, byAttribute, file);
  Attach(result, file, readOnly, byAttribute);
}

void TEngineFile::CreateFile() {
  Create(false);
}

void TEngineFile::CreateNewFile() {
  Create(true);
}

// An open file is closed first, so after a failed create the object holds no file. On success both
// read-only flags are cleared.
void TEngineFile::Create(bool mustBeNew) {
  if (IsOpen) CloseFile();
  TBaseFile* file = nullptr;
  const TFileResult result = DataEngine().FileRegistry().CreateSharedFile(
      FileName, InMemory, Hidden, Temporary, file, mustBeNew);
  Attach(result, file, false, false);
}

// One result carries either the handle or a negated error. It is checked before any member is set,
// so a raise leaves the object closed, as OpenFile and Create made it beforehand.
void TEngineFile::Attach(TFileResult result, TBaseFile* file, bool readOnly,
                         bool readOnlyByAttribute) {
  if (result < 0) RaiseFileError(Positive(result));
  BaseFile_ = file;
  Handle_ = static_cast<THandleId>(result);
  ReadOnly = readOnly;
  ReadOnlyByAttribute = readOnlyByAttribute;
  IsOpen = true;
}

// Tests the handle rather than IsOpen, with 0 meaning none, so a second call, or the destructor
// after an explicit close, does not reach the registry.
void TEngineFile::CloseFile() {
  if (Handle_ != 0) DataEngine().FileRegistry().CloseSharedFile(BaseFile_, InMemory, Handle_);
  BaseFile_ = nullptr;
  Handle_ = 0;
  IsOpen = false;
}

void TEngineFile::DeleteFile() {
  const TFileResult result = DataEngine().FileRegistry().DeleteSharedFile(FileName, InMemory);
  if (result < 0) RaiseFileError(Positive(result));
}

void TEngineFile::RenameFile(std::string_view newName) {
  const TFileResult result =
      DataEngine().FileRegistry().RenameSharedFile(FileName, InMemory, newName);
  if (result < 0) RaiseFileError(Positive(result));
  // The name changes only once the registry has succeeded; after a failure FileName is still the
  // old one.
  FileName = std::string(newName);
}

void TEngineFile::CopyFileTo(TEngineFile& dest, const TCopyOptions& options) {
  CopyFile(*this, dest, options);
}

void TEngineFile::CopyFileFrom(TEngineFile& source, const TCopyOptions& options) {
  ExpandFile(source, *this, options);
}

void TEngineFile::CopyToStream(std::ostream& stream, const TCopyOptions& options) {
  CopyFileToStream(*this, stream, options);
}

void TEngineFile::CopyFromStream(std::istream& stream, const TCopyOptions& options) {
  CopyStreamToFile(stream, *this, options);
}

void TEngineFile::ScanCopy(TEngineFile& dest, const TCopyOptions& options) {
  RestoreFile(*this, dest, options);
}

// allowShort excuses a smaller count but not an error: with 100 bytes asked for, a result of 40
// returns 40, while -5 raises TARNIX_READERR. The base file's own code is not passed on.
std::uint32_t TEngineFile::ReadBuffer(void* buffer, std::uint32_t count, bool allowShort) {
  if (BaseFile_ == nullptr) RaiseFileError(TARNIX_READERR);
  const TFileResult result = BaseFile_->ReadData(Handle_, buffer, count);
  if (result == count) return count;
  if (allowShort && result >= 0) return static_cast<std::uint32_t>(result);
  RaiseFileError(TARNIX_READERR);
}

void TEngineFile::WriteBuffer(const void* buffer, std::uint32_t count) {
  if (BaseFile_ == nullptr) RaiseFileError(TARNIX_WRITEERR);
  const TFileResult result = BaseFile_->WriteData(Handle_, buffer, count);
  // A truncation has count 0, so there only a result of 0 passes.
  if (result != count) RaiseFileError(TARNIX_WRITEERR);
}

void TEngineFile::FlushFile() {
  if (BaseFile_ == nullptr) RaiseFileError(TARNIX_OSEBADF);
  const TFileResult result = BaseFile_->FlushData(Handle_);
  if (result < 0) RaiseFileError(Positive(result));
}

std::int64_t TEngineFile::SeekFile(int origin, std::int64_t offset) {
  if (BaseFile_ == nullptr) RaiseFileError(TARNIX_OSEBADF);
  const TFileResult result = BaseFile_->SeekData(Handle_, origin, offset);
  if (result < 0) RaiseFileError(Positive(result));
  return result;
}

std::uint32_t TEngineFile::ReadAt(std::int64_t offset, void* buffer, std::uint32_t count,
                                  bool allowShort) {
  // The guard gives the I/O lock back also when the seek or the read raises.
  TEngineIOLock io(*this);
  SeekFile(soBeginning, offset);
  return ReadBuffer(buffer, count, allowShort);
}

void TEngineFile::WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count) {
  TEngineIOLock io(*this);
  SeekFile(soBeginning, offset);
  WriteBuffer(buffer, count);
}

// Moves the handle to the end and back under the I/O lock, so that a transfer taking the same lock
// cannot start from the borrowed position. The old position is fetched first; if that fails,
// nothing has been moved yet.
std::int64_t TEngineFile::GetFileSize() {
  if (BaseFile_ == nullptr) RaiseFileError(TARNIX_OSEBADF);
  TIOLock io(*BaseFile_);
  const TFileResult position = BaseFile_->SeekData(Handle_, soCurrent, 0);
  if (position < 0) RaiseFileError(Positive(position));
  const TFileResult size = BaseFile_->SeekData(Handle_, soEnd, 0);
  BaseFile_->SeekData(Handle_, soBeginning, position);  // also when the middle step failed
  if (size < 0) RaiseFileError(Positive(size));
  return size;
}

bool TEngineFile::LockBytes(std::int64_t length, std::int64_t offset) {
  return BaseFile_ != nullptr && BaseFile_->LockRange(length, offset);
}

bool TEngineFile::UnlockBytes(std::int64_t length, std::int64_t offset) {
  return BaseFile_ != nullptr && BaseFile_->UnlockRange(length, offset);
}

bool TEngineFile::LockByteRun(std::int64_t length, std::int64_t offset) {
  return BaseFile_ != nullptr && BaseFile_->LockRun(length, offset);
}

bool TEngineFile::UnlockByteRun(std::int64_t length, std::int64_t offset) {
  return BaseFile_ != nullptr && BaseFile_->UnlockRun(length, offset);
}

bool TEngineFile::UnlockBytePair(std::int64_t length1, std::int64_t offset1, std::int64_t length2,
                                 std::int64_t offset2) {
  return BaseFile_ != nullptr && BaseFile_->UnlockPair(length1, offset1, length2, offset2);
}

// Does nothing without a base file. The file must not be opened or closed between this and
// LeaveIO, since each looks at BaseFile_ afresh and the two would no longer match.
void TEngineFile::EnterIO() {
  if (BaseFile_ != nullptr) BaseFile_->EnterIO();
}

void TEngineFile::LeaveIO() {
  if (BaseFile_ != nullptr) BaseFile_->LeaveIO();
}

}  // namespace tarnix
