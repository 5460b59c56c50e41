#include "tools/tool_cursor.h"

#include "engine/data_table.h"
#include "engine/engine_error.h"

namespace tarnix::tool {

TToolCursor::TToolCursor(TDataDirectory& directory, std::string_view table, bool exclusive,
                         bool readOnly)
    : Cursor_(directory) {
  Cursor_.SetTableName(table);
  Cursor_.SetExclusive(exclusive);
  Cursor_.SetReadOnly(readOnly);
  Cursor_.OpenCursor();
  ReleaseStrayReadLock(Cursor_);
}

TToolCursor::~TToolCursor() {
  try {
    Cursor_.CloseCursor();
  } catch (const ETARNIXEngineError&) {
    // Only reached after another error, which is the one to report.
  }
}

void ReleaseStrayReadLock(TDataCursor& cursor) {
  if (cursor.Table() == nullptr) return;
  try {
    cursor.Table()->ReadUnlockTable();
  } catch (const ETARNIXEngineError&) {
    // The lock file refused the unlock; the lock goes with the process at the latest.
  }
}

void RunChange(TDataCursor& cursor, const std::function<void()>& change) {
  ReleaseStrayReadLock(cursor);
  TDataTable& table = *cursor.Table();
  if (table.InTransaction()) {
    change();
    return;
  }
  table.WriteLockTable(true);
  try {
    change();  // the cursor writes its change through before it lets the region go
  } catch (...) {
    try {
      table.WriteUnlockTable();
    } catch (const ETARNIXEngineError&) {
      // The change's own error is the one to report.
    }
    throw;
  }
  table.WriteUnlockTable();
  ReleaseStrayReadLock(cursor);
}

}  // namespace tarnix::tool
