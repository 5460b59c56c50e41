// The commit record of a directory transaction over several tables: an empty file whose
// name carries the transaction's id. Each table's journal of the commit names that id; the
// record appears once every table's changes are written, which is the commit point, and goes
// once every journal is cleared. A journal whose writer died is therefore rolled back exactly
// when its transaction's record is missing.
#include <unistd.h>

#include <cstdio>
#include <random>

#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

std::string TDataDirectory::CommitRecordName(std::uint64_t id) const {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  return Path_ + "tarnix-commit-" + hex + DataEngine().TableJournalExtension();
}

bool TDataDirectory::TransactionCommitted(std::uint64_t id) const {
  return id != 0 && DataEngine().FileRegistry().SharedFileExists(CommitRecordName(id), false);
}

std::uint64_t TDataDirectory::NewTransactionId() const {
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::uint64_t id = 0;
  while (id == 0) id = random();
  return id;
}

void TDataDirectory::WriteCommitRecord(std::uint64_t id, bool durable) const {
  TEngineFile record(CommitRecordName(id), false);
  record.CreateNewFile();
  if (durable) record.FlushFile();
  record.CloseFile();
}

void TDataDirectory::DeleteCommitRecord(std::uint64_t id) const {
  try {
    TEngineFile(CommitRecordName(id), false).DeleteFile();
  } catch (const ETARNIXEngineError&) {
    // A record left behind names a transaction no journal waits for any more.
  }
}

}  // namespace tarnix
