/*
 * Turns table names into file names and back, and decides which names a table may have. Names are
 * trimmed, and one data extension at the end is dropped, before a path and extension are put
 * around them, so "Orders" and "Orders.dat" lead to the same files when the data extension is
 * ".dat". Comparisons ignore case, while the names returned keep the spelling found. Extensions
 * come from the engine's settings at each call, and nothing is cached here.
 */
#include "engine/table/table_names.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/os/os_file.h"

namespace tarnix {

namespace {

// Sorts without regard to case; names with equal keys may come out in either order.
void SortByKey(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return TableNameKey(a) < TableNameKey(b);
  });
}

}  // namespace

// Keeps a name from leading out of the database directory or onto the startup lock file. Both the
// trimmed and the bare form are tested, since cutting the extension can expose a bad name: with
// ".dat", "..dat" becomes ".". The length limit counts bytes without the extension.
bool IsPlainTableName(std::string_view name) {
  const TDataEngine& engine = DataEngine();
  const std::string_view trimmed = TrimTableName(name);
  for (const char c : trimmed) {
    // Where char is signed, bytes of 0x80 and above would be negative and count as control
    // characters; the cast lets UTF-8 names through.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  const std::string_view bare = BareTableName(trimmed, engine.TableDataExtension());
  if (bare == "." || bare == ".." || trimmed == "." || trimmed == "..") return false;
  const std::string& lockFile = engine.StartupLockFileName();
  if (SameText(trimmed, lockFile) || SameText(bare, lockFile)) return false;
  return bare.size() <= MaxTableNameLength;
}

void CheckTableName(std::string_view name, std::string_view databaseName) {
  if (!IsPlainTableName(name)) {
    DataEngine().RaiseError(TARNIX_INVALIDTABLENAME,
                            {.DatabaseName = databaseName, .TableName = name});
  }
}

std::string_view TrimTableName(std::string_view name) {
  return TrimBlanks(name);
}

std::string TableNameKey(std::string_view name) {
  return PlainLower(TrimTableName(name));
}

bool SameTableName(std::string_view a, std::string_view b) {
  return SameText(TrimTableName(a), TrimTableName(b));
}

TTableExtensions TTableExtensions::ForTable(bool temporary) {
  using E = TDataEngine::TExtension;
  const TDataEngine& engine = DataEngine();
  if (temporary) {
    return {engine.Extension(E::DataTemp), engine.Extension(E::IndexTemp),
            engine.Extension(E::BlobTemp)};
  }
  return {engine.Extension(E::Data), engine.Extension(E::Index), engine.Extension(E::Blob)};
}

TTableExtensions TTableExtensions::Backup() {
  using E = TDataEngine::TExtension;
  const TDataEngine& engine = DataEngine();
  return {engine.Extension(E::DataBackup), engine.Extension(E::IndexBackup),
          engine.Extension(E::BlobBackup)};
}

TTableExtensions TTableExtensions::Upgrade() {
  using E = TDataEngine::TExtension;
  const TDataEngine& engine = DataEngine();
  return {engine.Extension(E::DataUpgrade), engine.Extension(E::IndexUpgrade),
          engine.Extension(E::BlobUpgrade)};
}

// The name must be longer than the extension, so ".dat" alone does not have the extension ".dat",
// and callers that cut it off keep at least one character. An empty extension never matches.
bool HasExtension(std::string_view name, std::string_view extension) {
  return !extension.empty() && name.size() > extension.size() &&
         SameText(name.substr(name.size() - extension.size()), extension);
}

// Cuts one extension at most: "a.dat.dat" becomes "a.dat". The result is a view, so the characters
// of `tableName` must outlive it.
std::string_view BareTableName(std::string_view tableName, std::string_view dataExtension) {
  std::string_view name = TrimTableName(tableName);
  if (HasExtension(name, dataExtension)) name.remove_suffix(dataExtension.size());
  return name;
}

// Joins the parts without adding a separator, so `path` must bring its own. `dataExtension` is cut
// from the name whichever file is wanted: "db/", "Orders.dat" and ".idx" join to "db/Orders.idx".
std::string TableFileName(std::string_view path, std::string_view tableName,
                          std::string_view extension, std::string_view dataExtension) {
  std::string name(path);
  name += BareTableName(tableName, dataExtension);
  name += extension;
  return NormalizePath(name);
}

// Finds a file whose name differs only in case. An exact match wins; otherwise the first match in
// directory order is taken, and that order is unspecified. Only the last path part is matched
// loosely, and with no match the name comes back unchanged.
std::string FindFileOnDisk(const std::string& fileName) {
  const TFileAttributes exact = TOsFile::Attributes(fileName);
  if (exact.Exists) return fileName;
  const std::size_t slash = fileName.rfind('/');
  // Keeping the slash makes the directory of "/t.dat" come out as "/" instead of an empty string.
  const std::string directory = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
  const std::string_view wanted = slash == std::string::npos
                                      ? std::string_view(fileName)
                                      : std::string_view(fileName).substr(slash + 1);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string found = entry.path().filename().string();
    if (SameText(found, wanted) && !entry.is_directory(error)) {
      return slash == std::string::npos ? found : fileName.substr(0, slash + 1) + found;
    }
  }
  return fileName;
}

std::vector<std::string> ListTableFiles(std::string_view path, std::string_view dataExtension) {
  std::vector<std::string> names;
  const std::string directory = path.empty() ? std::string(".") : NormalizePath(path);
  std::error_code error;
  // With the error code passed in, a directory that cannot be opened gives an empty list instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_directory(error)) continue;
    const std::string file = entry.path().filename().string();
    if (HasExtension(file, dataExtension)) {
      names.push_back(file.substr(0, file.size() - dataExtension.size()));
    }
  }
  SortByKey(names);
  return names;
}

// Does the same as ListTableFiles for a given list of file names. For the directory "db/",
// "db/Orders.dat" gives "Orders", while "db/old/x.dat" is skipped because a slash remains after
// the prefix.
std::vector<std::string> TableNamesAmong(const std::vector<std::string>& fileNames,
                                         std::string_view path, std::string_view dataExtension) {
  const std::string directory = NormalizePath(path);
  std::vector<std::string> names;
  for (const std::string& file : fileNames) {
    if (file.size() <= directory.size() || !SameText(file.substr(0, directory.size()), directory)) {
      continue;
    }
    const std::string_view rest = std::string_view(file).substr(directory.size());
    if (rest.find('/') != std::string_view::npos || !HasExtension(rest, dataExtension)) continue;
    names.emplace_back(rest.substr(0, rest.size() - dataExtension.size()));
  }
  SortByKey(names);
  return names;
}

// Joins at most five leading digits of the thread id to a counter: thread 1234567 tries "123450",
// then "123451". Threads can share a prefix, so `exists` decides, and it is asked with the
// extension included. Nothing is reserved; the caller creates the file.
std::string MakeTempTableName(std::string_view extension,
                              const std::function<bool(const std::string&)>& exists) {
  const long tid = std::labs(static_cast<long>(::syscall(SYS_gettid)));
  const std::string prefix = std::to_string(tid).substr(0, 5);
  for (unsigned long long counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter);
    name += extension;
    if (!exists(name)) return name;
  }
}

}  // namespace tarnix
