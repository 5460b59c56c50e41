// Text forms of field values, as kept in a descriptor's DefaultValue, MinValue and MaxValue
// and used by import, export and the tool:
//   Date "yyyy-mm-dd", Time "hh:mm:ss.zzz", Timestamp "yyyy-mm-dd hh:mm:ss.zzz",
//   Boolean "TRUE"/"FALSE", Float the shortest text that reads back to the same double,
//   BCD and Currency the decimal text with at most 4 decimals ("-12.5", "3").
// Parsers are strict: the whole text must be one value of the type (no surrounding blanks,
// no trailing characters, no out-of-range numbers or calendar dates), else they return
// false and leave the output untouched. Formatters write into the caller's buffer, which
// must hold the type's *TextMax bytes; they return the length written (no terminating zero).
// No allocation, no state; any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/text_utils.h"
#include "engine/formats/field_types.h"

namespace tarnix {

inline constexpr std::size_t DateTextMax = 10;       // 9999-12-31
inline constexpr std::size_t TimeTextMax = 12;       // 23:59:59.999
inline constexpr std::size_t TimestampTextMax = 23;  // date, blank, time
inline constexpr std::size_t IntegerTextMax = 20;    // -9223372036854775808
inline constexpr std::size_t FloatTextMax = 32;
inline constexpr std::size_t CurrencyTextMax = 21;  // -922337203685477.5808

// Dates accept a 4-digit year and 1- or 2-digit month and day; times "h[h]:mm", "h[h]:mm:ss"
// or "h[h]:mm:ss.z[z[z]]" (the digits after the point are a fraction of a second); a
// timestamp is a date, optionally followed by one blank and a time.
bool ParseDate(std::string_view text, std::int32_t& dayNumber);
bool ParseTime(std::string_view text, std::int32_t& ms);
bool ParseTimestamp(std::string_view text, double& value);
// "TRUE" or "FALSE" in any case.
bool ParseBoolean(std::string_view text, bool& value);
// An optional sign and decimal digits, within min..max.
bool ParseInteger(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value);
// A finite decimal number with an optional exponent.
bool ParseFloat(std::string_view text, double& value);
// A decimal number with an optional sign and fraction; digits past the fourth decimal are
// rounded half away from zero.
bool ParseCurrency(std::string_view text, std::int64_t& currency);

// Formatters return 0 when the value has no text form (an invalid day number or time).
std::size_t FormatDate(std::int32_t dayNumber, char* out);
std::size_t FormatTime(std::int32_t ms, char* out);
std::size_t FormatTimestamp(double value, char* out);
std::string_view FormatBoolean(bool value);
std::size_t FormatInteger(std::int64_t value, char* out);
std::size_t FormatFloat(double value, char* out);
std::size_t FormatCurrency(std::int64_t currency, char* out);

// Special default words, compared without regard to case (SameAsciiNoCase).
inline constexpr std::string_view CurrentDateWord = "CURRENT_DATE";
inline constexpr std::string_view CurrentTimeWord = "CURRENT_TIME";
inline constexpr std::string_view CurrentTimestampWord = "CURRENT_TIMESTAMP";
inline constexpr std::string_view CurrentGuidWord = "CURRENT_GUID";

// Whether `text` is a value of the field's type in the form above (strings, bytes and
// wide strings take any text, which is cut to their size when applied; a GUID needs the
// GUID text). The special default words are not values: the caller decides where they are
// allowed.
bool IsValueText(TDataType type, TSubType subType, std::uint16_t size, std::string_view text);

}  // namespace tarnix
