// Copying a cursor's table to a new name, in its own directory or another one.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {}  // namespace

void TDataCursor::CopyTable(std::string_view newName, std::string_view directory) {
  RequireOpen();
  CheckTableName(newName, Directory_.DatabaseName());
  if (TrimTableName(newName).empty()) Raise(TARNIX_INVALIDTABLENAME);
  // Files of a memory database live in the engine's registry, not on disk.
  if (Directory_.IsMemoryDatabase()) Raise(TARNIX_OSEACCES);
  std::string target(directory.empty() ? std::string_view(Directory_.Path()) : directory);
  if (!target.empty() && target.back() != '/') target += '/';
  const TTableExtensions plain = TTableExtensions::ForTable(false);
  const std::string name(TrimTableName(newName));
  const std::pair<std::string, std::string> files[] = {
      {Table_->DataFileName(), TableFileName(target, name, plain.Data, plain.Data)},
      {Table_->IndexFileName(), TableFileName(target, name, plain.Index, plain.Data)},
      {Table_->BlobFileName(), TableFileName(target, name, plain.Blob, plain.Data)}};
  std::error_code error;
  if (std::filesystem::exists(files[0].second, error)) Raise(TARNIX_TABLEEXISTS);
  TNavigationBracket release(*this, false);
  Table_->FlushTable();
  TTableReadHold hold(*Table_);
  std::vector<std::string> made;
  for (const auto& [source, copy] : files) {
    if (!std::filesystem::exists(source, error)) continue;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::none, error);
    if (error) {
      // A half-made copy is no table: remove what was made.
      for (const std::string& file : made) std::filesystem::remove(file, error);
      Raise(TARNIX_WRITEERR);
    }
    made.push_back(copy);
  }
}

}  // namespace tarnix
