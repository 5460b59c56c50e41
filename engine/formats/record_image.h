// The record image: one record slot of the data file, as cursors, the index key builder and
// the SQL engine move it. RecordSize bytes:
//   off  size  content
//     0     1  RecordStatus    1 = free slot; else in use (0 new, 3 copied by restructuring)
//     1     4  NextFreeRecord  free slot: next free slot (0 = end); in use: 0 on disk, the
//                              slot's own number in a reader's copy
//     5     4  RecordID
//     9    16  RecordHash
//    25     …  per stored field: has-value byte (1 value, 0 blank), PhysicalSize value bytes
//                              (zero when blank)
//     …   0-7  zero padding to a multiple of 8
// Functions here work on a caller's buffer of RecordSize bytes with descriptors whose
// Offset/PhysicalSize lie inside it (the data file guarantees that for its descriptors).
// No allocation, no state; any thread may use them on its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/little_endian.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

inline constexpr std::uint32_t RecordStatusOffset = 0;
inline constexpr std::uint32_t NextFreeRecordOffset = 1;
inline constexpr std::uint32_t RecordIDOffset = 5;
inline constexpr std::uint32_t RecordHashOffset = 9;
inline constexpr std::uint32_t RecordHashSize = 16;
inline constexpr std::uint32_t RecordPrefixSize = 25;

inline constexpr std::uint8_t rsNew = 0;
inline constexpr std::uint8_t rsFree = 1;
inline constexpr std::uint8_t rsCopied = 3;

constexpr std::uint32_t RoundRecordSize(std::uint32_t end) {
  return (end + 7u) & ~7u;
}

// Sets PhysicalSize, PhysicalScale and Offset of every field that is not Computed, from 25 on
// in order, and returns the running end (25 + sum of PhysicalSize + 1). Computed fields keep
// their values.
std::uint32_t AssignFieldLayout(std::span<TFieldDesc> fields);

// --- prefix ------------------------------------------------------------------------------
inline std::uint8_t RecordStatus(const std::uint8_t* rec) {
  return rec[RecordStatusOffset];
}
inline std::int32_t NextFreeRecord(const std::uint8_t* rec) {
  return LoadI32(rec + NextFreeRecordOffset);
}
inline std::int32_t RecordID(const std::uint8_t* rec) {
  return LoadI32(rec + RecordIDOffset);
}
inline void SetRecordStatus(std::uint8_t* rec, std::uint8_t v) {
  rec[RecordStatusOffset] = v;
}
inline void SetNextFreeRecord(std::uint8_t* rec, std::int32_t v) {
  StoreI32(rec + NextFreeRecordOffset, v);
}
inline void SetRecordID(std::uint8_t* rec, std::int32_t v) {
  StoreI32(rec + RecordIDOffset, v);
}
// A reader's copy of a slot in use carries its slot number where a free slot has its link.
inline std::int32_t RecordNumberOf(const std::uint8_t* rec) {
  return NextFreeRecord(rec);
}

// --- any field ---------------------------------------------------------------------------
// Hidden fields always have a value.
inline bool FieldHasValue(const std::uint8_t* rec, const TFieldDesc& f) {
  return f.IsHidden() || rec[f.Offset] != 0;
}
inline const std::uint8_t* FieldValue(const std::uint8_t* rec, const TFieldDesc& f) {
  return rec + f.ValueOffset();
}
inline std::uint8_t* FieldValue(std::uint8_t* rec, const TFieldDesc& f) {
  return rec + f.ValueOffset();
}
// Zero value bytes, no value. Hidden fields are left as they are.
void SetFieldBlank(std::uint8_t* rec, const TFieldDesc& f);
// Copies PhysicalSize bytes as the value (Bytes, VarBytes and any type in stored form);
// `value` must hold PhysicalSize bytes. Booleans are normalised. Hidden fields are left.
void SetFieldStored(std::uint8_t* rec, const TFieldDesc& f, const std::uint8_t* value);

// --- typed writers: each stores a value and sets the has-value byte -------------------------
// String/FixedChar/GUID: zero-fills, copies at most Size bytes (cut on a character
// boundary), drops trailing blanks unless FixedChar; blank when the result is empty.
// A wide string field takes UTF-8 and stores at most Size UTF-16 units; false (field left
// blank) when the text is not valid UTF-8.
bool SetFieldString(std::uint8_t* rec, const TFieldDesc& f, std::string_view text);
void SetFieldBoolean(std::uint8_t* rec, const TFieldDesc& f, std::uint16_t value);  // normalised
void SetFieldSmallInt(std::uint8_t* rec, const TFieldDesc& f, std::int16_t value);
void SetFieldWord(std::uint8_t* rec, const TFieldDesc& f, std::uint16_t value);
void SetFieldInteger(std::uint8_t* rec, const TFieldDesc& f,
                     std::int32_t value);  // also Date, Time
void SetFieldLargeInt(std::uint8_t* rec, const TFieldDesc& f, std::int64_t value);
void SetFieldFloat(std::uint8_t* rec, const TFieldDesc& f,
                   double value);  // also Currency, Timestamp
// False (field untouched) when the value does not fit the field's scale.
bool SetFieldBcd(std::uint8_t* rec, const TFieldDesc& f, std::int64_t currency);
// A positive first block has a value, 0 is blank; a negative one takes `hasValue`.
void SetFieldBlobRef(std::uint8_t* rec, const TFieldDesc& f, std::int32_t firstBlock,
                     std::uint32_t version, bool hasValue = false);

// --- typed readers: false when the field is blank (out untouched) --------------------------
// The text up to the first zero byte of the value (at most PhysicalSize - 1 bytes); for
// 8-bit strings (a wide string field gives false: use GetFieldWideText).
bool GetFieldString(const std::uint8_t* rec, const TFieldDesc& f, std::string_view& text);
// A wide string field's text as UTF-8 into out (WideTextMax bytes); returns its length, 0
// when blank. Unpaired surrogates read as U+FFFD.
inline constexpr std::size_t WideTextMax = 3u * MaxWideFieldSize;
std::size_t GetFieldWideText(const std::uint8_t* rec, const TFieldDesc& f, char* out);
bool GetFieldBoolean(const std::uint8_t* rec, const TFieldDesc& f, bool& value);
bool GetFieldSmallInt(const std::uint8_t* rec, const TFieldDesc& f, std::int16_t& value);
bool GetFieldWord(const std::uint8_t* rec, const TFieldDesc& f, std::uint16_t& value);
bool GetFieldInteger(const std::uint8_t* rec, const TFieldDesc& f, std::int32_t& value);
bool GetFieldLargeInt(const std::uint8_t* rec, const TFieldDesc& f, std::int64_t& value);
bool GetFieldFloat(const std::uint8_t* rec, const TFieldDesc& f, double& value);
// Also false when the stored bytes are not a valid decimal.
bool GetFieldBcd(const std::uint8_t* rec, const TFieldDesc& f, std::int64_t& currency);
bool GetFieldBlobRef(const std::uint8_t* rec, const TFieldDesc& f, std::int32_t& firstBlock,
                     std::uint32_t& version);

}  // namespace tarnix
