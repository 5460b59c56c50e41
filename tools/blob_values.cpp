#include "tools/blob_values.h"

#include <optional>

#include "engine/blob_file.h"
#include "engine/data_table.h"
#include "engine/record_image.h"
#include "tools/tool_database.h"

namespace tarnix::tool {

namespace {

// The write lock around a BLOB change, unless a transaction holds the table already.
class TBlobWriteLock {
 public:
  explicit TBlobWriteLock(TDataTable& table) {
    if (!table.InTransaction()) Hold_.emplace(table);
  }
  void Release() {
    if (Hold_) Hold_->Release();
  }

 private:
  std::optional<TWriteLockHold> Hold_;
};

}  // namespace

bool ReadBlobValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                   std::vector<std::uint8_t>& value) {
  value.clear();
  std::int32_t first = 0;
  std::uint32_t version = 0;
  if (!GetFieldBlobRef(record, field, first, version) || first <= 0) return true;
  TDataTable& table = *cursor.Table();
  TReadLockHold hold(table);
  TBlobBuffer buffer;
  buffer.Cursor = &cursor;
  buffer.Field = &field;
  buffer.FirstBlock = static_cast<std::uint32_t>(first);
  buffer.BlobVersion = version;
  if (table.BlobFile().ReadBlob(buffer)) return false;
  value = std::move(buffer.Data);
  return true;
}

void WriteBlobValue(TDataCursor& cursor, const TFieldDesc& field, std::uint8_t* record,
                    std::span<const std::uint8_t> value) {
  if (value.empty()) {
    SetFieldBlank(record, field);
    return;
  }
  TDataTable& table = *cursor.Table();
  TBlobWriteLock lock(table);
  TBlobBuffer buffer;
  buffer.Cursor = &cursor;
  buffer.Field = &field;
  buffer.Data.assign(value.begin(), value.end());
  const auto version = static_cast<std::uint32_t>(table.DataFile().NextBlobVersion());
  table.BlobFile().WriteBlob(buffer, version);
  SetFieldBlobRef(record, field, static_cast<std::int32_t>(buffer.FirstBlock), buffer.BlobVersion);
  lock.Release();
}

void FreeBlobValues(TDataCursor& cursor, const std::uint8_t* record) {
  TDataTable& table = *cursor.Table();
  if (!table.HasBlobFields()) return;
  std::optional<TBlobWriteLock> lock;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
    const TFieldDesc& field = cursor.GetFieldDef(i);
    std::int32_t first = 0;
    std::uint32_t version = 0;
    if (!IsBlobType(field.DataType) || !GetFieldBlobRef(record, field, first, version) ||
        first <= 0) {
      continue;
    }
    if (!lock) lock.emplace(table);
    TBlobBuffer buffer;
    buffer.Cursor = &cursor;
    buffer.Field = &field;
    buffer.FirstBlock = static_cast<std::uint32_t>(first);
    buffer.BlobVersion = version;
    table.BlobFile().FreeBlob(buffer,
                              static_cast<std::uint32_t>(table.DataFile().NextBlobVersion()));
  }
  if (lock) lock->Release();
}

}  // namespace tarnix::tool
