/*
 * Takes calendar and clock parts out of date and time values, and splits a millisecond count into
 * units. ExtractPart first reduces the value to a day number, a time of day or both, then serves
 * clock codes from the time and calendar codes from the day.
 */
#include "sql/expressions/date_functions.h"

#include <cmath>

#include "engine/formats/field_values.h"

namespace tarnix {

bool ExtractPart(std::uint8_t code, const TExpToken& value, std::int64_t& part) {
  std::int32_t day = 0, ms = 0;
  bool hasDate = false, hasTime = false;
  switch (value.DataType) {
    case dtDate:
      day = value.Get<std::int32_t>();
      hasDate = true;
      break;
    case dtTime:
      ms = value.Get<std::int32_t>();
      hasTime = true;
      break;
    case dtTimestamp:
      if (!DecodeTimestamp(value.Get<double>(), day, ms)) return false;
      hasDate = hasTime = true;
      break;
    default:
      return false;
  }
  // Relies on the numbering of the codes: the clock parts start at fnExtractHour and the calendar
  // parts lie below it.
  if (code >= fnExtractHour) {
    if (!hasTime) {
      part = 0;  // a date is at midnight
      return true;
    }
    int h, m, s, z;
    if (!DecodeTime(ms, h, m, s, z)) return false;
    part = code == fnExtractHour     ? h
           : code == fnExtractMinute ? m
           : code == fnExtractSecond ? s
                                     : z;
    return true;
  }
  if (!hasDate) return false;
  int y, mo, d;
  if (!DecodeDate(day, y, mo, d)) return false;
  // The day of the year is the distance from January 1st plus one, so February 1st gives 31 + 1 =
  // 32.
  std::int32_t jan1 = 0;
  EncodeDate(y, 1, 1, jan1);
  const int dayOfYear = day - jan1 + 1;
  switch (code) {
    case fnExtractYear:
      part = y;
      break;
    case fnExtractMonth:
      part = mo;
      break;
    case fnExtractDay:
      part = d;
      break;
    case fnExtractDayOfWeek:
      part = DayOfWeek(day);
      break;
    case fnExtractDayOfYear:
      part = dayOfYear;
      break;
    case fnExtractWeek:
      // Shifts the days by January 1st's weekday so that weeks break on Sunday. If January 1st is
      // a Monday (2), January 6th gives (5 + 1) / 7 + 1 = 1 and January 7th gives (6 + 1) / 7 + 1
      // = 2.
      part = (dayOfYear - 1 + DayOfWeek(jan1) - 1) / 7 + 1;
      break;
    default:
      return false;
  }
  return true;
}

std::int64_t MSecsComponent(std::uint8_t code, double ms) {
  if (!std::isfinite(ms)) return 0;
  const long double total = std::trunc(static_cast<long double>(ms));
  auto whole = [&](long double unit) { return std::trunc(total / unit); };
  // Counts whole units and drops those that fill the next larger one: 90,061,000 ms is 25 whole
  // hours, of which 25 mod 24 = 1 is left. The sign of a negative count is kept.
  auto left = [&](long double unit, long double within) { return std::fmod(whole(unit), within); };
  long double v;
  switch (code) {
    case fnYearsFromMSecs:
      v = whole(365.0L * MsPerDay);
      break;
    case fnDaysFromMSecs:
      v = left(MsPerDay, 365);
      break;
    case fnHoursFromMSecs:
      v = left(3600000, 24);
      break;
    case fnMinsFromMSecs:
      v = left(60000, 60);
      break;
    case fnSecsFromMSecs:
      v = left(1000, 60);
      break;
    default:
      v = std::fmod(total, 1000.0L);
      break;
  }
  // A component beyond the 32-bit range is answered with 0.
  if (v > 2147483647.0L || v < -2147483648.0L) return 0;
  return static_cast<std::int64_t>(v);
}

}  // namespace tarnix
