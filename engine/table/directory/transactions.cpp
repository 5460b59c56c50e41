// Transactions of a directory: over a list of tables (each takes its own transaction byte)
// or over the whole database (the directory holds the database transaction lock and, while
// it commits, the write lock of all tables).
#include <algorithm>
#include <exception>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

void TDataDirectory::StartTransaction(const std::vector<std::string>* tables) {
  if (InTransaction_) return;
  const bool restricted = tables != nullptr && !tables->empty();
  const std::string& extension = DataEngine().TableDataExtension();
  std::vector<std::string> listed;
  if (restricted) {
    for (const std::string& name : *tables) {
      listed.push_back(CutText(BareTableName(name, extension), MaxListedNameLength));
    }
  }
  TransTables_.clear();
  bool tookDatabaseLock = false;
  try {
    if (restricted) {
      // A listed table that no cursor has open takes part too.
      for (const std::string& name : listed) {
        if (FindTable(name) == nullptr) OpenTable(name, {.Verify = true, .NoOpen = true});
      }
      for (const auto& table : Tables_) {
        const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const std::string& n) {
          return SameTableName(table->TableName(), n);
        });
        if (isListed) TransTables_.push_back(table.get());
      }
    } else {
      Locks_->TransLockAll();
      tookDatabaseLock = true;
      for (const auto& table : Tables_) TransTables_.push_back(table.get());
    }
    for (TDataTable* table : TransTables_) table->StartTransaction(restricted);
  } catch (...) {
    for (TDataTable* table : TransTables_) {
      try {
        table->RollbackTransaction();
      } catch (const ETARNIXEngineError&) {
        // The start error is the one to report.
      }
    }
    if (tookDatabaseLock) {
      try {
        Locks_->TransUnlockAll();
      } catch (const ETARNIXEngineError&) {
      }
    }
    TransTables_.clear();
    CloseUnusedTables();
    throw;
  }
  InTransaction_ = true;
  Restricted_ = restricted;
  HoldsDatabaseTransLock_ = tookDatabaseLock;
}

void TDataDirectory::Commit(bool forceOSFlush, bool end) {
  if (!InTransaction_) return;
  if (Restricted_) {
    CommitTables(TransTables_, forceOSFlush, end);
  } else {
    Locks_->WriteLockAll();
    try {
      // Tables opened after the start joined the transaction too.
      std::vector<TDataTable*> all;
      for (const auto& table : Tables_) all.push_back(table.get());
      CommitTables(all, forceOSFlush, end);
    } catch (...) {
      try {
        Locks_->WriteUnlockAll();
      } catch (const ETARNIXEngineError&) {
      }
      throw;
    }
    Locks_->WriteUnlockAll();
    if (end && HoldsDatabaseTransLock_) {
      HoldsDatabaseTransLock_ = false;
      Locks_->TransUnlockAll();
    }
  }
  if (end) {
    InTransaction_ = false;
    Restricted_ = false;
    TransTables_.clear();
    CloseUnusedTables();
  }
}

void TDataDirectory::CommitTables(const std::vector<TDataTable*>& tables, bool forceOSFlush,
                                  bool end) {
  std::vector<TDataTable*> writing;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    if ((*it)->InTransaction()) writing.push_back(*it);
  }
  if (writing.size() < 2) {
    for (TDataTable* table : writing) table->CommitTransaction(forceOSFlush, end);
    return;
  }
  // Several tables: each writes its part with its journal kept valid and naming this
  // transaction; the commit record then commits them all at once.
  const std::uint64_t id = NewTransactionId();
  for (TDataTable* table : writing) {
    table->Journal().SetDirectoryTransaction(id);
    table->SetJournalHeld(true);
  }
  const auto release = [&] {
    for (TDataTable* table : writing) {
      table->SetJournalHeld(false);
      table->Journal().SetDirectoryTransaction(0);
    }
  };
  bool recorded = false;
  try {
    for (TDataTable* table : writing) table->WriteTransaction(forceOSFlush, end);
    WriteCommitRecord(id, forceOSFlush || Session_.ForceBufferFlush());
    recorded = true;
  } catch (...) {
    // Nothing committed: what the tables wrote is undone now; the caller rolls back.
    release();
    for (TDataTable* table : writing) table->UndoWrittenCommit();
    throw;
  }
  release();
  // Committed. A journal that cannot be cleared now is cleared by its next recovery, which
  // finds the record: then the record must stay.
  bool cleared = true;
  for (TDataTable* table : writing) {
    try {
      table->Journal().Finish();
    } catch (const ETARNIXEngineError&) {
      table->SetJournalDue();
      cleared = false;
    }
  }
  if (recorded && cleared) DeleteCommitRecord(id);
  for (TDataTable* table : writing) table->EndCommit(end);
}

void TDataDirectory::Rollback() {
  if (!InTransaction_) return;
  std::exception_ptr failure;
  auto rollBack = [&](TDataTable& table) {
    try {
      table.RollbackTransaction();
    } catch (const ETARNIXEngineError&) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (Restricted_) {
    for (auto it = TransTables_.rbegin(); it != TransTables_.rend(); ++it) rollBack(**it);
  } else {
    for (auto it = Tables_.rbegin(); it != Tables_.rend(); ++it) rollBack(**it);
    if (HoldsDatabaseTransLock_) {
      HoldsDatabaseTransLock_ = false;
      try {
        Locks_->TransUnlockAll();
      } catch (const ETARNIXEngineError&) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  InTransaction_ = false;
  Restricted_ = false;
  TransTables_.clear();
  CloseUnusedTables();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnix
