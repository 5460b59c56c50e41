// Change detection: a table's data header (its change counter) moved under another process's
// write, so every cached unit and header may be stale; and the other side, marking our own
// change so the next flush writes the header others watch.
#include "engine/table/data_table.h"

namespace tarnix {

bool TDataTable::CheckForChanges() {
  // In a transaction no one else may write, and reading the header back from disk would
  // throw away this process's own changes not yet committed.
  if (InTransaction_) return false;
  if (!Data_->IsOpen || !Data_->HeaderChanged()) return false;
  // Whoever moved the counter may have died halfway: then its journal is rolled back first.
  NoteRecordsChanged();
  Journal_->ForgetSizes();
  if (RecoverHotJournal()) Data_->ReadHeader();
  Data_->DiscardBuffers();
  if (Index_->IsOpen) {
    Index_->ReadHeader();
    Index_->DiscardBuffers();
  }
  if (Data_->BlobFieldCount() > 0 && Blob_->IsOpen) {
    Blob_->ReadHeader();
    Blob_->DiscardBuffers();
  }
  return true;
}

void TDataTable::MarkChanged() {
  if (Data_->IsOpen) Data_->MarkHeaderChanged();
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs) {
  NoteRecordsChanged();
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TBufferedFile* file : files) {
    if (!file->IsOpen) continue;
    file->DiscardBuffers();
    if (trim) file->ResetCache();
    if (rereadHeaders) file->ReadHeader();
    if (file == Index_.get() && rereadIndexDescs) Index_->ReadIndexDescs();
  }
}

}  // namespace tarnix
