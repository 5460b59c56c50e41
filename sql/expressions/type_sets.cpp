/*
 * Maps a type and sub-type to one bit, and bits back to names for messages. TypeSetOf does the
 * first through a switch; the other functions use the bit's index to read NamedTypes. Entry i of
 * that table must therefore describe the type whose constant is 1u << i. A new type name needs the
 * constant, TypeNameCount, the switch and the table changed together.
 */
#include "sql/expressions/type_sets.h"

#include <array>

namespace tarnix {

namespace {
// The type of each name bit, in the fixed order; the names are the engine's own texts.
struct TNamedType {
  TDataType Type;
  TSubType SubType;
};
// Index 8 is dtInteger with stAutoInc, matching tsAutoInc at 1u << 8. One entry too many does not
// compile, but a missing one would be filled with zero values without an error.
constexpr std::array<TNamedType, TypeNameCount> NamedTypes = {{
    {dtString, stFixedChar}, {dtString, stGUID},  {dtString, stNone},   {dtBytes, stNone},
    {dtVarBytes, stNone},    {dtBoolean, stNone}, {dtSmallInt, stNone}, {dtWord, stNone},
    {dtInteger, stAutoInc},  {dtInteger, stNone}, {dtLargeInt, stNone}, {dtFloat, stCurrency},
    {dtFloat, stNone},       {dtBCD, stNone},     {dtDate, stNone},     {dtTime, stNone},
    {dtTimestamp, stNone},   {dtBlob, stMemo},    {dtBlob, stGraphic},  {dtBlob, stNone},
}};

std::string_view NameAt(std::size_t i) {
  return FieldTypeName(NamedTypes[i].Type, NamedTypes[i].SubType);
}
}  // namespace

TTypeSet TypeSetOf(TDataType type, TSubType subType) {
  switch (type) {
    case dtString:
      if (subType == stFixedChar) return tsFixedChar;
      if (subType == stGUID) return tsGUID;
      // A sub-type not singled out above falls back to the plain name, so the pair still gets a
      // bit.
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
      // Zero equals none of the bits TypeName tries, which is how it arrives at an empty name.
      return 0;
  }
}

std::string_view TypeNameAt(int index) {
  return index >= 0 && index < TypeNameCount ? NameAt(static_cast<std::size_t>(index))
                                             : std::string_view();
}

std::string_view TypeName(TDataType type, TSubType subType) {
  const TTypeSet bit = TypeSetOf(type, subType);
  for (int i = 0; i < TypeNameCount; ++i)
    if (bit == (1u << i)) return NameAt(static_cast<std::size_t>(i));
  return {};
}

std::string TypeListText(TTypeSet set) {
  int count = 0;
  // The names are counted first because "or" has to be placed before the last one is written.
  for (int i = 0; i < TypeNameCount; ++i)
    if (set & (1u << i)) ++count;
  std::string text = "NULL";
  int written = 0;
  for (int i = 0; i < TypeNameCount; ++i) {
    if (!(set & (1u << i))) continue;
    text += ", ";
    // With one name the count test fails and no "or" appears, as in "NULL, Date". With three,
    // written reaches 3 at the third name, which gets the "or".
    if (count >= 2 && ++written == count) text += "or ";
    text += NameAt(static_cast<std::size_t>(i));
  }
  return text;
}

}  // namespace tarnix
