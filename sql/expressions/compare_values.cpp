/*
 * Orders two expression operands and turns that order into the answers of the comparison
 * operators. CompareValues tests the type pairs from the narrowest rule to the widest, so the
 * first branch that fits decides the common form: the native field, text, bytes, truth values,
 * milliseconds, scaled currency, 64-bit integers and last long double. It reads the value buffers
 * without looking at IsNull, which is why EqualValues and OrderedValues settle NULL and untyped
 * operands before calling it.
 */
#include "sql/expressions/compare_values.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

namespace {

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Compares rather than subtracts, because the difference of two far-apart integers could overflow
// and flip the sign.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

bool IsDateLike(TDataType t) {
  return t == dtDate || t == dtTimestamp;
}

}  // namespace

int CompareText(std::uint32_t localeId, std::string_view a, std::string_view b, bool ignoreCase,
                std::uint32_t partial) {
  // Both sides are cut before any comparison: with partial 3, "abcdef" and "abcxyz" both shrink to
  // "abc" and come out equal.
  if (partial > 0) {
    a = a.substr(0, CutLength(a, partial));
    b = b.substr(0, CutLength(b, partial));
  }
  // string_view::compare promises only a sign, not a magnitude, so the result is brought to -1, 0
  // or 1 here.
  if (localeId == 0 && !ignoreCase) return Sign(a.compare(b));
  return DataEngine().LocaleCompare(localeId, a, b, ignoreCase);
}

int CompareValues(const TExpToken& a, const TExpToken& b, std::uint32_t localeId, bool ignoreCase,
                  std::uint32_t partial) {
  const TDataType at = a.DataType, bt = b.DataType;
  // The common case first: both sides of one fixed type.
  if (at == bt) {
    switch (at) {
      case dtInteger:
      case dtDate:
      case dtTime:
        return Order(a.Get<std::int32_t>(), b.Get<std::int32_t>());
      case dtSmallInt:
        return Order(a.Get<std::int16_t>(), b.Get<std::int16_t>());
      case dtWord:
        return Order(a.Get<std::uint16_t>(), b.Get<std::uint16_t>());
      case dtLargeInt:
        return Order(a.Get<std::int64_t>(), b.Get<std::int64_t>());
      case dtFloat:
      case dtTimestamp:
        return Order(a.Get<double>(), b.Get<double>());
      // Text, bytes, Boolean and BCD pairs of one type leave the switch and are handled by the
      // rules below.
      default:
        break;
    }
  }
  if (IsText(a) && IsText(b))
    return CompareText(localeId, a.GetString(), b.GetString(), ignoreCase, partial);
  if ((at == dtBytes || at == dtVarBytes) && (bt == dtBytes || bt == dtVarBytes)) {
    // The shared prefix decides first and the length breaks a tie, so the bytes 01 02 sort before
    // 01 02 00.
    const std::uint32_t n = std::min(a.Size(), b.Size());
    const int c = n ? std::memcmp(a.Value(), b.Value(), n) : 0;
    return c != 0 ? Sign(c) : Order(a.Size(), b.Size());
  }
  // A Boolean against a number compares truth values.
  if (at == dtBoolean || bt == dtBoolean)
    return Order(ReadLongDouble(a) != 0, ReadLongDouble(b) != 0);
  if (IsDateLike(at) && IsDateLike(bt)) {
    if (at == dtDate && bt == dtDate) return Order(a.Get<std::int32_t>(), b.Get<std::int32_t>());
    return Order(ReadMilliseconds(a), ReadMilliseconds(b));
  }
  // BCD against anything numeric through its scaled form, so 12.34 equals BCD 12.34.
  if (at == dtBCD || bt == dtBCD) return Order(ReadCurrency(a), ReadCurrency(b));
  // Whatever is not Float, BCD or Timestamp counts as an integer from here on, dtTime included.
  const bool aInt = at != dtFloat && at != dtBCD && at != dtTimestamp;
  const bool bInt = bt != dtFloat && bt != dtBCD && bt != dtTimestamp;
  if (aInt && bInt) return Order(ReadInt64(a), ReadInt64(b));
  // long double holds every 64-bit integer exactly.
  return Order(ReadLongDouble(a), ReadLongDouble(b));
}

bool EqualValues(const TExpToken& a, const TExpToken& b, std::uint32_t localeId, bool ignoreCase,
                 std::uint32_t partial) {
  // Untyped operands are settled by their type before the flags are compared, so an untyped
  // operand counts as NULL whatever its own flag says.
  if (a.DataType == dtNone) return b.IsNull || b.DataType == dtNone;
  if (b.DataType == dtNone) return a.IsNull;
  if (a.IsNull || b.IsNull) return a.IsNull && b.IsNull;
  return CompareValues(a, b, localeId, ignoreCase, partial) == 0;
}

bool OrderedValues(std::uint8_t op, const TExpToken& a, const TExpToken& b, std::uint32_t localeId,
                   bool ignoreCase, std::uint32_t partial) {
  int c;
  if (IsText(a) && IsText(b)) {
    // A NULL string is the empty string here; its buffer holds zeros.
    c = CompareText(localeId, a.IsNull ? std::string_view() : a.GetString(),
                    b.IsNull ? std::string_view() : b.GetString(), ignoreCase, partial);
  } else {
    // False for all four operators: with a NULL number x, both x < 5 and x >= 5 are false, so one
    // is not the negation of the other.
    if (a.IsNull || b.IsNull || a.DataType == dtNone || b.DataType == dtNone) return false;
    c = CompareValues(a, b, localeId, ignoreCase, partial);
  }
  switch (op) {
    case opGreater:
      return c > 0;
    case opLess:
      return c < 0;
    case opGreaterEqual:
      return c >= 0;
    case opLessEqual:
      return c <= 0;
    default:
      return false;
  }
}

}  // namespace tarnix
