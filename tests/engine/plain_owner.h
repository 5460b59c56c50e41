// The table object as far as a buffered file needs it, for tests and fuzz targets that drive
// one file without a table: never in a transaction, no forced flush, no read lock to take, no
// other process changing the table. It only remembers that it was written.
#pragma once

#include <string>
#include <string_view>

#include "engine/files/buffered_file_owner.h"
#include "engine/formats/blob_file.h"

namespace tarnix::testing {

template <typename TOwner>
class TPlainOwnerOf : public TOwner {
 public:
  explicit TPlainOwnerOf(std::string name) : Name_(std::move(name)) {}
  std::string_view OwnerTableName() const override { return Name_; }
  bool InTransaction() const override { return false; }
  bool TableWritten() const override { return Written; }
  void MarkTableWritten() override { Written = true; }
  bool ForceBufferFlush() const override { return false; }
  bool RequestReadLock(TDataCursor* /*cursor*/) override { return false; }

  bool Written = false;

 private:
  std::string Name_;
};

using TPlainOwner = TPlainOwnerOf<TBufferedFileOwner>;

class TPlainBlobOwner : public TPlainOwnerOf<TBlobFileOwner> {
 public:
  using TPlainOwnerOf::TPlainOwnerOf;
  bool CheckForChanges() override { return false; }
};

}  // namespace tarnix::testing
