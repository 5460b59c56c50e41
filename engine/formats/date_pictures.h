// Dates and times written and read by a picture, as import and export take them from the
// user. A picture is made of these parts (letters in either case); every other character,
// and any text in double or single quotes, stands for itself:
//   yyyy     the year, four digits          yy      the year, two digits (00-49: 2000-2049,
//                                                    50-99: 1950-1999 when read)
//   m, mm    the month (mm: two digits)     mmm     short month name   mmmm  long month name
//   d, dd    the day (dd: two digits)       ddd     short day name     dddd  long day name
//   h, hh    the hour                       n, nn   the minute; m and mm after an hour part
//   s, ss    the second                     z, zzz  the milliseconds (zzz: three digits)
//   AMPM     the locale's AM or PM text; the hour then runs 1 to 12
// Reading accepts one or two digits where a picture part is a single letter or a pair (so
// "d/m/yyyy" reads "5/11/2024" and "05/11/2024"), at most four for yyyy and three for zzz,
// names in any case, and needs the whole text to match; missing time parts are 0. A date
// picture must name the year, month and day, a time picture the hour, else nothing reads.
// A picture object is immutable once made; the names come from the locale formats given to
// each call. Any thread may use one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/locales.h"

namespace tarnix {

// The calendar and clock parts a picture writes or reads. Unused parts stay 0.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int DayOfWeek = 0;  // 1 Sunday .. 7 Saturday, for the day names; 0 unknown
};

// A picture read once into its parts, then used for every value.
class TDateTimePicture {
 public:
  explicit TDateTimePicture(std::string_view picture);

  // The year, month (number or name) and day are all parts of it.
  bool NamesDate() const { return Date_ == 7; }
  // An hour is part of it.
  bool NamesTime() const { return HasHour_; }

  // Appends the parts as the picture says.
  void Format(const TDateTimeParts& parts, const TLocaleFormats& names, std::string& out) const;
  // Reads text by the picture into parts; false when it does not match or a part is out of
  // its range (month 1-12, a day of that month, hour 0-23 or 1-12 with AMPM, minute and
  // second 0-59).
  bool Parse(std::string_view text, const TLocaleFormats& names, TDateTimeParts& parts) const;

 private:
  enum class TPart : std::uint8_t {
    Literal,
    Year4,
    Year2,
    Month,
    Month2,
    MonthShort,
    MonthLong,
    Day,
    Day2,
    DayShort,
    DayLong,
    Hour,
    Hour2,
    Minute,
    Minute2,
    Second,
    Second2,
    Milli,
    Milli3,
    AmPm
  };
  struct TItem {
    TPart Part;
    std::string Text;  // a literal's characters
  };
  std::vector<TItem> Items_;
  unsigned Date_ = 0;  // bits: 1 year, 2 month, 4 day
  bool HasHour_ = false;
  bool TwelveHours_ = false;
};

}  // namespace tarnix
