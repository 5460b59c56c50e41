// Sets of type names, as the verifier checks operands and names them in messages.
//
// Every (data type, sub-type) pair maps to exactly one of the twenty type names below; a
// set is a bit mask over them, so a check is one AND and a message lists the bits in this
// fixed order. Plain constants and functions; any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/formats/field_types.h"

namespace tarnix {

using TTypeSet = std::uint32_t;

inline constexpr TTypeSet tsFixedChar = 1u << 0;
inline constexpr TTypeSet tsGUID = 1u << 1;
inline constexpr TTypeSet tsPlainString = 1u << 2;
inline constexpr TTypeSet tsBytes = 1u << 3;
inline constexpr TTypeSet tsVarBytes = 1u << 4;
inline constexpr TTypeSet tsBoolean = 1u << 5;
inline constexpr TTypeSet tsSmallInt = 1u << 6;
inline constexpr TTypeSet tsWord = 1u << 7;
inline constexpr TTypeSet tsAutoInc = 1u << 8;
inline constexpr TTypeSet tsPlainInteger = 1u << 9;
inline constexpr TTypeSet tsLargeInt = 1u << 10;
inline constexpr TTypeSet tsCurrency = 1u << 11;
inline constexpr TTypeSet tsPlainFloat = 1u << 12;
inline constexpr TTypeSet tsBCD = 1u << 13;
inline constexpr TTypeSet tsDate = 1u << 14;
inline constexpr TTypeSet tsTime = 1u << 15;
inline constexpr TTypeSet tsTimestamp = 1u << 16;
inline constexpr TTypeSet tsMemo = 1u << 17;
inline constexpr TTypeSet tsGraphic = 1u << 18;
inline constexpr TTypeSet tsPlainBlob = 1u << 19;
inline constexpr int TypeNameCount = 20;

// Groups: a type includes its sub-types.
inline constexpr TTypeSet tsString = tsFixedChar | tsGUID | tsPlainString;
inline constexpr TTypeSet tsInteger = tsAutoInc | tsPlainInteger;
inline constexpr TTypeSet tsFloat = tsCurrency | tsPlainFloat;
inline constexpr TTypeSet tsBlob = tsMemo | tsGraphic | tsPlainBlob;
inline constexpr TTypeSet tsInts = tsSmallInt | tsWord | tsInteger | tsLargeInt;
inline constexpr TTypeSet tsNumeric = tsInts | tsFloat | tsBCD;
inline constexpr TTypeSet tsText = tsString | tsMemo;
inline constexpr TTypeSet tsBinary = tsBytes | tsVarBytes;
inline constexpr TTypeSet tsDateTime = tsDate | tsTime | tsTimestamp;
inline constexpr TTypeSet tsAll = (1u << TypeNameCount) - 1;

// The single name bit of a type; 0 for no type (the untyped NULL).
TTypeSet TypeSetOf(TDataType type, TSubType subType);
// "FixedChar", "GUID", "String", ... for bit index 0..19.
std::string_view TypeNameAt(int index);
// The name of a type as messages show it; "" for no type.
std::string_view TypeName(TDataType type, TSubType subType);

// "NULL, Date, Time, or Timestamp": "NULL" then each name of the set in the fixed order,
// with "or" before the last when two or more names follow.
std::string TypeListText(TTypeSet set);

}  // namespace tarnix
