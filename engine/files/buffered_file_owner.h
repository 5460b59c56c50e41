// TBufferedFileOwner: what a buffered file needs from the table object that owns it. The
// table object implements it; tests use a small stand-in.
//
// Called only by the owner's own buffered files, on the thread that currently uses the table.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix {

class TBufferedFile;
class TDataCursor;

class TBufferedFileOwner {
 public:
  virtual ~TBufferedFileOwner() = default;
  // The name that error messages show for the table's files.
  virtual std::string_view OwnerTableName() const = 0;
  // A transaction of this table is open: dirty buffers must stay in memory.
  virtual bool InTransaction() const = 0;
  // This process has written the table (appended units may exist only in the cache).
  virtual bool TableWritten() const = 0;
  virtual void MarkTableWritten() = 0;
  // The session asks for the operating-system flush after writes.
  virtual bool ForceBufferFlush() const = 0;
  // Before a cache miss reads the file: unless strict change detection is on or the cursor
  // already holds a table lock, take the table's read lock; when that newly acquires it,
  // check whether another process changed the table. Returns true when it did: every buffer
  // of the table has then been dropped and the caller starts its step again.
  virtual bool RequestReadLock(TDataCursor* cursor) = 0;
  // Around every write of count bytes (0: truncation) at offset of one of the owner's files:
  // before it the owner may keep what the bytes held (its journal), after it the file's size
  // and the bytes now there (bytes: what is or was written, nullptr for a truncation).
  virtual void BeforeWrite(TBufferedFile& /*file*/, std::int64_t /*offset*/,
                           std::uint32_t /*count*/, const void* /*bytes*/) {}
  virtual void AfterWrite(TBufferedFile& /*file*/, std::int64_t /*offset*/, std::uint32_t /*count*/,
                          const void* /*bytes*/) {}
  // Inside a transaction, when the cache of file is full of dirty units and would grow:
  // true when the owner made it safe to write them now (their old images kept, readers kept
  // out until the transaction ends); the file then writes them instead of growing.
  virtual bool SpillDirtyUnits(TBufferedFile& /*file*/) { return false; }
};

}  // namespace tarnix
