// The table's side of its rollback journal: every write of its files passes the journal,
// a failed operation is undone from it, and a journal left by a writer that died is rolled
// back before anything reads the table.
#include "engine/core/data_engine.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

int FileIndex(const TBufferedFile& file) {
  switch (file.Kind()) {
    case ukRecord:
      return 0;
    case ukPage:
      return 1;
    case ukBlock:
    default:
      return 2;
  }
}

}  // namespace

void TDataTable::BeforeWrite(TBufferedFile& file, std::int64_t offset, std::uint32_t count,
                             const void* bytes) {
  if (IsOpen_ && !Rewriting_) Journal_->BeforeWrite(FileIndex(file), offset, count, bytes);
}

void TDataTable::AfterWrite(TBufferedFile& file, std::int64_t offset, std::uint32_t count,
                            const void* bytes) {
  if (!IsOpen_) return;
  if (Rewriting_) {
    Journal_->ForgetImages();  // bytes it does not follow
    return;
  }
  Journal_->AfterWrite(FileIndex(file), offset, count, bytes);
}

bool TDataTable::RecoverHotJournal() {
  std::uint64_t transaction = 0;
  if (Journal_->Inspect(&transaction) != TTableJournal::TJournalState::jsHot) return false;
  if (ReadOnly_) {
    DataEngine().RaiseError(TARNIX_READERR,
                            {.TableName = std::string(DisplayName()),
                             .ErrorMessage = "an interrupted change awaits its rollback by a "
                                             "process that may write the table"});
  }
  const auto recover = [&] {
    return Journal_->Recover(transaction != 0 && Directory_.TransactionCommitted(transaction));
  };
  bool recovered = false;
  if (Slot_ == nullptr || Slot_->WriteLocked()) {
    recovered = recover();
  } else {
    // A reader's byte would keep the write lock away: it is given back afterwards.
    const bool hadRead = Slot_->ReadLocked();
    if (hadRead) Slot_->ReadUnlock();
    Slot_->WriteLock(false);
    try {
      recovered = recover();
    } catch (...) {
      Slot_->WriteUnlock(false);
      throw;
    }
    Slot_->WriteUnlock(false);
    if (hadRead) Slot_->ReadLock();
  }
  return recovered;
}

void TDataTable::RollBackFailedWrite() {
  try {
    Journal_->RollBack();
    JournalDue_ = false;
  } catch (const ETARNIXEngineError&) {
    // The journal is still valid; the failure that brought us here is the one to report.
    JournalDue_ = true;
  }
  try {
    DiscardBuffers(true, true, true);
  } catch (const ETARNIXEngineError&) {
    // Headers that cannot be read now are read at the next change check.
  }
}

}  // namespace tarnix
