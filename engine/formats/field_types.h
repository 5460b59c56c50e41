// Field type and sub-type codes of the record image, shared by files, cursors and SQL, with
// the per-type facts every layer needs: the type-name texts, which types carry a declared
// size or a scale, and the number of bytes a value takes in a record (PhysicalSize).
// Everything here is constexpr and free of state; any thread may use it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix {

using TDataType = std::uint8_t;
using TSubType = std::uint8_t;

inline constexpr TDataType dtNone = 0;
inline constexpr TDataType dtString = 1;
inline constexpr TDataType dtDate = 2;
inline constexpr TDataType dtBlob = 3;
inline constexpr TDataType dtBoolean = 4;
inline constexpr TDataType dtSmallInt = 5;
inline constexpr TDataType dtInteger = 6;
inline constexpr TDataType dtFloat = 7;
inline constexpr TDataType dtBCD = 8;
inline constexpr TDataType dtBytes = 9;
inline constexpr TDataType dtTime = 10;
inline constexpr TDataType dtTimestamp = 11;
inline constexpr TDataType dtWord = 12;
inline constexpr TDataType dtVarBytes = 15;
inline constexpr TDataType dtLargeInt = 18;

inline constexpr TSubType stNone = 0;
inline constexpr TSubType stCurrency = 21;
inline constexpr TSubType stMemo = 22;
inline constexpr TSubType stGraphic = 26;
inline constexpr TSubType stAutoInc = 29;
inline constexpr TSubType stFixedChar = 31;
inline constexpr TSubType stWideString = 32;
inline constexpr TSubType stGUID = 50;
inline constexpr TSubType stRecordHash = 100;

// Limits of a table's field list and of the texts kept in a field descriptor.
inline constexpr std::uint16_t MaxFieldCount = 1024;
inline constexpr std::uint16_t MaxBlobFieldCount = 128;
inline constexpr std::uint32_t MaxRecordSize = 65534;
inline constexpr std::uint16_t MaxFieldSize = 512;      // String, Bytes, VarBytes
inline constexpr std::uint16_t MaxWideFieldSize = 256;  // String with stWideString, in characters
inline constexpr std::uint16_t GuidFieldSize = 38;      // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
inline constexpr std::uint8_t MaxBcdScale = 32;         // BCD values are written with 32 digits
inline constexpr std::size_t MaxFieldNameLength = 60;
inline constexpr std::size_t MaxDescriptionLength = 100;
inline constexpr std::size_t MaxConstraintLength = 100;  // MinValue, MaxValue, DefaultValue

inline constexpr std::uint16_t BcdPhysicalSize = 34;
inline constexpr std::uint16_t BlobPhysicalSize = 8;

// A type code the record layout knows; 13, 14, 16, 17 and anything above 18 are not types.
constexpr bool IsKnownDataType(TDataType t) {
  return (t >= dtString && t <= dtWord) || t == dtVarBytes || t == dtLargeInt;
}

// Types whose descriptor carries a declared Size (all others have Size 0).
constexpr bool IsSizedType(TDataType t) {
  return t == dtString || t == dtBytes || t == dtVarBytes;
}

constexpr bool IsBlobType(TDataType t) {
  return t == dtBlob;
}

// Only BCD keeps digits after the decimal point in its descriptor.
constexpr bool HasScale(TDataType t) {
  return t == dtBCD;
}

constexpr bool IsWideString(TDataType t, TSubType s) {
  return t == dtString && s == stWideString;
}

// Largest declared Size of a sized type; 0 for the others.
constexpr std::uint16_t MaxDeclaredSize(TDataType t, TSubType s) {
  if (!IsSizedType(t)) return 0;
  return IsWideString(t, s) ? MaxWideFieldSize : MaxFieldSize;
}

// Whether the sub-type is one the engine gives this type in a table definition.
constexpr bool IsKnownSubType(TDataType t, TSubType s) {
  if (s == stNone) return IsKnownDataType(t);
  switch (t) {
    case dtString:
      return s == stFixedChar || s == stWideString || s == stGUID;
    case dtBlob:
      return s == stMemo || s == stGraphic;
    case dtInteger:
      return s == stAutoInc;
    case dtFloat:
      return s == stCurrency;
    default:
      return false;
  }
}

// Bytes of the value in a record image (the has-value byte not counted); 0 for an unknown type.
constexpr std::uint16_t PhysicalSizeOf(TDataType t, TSubType s, std::uint16_t size) {
  switch (t) {
    case dtString:
      return IsWideString(t, s) ? static_cast<std::uint16_t>(2 * size + 1)
                                : static_cast<std::uint16_t>(size + 1);
    case dtBytes:
    case dtVarBytes:
      return size;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBlob:
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtBCD:
      return BcdPhysicalSize;
    default:
      return 0;
  }
}

// The engine's type-name text; empty for a pair without a name (the wide string has none).
constexpr std::string_view FieldTypeName(TDataType t, TSubType s) {
  switch (t) {
    case dtString:
      switch (s) {
        case stNone:
          return "String";
        case stFixedChar:
          return "FixedChar";
        case stGUID:
          return "GUID";
        default:
          return {};
      }
    case dtDate:
      return "Date";
    case dtBlob:
      switch (s) {
        case stNone:
          return "BLOB";
        case stMemo:
          return "Memo";
        case stGraphic:
          return "Graphic";
        default:
          return {};
      }
    case dtBoolean:
      return "Boolean";
    case dtSmallInt:
      return "SmallInt";
    case dtInteger:
      return s == stAutoInc ? "AutoInc" : "Integer";
    case dtFloat:
      return s == stCurrency ? "Currency" : "Float";
    case dtBCD:
      return "BCD";
    case dtBytes:
      return "Bytes";
    case dtTime:
      return "Time";
    case dtTimestamp:
      return "Timestamp";
    case dtWord:
      return "Word";
    case dtVarBytes:
      return "VarBytes";
    case dtLargeInt:
      return "LargeInt";
    default:
      return {};
  }
}

}  // namespace tarnix
