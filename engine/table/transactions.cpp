// A table's part in a transaction. Inside one, dirty buffers stay in the cache (the cache
// grows instead of writing), FlushTable only marks headers, and records and a table lock
// released by their users stay locked until the end. A transaction restricted to a list of
// tables holds each table's own transaction byte; one over the whole database relies on the
// directory's database transaction lock, which marks every slot.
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
  InTransaction_ = false;
  try {
    if (TransRestricted_ && Slot_ != nullptr) {
      Slot_->WriteLock(false);
      try {
        FlushTable(end, false, forceOSFlush);
      } catch (...) {
        Slot_->WriteUnlock(false);
        throw;
      }
      Slot_->WriteUnlock(false);
      if (end) Slot_->TransUnlock();
    } else {
      FlushTable(end, false, forceOSFlush);
    }
  } catch (...) {
    // Still in the transaction: the caller rolls it back.
    InTransaction_ = true;
    throw;
  }
  // The records released inside the transaction are written now.
  const bool stay = !end;
  UnlockAllRecords(true);
  InTransaction_ = stay;
}

void TDataTable::RollbackTransaction() {
  if (!InTransaction_) return;
  InTransaction_ = false;
  DiscardBuffers(true, true, false);
  UnlockAllRecords(true);
  if (TransRestricted_ && Slot_ != nullptr) Slot_->TransUnlock();
}

}  // namespace tarnix
