// Rules for the field list and limits of a new table, checked by the cursor's create
// operation before the data file takes the descriptors; the name and constraint rules are
// shared with the check of an opened table's descriptors (TDataFile::VerifyHeader).
// Failures raise through DataEngine().RaiseError with the table name and, for field errors,
// the field name. Stateless; any thread may call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/formats/field_desc.h"

namespace tarnix {

// A name of 1..60 bytes starting with A-Z, a-z, "_" or a byte 128..254.
bool IsValidFieldNameText(std::string_view name);
// DefaultValue, MinValue and MaxValue are each empty or a value text of the field's type (at
// most 100 bytes); defaults may also be the CURRENT_* word of their type. BLOBs have none.
bool HasValidConstraints(const TFieldDesc& field);

// Checks and completes the fields of a new table in place:
//  - names trimmed and cut to 60 bytes; empty, badly starting, duplicate (case-insensitive)
//    or hidden ("RecordID", "RecordHash") names raise TARNIX_INVALIDFIELDNAME;
//  - a FieldNumber of 0 becomes the field's position; duplicate numbers, a number that is
//    not the position, type 0 or an unknown type or sub-type, a String/Bytes/VarBytes size
//    of 0 or above 512 (256 for wide strings), a BCD scale above 32, or a Compression on a
//    non-BLOB field or above 9 raise TARNIX_INVALIDFLDTYPE; other types get Size 0 (GUIDs
//    38), non-BCD types Scale 0;
//  - an invalid default, minimum or maximum raises TARNIX_INVALIDVCHKSTRUCT;
//  - PhysicalSize, PhysicalScale and Offset are set from 25 on;
//  - 1..1024 fields (TARNIX_FLDLIMIT), at most 128 BLOB fields (TARNIX_BLOBLIMIT) and a
//    record size of at most 65534 (TARNIX_RECTOOBIG).
// Fields marked Computed are not allowed in a table definition and are treated as stored.
void PrepareNewTableFields(std::span<TFieldDesc> fields, std::string_view tableName);

struct TNewTableLimits {
  std::uint32_t IndexPageSize = 4096;
  std::uint32_t SecondaryIndexCount = 0;
  std::uint32_t BlobBlockSize = 512;
  bool Encrypted = false;
  std::string_view Password;
  std::uint32_t LocaleID = 0;
};

// Index page size 1024..16384 and at most 30 secondary indexes (TARNIX_INDEXLIMIT), BLOB
// block size 64..65536 (TARNIX_BLOBLIMIT), a password of 1..128 bytes when encrypted
// (TARNIX_INVALIDPASSWORD), an installed locale (TARNIX_CANNOTLOADLDDRV).
void CheckNewTableLimits(const TNewTableLimits& limits, std::string_view tableName);

}  // namespace tarnix
