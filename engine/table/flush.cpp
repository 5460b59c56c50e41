// Flushing a table's caches to its files and the files to the disk.
#include "engine/table/data_table.h"

namespace tarnix {

bool TDataTable::FlushFile(TBufferedFile& file, bool forceHeader, bool forceOSFlush, bool trim,
                           bool& wroteAnything, bool headerOut) {
  const bool buffers = file.FlushBuffers(false);
  bool descriptors = false;
  if (&file == Data_.get()) descriptors = Data_->WriteFieldDescs();
  if (&file == Index_.get()) descriptors = Index_->WriteIndexDescs(false);
  // Only the data header must move with everything written: others look at its change
  // counter alone, and FlushTable forces it whenever the index or BLOB file wrote anything.
  // Their own headers go out only when their content changed (or when asked), which spares
  // a write per change of a shared table. headerOut: it went out first already.
  const bool dataWrote = &file == Data_.get() && (buffers || descriptors) && !headerOut;
  const bool header = file.WriteHeader(forceHeader || dataWrote) || headerOut;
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
    // Journaled: the data header goes out first, its moved counter telling readers that
    // come after a crash to look at the journal, and only once. Else it goes out last.
    const bool headerOut = PrepareJournal();
    if (headerOut) Data_->WriteHeader(true);
    bool otherWrote = false;
    if (Index_->IsOpen) {
      otherWrote = FlushFile(*Index_, forceIndexHeader, forceOSFlush, trim, wrote);
    }
    if (blobOpen) {
      otherWrote = FlushFile(*Blob_, forceBlobHeader, forceOSFlush, trim, wrote) || otherWrote;
    }
    FlushFile(*Data_, (forceDataHeader || otherWrote) && !headerOut, forceOSFlush, trim, wrote,
              headerOut);
    // Everything is out: the operation is done, unless a directory transaction ends it.
    if (!JournalHeld_) Journal_->Finish();
  } catch (...) {
    RollBackFailedWrite();
    throw;
  }
}

// What the flush below overwrites goes to the journal in one write before it starts: the
// dirty units and the data header.
bool TDataTable::PrepareJournal() {
  if (!Journal_->Enabled() || Rewriting_) return false;
  JournalRanges_.clear();
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (int i = 0; i < TTableJournal::FileCount; ++i) {
    TBufferedFile& file = *files[i];
    if (!file.IsOpen) continue;
    PlannedWrites_.clear();
    file.PlannedWrites(PlannedWrites_);
    // The data header (512 bytes) goes out whenever anything does; the others seldom, and
    // the write itself journals them then. Only the bytes the writes cover are kept: a
    // leaf that gains an entry keeps its used part, not its page.
    if (i == 0) JournalRanges_.push_back({i, 0, DataHeaderSize});
    for (const TBufferedFile::TPlannedWrite& w : PlannedWrites_) {
      TTableJournal::TRange* back = JournalRanges_.empty() ? nullptr : &JournalRanges_.back();
      // One range has one zero tail and one piece of new bytes: only a range without either
      // is continued.
      if (back != nullptr && back->File == i && back->To == w.Offset &&
          back->ZeroFrom >= back->To && back->NewBytes == nullptr) {
        back->To = w.Offset + w.Length;
        back->ZeroFrom = w.ZeroFrom;
        back->NewFrom = w.NewFrom;
        back->NewBytes = w.NewBytes;
      } else {
        JournalRanges_.push_back(
            {i, w.Offset, w.Offset + w.Length, w.ZeroFrom, w.NewFrom, w.NewBytes});
      }
    }
  }
  if (JournalRanges_.size() <= 1) return false;
  // The header goes out first, as staged here: the journal keeps only what it changes.
  JournalRanges_.front().NewFrom = 0;
  JournalRanges_.front().NewBytes = Data_->StageHeader();
  return Journal_->Prepare(JournalRanges_, true);
}

void TDataTable::FlushToDisk() {
  TBufferedFile* files[] = {Data_.get(), Index_.get(), Blob_.get()};
  for (TBufferedFile* file : files) {
    if (file->IsOpen && !file->ReadOnly) file->FlushFile();
  }
}

}  // namespace tarnix
