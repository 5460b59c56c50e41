/*
 * Tests the conversions between stored field values and their calendar, clock, decimal and text
 * forms. A date is a day number, a time is a count of milliseconds since midnight, a timestamp
 * joins both in one double, and currency is a 64-bit integer in ten-thousandths. The tests run
 * tables of cases through one direction and often back again, so a change to an encoder or parser
 * usually has to be matched by its counterpart. Range ends and refused input are listed next to
 * the ordinary values.
 */
#include "engine/formats/field_values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/formats/field_text.h"

namespace tarnix {
namespace {

TEST(DateNumbers, KnownDays) {
  // Day 1 is 0001-01-01. For 0004-03-01 the three full years give 1095 days, and 31 + 29 + 1 more
  // make 1156, which shows that year 4 counts as a leap year.
  struct Case {
    int y, m, d;
    std::int32_t day;
  } cases[] = {
      {1, 1, 1, 1},
      {1, 12, 31, 365},
      {4, 3, 1, 31 + 29 + 1 + 3 * 365},
      {1899, 12, 30, DateDelta},
      {2010, 1, 1, 733773},
      {2000, 2, 29, 730179},
      {2000, 3, 1, 730180},
      {9999, 12, 31, MaxDateNumber},
  };
  for (const auto& c : cases) {
    std::int32_t day = 0;
    ASSERT_TRUE(EncodeDate(c.y, c.m, c.d, day)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    ASSERT_TRUE(DecodeDate(c.day, y, m, d));
    // Packs the date into one number, 20100101 for 2010-01-01, so one comparison covers year,
    // month and day. Month and day stay below 100 and cannot run into each other.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.day;
  }
}

TEST(DateNumbers, InvalidDates) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, unlike 2000 in the cases
  // above.
  struct Case {
    int y, m, d;
  } cases[] = {{0, 1, 1},     {10000, 1, 1}, {1900, 2, 29}, {2023, 2, 29},
               {2023, 4, 31}, {2023, 0, 1},  {2023, 13, 1}, {2023, 1, 0}};
  for (const auto& c : cases) {
    // The value 42 shows that a refused date leaves the output as it was.
    std::int32_t day = 42;
    EXPECT_FALSE(EncodeDate(c.y, c.m, c.d, day)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(day, 42);
  }
  int y, m, d;
  EXPECT_FALSE(DecodeDate(0, y, m, d));
  EXPECT_FALSE(DecodeDate(MaxDateNumber + 1, y, m, d));
  EXPECT_FALSE(DecodeDate(-5, y, m, d));
}

// Every day number decodes to the day after its predecessor's date, across all 400-year,
// century and leap-year boundaries.
TEST(DateNumbers, ConsecutiveDaysRoundTrip) {
  // Holds the date of the day before. It starts as day 1, which is why the loop begins at day 2.
  int py = 1, pm = 1, pd = 1;
  for (std::int32_t day = 2; day <= MaxDateNumber; ++day) {
    int y, m, d;
    // ASSERT leaves the test at the first failure; EXPECT could report millions of days after a
    // single slip.
    ASSERT_TRUE(DecodeDate(day, y, m, d));
    // Three steps are allowed: one day on in the same month, the first of the next month, or 1
    // January after 31 December.
    bool next = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1) ||
                (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    ASSERT_TRUE(next) << day << ": " << y << "-" << m << "-" << d;
    ASSERT_EQ(pd, pm == 12 && d == 1 && m == 1 ? 31 : pd);
    std::int32_t back = 0;
    ASSERT_TRUE(EncodeDate(y, m, d, back));
    ASSERT_EQ(back, day);
    py = y, pm = m, pd = d;
  }
}

// Weekdays count from Sunday as 1, which makes Friday 6.
TEST(DateNumbers, DayOfWeek) {
  std::int32_t day = 0;
  ASSERT_TRUE(EncodeDate(2010, 1, 1, day));
  EXPECT_EQ(DayOfWeek(day), 6);  // Friday
  ASSERT_TRUE(EncodeDate(2026, 12, 20, day));
  EXPECT_EQ(DayOfWeek(day), 1);  // Sunday
}

TEST(TimeValues, EncodeDecodeAndLimits) {
  std::int32_t ms = 0;
  ASSERT_TRUE(EncodeTime(23, 59, 59, 999, ms));
  EXPECT_EQ(ms, MsPerDay - 1);
  ASSERT_TRUE(EncodeTime(1, 2, 3, 4, ms));
  // 1 hour is 3600000 ms, 2 minutes are 120000 and 3 seconds 3000; with the last 4 that makes
  // 3723004.
  EXPECT_EQ(ms, 3723004);
  int h, m, s, z;
  ASSERT_TRUE(DecodeTime(3723004, h, m, s, z));
  EXPECT_EQ(h * 1000000 + m * 10000 + s * 100 + z, 1020304);
  EXPECT_FALSE(EncodeTime(24, 0, 0, 0, ms));
  EXPECT_FALSE(EncodeTime(0, 60, 0, 0, ms));
  EXPECT_FALSE(EncodeTime(0, 0, 0, 1000, ms));
  // The last valid time is MsPerDay - 1, so a full day is already out of range and does not wrap
  // to midnight.
  EXPECT_FALSE(DecodeTime(MsPerDay, h, m, s, z));
  EXPECT_FALSE(DecodeTime(-1, h, m, s, z));
}

TEST(TimestampValues, SplitsIntoDayAndTime) {
  double t = EncodeTimestamp(733773, 3723004);
  // The sum is a whole number far below 2^53, so a double holds it exactly and plain equality is
  // right here.
  EXPECT_EQ(t, 733773.0 * 86400000.0 + 3723004.0);
  std::int32_t d, ms;
  ASSERT_TRUE(DecodeTimestamp(t, d, ms));
  EXPECT_EQ(d, 733773);
  EXPECT_EQ(ms, 3723004);
  // A fraction of 0.75 tells dropping from rounding, which would give 3723005.
  ASSERT_TRUE(DecodeTimestamp(t + 0.75, d, ms));  // sub-millisecond part is dropped
  EXPECT_EQ(ms, 3723004);
  // Zero is refused because it would mean day 0, one before the first valid day. NaN, the
  // infinities and 1e300 have no day number that an integer could hold.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -1.0, 1e300}) {
    EXPECT_FALSE(DecodeTimestamp(bad, d, ms)) << bad;
  }
}

TEST(TimestampValues, CurrentDayCountMatchesCurrentDate) {
  // This count starts at 1899-12-30, whose day number is DateDelta. Adding DateDelta therefore
  // gives a day number, once floor has dropped the time of day.
  double now = CurrentDayCount();
  std::int32_t today = CurrentDateNumber();
  // The two clock reads may straddle midnight.
  EXPECT_LE(std::fabs(std::floor(now) + DateDelta - today), 1.0);
}

// Writes the high half of each byte first, so packed decimal digits read in their natural order:
// the bytes 0x12 0x50 become "1250".
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* k = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += k[p[i] >> 4];
    s += k[p[i] & 15];
  }
  return s;
}

TEST(BcdValues, ExactBytes) {
  // 125000 is 12.5; at scale 2 it is stored as 1250, right-aligned in 32 digits. The sign is the
  // top bit of the scale byte, so -12.5 has 0x82. The value -49 is -0.0049, which rounds to zero
  // at scale 2 and loses its sign: 0x02, not 0x82.
  struct Case {
    std::int64_t currency;
    std::uint8_t scale;
    std::uint8_t signScale;
    const char* digits;  // the 32 digits; the last 16 bytes stay zero
  } cases[] = {
      {125000, 2, 0x02, "00000000000000000000000000001250"},
      {-125000, 2, 0x82, "00000000000000000000000000001250"},
      {123456789, 4, 0x04, "00000000000000000000000123456789"},
      {15, 6, 0x06, "00000000000000000000000000001500"},
      {10000, 0, 0x00, "00000000000000000000000000000001"},
      {10000, 31, 31, "10000000000000000000000000000000"},
      {0, 2, 0x02, "00000000000000000000000000000000"},
      {-49, 2, 0x02, "00000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    std::uint8_t out[34];
    ASSERT_TRUE(CurrencyToBcd(c.currency, c.scale, out)) << c.currency;
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[1], c.signScale) << c.currency;
    EXPECT_EQ(Hex(out + 2, 16), c.digits) << c.currency << " scale " << int(c.scale);
    EXPECT_EQ(Hex(out + 18, 16), std::string(32, '0'));
  }
}

TEST(BcdValues, RoundTripAcrossScales) {
  const std::int64_t values[] = {0,
                                 1,
                                 -1,
                                 9999,
                                 10000,
                                 -10001,
                                 123456789012345,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t v : values) {
    // From scale 4 up, the four decimals of a currency value are kept whole, so each value has to
    // come back unchanged.
    for (std::uint8_t scale = 4; scale <= 13; ++scale) {  // 19 digits + (scale - 4) <= 32
      std::uint8_t out[34];
      ASSERT_TRUE(CurrencyToBcd(v, scale, out)) << v << " " << int(scale);
      std::int64_t back = 0;
      ASSERT_TRUE(BcdToCurrency(out, back));
      EXPECT_EQ(back, v) << " scale " << int(scale);
    }
  }
}

TEST(BcdValues, RoundsHalfAwayFromZeroBelowFourDecimals) {
  // 12350 is 1.235, which becomes 1.24 at scale 2 and reads back as 12400. The negative value
  // moves away from zero in the same way, to -12400, and 0.4999 at scale 0 falls to 0.
  struct Case {
    std::int64_t in;
    std::uint8_t scale;
    std::int64_t out;
  } cases[] = {{12350, 2, 12400}, {-12350, 2, -12400}, {12349, 2, 12300},
               {5000, 0, 10000},  {-4999, 0, 0},       {123456, 3, 123460}};
  for (const auto& c : cases) {
    std::uint8_t bcd[34];
    ASSERT_TRUE(CurrencyToBcd(c.in, c.scale, bcd));
    std::int64_t back = 0;
    ASSERT_TRUE(BcdToCurrency(bcd, back));
    EXPECT_EQ(back, c.out) << c.in << " scale " << int(c.scale);
  }
}

TEST(BcdValues, RefusesValuesThatDoNotFit) {
  std::uint8_t out[34];
  // The fill makes a partial write visible: a refused value must leave the buffer alone.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(CurrencyToBcd(10000, 32, out));  // 1.0 leaves no integer digit
  // The largest value has 19 digits, and scale 20 adds 16 more decimals to its four. That makes 35
  // digits, more than the 32 there are.
  EXPECT_FALSE(CurrencyToBcd(std::numeric_limits<std::int64_t>::max(), 20, out));
  EXPECT_FALSE(CurrencyToBcd(1, 33, out));
  EXPECT_EQ(out[0], 0xEE);  // untouched
  // 0.9999 needs no integer digit, so it still fits at scale 32, where 1.0 does not.
  EXPECT_TRUE(CurrencyToBcd(9999, 32, out));
}

TEST(BcdValues, ReadsStoredBytesDefensively) {
  // Builds a stored value by hand, with no check that its parts agree, so a case can claim 65
  // digits and supply none. Letters give nibbles above 9, as A gives 10.
  auto make = [](std::uint8_t precision, std::uint8_t signScale, std::string_view nibbles) {
    TBcd b{};
    b.Precision = precision;
    b.SignScale = signScale;
    for (std::size_t i = 0; i < nibbles.size(); ++i) {
      std::uint8_t d =
          static_cast<std::uint8_t>(nibbles[i] <= '9' ? nibbles[i] - '0' : nibbles[i] - 'A' + 10);
      // The first digit of a pair goes into the high half. The bytes start at zero, so or-ing is
      // enough: "12345" gives 0x12 0x34 0x50.
      b.Digits[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
    return b;
  };
  // Values are in ten-thousandths, so 123.45 is 1234500. The digits 9223372036854775808 at scale 4
  // are accepted with the sign bit and refused without it, because the 64-bit range reaches one
  // further below zero than above.
  struct Case {
    TBcd bcd;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {TBcd{}, true, 0},                          // blank bytes
      {make(5, 2, "12345"), true, 1234500},       // 123.45 in a short precision
      {make(5, 0x80 | 5, "12345"), true, -1235},  // -0.12345 rounds to -0.1235 (away)
      {make(6, 6, "000050"), true, 1},            // 0.00005 rounds up
      {make(6, 6, "000049"), true, 0},
      {make(4, 2, "12A4"), false, 0},                   // nibble above 9
      {make(4, 5, "1234"), false, 0},                   // scale above precision
      {make(65, 0, ""), false, 0},                      // more digits than the bytes hold
      {make(20, 0, "99999999999999999999"), false, 0},  // beyond the currency range
      {make(15, 0, "922337203685477"), true, 9223372036854770000},
      {make(19, 0x80 | 4, "9223372036854775808"), true, std::numeric_limits<std::int64_t>::min()},
      {make(19, 4, "9223372036854775808"), false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::int64_t v = 0;
    // Reads the struct as raw bytes, so its members have to lie in stored order: precision, sign
    // with scale, then digits.
    bool ok = BcdToCurrency(reinterpret_cast<const std::uint8_t*>(&cases[i].bcd), v);
    EXPECT_EQ(ok, cases[i].ok) << "case " << i;
    // The value is compared when success was both expected and reported; a wrong result flag has
    // already failed above.
    if (ok && cases[i].ok) {
      EXPECT_EQ(v, cases[i].value) << "case " << i;
    }
  }
}

TEST(CurrencyValues, FromDouble) {
  std::int64_t c = 0;
  // 1.23456 is 12345.6 ten-thousandths and rounds to 12346. The next value, -0.00005, is half a
  // unit and rounds away from zero to -1.
  ASSERT_TRUE(DoubleToCurrency(1.23456, c));
  EXPECT_EQ(c, 12346);
  ASSERT_TRUE(DoubleToCurrency(-0.00005, c));
  EXPECT_EQ(c, -1);
  EXPECT_FALSE(DoubleToCurrency(std::nan(""), c));
  EXPECT_FALSE(DoubleToCurrency(1e300, c));
  EXPECT_FALSE(DoubleToCurrency(-HUGE_VAL, c));
  EXPECT_EQ(CurrencyToDouble(12345), 1.2345);
}

TEST(GuidValues, TextFormAndNewValues) {
  // The text form needs both braces, hyphens at fixed places and exactly 38 characters; hex digits
  // may be in either case.
  struct Case {
    std::string_view text;
    bool ok;
  } cases[] = {
      {"{01234567-89AB-CDEF-0123-456789abcdef}", true},
      {"01234567-89AB-CDEF-0123-456789abcdef", false},
      {"{01234567-89AB-CDEF-0123-456789abcdeg}", false},
      {"{01234567+89AB-CDEF-0123-456789abcdef}", false},
      {"{01234567-89AB-CDEF-0123-456789abcdef)", false},
      {"{01234567-89AB-CDEF-0123-456789abcdef}x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGuidText(c.text.data(), c.text.size()), c.ok) << c.text;
  // Room for the 38 characters and the terminating zero that strlen relies on below.
  char a[39], b[39];
  NewGuidText(a);
  NewGuidText(b);
  EXPECT_EQ(std::strlen(a), 38u);
  EXPECT_TRUE(IsGuidText(a, 38)) << a;
  // The brace, 8 digits, a hyphen, 4 digits and another hyphen fill positions 0 to 14, so the
  // version digit is at 15.
  EXPECT_EQ(a[15], '4');  // version 4
  EXPECT_STRNE(a, b);
}

// --- text forms ----------------------------------------------------------------------

TEST(ValueText, DatesTimesAndTimestamps) {
  // The year needs four digits, while month, day and hour may have one. Minutes need two, so
  // "7:05" passes and "12:3" does not. Seconds may be left out, and a fraction has one to three
  // digits, with ".5" meaning 500 ms.
  struct Case {
    TDataType type;
    std::string_view text;
    bool ok;
    std::string_view formatted;  // the text written back, when ok
  } cases[] = {
      {dtDate, "2010-01-01", true, "2010-01-01"},
      {dtDate, "0001-1-1", true, "0001-01-01"},
      {dtDate, "2000-02-29", true, "2000-02-29"},
      {dtDate, "1900-02-29", false, ""},
      {dtDate, "10-01-01", false, ""},
      {dtDate, "2010-01-01 ", false, ""},
      {dtDate, " 2010-01-01", false, ""},
      {dtDate, "2010/01/01", false, ""},
      {dtDate, "2010-001-01", false, ""},
      {dtDate, "", false, ""},
      {dtTime, "12:34:56.789", true, "12:34:56.789"},
      {dtTime, "7:05", true, "07:05:00.000"},
      {dtTime, "07:05:09.5", true, "07:05:09.500"},
      {dtTime, "23:59:59.999", true, "23:59:59.999"},
      {dtTime, "24:00", false, ""},
      {dtTime, "12:60", false, ""},
      {dtTime, "12:34:56.", false, ""},
      {dtTime, "12:34:56.7890", false, ""},
      {dtTime, "12:3", false, ""},
      {dtTimestamp, "2010-01-01 00:00:00.000", true, "2010-01-01 00:00:00.000"},
      {dtTimestamp, "2010-01-01", true, "2010-01-01 00:00:00.000"},
      {dtTimestamp, "2010-01-01 13:14", true, "2010-01-01 13:14:00.000"},
      {dtTimestamp, "2010-01-01T13:14", false, ""},
      {dtTimestamp, "2010-01-01 ", false, ""},
      {dtTimestamp, "2010-01-01  13:14", false, ""},
  };
  for (const auto& c : cases) {
    // One buffer serves the three formats; a timestamp is the longest, as it holds a date and a
    // time.
    char out[TimestampTextMax];
    std::size_t n = 0;
    bool ok = false;
    if (c.type == dtDate) {
      std::int32_t d;
      ok = ParseDate(c.text, d);
      if (ok) n = FormatDate(d, out);
    } else if (c.type == dtTime) {
      std::int32_t t;
      ok = ParseTime(c.text, t);
      if (ok) n = FormatTime(t, out);
    } else {
      double t;
      ok = ParseTimestamp(c.text, t);
      if (ok) n = FormatTimestamp(t, out);
    }
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    if (ok) {
      EXPECT_EQ(std::string_view(out, n), c.formatted);
    }
  }
  char out[TimestampTextMax];
  // A value out of range gives length 0, so a caller can tell it from a formatted text.
  EXPECT_EQ(FormatDate(0, out), 0u);
  EXPECT_EQ(FormatTime(MsPerDay, out), 0u);
  EXPECT_EQ(FormatTimestamp(std::nan(""), out), 0u);
}

TEST(ValueText, Integers) {
  // Both limits are inclusive and the whole text has to be a number: a trailing blank, a decimal
  // point or a hex prefix is refused. The value one past the 64-bit maximum must fail and not wrap
  // around.
  struct Case {
    std::string_view text;
    std::int64_t min, max;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"32767", INT16_MIN, INT16_MAX, true, 32767},
      {"32768", INT16_MIN, INT16_MAX, false, 0},
      {"-32768", INT16_MIN, INT16_MAX, true, -32768},
      {"+7", 0, 65535, true, 7},
      {"-1", 0, 65535, false, 0},
      {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"99999999999999999999999", INT64_MIN, INT64_MAX, false, 0},
      {"", INT64_MIN, INT64_MAX, false, 0},
      {"-", INT64_MIN, INT64_MAX, false, 0},
      {"1 ", INT64_MIN, INT64_MAX, false, 0},
      {"1.0", INT64_MIN, INT64_MAX, false, 0},
      {"0x10", INT64_MIN, INT64_MAX, false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t v = 0;
    EXPECT_EQ(ParseInteger(c.text, c.min, c.max, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  char out[IntegerTextMax];
  // The smallest value gives the longest text, a sign and 19 digits. The view reads the buffer
  // after the call has filled it, since both arguments are evaluated first.
  EXPECT_EQ(std::string_view(out, FormatInteger(INT64_MIN, out)), "-9223372036854775808");
}

TEST(ValueText, FloatsRoundTripShortest) {
  const double values[] = {0.0, 0.1, -2.5, 1e-300, 123456789.125, DBL_MAX, DBL_MIN, 1.0 / 3};
  for (double v : values) {
    char out[FloatTextMax];
    std::size_t n = FormatFloat(v, out);
    ASSERT_GT(n, 0u);
    // None of the values is -1, so a parser that reported success without storing a result would
    // fail the comparison.
    double back = -1;
    ASSERT_TRUE(ParseFloat(std::string_view(out, n), back)) << std::string_view(out, n);
    // Exact equality is meant: the text has to carry enough digits to restore the same double,
    // even for 1.0 / 3.
    EXPECT_EQ(back, v);
  }
  char out[FloatTextMax];
  EXPECT_EQ(std::string_view(out, FormatFloat(0.1, out)), "0.1");
  // A sign or a missing integer part is accepted, but the words inf and nan are not. 1e999 is well
  // formed and still refused, as it exceeds DBL_MAX.
  struct Case {
    std::string_view text;
    bool ok;
  } cases[] = {{"1e5", true},  {"+1.5", true}, {"-.5", true},    {".", false},
               {"inf", false}, {"nan", false}, {"1e999", false}, {"1.5x", false},
               {"", false},    {"--1", false}, {"+-1", false},   {"0x1p3", false}};
  for (const auto& c : cases) {
    double v;
    EXPECT_EQ(ParseFloat(c.text, v), c.ok) << "'" << c.text << "'";
  }
}

TEST(ValueText, CurrencyDecimals) {
  // 1.23455 is 12345.5 ten-thousandths and rounds away from zero to 12346. Formatting drops
  // trailing zeros, so 125000 becomes "12.5" and 30000 becomes "3", and ".5" gains its leading
  // zero.
  struct Case {
    std::string_view text;
    bool ok;
    std::int64_t value;
    std::string_view formatted;
  } cases[] = {
      {"12.5", true, 125000, "12.5"},
      {"-12.5", true, -125000, "-12.5"},
      {"3", true, 30000, "3"},
      {"0.0001", true, 1, "0.0001"},
      {"1.23455", true, 12346, "1.2346"},
      {"-1.23455", true, -12346, "-1.2346"},
      {".5", true, 5000, "0.5"},
      {"922337203685477.5807", true, INT64_MAX, "922337203685477.5807"},
      {"922337203685477.5808", false, 0, ""},
      {"-922337203685477.5808", true, INT64_MIN, "-922337203685477.5808"},
      {"1e3", false, 0, ""},
      {"1,5", false, 0, ""},
      {"", false, 0, ""},
      {"-", false, 0, ""},
  };
  for (const auto& c : cases) {
    std::int64_t v = 0;
    ASSERT_EQ(ParseCurrency(c.text, v), c.ok) << "'" << c.text << "'";
    if (!c.ok) continue;
    EXPECT_EQ(v, c.value) << c.text;
    char out[CurrencyTextMax];
    EXPECT_EQ(std::string_view(out, FormatCurrency(v, out)), c.formatted);
  }
}

TEST(ValueText, ValueTextByType) {
  // The type decides what counts as a value: 40000 fits dtWord but not dtSmallInt, and an exponent
  // is accepted for dtFloat even as stCurrency but not for dtBCD. A BLOB has no text form here,
  // and 13 is not a known type.
  struct Case {
    TDataType type;
    TSubType sub;
    std::string_view text;
    bool ok;
  } cases[] = {
      {dtString, stNone, "anything at all", true},
      {dtString, stGUID, "{01234567-89AB-CDEF-0123-456789ABCDEF}", true},
      {dtString, stGUID, "not a guid", false},
      {dtBoolean, stNone, "true", true},
      {dtBoolean, stNone, "FALSE", true},
      {dtBoolean, stNone, "1", false},
      {dtSmallInt, stNone, "40000", false},
      {dtWord, stNone, "40000", true},
      {dtInteger, stAutoInc, "2147483648", false},
      {dtLargeInt, stNone, "2147483648", true},
      {dtFloat, stCurrency, "1.5e2", true},
      {dtBCD, stNone, "1.5", true},
      {dtBCD, stNone, "1.5e2", false},
      {dtDate, stNone, "CURRENT_DATE", false},  // a default word, not a value
      {dtBlob, stMemo, "text", false},
      {dtBytes, stNone, "raw", true},
      {13, stNone, "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValueText(c.type, c.sub, 0, c.text), c.ok) << int(c.type) << " '" << c.text << "'";
  }
}

}  // namespace
}  // namespace tarnix
