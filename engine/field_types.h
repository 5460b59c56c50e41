// Field type and sub-type codes of the record image, shared by files, cursors and SQL.
// The stored encodings and conversions of each type live beside this header.
#pragma once

#include <cstdint>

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

}  // namespace tarnix
