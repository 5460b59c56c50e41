// A table's part in a transaction. Inside one, FlushTable only marks headers, and records
// and a table lock released by their users stay locked until the end. Dirty buffers stay in
// the cache until the commit, unless the cache of records or BLOB blocks is full of them:
// then, where the journal can
// undo it, they are written early after their old images went to the journal, under the
// table's write lock, which then keeps readers out until the transaction ends (they must
// not see a half-written transaction). A commit writes the rest; a rollback first restores
// the files from the journal. A transaction restricted to a list of
// tables holds each table's own transaction byte; one over the whole database relies on the
// directory's database transaction lock, which marks every slot.
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

void TDataTable::StartTransaction(bool restricted) {
  if (ReadOnly_ || InTransaction_ || !IsOpen_) return;
  // What the exclusive cache holds must be on disk: a rollback re-reads the files.
  if (Exclusive_) FlushTable();
  TransRestricted_ = restricted;
  if (Slot_ != nullptr) {
    if (restricted) {
      if (Slot_->TransLock()) CheckForChanges();
    } else {
      CheckForChanges();
    }
  }
  InTransaction_ = true;
  NoteRecordsChanged();
}

bool TDataTable::SpillDirtyUnits(TBufferedFile& file) {
  if (!InTransaction_ || !IsOpen_ || Rewriting_ || !Journal_->Enabled()) return false;
  // Index pages stay: a transaction keeps changing the same leaves at random, and written
  // early they would be read back and written again and again. Records and BLOB blocks are
  // mostly new units that nothing reads back, and they are the bulk of a large transaction.
  if (file.Kind() == ukPage) return false;
  // A transaction of ordinary size keeps growing its cache, so readers elsewhere go on
  // reading the committed state; only a large one trades that for bounded memory.
  if (static_cast<std::int64_t>(file.BufferCount()) * file.BufferDataSize() <
      DataEngine().MaxTransactionBufferSize()) {
    return false;
  }
  if (Slot_ != nullptr && !SpillLocked_) {
    // A commit over the whole database takes every table's lock at once, which an own
    // lock of this table's region would stand in the way of: that one keeps growing.
    if (!TransRestricted_) return false;
    // Readers busy now: the cache grows this time, as it would without the journal.
    if (Slot_->WriteLocked() || !Slot_->TryWriteLock()) return false;
    SpillLocked_ = true;
  }
  Journal_->SetDurable(ForceBufferFlush());
  const int index = &file == Data_.get() ? 0 : &file == Index_.get() ? 1 : 2;
  JournalRanges_.clear();
  PlannedWrites_.clear();
  file.PlannedWrites(PlannedWrites_);
  for (const TBufferedFile::TPlannedWrite& w : PlannedWrites_) {
    JournalRanges_.push_back(
        {index, w.Offset, w.Offset + w.Length, w.ZeroFrom, w.NewFrom, w.NewBytes});
  }
  Journal_->Prepare(JournalRanges_);
  return true;
}

void TDataTable::ReleaseSpillLock() {
  if (!std::exchange(SpillLocked_, false) || Slot_ == nullptr) return;
  Slot_->WriteUnlock(false);
}

void TDataTable::CommitTransaction(bool forceOSFlush, bool end) {
  if (!InTransaction_) return;
  WriteTransaction(forceOSFlush, end);
  EndCommit(end);
}

void TDataTable::WriteTransaction(bool forceOSFlush, bool end) {
  if (!InTransaction_ || CommitWritten_) return;
  InTransaction_ = false;
  const bool lock = TransRestricted_ && Slot_ != nullptr;
  try {
    if (lock) Slot_->WriteLock(false);
    try {
      FlushTable(end, false, forceOSFlush);
    } catch (...) {
      // What was written early went back with the failed flush's rollback.
      SpillLocked_ = false;
      if (lock) Slot_->WriteUnlock(false);
      throw;
    }
  } catch (...) {
    // Still in the transaction: the caller rolls it back.
    InTransaction_ = true;
    throw;
  }
  CommitWritten_ = true;
}

void TDataTable::EndCommit(bool end) {
  if (!CommitWritten_) return;
  CommitWritten_ = false;
  // The write lock of the commit is the one taken to write early, when there was one.
  SpillLocked_ = false;
  if (TransRestricted_ && Slot_ != nullptr) {
    Slot_->WriteUnlock(false);
    if (end) Slot_->TransUnlock();
  }
  // The records released inside the transaction are written now.
  UnlockAllRecords(true);
  InTransaction_ = !end;
  NoteRecordsChanged();
}

void TDataTable::UndoWrittenCommit() {
  if (!CommitWritten_) return;
  // Written but not committed with the other tables: undone from the journal, and the table
  // is back in its transaction for the caller's rollback.
  CommitWritten_ = false;
  JournalHeld_ = false;
  NoteRecordsChanged();
  RollBackFailedWrite();
  InTransaction_ = true;
  SpillLocked_ = false;
  if (TransRestricted_ && Slot_ != nullptr) {
    try {
      Slot_->WriteUnlock(false);
    } catch (const ETARNIXEngineError&) {
      // The failed commit is what the caller must hear; the table's close unlocks.
    }
  }
}

void TDataTable::RollbackTransaction() {
  UndoWrittenCommit();
  if (!InTransaction_) return;
  InTransaction_ = false;
  NoteRecordsChanged();
  if (Journal_->Active()) {
    // Units were written early: the files go back first, while readers are still kept out.
    try {
      Journal_->RollBack();
    } catch (const ETARNIXEngineError&) {
      JournalDue_ = true;  // still valid: the next write lock tries again
    }
  }
  DiscardBuffers(true, true, false);
  ReleaseSpillLock();
  UnlockAllRecords(true);
  if (TransRestricted_ && Slot_ != nullptr) Slot_->TransUnlock();
}

}  // namespace tarnix
