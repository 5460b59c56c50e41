// Opening, closing, creating, emptying, renaming and deleting a table's files.
#include <exception>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/files/file_registry.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

constexpr std::uint32_t MinIndexPageSize = 1024;
constexpr std::uint32_t MaxIndexPageSize = 16384;

bool FileExists(const TEngineFile& file) {
  return DataEngine().FileRegistry().SharedFileExists(file.FileName, file.InMemory);
}

}  // namespace

void TDataTable::CheckIndexPageSize() const {
  const std::uint32_t size = Data_->IndexPageSize();
  // The index file's page layout follows from it; a damaged value must not reach it.
  if (size < MinIndexPageSize || size > MaxIndexPageSize) {
    Data_->RaiseFileError(TARNIX_HEADERCORRUPT, "data header: IndexPageSize " +
                                                    std::to_string(size) + " outside " +
                                                    std::to_string(MinIndexPageSize) + " to " +
                                                    std::to_string(MaxIndexPageSize));
  }
}

// --- opening -------------------------------------------------------------------------------

void TDataTable::OpenTable(bool verify, bool countUser) {
  if (countUser) ++UserCount_;
  if (IsOpen_) return;
  NoteRecordsChanged();
  try {
    SetFileNames(TemporaryTable_);
    // A rewrite that was cut short left complete new files: they are the table now.
    Journal_->SetWritable(!DatabaseReadOnly_);
    const TTableJournal::TSwapNames swap = RewriteNames();
    Journal_->FinishSwap({Data_->FileName, Index_->FileName, Blob_->FileName}, &swap);
    Data_->OpenFile();
    CheckIndexPageSize();
    OpenIndexOrRebuild();
    if (Data_->BlobFieldCount() > 0) {
      Blob_->SetBlockSize(Data_->BlobBlockSize());
      Blob_->OpenFile();
    }
    const bool blobOpen = Blob_->IsOpen;
    ReadOnlyByAttribute_ = Data_->ReadOnlyByAttribute || Index_->ReadOnlyByAttribute ||
                           (blobOpen && Blob_->ReadOnlyByAttribute);
    ReadOnly_ = DatabaseReadOnly_ || ReadOnlyByAttribute_ || Data_->ReadOnly || Index_->ReadOnly ||
                (blobOpen && Blob_->ReadOnly);

    TDataDirectoryLocks& locks = Directory_.Locks();
    Slot_ = nullptr;
    if (!Exclusive_ && !ReadOnlyByAttribute_) Slot_ = &locks.FindOrAddSlot(TableName_);
    FileLocks_ = std::make_unique<TDataFileLocks>(*Data_, locks.Regions(), locks.LockingDisabled());

    Journal_->SetWritable(!ReadOnly_);
    // A writer that died left its half-written change: undone before anything is read.
    RecoverHotJournal();

    // The headers read at open may predate a writer that finished meanwhile.
    const bool readLocked = Slot_ != nullptr && Slot_->ReadLock();
    try {
      Data_->ReadHeader();
      Index_->ReadHeader();
      if (blobOpen) Blob_->ReadHeader();
      if (verify) {
        Data_->VerifyHeader();
        if (!IndexRebuilt_) Index_->VerifyHeader();
        if (blobOpen) Blob_->VerifyHeader();
      }
    } catch (...) {
      if (readLocked) Slot_->ReadUnlock();
      throw;
    }
    if (readLocked) Slot_->ReadUnlock();
    IsOpen_ = true;
  } catch (...) {
    if (countUser) --UserCount_;
    try {
      CloseFiles(false);
    } catch (const ETARNIXEngineError&) {
      // The open error is the one to report.
    }
    throw;
  }
}

void TDataTable::OpenIndexOrRebuild() {
  Index_->SetTableInfo(
      Data_->IndexPageSize(),
      [data = Data_.get()](std::int16_t number) { return data->FindFieldDesc(number); },
      Data_->LocaleID());
  try {
    Index_->OpenIndexFile();
  } catch (const ETARNIXEngineError& error) {
    const bool recreate = error.ErrorCode == TARNIX_OSENOENT || error.ErrorCode == TARNIX_READERR;
    // A read-only database cannot get a new file.
    if (!recreate || DatabaseReadOnly_ || Data_->ReadOnly) throw;
    RebuildIndexFile();
  }
}

void TDataTable::RebuildIndexFile() {
  Index_->CloseFile();
  Index_->Temporary = false;
  Index_->CreateIndexFile();
  Index_->WriteHeader(true);
  Index_->WriteIndexDescs(true);
  Index_->CloseFile();
  Index_->Temporary = TemporaryTable_;
  Index_->OpenIndexFile();
  IndexRebuilt_ = true;
}

// --- closing -------------------------------------------------------------------------------

void TDataTable::CloseTable(bool flush, bool leaving) {
  if (!IsOpen_) return;
  if (leaving && UserCount_ > 0) --UserCount_;
  const bool kept = Directory_.KeepTablesOpen() && !Exclusive_;
  if (UserCount_ > 0 || InTransaction_ || kept) return;
  CloseFiles(flush);
}

void TDataTable::CloseFiles(bool flush) {
  NoteRecordsChanged();
  if (InTransaction_) {
    try {
      RollbackTransaction();
    } catch (const ETARNIXEngineError&) {
      // The files must still close.
    }
    InTransaction_ = false;
  }
  std::exception_ptr failure;
  if (IsOpen_ && Exclusive_ && !ReadOnly_) {
    try {
      if (TemporaryTable_ && !flush) {
        DiscardBuffers(false, false, false);
      } else {
        FlushTable(true);
      }
    } catch (const ETARNIXEngineError&) {
      failure = std::current_exception();
    }
  }
  ReleaseAllLocks();
  FileLocks_.reset();
  Journal_->Close();
  Index_->CloseFile();
  Blob_->CloseFile();
  Data_->CloseFile();
  IndexRebuilt_ = false;
  Written_ = false;
  IsOpen_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::ReleaseAllLocks() {
  ReleaseReservedRecords();
  if (FileLocks_) {
    auto unlock = [this](std::uint32_t record) { FileLocks_->UnlockRecord(record); };
    LockedRecords_.ForEach(unlock);
    PendingRecords_.ForEach(unlock);
    for (std::uint32_t k = 1; k <= SemaphoreCount; ++k) {
      if (Semaphores_.test(k - 1)) FileLocks_->UnlockSemaphore(k);
    }
    if (TableLocked_ || UnlockPending_) FileLocks_->UnlockTable();
  }
  LockedRecords_.ClearAll();
  PendingRecords_.ClearAll();
  Semaphores_.reset();
  TableLocked_ = UnlockPending_ = false;
  if (Slot_ != nullptr) {
    // Each on its own: the lock file stays open with the directory, so a lock skipped here
    // would stay held after the table closed.
    const auto release = [](auto&& unlock) {
      try {
        unlock();
      } catch (const ETARNIXEngineError&) {
        // Closing goes on.
      }
    };
    release([&] { Slot_->ReadUnlock(); });
    release([&] { Slot_->WriteUnlock(true); });
    release([&] { Slot_->TransUnlock(); });
  }
}

// --- creating --------------------------------------------------------------------------------

void TDataTable::CreateTable(const TTableCreateParams& params) {
  Exclusive_ = true;
  ++UserCount_;
  SetFileNames(false);
  TEngineFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  try {
    WriteNewFiles(params);
    TDataDirectoryLocks& locks = Directory_.Locks();
    Slot_ = nullptr;
    FileLocks_ = std::make_unique<TDataFileLocks>(*Data_, locks.Regions(), locks.LockingDisabled());
    ReadOnly_ = ReadOnlyByAttribute_ = false;
    IsOpen_ = true;
  } catch (...) {
    --UserCount_;
    FileLocks_.reset();
    for (TEngineFile* file : files) {
      const bool made = file->IsOpen;
      file->CloseFile();
      if (made && FileExists(*file)) {
        try {
          file->DeleteFile();
        } catch (const ETARNIXEngineError&) {
          // The create error is the one to report.
        }
      }
    }
    IsOpen_ = false;
    throw;
  }
}

void TDataTable::WriteNewFiles(const TTableCreateParams& params) {
  {
    Data_->CreateFile();
    TMD5Digest digest{};
    const bool encrypted = !params.Password.empty();
    if (encrypted) {
      Directory_.Session().AddPassword(params.Password);
      digest = MD5Digest(params.Password);
    }
    Data_->SetTableInfo(params.LocaleId, params.UserMajorVersion, params.LastAutoIncValue,
                        params.BlobBlockSize, params.IndexPageSize, params.Description, digest,
                        encrypted, params.UserMinorVersion);
    Data_->SetFieldDescs(params.Fields);
    CheckIndexPageSize();
    Data_->WriteHeader(true);
    Data_->WriteFieldDescs();

    Index_->SetTableInfo(
        Data_->IndexPageSize(),
        [data = Data_.get()](std::int16_t number) { return data->FindFieldDesc(number); },
        Data_->LocaleID());
    Index_->CreateIndexFile();
    for (std::size_t i = 0; i < params.Indexes.size(); ++i) {
      if (i == 0) {
        Index_->SetPrimaryIndex(params.Indexes[i]);
      } else {
        Index_->AddSecondaryIndex(params.Indexes[i]);
      }
    }
    if (params.TextIndex) Index_->SetTextIndex(*params.TextIndex);
    Index_->WriteHeader(true);
    Index_->WriteIndexDescs(true);

    if (Data_->BlobFieldCount() > 0) {
      Blob_->SetBlockSize(Data_->BlobBlockSize());
      Blob_->CreateFile();
      Blob_->WriteHeader(true);
    }
  }
}

// --- emptying, deleting, renaming ------------------------------------------------------------

void TDataTable::EmptyTable() {
  NoteRecordsChanged();
  if (ReadOnly_) Raise(TARNIX_OSEACCES);
  if (Journal_->Enabled()) {
    RewriteEmpty();
  } else {
    // Memory and temporary tables die with the process: they are cut in place.
    Data_->EmptyFile();
    Index_->EmptyFile();
    if (HasBlobFields() && Blob_->IsOpen) Blob_->EmptyFile();
  }
  DiscardBuffers(true, false, false);
}

// New files with the emptied headers are written beside the old ones and renamed into place
// under a swap record in the journal, so a kill leaves the old table or the new one: an
// opener finishes the renames of a swap whose writer died.
void TDataTable::RewriteEmpty() {
  FlushTable();  // the headers on disk are the ones the new files start from
  std::vector<TBufferedFile*> files{Data_.get(), Index_.get()};
  if (HasBlobFields() && Blob_->IsOpen) files.push_back(Blob_.get());
  const bool durable = ForceBufferFlush();
  std::vector<std::string> finals;
  const auto reopen = [&](TBufferedFile& file) {
    if (&file == Data_.get()) {
      Data_->OpenFile();
    } else if (&file == Index_.get()) {
      Index_->OpenIndexFile();
    } else {
      Blob_->OpenFile();
    }
  };
  Rewriting_ = true;
  try {
    for (TBufferedFile* file : files) {
      const std::string final = file->FileName;
      const std::string fresh = final + TTableJournal::SwapSuffix;
      std::vector<std::uint8_t> head(static_cast<std::size_t>(file->DataStart()));
      file->ReadAt(0, head.data(), static_cast<std::uint32_t>(head.size()));
      file->CloseFile();
      finals.push_back(final);
      {
        TEngineFile made(fresh, false);
        if (FileExists(made)) made.DeleteFile();  // left by an earlier rewrite that died
        made.CreateNewFile();
        made.WriteAt(0, head.data(), static_cast<std::uint32_t>(head.size()));
      }
      file->FileName = fresh;
      reopen(*file);
      file->EmptyFile();
      file->WriteHeader(true);
      if (durable) file->FlushFile();
      file->CloseFile();
      file->FileName = final;
    }
    Journal_->SetDurable(durable);
    Journal_->BeginSwap();
    for (const std::string& final : finals) {
      TTableJournal::ReplaceFile(final + TTableJournal::SwapSuffix, final);
    }
    Journal_->EndSwap();
  } catch (...) {
    Rewriting_ = false;
    // Whatever stays is whole: the old files, or the new ones under a swap an opener ends.
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i < finals.size()) files[i]->FileName = finals[i];
      try {
        if (!files[i]->IsOpen) reopen(*files[i]);
      } catch (const ETARNIXEngineError&) {
      }
    }
    throw;
  }
  Rewriting_ = false;
  for (TBufferedFile* file : files) reopen(*file);
  Journal_->ForgetSizes();
}

void TDataTable::DeleteTable() {
  if (IsOpen_) CloseFiles(true);
  SetFileNames(false);
  Data_->DeleteFile();
  if (FileExists(*Index_)) Index_->DeleteFile();
  if (FileExists(*Blob_)) Blob_->DeleteFile();
  DeleteJournal();
}

void TDataTable::DeleteJournal() {
  Journal_->Close();
  const std::string& name = Journal_->FileName();
  if (name.empty()) return;
  TEngineFile journal(name, false);
  if (FileExists(journal)) journal.DeleteFile();
}

void TDataTable::RenameTable(std::string_view newName, bool backup) {
  if (IsOpen_) CloseFiles(true);
  SetFileNames(false);
  const TTableExtensions own = TTableExtensions::ForTable(TemporaryTable_);
  const TTableExtensions target = backup ? TTableExtensions::Backup() : own;
  TEngineFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  const std::string* extensions[] = {&target.Data, &target.Index, &target.Blob};
  if (!FileExists(*Data_)) Raise(TARNIX_OSENOENT);

  struct TDone {
    TEngineFile* File;
    std::string OldName;
  };
  std::vector<TDone> done;
  try {
    for (int i = 0; i < 3; ++i) {
      TEngineFile& file = *files[i];
      if (!FileExists(file)) continue;
      const std::string newFile =
          TableFileName(Directory_.Path(), newName, *extensions[i], own.Data);
      if (backup && i > 0) {
        TEngineFile older(newFile, file.InMemory);
        if (FileExists(older)) older.DeleteFile();
      }
      const std::string oldFile = file.FileName;
      file.RenameFile(newFile);
      done.push_back({&file, oldFile});
    }
  } catch (...) {
    // Half a renamed table is worse than none: put back what moved.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        it->File->RenameFile(it->OldName);
      } catch (const ETARNIXEngineError&) {
      }
    }
    throw;
  }
  if (!backup) {
    // A journal left behind belongs to the old name's files: it moves with them.
    const std::string oldJournal = Journal_->FileName();
    SetTableName(std::string(newName));
    Journal_->Close();
    if (!oldJournal.empty()) {
      TEngineFile journal(oldJournal, false);
      if (FileExists(journal)) {
        journal.RenameFile(TableFileName(Directory_.Path(), newName,
                                         DataEngine().TableJournalExtension(), own.Data));
      }
    }
  }
}

}  // namespace tarnix
