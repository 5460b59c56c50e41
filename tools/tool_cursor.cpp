#include "tools/tool_cursor.h"

#include "engine/core/engine_error.h"

namespace tarnix::tool {

TToolCursor::TToolCursor(TDataDirectory& directory, std::string_view table, bool exclusive,
                         bool readOnly, bool natural)
    : Cursor_(directory) {
  Cursor_.SetTableName(table);
  Cursor_.SetExclusive(exclusive);
  Cursor_.SetReadOnly(readOnly);
  Cursor_.SetStartInNaturalOrder(natural);
  Cursor_.OpenCursor();
}

TToolCursor::~TToolCursor() {
  try {
    Cursor_.CloseCursor();
  } catch (const ETARNIXEngineError&) {
    // Only reached after another error, which is the one to report.
  }
}

}  // namespace tarnix::tool
