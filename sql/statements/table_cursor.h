// TTableCursor: the cursor a table statement works on for one execution, on the directory
// its table reference names, with the table's name set and nothing opened yet. The cursor
// goes before the directory it uses. The session's thread only.
#pragma once

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/parser/data_query.h"
#include "sql/statements/statement_directory.h"

namespace tarnix {

struct TTableCursor {
  TDirectoryUse Directory;
  TDataCursor Cursor;
  TTableCursor(TDataSession& session, TDataDirectory& statement, const TSourceTable& table)
      : Directory(session, statement, table.DatabaseName), Cursor(*Directory) {
    Cursor.SetTableName(table.TableName);
  }
};

}  // namespace tarnix
