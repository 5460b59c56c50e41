// BLOB values of records the tool reads and writes, through the cursor's BLOB buffers: the
// cursor reads a chain whole, writes the values of a record when it is appended and frees
// them with the record.
// Requires: the cursor open on a table with BLOB fields. One thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/formats/field_desc.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix::tool {

// The value of a BLOB field of the record; false when the chain belongs to another version
// (another process rewrote it: read the record again).
bool ReadBlobValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                   std::vector<std::uint8_t>& value);
// Gives the field of the record about to be appended its value (empty: blank); the append
// writes it.
void SetBlobValue(TDataCursor& cursor, const TFieldDesc& field, std::uint8_t* record,
                  std::span<const std::uint8_t> value);
// Lets go of values set for a record that was not appended.
void DropBlobValues(TDataCursor& cursor);

}  // namespace tarnix::tool
