// Flushing a table's caches, dropping them, and noticing changes made by others.
#include "engine/data_table.h"

namespace tarnix {

// The data file's header decides for all three files; FlushTable keeps that valid by rewriting it
// when only another file's header was written. False also when the data file is closed.
bool TDataTable::CheckForChanges() {
  if (!Data_->IsOpen || !Data_->HeaderChanged()) return false;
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

// Returns whether the header was written. Written buffers force a header write, and wroteAnything
// is only ever raised, so one flag can serve several files.
bool TDataTable::FlushFile(TBufferedFile& file, bool forceHeader, bool forceOSFlush, bool trim,
                           bool& wroteAnything) {
  const bool buffers = file.FlushBuffers(false);
  const bool header = file.WriteHeader(forceHeader || buffers);
  bool descriptors = false;
  if (&file == Data_.get()) descriptors = Data_->WriteFieldDescs();
  if (&file == Index_.get()) descriptors = Index_->WriteIndexDescs(false);
  const bool wrote = buffers || header || descriptors;
  if (wrote && (forceOSFlush || ForceBufferFlush())) file.FlushFile();
  if (trim) file.TrimBuffers();
  wroteAnything = wroteAnything || wrote;
  return header;
}

void TDataTable::FlushTable(bool trim, bool forceDataHeader, bool forceOSFlush,
                            bool forceBlobHeader, bool forceIndexHeader) {
  if (ReadOnly_ || !Data_->IsOpen) return;
  const bool blobOpen = Blob_->IsOpen;
  if (InTransaction_) {
    // Nothing reaches the files before the commit; the headers are written then.
    if (forceDataHeader) Data_->MarkHeaderChanged();
    if (forceIndexHeader && Index_->IsOpen) Index_->MarkHeaderChanged();
    if (forceBlobHeader && blobOpen) Blob_->MarkHeaderChanged();
    return;
  }
  bool wrote = false;
  const bool dataHeader = FlushFile(*Data_, forceDataHeader, forceOSFlush, trim, wrote);
  bool otherHeader = false;
  if (Index_->IsOpen) otherHeader = FlushFile(*Index_, forceIndexHeader, forceOSFlush, trim, wrote);
  // The call stands left of the ||, so the BLOB file is flushed even when the index header was
  // already written.
  if (blobOpen)
    otherHeader = FlushFile(*Blob_, forceBlobHeader, forceOSFlush, trim, wrote) || otherHeader;
  // Others notice every change through the data file's change counter alone.
  if (!dataHeader && otherHeader) {
    // The data file had its turn before the others, so this late header needs a flush of its own.
    Data_->WriteHeader(true);
    if (forceOSFlush || ForceBufferFlush()) Data_->FlushFile();
  }
}

void TDataTable::MarkChanged() {
  if (Data_->IsOpen) Data_->MarkHeaderChanged();
}

// Per file, the cache is dropped before the header is read again, and the index descriptions come
// after the index header.
void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs) {
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TBufferedFile* file : files) {
    if (!file->IsOpen) continue;
    file->DiscardBuffers();
    if (trim) file->ResetCache();
    if (rereadHeaders) file->ReadHeader();
    if (file == Index_.get() && rereadIndexDescs) Index_->ReadIndexDescs();
  }
}

// Calls neither FlushBuffers nor WriteHeader; writing the caches out is FlushTable's part.
void TDataTable::FlushToDisk() {
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TBufferedFile* file : files) {
    if (file->IsOpen && !file->ReadOnly) file->FlushFile();
  }
}

}  // namespace tarnix
