/*
 * Turns a date and time picture into a list of items once, in the constructor, so that formatting
 * and parsing walk the same list in the same order. The constructor also records whether the
 * picture uses a twelve-hour clock and which date parts it has; Format and Parse only read that
 * state. Format appends to the caller's string, while Parse consumes the text item by item, checks
 * the ranges at the end and hands over its result only on success.
 */
#include "engine/formats/date_pictures.h"

#include <array>

#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Needs at < text.size(). Case is ignored, so "Yy" is one run of two.
std::size_t RunLength(std::string_view text, std::size_t at) {
  std::size_t n = 1;
  while (at + n < text.size() && Lower(text[at + n]) == Lower(text[at])) ++n;
  return n;
}

// Collects the digits from the right, then appends them reversed. width is a minimum: 7 with width
// 2 gives "07", 123 stays "123". Negative values print as 0.
void AppendNumber(std::string& out, int value, int width) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 11);
  while (n < width) digits[n++] = '0';
  while (n > 0) out += digits[--n];
}

// Up to maxDigits decimal digits at text[at...]; at least one.
bool ReadNumber(std::string_view text, std::size_t& at, std::size_t maxDigits, int& value) {
  // The digit limit lets parts stand without separators: yyyymmdd splits "20240315" into 2024, 3
  // and 15. When no digit is found, at stays where it was.
  std::size_t n = 0;
  value = 0;
  while (n < maxDigits && at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++n;
  }
  return n > 0;
}

// The longest of the names that text continues with, compared without regard to case.
template <std::size_t N>
int ReadName(std::string_view text, std::size_t& at, const std::array<std::string, N>& names) {
  // Taking the longest match matters when one name begins another: with "M1" and "M10" in the
  // list, the text "M10" must not stop at "M1". Without a match the result is -1 and at is
  // unmoved, so the caller can try another list.
  int best = -1;
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string& name = names[i];
    if (name.empty() || name.size() <= bestLength || text.size() - at < name.size()) continue;
    if (SameText(text.substr(at, name.size()), name)) {
      best = static_cast<int>(i);
      bestLength = name.size();
    }
  }
  if (best >= 0) at += bestLength;
  return best;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  return !word.empty() && text.size() - at >= word.size() &&
         SameText(text.substr(at, word.size()), word);
}

}  // namespace

TDateTimePicture::TDateTimePicture(std::string_view picture) {
  // Literals leave this flag alone, so the mm in "hh:mm" still means minutes after the colon; any
  // other part clears it.
  bool afterHour = false;  // the last part was an hour: m and mm are minutes
  auto add = [&](TPart part) {
    Items_.push_back({part, {}});
    afterHour = part == TPart::Hour || part == TPart::Hour2;
  };
  auto literal = [&](std::string_view text) {
    if (Items_.empty() || Items_.back().Part != TPart::Literal)
      Items_.push_back({TPart::Literal, {}});
    Items_.back().Text += text;
  };
  std::size_t at = 0;
  while (at < picture.size()) {
    const char c = Lower(picture[at]);
    if (c == '"' || c == '\'') {
      // Only the same quote character closes the text, so the other kind can stand inside it. An
      // unclosed quote takes the rest of the picture.
      const std::size_t end = picture.find(picture[at], at + 1);
      const std::size_t stop = end == std::string_view::npos ? picture.size() : end;
      literal(picture.substr(at + 1, stop - at - 1));
      at = stop == picture.size() ? stop : stop + 1;
      continue;
    }
    // Tested before the run is measured, since these letters are not a repeat of one character. An
    // "a" that does not start this word falls through to the literals.
    if (c == 'a' && StartsWithNoCase(picture, at, "ampm")) {
      add(TPart::AmPm);
      TwelveHours_ = true;
      at += 4;
      continue;
    }
    const std::size_t n = RunLength(picture, at);
    switch (c) {
      case 'y':
        add(n >= 3 ? TPart::Year4 : TPart::Year2);
        // Date_ collects bits: 1 for a year, 2 for a month, 4 for a day of the month.
        Date_ |= 1;
        break;
      case 'm':
        if (n <= 2 && afterHour) {
          add(n == 1 ? TPart::Minute : TPart::Minute2);
        } else {
          add(n >= 4   ? TPart::MonthLong
              : n == 3 ? TPart::MonthShort
              : n == 2 ? TPart::Month2
                       : TPart::Month);
          Date_ |= 2;
        }
        break;
      case 'n':
        add(n == 1 ? TPart::Minute : TPart::Minute2);
        break;
      case 'd':
        add(n >= 4 ? TPart::DayLong : n == 3 ? TPart::DayShort : n == 2 ? TPart::Day2 : TPart::Day);
        // A weekday name does not fix a date, so it sets no bit.
        if (n <= 2) Date_ |= 4;
        break;
      case 'h':
        add(n == 1 ? TPart::Hour : TPart::Hour2);
        HasHour_ = true;
        break;
      case 's':
        add(n == 1 ? TPart::Second : TPart::Second2);
        break;
      case 'z':
        add(n >= 3 ? TPart::Milli3 : TPart::Milli);
        break;
      default:
        literal(picture.substr(at, 1));
        at += 1;
        continue;
    }
    at += n;
  }
}

void TDateTimePicture::Format(const TDateTimeParts& parts, const TLocaleFormats& names,
                              std::string& out) const {
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  const int hour = TwelveHours_ ? (parts.Hour % 12 == 0 ? 12 : parts.Hour % 12) : parts.Hour;
  for (const TItem& item : Items_) {
    switch (item.Part) {
      case TPart::Literal:
        out += item.Text;
        break;
      case TPart::Year4:
        AppendNumber(out, parts.Year, 4);
        break;
      case TPart::Year2:
        AppendNumber(out, parts.Year % 100, 2);
        break;
      case TPart::Month:
      case TPart::Month2:
        AppendNumber(out, parts.Month, item.Part == TPart::Month2 ? 2 : 1);
        break;
      case TPart::MonthShort:
      case TPart::MonthLong:
        // A month outside 1 to 12 adds nothing, which keeps the index inside the name list.
        if (parts.Month >= 1 && parts.Month <= 12) {
          const auto& list =
              item.Part == TPart::MonthLong ? names.LongMonthNames : names.ShortMonthNames;
          out += list[static_cast<std::size_t>(parts.Month - 1)];
        }
        break;
      case TPart::Day:
      case TPart::Day2:
        AppendNumber(out, parts.Day, item.Part == TPart::Day2 ? 2 : 1);
        break;
      case TPart::DayShort:
      case TPart::DayLong:
        if (parts.DayOfWeek >= 1 && parts.DayOfWeek <= 7) {
          const auto& list = item.Part == TPart::DayLong ? names.LongDayNames : names.ShortDayNames;
          out += list[static_cast<std::size_t>(parts.DayOfWeek - 1)];
        }
        break;
      case TPart::Hour:
      case TPart::Hour2:
        AppendNumber(out, hour, item.Part == TPart::Hour2 ? 2 : 1);
        break;
      case TPart::Minute:
      case TPart::Minute2:
        AppendNumber(out, parts.Minute, item.Part == TPart::Minute2 ? 2 : 1);
        break;
      case TPart::Second:
      case TPart::Second2:
        AppendNumber(out, parts.Second, item.Part == TPart::Second2 ? 2 : 1);
        break;
      case TPart::Milli:
      case TPart::Milli3:
        AppendNumber(out, parts.Millisecond, item.Part == TPart::Milli3 ? 3 : 1);
        break;
      case TPart::AmPm:
        // Uses the 24-hour value, because the converted hour no longer tells morning from
        // afternoon.
        out += parts.Hour < 12 ? names.TimeAMString : names.TimePMString;
        break;
    }
  }
}

bool TDateTimePicture::Parse(std::string_view text, const TLocaleFormats& names,
                             TDateTimeParts& parts) const {
  // Filled in place of parts, so a failed parse leaves the caller's value untouched.
  TDateTimeParts p;
  int pm = -1;  // -1 no AMPM part read, 0 AM, 1 PM
  std::size_t at = 0;
  for (const TItem& item : Items_) {
    bool ok = true;
    int value = 0;
    switch (item.Part) {
      case TPart::Literal:
        // Literals must match exactly, case included, unlike names.
        ok = text.substr(at, item.Text.size()) == item.Text;
        at += ok ? item.Text.size() : 0;
        break;
      case TPart::Year4:
        ok = ReadNumber(text, at, 4, p.Year);
        break;
      case TPart::Year2:
        ok = ReadNumber(text, at, 2, value);
        // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
        p.Year = value < 50 ? 2000 + value : 1900 + value;
        break;
      case TPart::Month:
      case TPart::Month2:
        ok = ReadNumber(text, at, 2, p.Month);
        break;
      case TPart::MonthShort:
      case TPart::MonthLong: {
        // A long name read where the short one was asked for (and back) is no mistake.
        int month = ReadName(text, at, names.LongMonthNames);
        // Long names go first; otherwise "March" could match "Mar" and leave "ch" unread.
        if (month < 0) month = ReadName(text, at, names.ShortMonthNames);
        ok = month >= 0;
        p.Month = month + 1;
        break;
      }
      case TPart::Day:
      case TPart::Day2:
        ok = ReadNumber(text, at, 2, p.Day);
        break;
      case TPart::DayShort:
      case TPart::DayLong:
        // The name is only consumed; its index is not kept.
        ok = ReadName(text, at, names.LongDayNames) >= 0 ||
             ReadName(text, at, names.ShortDayNames) >= 0;
        break;
      case TPart::Hour:
      case TPart::Hour2:
        ok = ReadNumber(text, at, 2, p.Hour);
        break;
      case TPart::Minute:
      case TPart::Minute2:
        ok = ReadNumber(text, at, 2, p.Minute);
        break;
      case TPart::Second:
      case TPart::Second2:
        ok = ReadNumber(text, at, 2, p.Second);
        break;
      case TPart::Milli:
      case TPart::Milli3:
        // Read as a plain count, not a decimal fraction: "5" is 5 milliseconds, as Format writes
        // it.
        ok = ReadNumber(text, at, 3, p.Millisecond);
        break;
      case TPart::AmPm:
        if (StartsWithNoCase(text, at, names.TimeAMString)) {
          pm = 0;
          at += names.TimeAMString.size();
        } else if (StartsWithNoCase(text, at, names.TimePMString)) {
          pm = 1;
          at += names.TimePMString.size();
        } else {
          ok = false;
        }
        break;
    }
    if (!ok) return false;
  }
  // Text left over after the last item is refused.
  if (at != text.size()) return false;
  if (TwelveHours_) {
    if (p.Hour < 1 || p.Hour > 12 || pm < 0) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    p.Hour = p.Hour % 12 + (pm == 1 ? 12 : 0);
  }
  if (Date_ != 0 && !IsValidDate(p.Year, p.Month, p.Day)) return false;
  // Two digits can hold up to 99, so the upper limits are needed; ReadNumber accepts no sign, so
  // no parsed value is negative.
  if (p.Hour > 23 || p.Minute > 59 || p.Second > 59 || p.Millisecond > 999) return false;
  parts = p;
  return true;
}

}  // namespace tarnix
