// Writing a table anew beside its old files (the upgrade copies) and putting the new files
// in place in one swap that the journal records, so that a crash leaves either table whole.
#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

bool FileExists(const TEngineFile& file) {
  return DataEngine().FileRegistry().SharedFileExists(file.FileName, file.InMemory);
}

// The hook a data file calls through HasPassword; `context` is the session address that
// BeginRewrite stores in PasswordContext. It compares digests, so no plain password is needed.
bool SessionHasPassword(void* context, const TMD5Digest& digest) {
  return static_cast<const TSessionSettings*>(context)->HasPassword(digest);
}

// Swaps the extension `own` for `other`: "t.dat" with own ".dat" and other ".upg" gives "t.upg". A
// name that does not end in `own` keeps all its characters and gets `other` appended.
std::string WithExtension(const std::string& file, const std::string& own,
                          const std::string& other) {
  std::string base = file;
  if (HasExtension(base, own)) base.resize(base.size() - own.size());
  return base + other;
}

}  // namespace

// Derives the copy and backup names from the final ones. While a rewrite runs, Data_, Index_ and
// Blob_ carry the copies' names, so the finals come from the old files held in Rewrite_. A file
// with no name leaves its three entries empty, and the others keep their positions.
TTableJournal::TSwapNames TDataTable::RewriteNames() const {
  const TTableExtensions own = TTableExtensions::ForTable(TemporaryTable_);
  const TTableExtensions upgrade = TTableExtensions::Upgrade();
  const TTableExtensions backup = TTableExtensions::Backup();
  const TEngineFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  if (Rewrite_)
    files[0] = Rewrite_->Data.get(), files[1] = Rewrite_->Index.get(),
    files[2] = Rewrite_->Blob.get();
  const std::string* owns[] = {&own.Data, &own.Index, &own.Blob};
  const std::string* ups[] = {&upgrade.Data, &upgrade.Index, &upgrade.Blob};
  const std::string* backs[] = {&backup.Data, &backup.Index, &backup.Blob};
  TTableJournal::TSwapNames names;
  for (int i = 0; i < TTableJournal::FileCount; ++i) {
    const std::string& final = files[i]->FileName;
    if (final.empty()) continue;
    names.Finals[i] = final;
    names.Upgrades[i] = WithExtension(final, *owns[i], *ups[i]);
    names.Backups[i] = WithExtension(final, *owns[i], *backs[i]);
  }
  return names;
}

// Parks the open old files in Rewrite_ and puts new file objects in Data_, Index_ and Blob_, so
// the table's ordinary methods then write to the copies. With `params` the copies are built from
// that definition; with null they take over the old headers. It ends in CommitRewrite or
// AbandonRewrite, and a failure while the copies are made abandons the rewrite here.
void TDataTable::BeginRewrite(const TTableCreateParams* params, bool emptyIndex) {
  if (ReadOnly_ || !IsOpen_) Raise(TARNIX_OSEACCES);
  // The copies start from what the old files hold, so buffered changes must be written out first.
  FlushTable();
  const TTableJournal::TSwapNames names = RewriteNames();
  const bool inMemory = Directory_.IsMemoryDatabase();
  // Copies left by a rewrite that stopped before its swap are no table's files.
  for (const std::string& name : names.Upgrades) {
    TEngineFile stale(name, inMemory);
    if (!name.empty() && FileExists(stale)) stale.DeleteFile();
  }
  Rewrite_ = std::make_unique<TRewrite>();
  Rewrite_->Data = std::move(Data_);
  Rewrite_->Index = std::move(Index_);
  Rewrite_->Blob = std::move(Blob_);
  Data_ = std::make_unique<TDataFile>(*this);
  Data_->HasPassword = &SessionHasPassword;
  Data_->PasswordContext = &Directory_.Session();
  Index_ = std::make_unique<TIndexFile>(*this, std::string(), false);
  Blob_ = std::make_unique<TBlobFile>(*this, 512);
  TEngineFile* made[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (int i = 0; i < TTableJournal::FileCount; ++i) {
    made[i]->FileName = names.Upgrades[i];
    made[i]->InMemory = inMemory;
    made[i]->Exclusive = true;
    made[i]->ReadOnly = false;
    made[i]->Temporary = false;
  }
  Rewriting_ = true;
  try {
    if (params != nullptr) {
      WriteNewFiles(*params);
      return;
    }
    TBufferedFile* old[] = {Rewrite_->Data.get(), Rewrite_->Index.get(), Rewrite_->Blob.get()};
    TBufferedFile* fresh[] = {Data_.get(), Index_.get(), Blob_.get()};
    for (int i = 0; i < TTableJournal::FileCount; ++i) {
      // A table without an open blob file gets no blob copy; CommitRewrite later reads that from
      // Blob_->IsOpen.
      if (!old[i]->IsOpen) continue;
      // Only the index can be taken over complete, when `emptyIndex` is false. Data and blob
      // copies get just the bytes before DataStart() and are then emptied, ready for records to be
      // written.
      const bool whole = i == 1 && !emptyIndex;
      {
        TEngineFile out(fresh[i]->FileName, inMemory);
        out.CreateNewFile();
        if (whole) {
          old[i]->CopyFileTo(out);
        } else {
          std::vector<std::uint8_t> head(static_cast<std::size_t>(old[i]->DataStart()));
          old[i]->ReadAt(0, head.data(), static_cast<std::uint32_t>(head.size()));
          out.WriteAt(0, head.data(), static_cast<std::uint32_t>(head.size()));
        }
      }
      // The data copy must open first: the index takes its page size, field lookup and locale from
      // it, and the blob file its block size.
      if (i == 0) {
        Data_->OpenFile();
      } else if (i == 1) {
        Index_->SetTableInfo(
            Data_->IndexPageSize(),
            [data = Data_.get()](std::int16_t number) { return data->FindFieldDesc(number); },
            Data_->LocaleID());
        Index_->OpenIndexFile();
      } else {
        Blob_->SetBlockSize(Data_->BlobBlockSize());
        Blob_->OpenFile();
      }
      if (!whole) fresh[i]->EmptyFile();
    }
  } catch (...) {
    AbandonRewrite();
    throw;
  }
}

// Deletes the copies and puts the old files back, which BeginRewrite left open. Without a rewrite
// under way it does nothing. Each copy has its own try, so one that cannot be deleted does not
// keep the others or stop the old files from returning.
void TDataTable::AbandonRewrite() {
  if (!Rewrite_) return;
  NoteRecordsChanged();
  TEngineFile* made[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TEngineFile* file : made) {
    try {
      file->CloseFile();
      if (FileExists(*file)) file->DeleteFile();
    } catch (const ETARNIXEngineError&) {
      // A copy left behind is deleted by the next rewrite and never opened as the table.
    }
  }
  Data_ = std::move(Rewrite_->Data);
  Index_ = std::move(Rewrite_->Index);
  Blob_ = std::move(Rewrite_->Blob);
  Rewrite_.reset();
  Rewriting_ = false;
}

// Until the copies are flushed and closed, a failure abandons them and the old table goes on.
// After that the old file objects return, close, and reopen under their final names once the
// copies have been moved there.
void TDataTable::CommitRewrite(bool keepBackups) {
  if (!Rewrite_) return;
  NoteRecordsChanged();
  const TTableJournal::TSwapNames names = RewriteNames();
  std::uint32_t form = TTableJournal::SwapUpgradeCopies;
  if (keepBackups) form |= TTableJournal::SwapKeepBackups;
  try {
    // Out and on the disk before the swap names them the table.
    FlushTable(false, true, true, Blob_->IsOpen, true);
    // The shift is the file's position in the data, index, blob order: 2 marks the blob file as
    // one the new table does not have.
    if (!Blob_->IsOpen) form |= TTableJournal::SwapDropsFile << 2;
    Data_->CloseFile();
    Index_->CloseFile();
    Blob_->CloseFile();
  } catch (...) {
    AbandonRewrite();
    throw;
  }
  Data_ = std::move(Rewrite_->Data);
  Index_ = std::move(Rewrite_->Index);
  Blob_ = std::move(Rewrite_->Blob);
  Rewrite_.reset();
  Rewriting_ = false;
  // The old files must be closed before others are moved onto their names; ReopenFiles then opens
  // what stands there.
  Index_->CloseFile();
  Blob_->CloseFile();
  Data_->CloseFile();
  try {
    if (Journal_->Enabled()) {
      Journal_->SetDurable(true);
      // The record is written before the first move and ended after the last, so a stop in between
      // leaves a record from which an opener can finish.
      Journal_->BeginSwap(form);
      TTableJournal::MoveUpgradeCopies(names, form);
      Journal_->EndSwap();
    } else {
      TTableJournal::MoveUpgradeCopies(names, form, Directory_.IsMemoryDatabase());
    }
  } catch (...) {
    // The swap record stays: the next open finishes the moves. Until then the table is
    // whatever the files say, opened again as far as they allow.
    try {
      ReopenFiles();
    } catch (const ETARNIXEngineError&) {
    }
    throw;
  }
  ReopenFiles();
  Journal_->ForgetSizes();
}

// Opens the files in the order their settings depend on: the data header supplies the index page
// size, checked before use, and the blob block size.
void TDataTable::ReopenFiles() {
  Data_->OpenFile();
  CheckIndexPageSize();
  // OpenIndexOrRebuild only ever sets this flag, so a value from the earlier files has to be
  // cleared here.
  IndexRebuilt_ = false;
  OpenIndexOrRebuild();
  if (Data_->BlobFieldCount() > 0) {
    Blob_->SetBlockSize(Data_->BlobBlockSize());
    Blob_->OpenFile();
  }
}

}  // namespace tarnix
