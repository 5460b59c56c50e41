/*
 * Translates between the spelled names of built-in functions and constant words and the codes that
 * expression nodes carry. A name goes through a binary search over one constant sorted table,
 * whose entry supplies the code and the argument form. A code goes back to a name through a few
 * fixed answers and then a linear scan of the same table. Because the scan takes the first match,
 * the order of the table matters to both directions.
 */
#include "sql/expressions/function_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sql/parser/exp_token.h"

namespace tarnix {

namespace {

using F = TFunctionForm;

// Entries must stay in ascending byte order and in upper case: the search folds only the name it
// is given, and a misplaced word could no longer be found. A word that is a prefix of another
// comes first, as ATAN before ATAN2. Several words may share a code, as CEIL and CEILING do.
constexpr TFunctionWord Words[] = {
    {"ABS", fnAbs, F::One},
    {"ACOS", fnAcos, F::One},
    {"ALLTRIM", fnTrimBoth, F::TrimBlank},
    {"ASIN", fnAsin, F::One},
    {"ATAN", fnAtan, F::One},
    {"ATAN2", fnAtan2, F::Two},
    {"AVG", fnAvg, F::Aggregate},
    {"CASE", fnCase, F::Case},
    {"CAST", fnCast, F::Cast},
    {"CEIL", fnCeiling, F::One},
    {"CEILING", fnCeiling, F::One},
    {"COALESCE", fnCoalesce, F::Coalesce},
    {"CONCAT", fnConcat, F::With},
    {"COS", fnCos, F::One},
    {"COT", fnCot, F::One},
    {"COUNT", fnCount, F::Aggregate},
    {"CURRENT_DATE", fnCurrentDate, F::NoArgs},
    {"CURRENT_GUID", fnCurrentGuid, F::NoArgs},
    {"CURRENT_TIME", fnCurrentTime, F::NoArgs},
    {"CURRENT_TIMESTAMP", fnCurrentTimestamp, F::NoArgs},
    {"DAYSFROMMSECS", fnDaysFromMSecs, F::One},
    {"DEGREES", fnDegrees, F::One},
    {"EXP", fnExp, F::One},
    {"EXTRACT", fnExtractYear, F::Extract},
    {"FALSE", 0, F::Constant},
    {"FLOOR", fnFloor, F::One},
    {"HOURSFROMMSECS", fnHoursFromMSecs, F::One},
    {"IDENT_CURRENT", fnIdentCurrent, F::TableName},
    {"IF", fnIf, F::If},
    {"IFNULL", fnIfNull, F::IfNull},
    {"LASTAUTOINC", fnLastAutoInc, F::TableName},
    {"LCASE", fnLower, F::One},
    {"LEFT", fnLeft, F::ForCount},
    {"LENGTH", fnLength, F::One},
    {"LOG", fnLog, F::One},
    {"LOG10", fnLog10, F::One},
    {"LOWER", fnLower, F::One},
    {"LTRIM", fnTrimLeading, F::TrimBlank},
    {"MAX", fnMax, F::Aggregate},
    {"MIN", fnMin, F::Aggregate},
    {"MINSFROMMSECS", fnMinsFromMSecs, F::One},
    {"MOD", fnMod, F::Two},
    {"MSECSFROMMSECS", fnMSecsFromMSecs, F::One},
    {"NULL", 0, F::Constant},
    {"NULLIF", fnNullIf, F::NullIf},
    {"OCCURS", fnOccurs, F::FindIn},
    {"PI", fnPi, F::NoArgs},
    {"POS", fnPosition, F::FindIn},
    {"POSITION", fnPosition, F::FindIn},
    {"POWER", fnPower, F::Power},
    {"RADIANS", fnRadians, F::One},
    {"RAND", fnRand, F::Rand},
    {"REPEAT", fnRepeat, F::ForCount},
    {"REPLACE", fnReplace, F::Replace},
    {"RIGHT", fnRight, F::ForCount},
    {"ROUND", fnRound, F::ToPlaces},
    {"RTRIM", fnTrimTrailing, F::TrimBlank},
    {"RUNSUM", fnRunSum, F::Aggregate},
    {"SECSFROMMSECS", fnSecsFromMSecs, F::One},
    {"SIGN", fnSign, F::One},
    {"SIN", fnSin, F::One},
    {"SQRT", fnSqrt, F::One},
    {"STDDEV", fnStdDev, F::Aggregate},
    {"SUBSTRING", fnSubstring, F::Substring},
    {"SUM", fnSum, F::Aggregate},
    {"TAN", fnTan, F::One},
    {"TEXTOCCURS", fnTextOccurs, F::TextSearch},
    {"TEXTSEARCH", fnTextSearch, F::TextSearch},
    {"TRIM", fnTrimBoth, F::Trim},
    {"TRUE", 0, F::Constant},
    {"TRUNC", fnTruncate, F::ToPlaces},
    {"TRUNCATE", fnTruncate, F::ToPlaces},
    {"UCASE", fnUpper, F::One},
    {"UPPER", fnUpper, F::One},
    {"YEARSFROMMSECS", fnYearsFromMSecs, F::One},
};

// Folds ASCII letters alone, so the result does not depend on the locale and bytes outside a to z
// pass through unchanged.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Compares a name with an upper-case table word, ASCII letters without regard to case.
int CompareWord(std::string_view name, std::string_view word) {
  const std::size_t n = std::min(name.size(), word.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned so that bytes above 127 sort after the ASCII letters whether or not
    // plain char is signed.
    const unsigned char a = static_cast<unsigned char>(UpperAscii(name[i]));
    const unsigned char b = static_cast<unsigned char>(word[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With an equal common part the shorter one sorts first: LOG against LOG10 gives -1, which
  // matches the table order.
  return name.size() < word.size() ? -1 : name.size() > word.size() ? 1 : 0;
}

}  // namespace

const TFunctionWord* FindFunctionWord(std::string_view name) {
  // The table is sorted by name, so a binary search finds a word.
  std::size_t lo = 0, hi = std::size(Words);
  // The candidates are the half-open range from lo up to but excluding hi, so mid is a valid
  // index. An empty name sorts before each word, moves hi down to 0 and ends with nullptr.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int c = CompareWord(name, Words[mid].Name);
    if (c == 0) return &Words[mid];
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

std::string_view FunctionName(std::uint8_t code) {
  // The table holds just the first EXTRACT code, so the codes of the other parts would not be
  // found by the scan below.
  if (IsExtractCode(code)) return "EXTRACT";
  // Fixed answers are needed where the scan would give another name or none: fnTrimBoth would come
  // out as ALLTRIM, CASE lacks its THEN, and user functions have no entry.
  switch (code) {
    case fnIf:
      return "IF";
    case fnIfNull:
      return "IFNULL";
    case fnCoalesce:
      return "COALESCE";
    case fnNullIf:
      return "NULLIF";
    case fnCase:
      return "CASE..THEN";
    case fnTrimLeading:
      return "LTRIM";
    case fnTrimTrailing:
      return "RTRIM";
    case fnTrimBoth:
      return "TRIM";
    case fnUserFunction:
      return "function";
    default:
      break;
  }
  // For a code with several spellings the alphabetically first one is returned, so fnCeiling gives
  // CEIL.
  for (const TFunctionWord& w : Words)
    if (w.Code == code) return w.Name;
  return {};
}

}  // namespace tarnix
