// Reading and writing node values across types: the numeric views arithmetic and
// comparisons work in, and the conversion that stores a value into a node of another type
// (CAST, conditional results, user function results).
// Plain functions; they touch only the nodes passed. No allocation except when a String
// destination grows.
#pragma once

#include <cstdint>

#include "sql/parser/exp_token.h"

namespace tarnix {

bool IsIntegerType(TDataType type);  // SmallInt, Word, Integer, LargeInt
bool IsNumericType(TDataType type);  // the integers, Float, BCD
// String, Memo.
inline bool IsTextType(TDataType type, TSubType subType) {
  return type == dtString || (type == dtBlob && subType == stMemo);
}
inline bool IsText(const TExpToken& n) {
  return IsTextType(n.DataType, n.SubType);
}

// Numeric views. Booleans read as 1 and 0; Float and BCD are truncated (saturating) for
// ReadInt64; Date, Time and Timestamp read their stored number.
std::int64_t ReadInt64(const TExpToken& n);
double ReadDouble(const TExpToken& n);
long double ReadLongDouble(const TExpToken& n);
// The value scaled by 10,000 (BCD goes through this form); saturating.
std::int64_t ReadCurrency(const TExpToken& n);
// A Date (at midnight), Time or Timestamp in the timestamp's milliseconds.
double ReadMilliseconds(const TExpToken& n);

// Store into the node's own type (integers wrap to the representation; BCD at the node's
// scale). The is-null flag is cleared.
void WriteInt64(TExpToken& n, std::int64_t v);
void WriteDouble(TExpToken& n, double v);
void WriteCurrency(TExpToken& n, std::int64_t currency);
void WriteNull(TExpToken& n);  // zero-filled value, is-null set
// Stores a string result: empty is NULL; longer than MaxStringResult is cut.
void WriteText(TExpToken& n, std::string_view s);

// Converts src's value into dst's type, sub-type and scale. A value that has no form in the
// target type (a text that is not a number, an out-of-range day) gives NULL. With
// fitToSize a String target keeps at most its buffer size (whole characters), as CAST does.
void StoreConverted(TExpToken& dst, const TExpToken& src, bool fitToSize = false);

}  // namespace tarnix
