// A table's part in a transaction. Inside one, dirty buffers stay in the cache (the cache
// grows instead of writing), FlushTable only marks headers, and records and a table lock
// released by their users stay locked until the end. A transaction restricted to a list of
// tables holds each table's own transaction byte; one over the whole database relies on the
// directory's database transaction lock, which marks every slot.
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
  if (TransRestricted_ && Slot_ != nullptr) {
    Slot_->WriteUnlock(false);
    if (end) Slot_->TransUnlock();
  }
  // The records released inside the transaction are written now.
  UnlockAllRecords(true);
  InTransaction_ = !end;
}

void TDataTable::UndoWrittenCommit() {
  if (!CommitWritten_) return;
  // Written but not committed with the other tables: undone from the journal, and the table
  // is back in its transaction for the caller's rollback.
  CommitWritten_ = false;
  JournalHeld_ = false;
  RollBackFailedWrite();
  InTransaction_ = true;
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
  DiscardBuffers(true, true, false);
  UnlockAllRecords(true);
  if (TransRestricted_ && Slot_ != nullptr) Slot_->TransUnlock();
}

}  // namespace tarnix
