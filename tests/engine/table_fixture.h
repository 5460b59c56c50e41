// Shared by the table and directory tests and their helper process: a small table
// definition ("List": ID, Name and optionally a BLOB field Notes), record appends and reads
// done the way the cursor layer will do them (write lock, slot, flush), and a temporary
// database directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix::test {

inline TTableCreateParams ListTable(bool withBlob = false) {
  TTableCreateParams params;
  auto add = [&](std::string name, TDataType type, std::uint16_t size, TSubType sub = stNone) {
    TFieldDesc f;
    f.FieldNumber = static_cast<std::int16_t>(params.Fields.size() + 1);
    f.FieldName = std::move(name);
    f.DataType = type;
    f.SubType = sub;
    f.Size = size;
    params.Fields.push_back(f);
  };
  add("ID", dtInteger, 0);
  add("Name", dtString, 20);
  if (withBlob) add("Notes", dtBlob, 0, stMemo);
  TIndexDefinition primary;
  primary.Name = "";
  primary.Fields = {{1, false}};
  primary.Unique = true;
  params.Indexes.push_back(primary);
  return params;
}

// Appends one record under the table's write lock and flushes it, as a post does.
inline std::uint32_t AppendRecord(TDataTable& table, std::int32_t id, std::string_view name) {
  table.WriteLockTable(true);
  TDataFile& data = table.DataFile();
  std::vector<std::uint8_t> image(data.RecordSize(), 0);
  SetRecordID(image.data(), data.NextRecordID());
  SetFieldInteger(image.data(), *data.GetFieldDesc(1), id);
  SetFieldString(image.data(), *data.GetFieldDesc(2), name);
  std::uint32_t slot = 0;
  while (slot == 0) slot = data.TakeRecordSlot(nullptr, image.data());
  table.FlushTable();
  table.WriteUnlockTable();
  return slot;
}

// The ID of the record in slot n, read through the cache; the read lock a miss takes is let
// go at the end, as a cursor's change-detection bracket does.
inline std::int32_t ReadID(TDataTable& table, std::uint32_t slot) {
  TDataFile& data = table.DataFile();
  std::vector<std::uint8_t> image(data.RecordSize(), 0);
  while (!data.ReadRecordSlot(nullptr, slot, image.data())) {
  }
  table.ReadUnlockTable();
  return LoadI32(FieldValue(image.data(), *data.GetFieldDesc(1)));
}

// Shortens the engine's table lock retries for one test and restores them afterwards.
class TTableRetryGuard {
 public:
  explicit TTableRetryGuard(std::uint16_t attempts) {
    TDataEngine& engine = DataEngine();
    Read_ = engine.TableReadLockRetryCount();
    Write_ = engine.TableWriteLockRetryCount();
    Trans_ = engine.TableTransLockRetryCount();
    engine.SetTableReadLockRetryCount(attempts);
    engine.SetTableWriteLockRetryCount(attempts);
    engine.SetTableTransLockRetryCount(attempts);
  }
  ~TTableRetryGuard() {
    TDataEngine& engine = DataEngine();
    engine.SetTableReadLockRetryCount(Read_);
    engine.SetTableWriteLockRetryCount(Write_);
    engine.SetTableTransLockRetryCount(Trans_);
  }
  TTableRetryGuard(const TTableRetryGuard&) = delete;
  TTableRetryGuard& operator=(const TTableRetryGuard&) = delete;

 private:
  std::uint16_t Read_ = 0;
  std::uint16_t Write_ = 0;
  std::uint16_t Trans_ = 0;
};

class TTableDir {
 public:
  TTableDir() {
    char pattern[] = "/tmp/tarnix_table_XXXXXX";
    Path_ = mkdtemp(pattern);
    chmod(Path_.c_str(), 0755);
    Path_ += "/";
  }
  ~TTableDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path_, std::filesystem::perms::all, ignored);
    for (const auto& entry : std::filesystem::directory_iterator(Path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(Path_, ignored);
  }
  TTableDir(const TTableDir&) = delete;
  TTableDir& operator=(const TTableDir&) = delete;
  const std::string& Path() const { return Path_; }
  std::string File(const std::string& name) const { return Path_ + name; }
  std::uintmax_t Size(const std::string& name) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(File(name), error);
    return error ? 0 : size;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::string Path_;
};

}  // namespace tarnix::test
