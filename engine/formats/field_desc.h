// TFieldDesc: one field of a table, the in-memory form of the 768-byte field descriptor of
// the data file, plus the two hidden descriptors (RecordID, RecordHash) every table has.
//
// Descriptor on disk (768 bytes, little-endian; short strings are a length byte + text):
//   off  size  field
//     0     2  FieldNumber      signed, the field's position 1..FieldCount
//     2    61  FieldName        short string, 1..60
//    63   101  FieldDescription short string, up to 100
//   164     1  DataType
//   165     1  SubType
//   166     2  Size             declared size of String, Bytes, VarBytes, else 0
//   168     1  Scale            BCD only
//   169     2  PhysicalSize     bytes of the value in the record
//   171     1  PhysicalScale    copy of Scale
//   172     2  Offset           position of the has-value byte in the record
//   174     1  Required
//   175     1  CharCase         0 keep, 1 lower, 2 upper
//   176   101  MinValue         short string
//   277   101  MaxValue         short string
//   378   101  DefaultValue     short string
//   479     1  Compression      BLOB fields: zlib level 0..9
//   480     1  Computed         0 in a file
//   481   287  reserved         written as zero, ignored on read
// A plain value type; copies are independent. Any thread may use its own copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/text_utils.h"
#include "engine/formats/field_types.h"

namespace tarnix {

inline constexpr std::size_t FieldDescSize = 768;

inline constexpr std::int16_t RecordIDFieldNumber = -1;
inline constexpr std::int16_t RecordHashFieldNumber = -2;
inline constexpr std::string_view RecordIDFieldName = "RecordID";
inline constexpr std::string_view RecordHashFieldName = "RecordHash";

inline constexpr std::uint8_t ccKeep = 0;
inline constexpr std::uint8_t ccLower = 1;
inline constexpr std::uint8_t ccUpper = 2;

struct TFieldDesc {
  std::int16_t FieldNumber = 0;
  std::string FieldName;
  std::string FieldDescription;
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::uint16_t PhysicalSize = 0;
  std::uint8_t PhysicalScale = 0;
  std::uint16_t Offset = 0;
  bool Required = false;
  std::uint8_t CharCase = ccKeep;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  std::uint8_t Compression = 0;
  bool Computed = false;

  // The hidden fields have negative numbers, no has-value byte and are never blank.
  bool IsHidden() const { return FieldNumber < 0; }
  // Position of the value bytes in a record image.
  std::uint32_t ValueOffset() const { return IsHidden() ? Offset : Offset + 1u; }
  // Position just past the field's bytes in a record image.
  std::uint32_t EndOffset() const { return ValueOffset() + PhysicalSize; }
  bool HasConstraints() const { return Required || !MinValue.empty() || !MaxValue.empty(); }
};

// Splits 768 descriptor bytes. False when a short string's length byte exceeds its area
// (the bytes are then corrupt); `desc` may be partly filled in that case.
bool DecodeFieldDesc(const std::uint8_t* bytes, TFieldDesc& desc);
// Writes 768 bytes; texts longer than their areas are cut on a character boundary.
void EncodeFieldDesc(const TFieldDesc& desc, std::uint8_t* bytes);

// The hidden descriptors: RecordID (Integer at offset 5) and RecordHash (16 Bytes, sub-type
// 100, at offset 9).
const TFieldDesc& RecordIDFieldDesc();
const TFieldDesc& RecordHashFieldDesc();
// The hidden descriptor of that name (compared as field names are), or nullptr.
const TFieldDesc* FindHiddenFieldDesc(std::string_view name);

// Field names compare after trimming blanks (TrimBlanks), without regard to case.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace tarnix
