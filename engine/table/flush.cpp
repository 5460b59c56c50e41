// Flushing a table's caches to its files and the files to the disk.
#include "engine/table/data_table.h"

namespace tarnix {

bool TDataTable::FlushFile(TBufferedFile& file, bool forceHeader, bool forceOSFlush, bool trim,
                           bool& wroteAnything) {
  const bool buffers = file.FlushBuffers(false);
  bool descriptors = false;
  if (&file == Data_.get()) descriptors = Data_->WriteFieldDescs();
  if (&file == Index_.get()) descriptors = Index_->WriteIndexDescs(false);
  // Only the data header must move with everything written: others look at its change
  // counter alone, and FlushTable forces it whenever the index or BLOB file wrote anything.
  // Their own headers go out only when their content changed (or when asked), which spares
  // a write per change of a shared table.
  const bool dataWrote = &file == Data_.get() && (buffers || descriptors);
  const bool header = file.WriteHeader(forceHeader || dataWrote);
  const bool wrote = buffers || header || descriptors;
  if (wrote && (forceOSFlush || ForceBufferFlush())) file.FlushFile();
  if (trim) file.TrimBuffers();
  wroteAnything = wroteAnything || wrote;
  return wrote;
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
  Journal_->SetDurable(forceOSFlush || ForceBufferFlush());
  try {
    PrepareJournal();
    // Index and BLOB first: whatever they write, the data header then goes out once, last,
    // with its new change counter.
    bool otherWrote = false;
    if (Index_->IsOpen) {
      otherWrote = FlushFile(*Index_, forceIndexHeader, forceOSFlush, trim, wrote);
    }
    if (blobOpen) {
      otherWrote = FlushFile(*Blob_, forceBlobHeader, forceOSFlush, trim, wrote) || otherWrote;
    }
    FlushFile(*Data_, forceDataHeader || otherWrote, forceOSFlush, trim, wrote);
    // Everything is out: the operation is done, unless a directory transaction ends it.
    if (!JournalHeld_) Journal_->Finish();
  } catch (...) {
    RollBackFailedWrite();
    throw;
  }
}

// What the flush below overwrites goes to the journal in one write before it starts: the
// dirty units and the headers of the files that have any.
void TDataTable::PrepareJournal() {
  if (!Journal_->Enabled() || Rewriting_) return;
  JournalRanges_.clear();
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (int i = 0; i < TTableJournal::FileCount; ++i) {
    TBufferedFile& file = *files[i];
    if (!file.IsOpen) continue;
    DirtyUnits_.clear();
    file.DirtyUnits(DirtyUnits_);
    if (DirtyUnits_.empty() && i != 0) continue;
    // Every header is 512 bytes; the data header goes out whenever anything does.
    JournalRanges_.push_back({i, 0, 512});
    for (std::uint32_t unit : DirtyUnits_) {
      const std::int64_t at = file.UnitOffset(unit);
      if (!JournalRanges_.empty() && JournalRanges_.back().File == i &&
          JournalRanges_.back().To == at) {
        JournalRanges_.back().To = at + file.PageSize();
      } else {
        JournalRanges_.push_back({i, at, at + file.PageSize()});
      }
    }
  }
  if (JournalRanges_.size() > 1) Journal_->Prepare(JournalRanges_);
}

void TDataTable::FlushToDisk() {
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TBufferedFile* file : files) {
    if (file->IsOpen && !file->ReadOnly) file->FlushFile();
  }
}

}  // namespace tarnix
