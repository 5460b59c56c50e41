// Table setup shared by the benchmark programs: a fresh temporary directory, a field
// description, and a session holding one database directory in such a directory.
//
// TBenchDirectory owns its session and removes its files when it goes; cursors it opens
// must be gone before it is. One thread uses it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix::bench {

// Under TMPDIR when set, so figures can be taken on the disk being judged, not only /tmp.
inline std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnix_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("mkdtemp", pattern,
                                            std::error_code(errno, std::generic_category()));
  return pattern + "/";
}

inline TFieldDesc Field(const char* name, TDataType type, std::uint16_t size = 0) {
  TFieldDesc f;
  f.FieldName = name;
  f.DataType = type;
  f.Size = size;
  return f;
}

// The RecordID as the primary index (a table without a defined key) and one ascending
// secondary index on a field.
inline std::vector<TIndexDefinition> RecordIDAndIndex(const char* name, std::int16_t field) {
  TIndexDefinition primary;
  primary.Fields = {{RecordIDFieldNumber, false}};
  primary.Unique = true;
  TIndexDefinition secondary;
  secondary.Name = name;
  secondary.Fields = {{field, false}};
  return {primary, secondary};
}

class TBenchDirectory {
 public:
  explicit TBenchDirectory(const char* name) : Path_(MakeTempDir()) {
    Db_ = &Session_.OpenDirectory(name, Path_);
  }
  ~TBenchDirectory() {
    Session_.CloseDirectory(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  TBenchDirectory(const TBenchDirectory&) = delete;
  TBenchDirectory& operator=(const TBenchDirectory&) = delete;

  TDataDirectory& Db() { return *Db_; }

  void CreateTable(const char* table, const TTableCreateParams& params) {
    TDataCursor c(*Db_);
    c.SetTableName(table);
    c.SetExclusive(true);
    c.CreateTable(params);
  }
  std::unique_ptr<TDataCursor> Open(const char* table, bool exclusive = false) {
    auto c = std::make_unique<TDataCursor>(*Db_);
    c->SetTableName(table);
    c->SetExclusive(exclusive);
    c->OpenCursor();
    return c;
  }

 private:
  std::string Path_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

}  // namespace tarnix::bench
