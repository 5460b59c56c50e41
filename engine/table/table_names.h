// Table names and the file names made from them. A table name is compared trimmed and
// without regard to case; it may carry the data extension, which file names do not repeat.
// On disk the files of an existing table are found whatever their letter case, so a table
// made as "List" opens as "LIST" and a file copied in as "list.DAT" is found as "List".
//
// Stateless apart from the directory listings it reads; any thread may call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// The name without surrounding blanks.
std::string_view TrimTableName(std::string_view name);
// The sort key of a table name: trimmed, each character case-folded.
std::string TableNameKey(std::string_view name);
bool SameTableName(std::string_view a, std::string_view b);

// The longest bare table name a cursor keeps, in bytes.
inline constexpr std::size_t MaxTableNameLength = 60;

// Whether name, trimmed, names a table of the directory itself: no "/" or "\\", no control
// character, not "." or "..", not the lock file's name, and without the data extension at
// most MaxTableNameLength bytes. An empty name passes; the operations refuse it their own way.
bool IsPlainTableName(std::string_view name);
// TARNIX_INVALIDTABLENAME with the name unless IsPlainTableName; databaseName goes with it.
void CheckTableName(std::string_view name, std::string_view databaseName = {});

// The three extensions one set of table files uses.
struct TTableExtensions {
  std::string Data;
  std::string Index;
  std::string Blob;

  // From the engine's settings: the table extensions, or the temporary-table ones.
  static TTableExtensions ForTable(bool temporary);
  static TTableExtensions Backup();
  static TTableExtensions Upgrade();
};

// The name without a trailing data extension (compared without regard to case).
std::string_view BareTableName(std::string_view tableName, std::string_view dataExtension);

// path (with its trailing separator) + the bare table name + extension; "\" becomes "/".
std::string TableFileName(std::string_view path, std::string_view tableName,
                          std::string_view extension, std::string_view dataExtension);

// The existing file whose name equals fileName without regard to the case of its last
// component; fileName itself when it exists as given or nothing matches.
std::string FindFileOnDisk(const std::string& fileName);

// Whether name ends with extension, compared without regard to case.
bool HasExtension(std::string_view name, std::string_view extension);

// The table names of the data files in directory path (a listing), sorted by key.
std::vector<std::string> ListTableFiles(std::string_view path, std::string_view dataExtension);

// The table names among the given file names that lie directly in path and end with the
// data extension (the memory database's files), sorted by key.
std::vector<std::string> TableNamesAmong(const std::vector<std::string>& fileNames,
                                         std::string_view path, std::string_view dataExtension);

// The first five digits of the calling thread's id, a counter from 0 and extension: the
// first such name for which exists() is false.
std::string MakeTempTableName(std::string_view extension,
                              const std::function<bool(const std::string&)>& exists);

}  // namespace tarnix
