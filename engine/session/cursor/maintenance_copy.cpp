// Copying a cursor's table to a new name, in its own directory or another one.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/cursor/maintenance_steps.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

constexpr std::size_t CopyChunk = 1 << 20;

// A file opened with the C library, closed on every path.
struct TCFile {
  std::FILE* File = nullptr;
  TCFile(const std::string& name, const char* mode) : File(std::fopen(name.c_str(), mode)) {}
  ~TCFile() {
    if (File != nullptr) std::fclose(File);
  }
  TCFile(const TCFile&) = delete;
  TCFile& operator=(const TCFile&) = delete;
  // Closes now; false when the last writes failed.
  bool Close() {
    const bool ok = std::fclose(File) == 0;
    File = nullptr;
    return ok;
  }
};

}  // namespace

void TDataCursor::CopyTable(std::string_view newName, std::string_view directory) {
  CopyTable(newName, directory, TMaintenanceHooks{});
}

void TDataCursor::CopyTable(std::string_view newName, std::string_view directory,
                            const TMaintenanceHooks& hooks) {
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
  TMaintenanceSteps steps(hooks, Session());
  if (!steps.Report(0)) return;
  TNavigationBracket release(*this, false);
  Table_->FlushTable();
  TTableReadHold hold(*Table_);
  std::uint64_t total = 0;
  for (const auto& file : files) {
    const std::uintmax_t size = std::filesystem::file_size(file.first, error);
    if (!error) total += size;
  }
  std::vector<std::string> made;
  // A half-made copy is no table: what was made goes again.
  auto removeMade = [&] {
    for (const std::string& file : made) std::filesystem::remove(file, error);
  };
  std::vector<char> chunk(CopyChunk);
  std::uint64_t done = 0;
  for (const auto& [source, copy] : files) {
    if (!std::filesystem::exists(source, error)) continue;
    TCFile in(source, "rb");
    if (in.File == nullptr) {
      removeMade();
      Raise(TARNIX_READERR);
    }
    // "x": the copy must be a new file, never one that someone else put there meanwhile.
    TCFile out(copy, "wbx");
    if (out.File == nullptr) {
      removeMade();
      Raise(errno == EEXIST ? TARNIX_TABLEEXISTS : TARNIX_WRITEERR);
    }
    made.push_back(copy);
    for (;;) {
      const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.File);
      if (n > 0 && std::fwrite(chunk.data(), 1, n, out.File) != n) {
        removeMade();
        Raise(TARNIX_WRITEERR);
      }
      if (n < chunk.size()) {
        if (std::ferror(in.File) != 0) {
          removeMade();
          Raise(TARNIX_READERR);
        }
        break;
      }
      done += n;
      if (!steps.Report(total == 0 ? 0
                                   : static_cast<unsigned>(
                                         std::min<std::uint64_t>(99, done * 100 / total)))) {
        out.Close();
        removeMade();
        return;
      }
    }
    if (!out.Close()) {
      removeMade();
      Raise(TARNIX_WRITEERR);
    }
  }
  steps.Report(100);
}

}  // namespace tarnix
