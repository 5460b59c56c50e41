// The engine as one tool command uses it: the engine started, one session, the database
// directory DIR opened in it, and table objects held through guards that hand them back on
// every path. Destroying TToolDatabase closes the directory and stops the engine.
// One per process, on the main thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix::tool {

class TToolDatabase {
 public:
  explicit TToolDatabase(std::string_view dir);
  ~TToolDatabase();
  TToolDatabase(const TToolDatabase&) = delete;
  TToolDatabase& operator=(const TToolDatabase&) = delete;

  TDataSession& Session() { return *Session_; }
  TDataDirectory& Directory() { return *Directory_; }

 private:
  TDataSession* Session_ = nullptr;
  TDataDirectory* Directory_ = nullptr;
};

// The table name trimmed and without the data extension; anything else is the engine's to judge.
std::string ToolTableName(std::string_view name);

// A table object opened through the directory (shared unless exclusive) and closed again.
class TTableUse {
 public:
  TTableUse(TDataDirectory& directory, std::string_view name, bool exclusive, bool writer);
  ~TTableUse();
  TTableUse(const TTableUse&) = delete;
  TTableUse& operator=(const TTableUse&) = delete;
  TDataTable& Table() { return *Table_; }
  TDataTable* operator->() { return Table_; }
  // Closes now, passing errors on; the destructor closes quietly when this was not called.
  void Close();

 private:
  TDataDirectory& Directory_;
  TDataTable* Table_;
  bool Writer_;
};

using TReadLockHold = TTableReadHold;

}  // namespace tarnix::tool
