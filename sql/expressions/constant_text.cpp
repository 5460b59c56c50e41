/*
 * Parses date, time and timestamp texts into the engine's day number, millisecond count and
 * timestamp double. Each reader cuts the text at its separators, has ReadNumber convert the pieces
 * and leaves the final encoding to the Encode functions, whose verdict it returns for dates and
 * times. The timestamp reader is built from the other two.
 */
#include "sql/expressions/constant_text.h"

#include <string>

#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

std::string_view Trim(std::string_view s) {
  return TrimBlanks(s, SpaceAndTab);
}

// A decimal number (blanks around it allowed), at most 9 digits so it cannot overflow.
bool ReadNumber(std::string_view s, int& value) {
  // On failure value stays untouched. Nine digits reach at most 999,999,999, which fits a 32-bit
  // int.
  s = Trim(s);
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

}  // namespace

bool ReadDateConstant(std::string_view text, std::int32_t& dayNumber) {
  text = Trim(text);
  // For "2024-2-29" the dashes are at 4 and 6. A leading minus leaves an empty year, which
  // ReadNumber refuses.
  const std::size_t a = text.find('-');
  if (a == std::string_view::npos) return false;
  const std::size_t b = text.find('-', a + 1);
  if (b == std::string_view::npos) return false;
  int year, month, day;
  if (!ReadNumber(text.substr(0, a), year) || !ReadNumber(text.substr(a + 1, b - a - 1), month) ||
      !ReadNumber(text.substr(b + 1), day))
    return false;
  return EncodeDate(year, month, day, dayNumber);
}

bool ReadTimeConstant(std::string_view text, std::int32_t& ms) {
  // Remove AM/PM wherever it stands; a text of at most 255 bytes, so the copy is small.
  if (text.size() > 255) return false;
  // Holds the text without its marker; the length test above keeps n below the buffer's size.
  char buf[256];
  std::size_t n = 0;
  int meridian = 0;  // 1 AM, 2 PM
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i + 1 < text.size() && (text[i + 1] == 'M' || text[i + 1] == 'm') &&
        (c == 'A' || c == 'a' || c == 'P' || c == 'p')) {
      // A second marker makes the text invalid, even when it repeats the first.
      if (meridian) return false;
      meridian = (c == 'A' || c == 'a') ? 1 : 2;
      ++i;
      continue;
    }
    buf[n++] = c;
  }
  const std::string_view s(buf, n);
  const std::size_t c1 = s.find(':');
  if (c1 == std::string_view::npos) return false;
  const std::size_t c2 = s.find(':', c1 + 1);
  int hour, minute, second = 0, msec = 0;
  if (!ReadNumber(s.substr(0, c1), hour)) return false;
  if (c2 == std::string_view::npos) {
    if (!ReadNumber(s.substr(c1 + 1), minute)) return false;
  } else {
    if (!ReadNumber(s.substr(c1 + 1, c2 - c1 - 1), minute)) return false;
    std::string_view rest = s.substr(c2 + 1);
    const std::size_t dot = rest.find('.');
    // Without a dot, substr(0, npos) takes all of the rest as seconds.
    if (!ReadNumber(rest.substr(0, dot), second)) return false;
    if (dot != std::string_view::npos) {
      const std::string_view frac = Trim(rest.substr(dot + 1));
      if (frac.empty() || frac.size() > 3) return false;
      int f;
      if (!ReadNumber(frac, f)) return false;
      // Scales by the number of digits written: "5" becomes 500 ms, "05" becomes 50 ms.
      for (std::size_t k = frac.size(); k < 3; ++k) f *= 10;
      msec = f;
    }
  }
  if (meridian) {
    // 12 AM is hour 0 and 12 PM stays 12, while 3 PM becomes 15.
    if (meridian == 1 && hour == 12) hour = 0;
    if (meridian == 2 && hour != 12) hour += 12;
  }
  return EncodeTime(hour, minute, second, msec, ms);
}

bool ReadTimestampConstant(std::string_view text, double& value) {
  text = Trim(text);
  // Only the first blank separates date from time, so "2024-1-5 3:15 PM" still passes "3:15 PM"
  // whole to the time reader.
  const std::size_t blank = text.find(' ');
  std::int32_t day = 0, ms = 0;
  if (blank == std::string_view::npos) {
    if (text.find(':') != std::string_view::npos) {
      if (!ReadTimeConstant(text, ms)) return false;
      day = DateDelta;
    } else if (!ReadDateConstant(text, day)) {
      return false;
    }
  } else if (!ReadDateConstant(text.substr(0, blank), day) ||
             !ReadTimeConstant(text.substr(blank + 1), ms)) {
    return false;
  }
  value = EncodeTimestamp(day, ms);
  return true;
}

}  // namespace tarnix
