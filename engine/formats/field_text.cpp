/*
 * Converts field values between their in-memory numbers and the engine's plain text. The Read
 * helpers advance a shared position through the text and may stop before its end, so the public
 * parsers check that nothing is left over and only then store the result. The Put helpers write
 * digits straight into the caller's buffer and return the length, which lets a timestamp be
 * composed from a date and a time. IsValueText picks a parser by type and discards the parsed
 * value.
 */
#include "engine/formats/field_text.h"

#include <charconv>
#include <cmath>

#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads between minDigits and maxDigits decimal digits at text[pos].
bool ReadDigits(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int& value) {
  int n = 0;
  int v = 0;
  while (pos < text.size() && n < maxDigits && IsDigit(text[pos])) {
    v = v * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < minDigits) return false;
  value = v;
  return true;
}

bool ReadDate(std::string_view text, std::size_t& pos, std::int32_t& dayNumber) {
  int y, m, d;
  if (!ReadDigits(text, pos, 4, 4, y)) return false;
  // The separator is consumed inside the test, so pos already stands on the next number when the
  // test passes.
  if (pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadDigits(text, pos, 1, 2, m)) return false;
  if (pos >= text.size() || text[pos++] != '-') return false;
  if (!ReadDigits(text, pos, 1, 2, d)) return false;
  return EncodeDate(y, m, d, dayNumber);
}

bool ReadTime(std::string_view text, std::size_t& pos, std::int32_t& ms) {
  // Seconds and milliseconds start at 0 because the text may end after the minutes or after the
  // seconds.
  int h, m, s = 0, z = 0;
  if (!ReadDigits(text, pos, 1, 2, h)) return false;
  if (pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadDigits(text, pos, 2, 2, m)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadDigits(text, pos, 2, 2, s)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      std::size_t start = pos;
      if (!ReadDigits(text, pos, 1, 3, z)) return false;
      // Scaling goes by the digits read, not by the value, so leading zeros count: ".05" reads z =
      // 5 from two digits and becomes 50 ms.
      for (std::size_t n = pos - start; n < 3; ++n) z *= 10;  // ".5" is 500 ms
    }
  }
  return EncodeTime(h, m, s, z, ms);
}

// Needs v in 0..99; a larger value would produce a character that is not a digit.
char* Put2(char* p, int v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

std::size_t PutDate(std::int32_t dayNumber, char* out) {
  int y, m, d;
  if (!DecodeDate(dayNumber, y, m, d)) return 0;
  char* p = out;
  // The year is written as two pairs, 2024 as "20" and "24", which keeps leading zeros.
  p = Put2(p, y / 100);
  p = Put2(p, y % 100);
  *p++ = '-';
  p = Put2(p, m);
  *p++ = '-';
  p = Put2(p, d);
  return static_cast<std::size_t>(p - out);
}

std::size_t PutTime(std::int32_t ms, char* out) {
  int h, m, s, z;
  if (!DecodeTime(ms, h, m, s, z)) return 0;
  char* p = out;
  p = Put2(p, h);
  *p++ = ':';
  p = Put2(p, m);
  *p++ = ':';
  p = Put2(p, s);
  *p++ = '.';
  *p++ = static_cast<char>('0' + z / 100);
  p = Put2(p, z % 100);
  return static_cast<std::size_t>(p - out);
}

}  // namespace

bool ParseDate(std::string_view text, std::int32_t& dayNumber) {
  std::size_t pos = 0;
  // Parsing into a local keeps dayNumber untouched when trailing characters make the text fail.
  std::int32_t d;
  if (!ReadDate(text, pos, d) || pos != text.size()) return false;
  dayNumber = d;
  return true;
}

bool ParseTime(std::string_view text, std::int32_t& ms) {
  std::size_t pos = 0;
  std::int32_t t;
  if (!ReadTime(text, pos, t) || pos != text.size()) return false;
  ms = t;
  return true;
}

bool ParseTimestamp(std::string_view text, double& value) {
  std::size_t pos = 0;
  // The time stays 0, midnight, when the text ends after the date.
  std::int32_t d, t = 0;
  if (!ReadDate(text, pos, d)) return false;
  if (pos < text.size()) {
    // A blank with nothing after it fails, since ReadTime needs at least one hour digit.
    if (text[pos++] != ' ' || !ReadTime(text, pos, t) || pos != text.size()) return false;
  }
  value = EncodeTimestamp(d, t);
  return true;
}

bool ParseBoolean(std::string_view text, bool& value) {
  if (SameAsciiNoCase(text, "TRUE")) {
    value = true;
  } else if (SameAsciiNoCase(text, "FALSE")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

// Collects the magnitude unsigned and applies the sign at the end, so the lowest 64-bit value can
// be read without signed overflow.
bool ParseInteger(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  // Catches the empty text as well as a sign with no digits.
  if (pos == text.size()) return false;
  std::uint64_t m = 0;
  for (; pos < text.size(); ++pos) {
    if (!IsDigit(text[pos])) return false;
    unsigned d = static_cast<unsigned>(text[pos] - '0');
    // Tests whether m * 10 + d would wrap before computing it: with m = 1844674407370955161, the
    // digit 5 still fits and 6 is refused.
    if (m > (UINT64_MAX - d) / 10) return false;
    m = m * 10 + d;
  }
  std::int64_t v;
  if (negative) {
    // The negative side reaches one further than the positive, to 9223372036854775808.
    if (m > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
    // Subtracting in unsigned arithmetic is well defined even for that largest magnitude, where
    // negating a signed value would overflow.
    v = static_cast<std::int64_t>(0 - m);
  } else {
    if (m > static_cast<std::uint64_t>(INT64_MAX)) return false;
    v = static_cast<std::int64_t>(m);
  }
  if (v < min || v > max) return false;
  value = v;
  return true;
}

bool ParseFloat(std::string_view text, double& value) {
  std::size_t pos = 0;
  std::size_t first = 0;
  if (!text.empty() && text[0] == '+') {
    // from_chars takes a leading minus but no plus, so a plus is skipped through pos while a minus
    // is left in place for it.
    pos = first = 1;
  } else if (!text.empty() && text[0] == '-') {
    first = 1;
  }
  // from_chars would take "inf", "nan" and a second sign; allow only a digit or a point here.
  if (first >= text.size() || !(IsDigit(text[first]) || text[first] == '.')) return false;
  double v;
  auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
  // All three tests are needed: "1e999" gives a range error, and "1.5x" parses but ends before the
  // text does.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Builds the value as a count of ten-thousandths: "12.5" gives 125 after one decimal, then three
// more factors of 10 make 125000.
bool ParseCurrency(std::string_view text, std::int64_t& currency) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  // The whole part is kept below 2^64, so the later factor of 10000 fits easily in 128 bits.
  unsigned __int128 v = 0;
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 64;
  int digits = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits) {
    v = v * 10 + static_cast<unsigned>(text[pos] - '0');
    if (v >= kLimit) return false;
  }
  int decimals = 0;
  bool roundUp = false;
  if (pos < text.size() && text[pos] == '.') {
    for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits) {
      if (decimals < 4) {
        v = v * 10 + static_cast<unsigned>(text[pos] - '0');
        ++decimals;
      } else if (decimals == 4) {
        // Only the fifth decimal decides the rounding. Later ones must still be digits but have no
        // effect, so "0.00004999" becomes 0 and "1.00005" becomes 10001.
        roundUp = text[pos] >= '5';
        ++decimals;
      }
    }
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." pass but "." does
  // not.
  if (digits == 0 || pos != text.size()) return false;
  for (; decimals < 4; ++decimals) v *= 10;
  // Rounding is applied to the magnitude before the sign, which is what makes it go away from zero
  // for negative amounts.
  if (roundUp) v += 1;
  // Checked again because scaling and rounding can pass 2^64, and the cast below would silently
  // drop the high bits.
  if (v >= kLimit) return false;
  std::uint64_t m = static_cast<std::uint64_t>(v);
  if (negative) {
    if (m > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
    currency = static_cast<std::int64_t>(0 - m);
  } else {
    if (m > static_cast<std::uint64_t>(INT64_MAX)) return false;
    currency = static_cast<std::int64_t>(m);
  }
  return true;
}

std::size_t FormatDate(std::int32_t dayNumber, char* out) {
  return PutDate(dayNumber, out);
}

std::size_t FormatTime(std::int32_t ms, char* out) {
  return PutTime(ms, out);
}

std::size_t FormatTimestamp(double value, char* out) {
  std::int32_t d, t;
  if (!DecodeTimestamp(value, d, t)) return 0;
  std::size_t n = PutDate(d, out);
  out[n++] = ' ';
  // The time goes directly behind the blank, so the buffer must have room for both parts.
  return n + PutTime(t, out + n);
}

std::string_view FormatBoolean(bool value) {
  return value ? "TRUE" : "FALSE";
}

std::size_t FormatInteger(std::int64_t value, char* out) {
  auto r = std::to_chars(out, out + IntegerTextMax, value);
  return static_cast<std::size_t>(r.ptr - out);
}

std::size_t FormatFloat(double value, char* out) {
  auto r = std::to_chars(out, out + FloatTextMax, value);
  return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out) : 0;
}

std::size_t FormatCurrency(std::int64_t currency, char* out) {
  char* p = out;
  std::uint64_t m = static_cast<std::uint64_t>(currency);
  if (currency < 0) {
    *p++ = '-';
    // Negating as unsigned also gives the right magnitude for the lowest 64-bit value.
    m = 0 - m;
  }
  p = std::to_chars(p, out + CurrencyTextMax, m / 10000).ptr;
  unsigned frac = static_cast<unsigned>(m % 10000);
  if (frac != 0) {
    *p++ = '.';
    // Ends once the remainder is 0, which drops trailing zeros but keeps leading ones: 10050
    // leaves frac 50 and writes "1.005".
    for (unsigned div = 1000; frac != 0; div /= 10) {
      *p++ = static_cast<char>('0' + frac / div);
      frac %= div;
    }
  }
  return static_cast<std::size_t>(p - out);
}

// The size plays no part, so a string text longer than its field still counts as a value.
bool IsValueText(TDataType type, TSubType subType, std::uint16_t /*size*/, std::string_view text) {
  std::int64_t i;
  std::int32_t n;
  double d;
  bool b;
  switch (type) {
    case dtString:
      return subType == stGUID ? IsGuidText(text.data(), text.size()) : true;
    case dtBytes:
    case dtVarBytes:
      return true;
    case dtDate:
      return ParseDate(text, n);
    case dtTime:
      return ParseTime(text, n);
    case dtTimestamp:
      return ParseTimestamp(text, d);
    case dtBoolean:
      return ParseBoolean(text, b);
    case dtSmallInt:
      // The 64-bit parser serves every integer type; the bounds passed here are what enforce the
      // narrower ranges.
      return ParseInteger(text, INT16_MIN, INT16_MAX, i);
    case dtWord:
      return ParseInteger(text, 0, UINT16_MAX, i);
    case dtInteger:
      return ParseInteger(text, INT32_MIN, INT32_MAX, i);
    case dtLargeInt:
      return ParseInteger(text, INT64_MIN, INT64_MAX, i);
    case dtFloat:
      return ParseFloat(text, d);
    case dtBCD:
      // BCD texts share the currency parser, so a whole part beyond 922337203685477 is refused
      // whatever the field's scale.
      return ParseCurrency(text, i);
    default:
      return false;  // BLOBs have no value texts
  }
}

}  // namespace tarnix
