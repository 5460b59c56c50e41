// A cursor on one table of the tool's database, opened by the constructor. Close() closes
// it and passes errors on (an exclusive cursor writes its changes then); the destructor
// closes quietly when Close was not reached.
#pragma once

#include <functional>
#include <string_view>

#include "engine/data_cursor.h"
#include "engine/data_directory.h"

namespace tarnix::tool {

class TToolCursor {
 public:
  TToolCursor(TDataDirectory& directory, std::string_view table, bool exclusive, bool readOnly);
  ~TToolCursor();
  TToolCursor(const TToolCursor&) = delete;
  TToolCursor& operator=(const TToolCursor&) = delete;

  TDataCursor& operator*() { return Cursor_; }
  TDataCursor* operator->() { return &Cursor_; }
  void Close() { Cursor_.CloseCursor(); }

 private:
  TDataCursor Cursor_;
};

// Lets go of a table read lock that a cache miss took after a change (the cursor re-positions
// outside its navigation bracket). Held on, it turns the next write lock into an upgrade,
// and two processes upgrading at once wait for each other's read byte until both fail.
void ReleaseStrayReadLock(TDataCursor& cursor);

// Runs one record change of the cursor under the table's write lock together with its
// transaction byte (unless the table is in a transaction already), so that the change waits
// for another process's transaction on the table instead of writing under it. The cursor
// takes the write region alone; the transaction byte is what keeps the two apart.
void RunChange(TDataCursor& cursor, const std::function<void()>& change);

}  // namespace tarnix::tool
