#include "engine/table/data_table.h"

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

bool SessionHasPassword(void* context, const TMD5Digest& digest) {
  return static_cast<const TSessionSettings*>(context)->HasPassword(digest);
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& directory, std::string tableName, std::string displayName,
                       bool exclusive, bool temporary, bool readOnly)
    : Directory_(directory),
      Exclusive_(exclusive),
      DatabaseReadOnly_(readOnly),
      TemporaryTable_(temporary),
      Data_(std::make_unique<TDataFile>(*this)),
      Index_(std::make_unique<TIndexFile>(*this, std::string(), false)),
      Blob_(std::make_unique<TBlobFile>(*this, 512)),
      Journal_(std::make_unique<TTableJournal>(std::array<TEngineFile*, TTableJournal::FileCount>{
          Data_.get(), Index_.get(), Blob_.get()})) {
  SetTableName(std::move(tableName));
  SetDisplayName(displayName);
  Data_->HasPassword = &SessionHasPassword;
  Data_->PasswordContext = &Directory_.Session();
}

TDataTable::~TDataTable() {
  AbandonRewrite();
  try {
    CloseFiles(true);
  } catch (const ETARNIXEngineError&) {
    // A destructor cannot report; the files are closed all the same.
  }
}

void TDataTable::SetTableName(std::string name) {
  TableName_ = CutText(TrimTableName(name), TDataEngine::MaxTextLength);
  NameKey_ = TableNameKey(TableName_);
}

void TDataTable::SetDisplayName(std::string_view name) {
  DisplayName_ = CutText(name, TDataEngine::MaxTextLength);
}

void TDataTable::SetOpenMode(bool exclusive, bool temporary) {
  Exclusive_ = exclusive;
  TemporaryTable_ = temporary;
}

[[noreturn]] void TDataTable::Raise(TErrorCode code) const {
  DataEngine().RaiseError(code, {.TableName = DisplayName()});
}

void TDataTable::SetFileNames(bool temporaryOpen) {
  const TTableExtensions ext = TTableExtensions::ForTable(TemporaryTable_);
  const bool inMemory = Directory_.IsMemoryDatabase();
  auto name = [&](const std::string& extension) {
    std::string file = TableFileName(Directory_.Path(), TableName_, extension, ext.Data);
    return inMemory ? file : FindFileOnDisk(file);
  };
  TEngineFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  const std::string* extensions[] = {&ext.Data, &ext.Index, &ext.Blob};
  for (int i = 0; i < 3; ++i) {
    TEngineFile& file = *files[i];
    if (file.IsOpen) continue;
    file.FileName = name(*extensions[i]);
    file.InMemory = inMemory;
    file.Exclusive = Exclusive_;
    file.ReadOnly = DatabaseReadOnly_;
    file.Temporary = temporaryOpen;
  }
  // Memory and temporary tables go with the process: nothing to roll back after a crash.
  if (!Data_->IsOpen) {
    const bool usable = !inMemory && !TemporaryTable_;
    // Named after the data file as found on disk, so that every opener finds the same one.
    std::string journal = Data_->FileName;
    if (HasExtension(journal, ext.Data)) journal.resize(journal.size() - ext.Data.size());
    journal += DataEngine().TableJournalExtension();
    Journal_->Configure(usable ? journal : std::string(), usable);
  }
}

bool TDataTable::ForceBufferFlush() const {
  return Directory_.Session().ForceBufferFlush();
}

bool TDataTable::StrictChangeDetection() const {
  return Directory_.Session().StrictChangeDetection();
}

std::uint32_t TDataTable::RetryCount() const {
  return Directory_.Session().LockRetryCount();
}

std::uint32_t TDataTable::WaitTime() const {
  return Directory_.Session().LockWaitTime();
}

bool TDataTable::RequestReadLock(TDataCursor* /*cursor*/) {
  // A table lock keeps every other writer out already. Under strict change detection the
  // navigation took the read lock on entry, and then this does nothing; but a step that
  // began without that check (the re-positioning after a change, once the write lock is
  // gone) must not read the files unlocked, so the lock is taken here in either mode.
  if (TableLocked_) return false;
  return ReadLockTable();
}

}  // namespace tarnix
