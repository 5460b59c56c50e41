// Locales that tables may be created with, and the collation service that key comparison
// and SQL evaluation share.
//
// A locale id is the 32-bit numeric id that tables store (language id in the low 16 bits,
// sort id above): 1041 is Japanese, 1033 English (United States). Id 0 is "ANSI Standard":
// text compares as unsigned bytes and cases map with the plain Unicode mappings.
//
// The list is built once (the engine does so on first use) and never changes afterwards; every
// method is const and may be called from any thread. Collators, case maps and order tables
// are created on first use per locale and kept (creation is guarded by a once-flag each).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct TLocaleEntry {
  std::uint32_t Id = 0;
  std::string Name;       // English display name, e.g. "Japanese (Japan)"
  std::string ShortName;  // language code and first letter of the region, e.g. "JAJ"
  std::string IcuName;    // e.g. "ja_JP"; empty for id 0
};

// Conversion formats of a locale, in the picture syntax of the value converters:
// y, m, d for date parts (mmm/mmmm and ddd/dddd for names), h, n or mm after h, s, AMPM.
// Separators are written into the formats as the characters themselves.
struct TLocaleFormats {
  std::string CurrencyString;
  std::string ThousandSeparator = ",";
  std::string DecimalSeparator = ".";
  std::uint8_t CurrencyDecimals = 2;
  std::string DateSeparator = "-";
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  std::string TimeSeparator = ":";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

using TLocaleOrderTable = std::array<std::uint8_t, 256>;

class TLocaleList {
 public:
  // Enumerates the locales of the locale library (see locales.cpp for the rules).
  TLocaleList();
  ~TLocaleList();
  TLocaleList(const TLocaleList&) = delete;
  TLocaleList& operator=(const TLocaleList&) = delete;

  // "ANSI Standard" first, then sorted by display name.
  const std::vector<TLocaleEntry>& Entries() const { return Entries_; }
  const TLocaleEntry* Find(std::uint32_t id) const;
  const TLocaleEntry* FindByName(std::string_view name) const;  // ignoring case

  // Positions 0-30 hold bytes 0-30, positions 31-127 the ASCII characters 31-127 in the
  // locale's single-character order (case-sensitive, accents ignored; ties by byte value),
  // positions 128-255 the bytes 128-255 in byte order: in UTF-8 they are only parts of
  // characters, and the collator sorts a lone one (read as U+FFFD) above every character,
  // so 255 stays the highest. Locale 0 and unknown ids: identity.
  const TLocaleOrderTable& OrderTable(std::uint32_t id) const;

  // -1, 0 or 1. Locale 0 (and ids not in the list): unsigned bytes, a shorter prefix first;
  // ignoreCase upper-cases both with the plain mapping first. Other locales: the locale's
  // dictionary order ignoring accents, case-sensitive unless ignoreCase. Does not allocate
  // (locale 0 with ignoreCase: only for texts longer than 256 bytes).
  int Compare(std::uint32_t id, std::string_view a, std::string_view b, bool ignoreCase) const;

  // Locale 0 and unknown ids: the plain mapping (length kept). Other locales: the locale's
  // linguistic mapping, which may change the length ("ß" becomes "SS").
  std::string Upper(std::uint32_t id, std::string_view text) const;
  std::string Lower(std::uint32_t id, std::string_view text) const;

  // Locale 0 and unknown ids: the fixed defaults of TLocaleFormats.
  TLocaleFormats Formats(std::uint32_t id) const;

 private:
  struct TLocaleData;
  const TLocaleData* DataOf(std::uint32_t id) const;

  std::vector<TLocaleEntry> Entries_;
  std::vector<std::unique_ptr<TLocaleData>> Data_;           // parallel to Entries_
  std::vector<std::pair<std::uint32_t, std::size_t>> ById_;  // sorted by id
};

// The format settings that value conversions of the calling thread use (initially the
// defaults of locale 0), with a stack for saving and restoring them around a conversion.
TLocaleFormats& CurrentFormatSettings();

}  // namespace tarnix
