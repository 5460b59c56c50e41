// A cursor on one table of the tool's database, opened by the constructor. Close() closes
// it and passes errors on (an exclusive cursor writes its changes then); the destructor
// closes quietly when Close was not reached.
#pragma once

#include <string_view>

#include "engine/session/cursor/data_cursor.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix::tool {

class TToolCursor {
 public:
  // natural: opened in natural order, so that a damaged primary index does not stop the open.
  TToolCursor(TDataDirectory& directory, std::string_view table, bool exclusive, bool readOnly,
              bool natural = false);
  ~TToolCursor();
  TToolCursor(const TToolCursor&) = delete;
  TToolCursor& operator=(const TToolCursor&) = delete;

  TDataCursor& operator*() { return Cursor_; }
  TDataCursor* operator->() { return &Cursor_; }
  void Close() { Cursor_.CloseCursor(); }

 private:
  TDataCursor Cursor_;
};

}  // namespace tarnix::tool
