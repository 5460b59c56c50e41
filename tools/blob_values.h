// BLOB values of records the tool reads and writes through a cursor: the cursor moves the
// 8-byte references in the record image, the chains themselves are read and written here
// through the table's BLOB file, under the table's read or write lock (inside a
// transaction the transaction's locks cover the writes).
// Requires: the cursor open on a table with BLOB fields. One thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/data_cursor.h"
#include "engine/field_desc.h"

namespace tarnix::tool {

// The value of a BLOB field of the record; false when the chain belongs to another version
// (another process rewrote it: read the record again).
bool ReadBlobValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                   std::vector<std::uint8_t>& value);
// Writes value as a new chain and stores its reference in the record (empty: blank).
void WriteBlobValue(TDataCursor& cursor, const TFieldDesc& field, std::uint8_t* record,
                    std::span<const std::uint8_t> value);
// Frees the chains the record's BLOB fields refer to (after the record was removed, or when
// appending it failed). Chains that were rewritten by someone else are left alone.
void FreeBlobValues(TDataCursor& cursor, const std::uint8_t* record);

}  // namespace tarnix::tool
