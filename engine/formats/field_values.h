// Stored encodings of field values, shared by the record image, the index keys, cursors and
// the SQL engine (CAST, date arithmetic):
//   Date       signed 32-bit day number, day 1 = 0001-01-01 (1899-12-30 is day 693594)
//   Time       signed 32-bit milliseconds since midnight, 0 .. 86,399,999
//   Timestamp  double: day number * 86,400,000 + milliseconds since midnight
//   Boolean    16-bit 0 or 1; anything else is stored as 1
//   BCD        34 bytes: precision (32 when written), sign-and-scale (bit 7 = negative, low
//              six bits = scale), 32 bytes of digits two per byte, high nibble first; the
//              first `precision` digits form the number, its last `scale` digits the fraction.
//              Values pass through the 64-bit currency type, scaled by 10,000.
//   GUID       the 38-character text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// Every function is plain: no allocation, no exceptions, no state (except the clock and the
// random source behind NewGuidText); any thread may call them. Functions that can meet bad
// input (bytes from disk, out-of-range values) return false and leave nothing half-done.
// The text forms are in engine/formats/field_text.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/formats/field_types.h"

namespace tarnix {

// --- dates and times ---------------------------------------------------------------------
inline constexpr std::int32_t DateDelta = 693594;       // day number of 1899-12-30
inline constexpr std::int32_t MinDateNumber = 1;        // 0001-01-01
inline constexpr std::int32_t MaxDateNumber = 3652059;  // 9999-12-31
inline constexpr std::int32_t MsPerDay = 86400000;

constexpr bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
// Days of the month, 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);  // years 1..9999

// Day number of a calendar date; false for an invalid date.
bool EncodeDate(int year, int month, int day, std::int32_t& dayNumber);
// Calendar date of a day number; false outside MinDateNumber..MaxDateNumber.
bool DecodeDate(std::int32_t dayNumber, int& year, int& month, int& day);
// 1 = Sunday .. 7 = Saturday; the day number must be valid.
int DayOfWeek(std::int32_t dayNumber);

bool EncodeTime(int hour, int minute, int second, int msec, std::int32_t& ms);
// false when ms lies outside 0 .. MsPerDay - 1.
bool DecodeTime(std::int32_t ms, int& hour, int& minute, int& second, int& msec);

double EncodeTimestamp(std::int32_t dayNumber, std::int32_t ms);
// Splits a stored timestamp (fractions of a millisecond are dropped); false for NaN,
// infinities and a day outside MinDateNumber..MaxDateNumber.
bool DecodeTimestamp(double value, std::int32_t& dayNumber, std::int32_t& ms);

// The local date and time now.
std::int32_t CurrentDateNumber();
std::int32_t CurrentTimeMs();
double CurrentTimestamp();
// The local time now as a day count relative to 1899-12-30, the fraction the time of day.
double CurrentDayCount();

// --- Boolean -----------------------------------------------------------------------------
constexpr std::uint16_t NormalizeBoolean(std::uint16_t value) {
  return value != 0 ? 1 : 0;
}

// --- currency and BCD --------------------------------------------------------------------
inline constexpr std::int64_t CurrencyScale = 10000;
inline constexpr std::uint8_t BcdWrittenPrecision = 32;

struct TBcd {
  std::uint8_t Precision;
  std::uint8_t SignScale;
  std::uint8_t Digits[32];
};
static_assert(sizeof(TBcd) == BcdPhysicalSize);

// Writes a currency value (value / 10,000) with precision 32 and `scale` digits after the
// point, rounding half away from zero when scale < 4. False when scale > 32 or the value
// needs more than 32 digits at that scale; `out` (34 bytes) is then untouched.
bool CurrencyToBcd(std::int64_t currency, std::uint8_t scale, std::uint8_t* out);
// Reads 34 stored bytes into a currency value, rounding half away from zero past 4
// decimals. All-zero bytes (precision 0) read as 0. False for a precision above 64, a scale
// above the precision, a digit nibble above 9 or a value outside the currency range.
bool BcdToCurrency(const std::uint8_t* in, std::int64_t& currency);

// Rounds half away from zero to 4 decimals; false for NaN, infinities and out-of-range values.
bool DoubleToCurrency(double value, std::int64_t& currency);
constexpr double CurrencyToDouble(std::int64_t currency) {
  return static_cast<double>(currency) / static_cast<double>(CurrencyScale);
}

// --- GUID --------------------------------------------------------------------------------
// True for "{" 8-4-4-4-12 hex digits "}" (either case), exactly 38 characters.
bool IsGuidText(const char* text, std::size_t length);
// A new random (version 4) GUID in upper case: 38 characters and a terminating zero.
void NewGuidText(char* out);

}  // namespace tarnix
