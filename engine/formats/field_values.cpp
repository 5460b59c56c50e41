/*
 * Converts dates, times, currency amounts and GUID text to and from their stored encodings. A
 * calendar date becomes a day number, a clock time becomes milliseconds, and a timestamp joins the
 * two. The functions for the current moment take one local clock reading and pass it through the
 * same encoders. Both BCD directions work on a 64-bit integer scaled by 10,000 and reach single
 * digits through two nibble helpers.
 */
#include "engine/formats/field_values.h"

#include <openssl/rand.h>
#include <sys/time.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

namespace tarnix {

namespace {

// Row 1 is for leap years and the column is the month. The 0 in column 1 ends the month search in
// DecodeDate.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

using u128 = unsigned __int128;

constexpr std::uint64_t kPow10[] = {1ULL,         10ULL,         100ULL,        1000ULL,
                                    10000ULL,     100000ULL,     1000000ULL,    10000000ULL,
                                    100000000ULL, 1000000000ULL, 10000000000ULL};

// Nibble k (0-based, high nibble first) of the 32 digit bytes.
std::uint8_t DigitAt(const std::uint8_t* digits, int k) {
  std::uint8_t b = digits[k / 2];
  return (k % 2 == 0) ? static_cast<std::uint8_t>(b >> 4) : static_cast<std::uint8_t>(b & 0x0F);
}

void SetDigitAt(std::uint8_t* digits, int k, std::uint8_t d) {
  std::uint8_t& b = digits[k / 2];
  if (k % 2 == 0) {
    b = static_cast<std::uint8_t>((b & 0x0F) | (d << 4));
  } else {
    b = static_cast<std::uint8_t>((b & 0xF0) | d);
  }
}

bool LocalNow(std::tm& tm, int& msec) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  if (localtime_r(&secs, &tm) == nullptr) return false;
  msec = static_cast<int>(tv.tv_usec / 1000);
  return true;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month];
}

bool IsValidDate(int year, int month, int day) {
  // A month outside 1..12 needs no test of its own: DaysInMonth returns 0 for it, so no day
  // passes.
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

bool EncodeDate(int year, int month, int day, std::int32_t& dayNumber) {
  if (!IsValidDate(year, month, day)) return false;
  int y = year - 1;
  // Days of the y finished years with their leap days, then the days of this year. 1899-12-30
  // gives 692770 + 474 - 18 + 4 + 334 + 30 = 693594.
  dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
  return true;
}

bool DecodeDate(std::int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < MinDateNumber || dayNumber > MaxDateNumber) return false;
  constexpr int D1 = 365, D4 = 1461, D100 = 36524, D400 = 146097;
  // From here days count from 0, so division yields whole cycles. Day 693594 gives t = 693593: 4
  // cycles of 400 years, 2 of 100, 24 of 4 and 2 single years lead to 1899 with d = 363, and 363 -
  // 334 + 1 is December 30.
  int t = dayNumber - 1;
  int y = 1 + (t / D400) * 400;
  t %= D400;
  int i = t / D100;
  int d = t % D100;
  // The fourth century of a cycle is one day longer, so its last day divides to 4. Without the
  // step back, 0400-12-31 would land in year 401.
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    d += D100;
  }
  y += i * 100;
  y += (d / D4) * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  if (i == 4) {  // the last day of a leap year
    --i;
    d += D1;
  }
  y += i;
  const int* before = kDaysBeforeMonth[IsLeapYear(y)];
  int m = 12;
  while (before[m] > d) --m;
  year = y;
  month = m;
  day = d - before[m] + 1;
  return true;
}

int DayOfWeek(std::int32_t dayNumber) {
  return dayNumber % 7 + 1;
}  // day 1 was a Monday

bool EncodeTime(int hour, int minute, int second, int msec, std::int32_t& ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

bool DecodeTime(std::int32_t ms, int& hour, int& minute, int& second, int& msec) {
  if (ms < 0 || ms >= MsPerDay) return false;
  msec = ms % 1000;
  ms /= 1000;
  second = ms % 60;
  ms /= 60;
  minute = ms % 60;
  hour = ms / 60;
  return true;
}

double EncodeTimestamp(std::int32_t dayNumber, std::int32_t ms) {
  // The cast comes before the multiplication because the product no longer fits 32 bits from day
  // 25 on.
  return static_cast<double>(dayNumber) * MsPerDay + ms;
}

bool DecodeTimestamp(double value, std::int32_t& dayNumber, std::int32_t& ms) {
  if (!std::isfinite(value)) return false;
  double whole = std::floor(value);
  double days = std::floor(whole / MsPerDay);
  if (days < MinDateNumber || days > MaxDateNumber) return false;
  double rest = whole - days * MsPerDay;
  if (rest < 0 || rest >= MsPerDay) return false;
  dayNumber = static_cast<std::int32_t>(days);
  ms = static_cast<std::int32_t>(rest);
  return true;
}

std::int32_t CurrentDateNumber() {
  std::tm tm{};
  int msec = 0;
  std::int32_t day = 0;
  // When the clock reading fails, day stays 0, which is below MinDateNumber and so is no valid
  // date.
  if (LocalNow(tm, msec)) EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, day);
  return day;
}

std::int32_t CurrentTimeMs() {
  std::tm tm{};
  int msec = 0;
  std::int32_t ms = 0;
  // A leap second reads as the last second of the minute.
  if (LocalNow(tm, msec))
    EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, msec, ms);
  return ms;
}

double CurrentTimestamp() {
  std::tm tm{};
  int msec = 0;
  std::int32_t day = 0, ms = 0;
  // Date and time share this one reading, so midnight cannot fall between them as it could between
  // CurrentDateNumber and CurrentTimeMs.
  if (!LocalNow(tm, msec)) return 0;
  EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, day);
  EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, msec, ms);
  return EncodeTimestamp(day, ms);
}

double CurrentDayCount() {
  std::int32_t day = 0, ms = 0;
  if (!DecodeTimestamp(CurrentTimestamp(), day, ms)) return 0;
  return static_cast<double>(day - DateDelta) + static_cast<double>(ms) / MsPerDay;
}

bool CurrencyToBcd(std::int64_t currency, std::uint8_t scale, std::uint8_t* out) {
  if (scale > MaxBcdScale) return false;
  bool negative = currency < 0;
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude has no int64 form.
  std::uint64_t m =
      negative ? 0 - static_cast<std::uint64_t>(currency) : static_cast<std::uint64_t>(currency);
  int lowest;  // index of the digit that receives m's last digit
  if (scale < 4) {
    std::uint64_t div = kPow10[4 - scale];
    // At scale 2 div is 100: 12350 (1.2350) leaves 50, and since 50 * 2 >= 100, m becomes 124
    // (1.24).
    m = m / div + ((m % div) * 2 >= div ? 1 : 0);
    lowest = 31;
  } else {
    // Each decimal beyond four leaves one more trailing zero: scale 6 starts at index 29 and keeps
    // 30 and 31 zero.
    lowest = 35 - scale;
  }
  std::uint8_t digits[32] = {};
  for (int k = lowest; m != 0; --k) {
    // Scale 32 leaves only indexes 0 to 3, so currency 10000 (1.0) fails here, before out is
    // touched.
    if (k < 0) return false;
    SetDigitAt(digits, k, static_cast<std::uint8_t>(m % 10));
    m /= 10;
  }
  // A negative amount can round to zero, such as -1 (-0.0001) at scale 2; the sign bit is then
  // left off.
  bool zero = true;
  for (std::uint8_t b : digits) zero = zero && b == 0;
  out[0] = BcdWrittenPrecision;
  out[1] = static_cast<std::uint8_t>(scale | ((negative && !zero) ? 0x80 : 0));
  std::memcpy(out + 2, digits, sizeof digits);
  return true;
}

bool BcdToCurrency(const std::uint8_t* in, std::int64_t& currency) {
  int precision = in[0];
  int scale = in[1] & 0x3F;
  bool negative = (in[1] & 0x80) != 0;
  if (precision == 0) {
    currency = 0;
    return true;
  }
  if (precision > 64 || scale > precision) return false;
  const std::uint8_t* digits = in + 2;
  int intDigits = precision - scale;
  u128 value = 0;
  constexpr u128 kLimit = static_cast<u128>(1) << 64;  // far above the currency range
  for (int k = 0; k < precision; ++k) {
    std::uint8_t d = DigitAt(digits, k);
    if (d > 9) return false;
    // Precision 6 and scale 5 leave 1 integer digit, so 1.23455 builds 12345 and its last digit,
    // at position 5, rounds that to 12346. Digits further on are still checked to be decimal.
    int fracPos = k - intDigits + 1;  // 1-based position after the point, <= 0 in the integer
    if (fracPos <= 4) {
      value = value * 10 + d;
      // Stopping here keeps a number of up to 64 digits from overflowing the 128-bit value.
      if (value >= kLimit) return false;
    } else if (fracPos == 5 && d >= 5) {
      value += 1;  // half away from zero; later digits cannot change the direction
    }
  }
  // Scale below 4: the missing decimals are zeros.
  for (int k = scale; k < 4; ++k) {
    value *= 10;
    if (value >= kLimit) return false;
  }
  constexpr u128 kMaxPositive = static_cast<u128>(INT64_MAX);
  if (negative) {
    // The negative side reaches one further, to 2^63, which the unsigned negation turns into
    // INT64_MIN.
    if (value > kMaxPositive + 1) return false;
    currency = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value));
  } else {
    if (value > kMaxPositive) return false;
    currency = static_cast<std::int64_t>(value);
  }
  return true;
}

bool DoubleToCurrency(double value, std::int64_t& currency) {
  if (!std::isfinite(value)) return false;
  // The product of a huge finite value may be infinite; the range test refuses it before the cast.
  double r = std::round(value * static_cast<double>(CurrencyScale));
  // 2^63 exactly; the range is half-open because INT64_MAX is not a double.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  currency = static_cast<std::int64_t>(r);
  return true;
}

bool IsGuidText(const char* text, std::size_t length) {
  // The length goes first so that text[37] is read only when it exists.
  if (length != GuidFieldSize || text[0] != '{' || text[37] != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    char c = text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

void NewGuidText(char* out) {
  std::uint8_t b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out;
  *p++ = '{';
  for (int i = 0; i < 16; ++i) {
    // These dashes give groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 0x0F];
  }
  *p++ = '}';
  *p = '\0';
}

}  // namespace tarnix
