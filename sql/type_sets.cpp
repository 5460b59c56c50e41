/*
 * Turns a data type with its subtype into a set bit, and set bits into type names. Bit i of a set
 * belongs to TypeNames[i], so the ts constants and the array must keep the same order. TypeName
 * goes through TypeSetOf and then looks for the position of the bit, while TypeListText spells out
 * a set of several types.
 */
#include "sql/type_sets.h"

#include <array>

namespace tarnix {

namespace {
// The position is the bit number: Boolean at index 5 names the bit 1u << 5. An array with too few
// names would still compile and leave empty ones at the end.
constexpr std::array<std::string_view, TypeNameCount> TypeNames = {
    "FixedChar", "GUID",    "String",    "Bytes",    "VarBytes", "Boolean", "SmallInt",
    "Word",      "AutoInc", "Integer",   "LargeInt", "Currency", "Float",   "BCD",
    "Date",      "Time",    "Timestamp", "Memo",     "Graphic",  "BLOB"};
}  // namespace

// The subtype matters only for strings, blobs, integers and floats. A type not listed gives the
// empty set 0, for which TypeName finds no name.
TTypeSet TypeSetOf(TDataType type, TSubType subType) {
  switch (type) {
    case dtString:
      if (subType == stFixedChar) return tsFixedChar;
      if (subType == stGUID) return tsGUID;
      return tsPlainString;
    case dtDate:
      return tsDate;
    case dtBlob:
      if (subType == stMemo) return tsMemo;
      if (subType == stGraphic) return tsGraphic;
      return tsPlainBlob;
    case dtBoolean:
      return tsBoolean;
    case dtSmallInt:
      return tsSmallInt;
    case dtInteger:
      return subType == stAutoInc ? tsAutoInc : tsPlainInteger;
    case dtFloat:
      return subType == stCurrency ? tsCurrency : tsPlainFloat;
    case dtBCD:
      return tsBCD;
    case dtBytes:
      return tsBytes;
    case dtTime:
      return tsTime;
    case dtTimestamp:
      return tsTimestamp;
    case dtWord:
      return tsWord;
    case dtVarBytes:
      return tsVarBytes;
    case dtLargeInt:
      return tsLargeInt;
    default:
      return 0;
  }
}

std::string_view TypeNameAt(int index) {
  return index >= 0 && index < TypeNameCount ? TypeNames[static_cast<std::size_t>(index)]
                                             : std::string_view();
}

std::string_view TypeName(TDataType type, TSubType subType) {
  const TTypeSet bit = TypeSetOf(type, subType);
  for (int i = 0; i < TypeNameCount; ++i)
    if (bit == (1u << i)) return TypeNames[static_cast<std::size_t>(i)];
  return {};
}

// NULL leads even for an empty set. Bit 5 alone gives "NULL, Boolean"; bits 5 and 6 give "NULL,
// Boolean, or SmallInt".
std::string TypeListText(TTypeSet set) {
  int count = 0;
  for (int i = 0; i < TypeNameCount; ++i)
    if (set & (1u << i)) ++count;
  std::string text = "NULL";
  int written = 0;
  for (int i = 0; i < TypeNameCount; ++i) {
    if (!(set & (1u << i))) continue;
    text += ", ";
    // With fewer than two names, written is not advanced at all; otherwise it reaches count
    // exactly at the last name.
    if (count >= 2 && ++written == count) text += "or ";
    text += TypeNames[static_cast<std::size_t>(i)];
  }
  return text;
}

}  // namespace tarnix
