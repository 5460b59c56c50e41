/*
 * Moves whole BLOB values between byte vectors and the cursor's per-field buffers: a read closes
 * its buffer again, while a set value stays open for the append, or for DropBlobValues when the
 * append fails.
 */
#include "tools/blob_values.h"

#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"

namespace tarnix::tool {

bool ReadBlobValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                   std::vector<std::uint8_t>& value) {
  value.clear();
  if (!cursor.OpenBlob(field.FieldNumber, record)) return false;
  value.resize(cursor.GetBlobSize(field.FieldNumber));
  cursor.ReadBlob(field.FieldNumber, 0, value);
  cursor.CloseBlob(field.FieldNumber);
  return true;
}

void SetBlobValue(TDataCursor& cursor, const TFieldDesc& field, std::uint8_t* record,
                  std::span<const std::uint8_t> value) {
  // Blanked before the early return, so an empty value leaves a blank field and opens no buffer.
  SetFieldBlank(record, field);
  if (value.empty()) return;
  cursor.OpenBlob(field.FieldNumber, record);  // a blank value: nothing to read
  cursor.TruncateBlob(field.FieldNumber, 0);
  cursor.WriteBlob(field.FieldNumber, 0, value);
}

void DropBlobValues(TDataCursor& cursor) {
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
    while (cursor.BlobOpen(i)) cursor.CloseBlob(i);
  }
}

}  // namespace tarnix::tool
