// Table-level operations of a cursor: emptying, creating, deleting and renaming its table,
// each after its preconditions.
#include "engine/core/data_engine.h"
#include "engine/formats/field_rules.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/new_table_checks.h"
#include "engine/table/table_names.h"

namespace tarnix {

// Does nothing outside a transaction. The operations below call it before their access or open
// checks, so the commit stands even when the operation is then refused.
void TDataCursor::CommitTransaction() {
  if (Directory_.InTransaction()) Directory_.Commit();
}

void TDataCursor::EmptyTable() {
  RequireOpen();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) RaiseReadOnly();
  TNavigationBracket release(*this, false);
  Table_->EmptyTable();
  // Buffers, position and range all describe the records just removed, so each is dropped before
  // the view is rebuilt and the cursor set to its beginning.
  DropBlobBuffers();
  Table_->FlushTable();
  TakeSnapshot();
  ClearPosition();
  RangeActive_ = false;
  StartKey_.fill(0);
  EndKey_.fill(0);
  RecomputeView();
  SetToBegin();
}

void TDataCursor::CreateTable(const TTableCreateParams& params, bool overwrite) {
  CheckGivenName();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) Raise(TARNIX_OSEACCES);
  // Files named only by their extensions would belong to no table.
  if (TrimTableName(TableName_).empty()) Raise(TARNIX_OSEACCES);
  // The check works on a copy because params is const, and that same checked copy is what the
  // directory receives.
  TTableCreateParams checked = params;
  CheckNewTable(checked, ErrorName());
  // The definition is checked while the cursor's present table is still open, so a refused one
  // leaves it open. An existing table refused on the next line finds the cursor already closed.
  if (Open_) CloseCursor();
  if (!overwrite && Directory_.TableExists(TableName_, Temporary_)) Raise(TARNIX_TABLEEXISTS);
  TDataTable& table = Directory_.CreateTable(TableName_, Temporary_, checked);
  Writer_ = false;
  AttachTable(table);
}

void TDataCursor::DeleteTable() {
  CheckGivenName();
  CommitTransaction();
  if (Open_) Raise(TARNIX_TABLEOPEN);
  Directory_.DeleteTable(TableName_);
}

void TDataCursor::RenameTable(std::string_view newName) {
  CheckGivenName();
  CheckTableName(newName, Directory_.DatabaseName());
  CommitTransaction();
  if (Open_) Raise(TARNIX_TABLEOPEN);
  const std::string oldName = TableName_;
  const std::string oldGiven = GivenName_;
  // The new name is stored first, so that the checks and the directory see it in its stored form.
  // The old names are kept for the way back.
  SetTableName(newName);
  try {
    if (TrimTableName(TableName_).empty()) Raise(TARNIX_OSEACCES);
    // The files of another table under the new name would be overwritten.
    if (!SameTableName(oldName, TableName_) && Directory_.TableExists(TableName_, Temporary_)) {
      Raise(TARNIX_TABLEEXISTS);
    }
    Directory_.RenameTable(oldName, TableName_);
  } catch (...) {
    // Whatever failed, the cursor names its old table again before the error goes on.
    TableName_ = oldName;
    GivenName_ = oldGiven;
    throw;
  }
}

}  // namespace tarnix
