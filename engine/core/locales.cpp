// Locale list, collation, case mapping and conversion formats on top of ICU.
//
// Listing rules: every available ICU locale whose LCID is a specific one (at least 0x400;
// neutral language ids are not table locales) and that has a language code; one entry per
// id, named after ICU's canonical locale for that id. German (Germany) also gets the
// phone-book entry (sort id 1). Sorted by English display name, "ANSI Standard" in front.
#include "engine/core/locales.h"

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <numeric>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace tarnix {

namespace {

// Sort id 1 above language id 0x0407, German (Germany).
constexpr std::uint32_t GermanPhoneBookId = 0x10407;

struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
struct TCaseMapCloser {
  void operator()(UCaseMap* c) const { ucasemap_close(c); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;
using TCaseMapPtr = std::unique_ptr<UCaseMap, TCaseMapCloser>;

// Converts UTF-16 from ICU to UTF-8. An unpaired surrogate becomes U+FFFD instead of failing the
// whole text; empty input and errors both give an empty string.
std::string ToUTF8(const UChar* text, std::int32_t length) {
  if (length <= 0) return {};
  // Three bytes per UTF-16 unit are enough: a single unit needs at most three, and a surrogate
  // pair needs four for its two units.
  std::string result(static_cast<std::size_t>(length) * 3, '\0');
  std::int32_t written = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(result.data(), static_cast<std::int32_t>(result.size()), &written, text,
                     length, 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) return {};
  result.resize(static_cast<std::size_t>(written));
  return result;
}

// An empty result means that ICU had no usable name, and the constructor then leaves the locale
// out.
std::string DisplayName(const char* icuName) {
  UChar buffer[256];
  UErrorCode error = U_ZERO_ERROR;
  std::int32_t length = uloc_getDisplayName(icuName, "en", buffer, 256, &error);
  if (U_FAILURE(error)) return {};
  // A text that fills the buffer exactly comes back with a warning, not a failure, and without a
  // terminator; the cap keeps the length below the buffer size in that case.
  return ToUTF8(buffer, std::min(length, 255));
}

// Language code plus the first letter of the region, upper-cased: "ja_JP" gives "JA" and "J", so
// "JAJ". Without a region the language code stands alone; without a language the result is empty.
std::string ShortName(const char* icuName) {
  char language[16] = {};
  char country[16] = {};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getLanguage(icuName, language, sizeof language, &error);
  if (U_FAILURE(error)) return {};
  uloc_getCountry(icuName, country, sizeof country, &error);
  if (U_FAILURE(error)) country[0] = '\0';
  std::string result(language);
  if (result.empty()) return {};
  if (country[0] != '\0') result += country[0];
  // toupper is only defined for unsigned char values and EOF, hence the inner cast.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Gives null only when the root collator cannot be opened either; Compare and OrderTable then fall
// back to plain byte order.
TCollatorPtr OpenCollator(const std::string& icuName, bool ignoreCase) {
  UErrorCode error = U_ZERO_ERROR;
  TCollatorPtr collator(ucol_open(icuName.c_str(), &error));
  if (U_FAILURE(error) || !collator) {
    // ICU calls return at once when handed a failure code, so the code must be cleared before the
    // second attempt.
    error = U_ZERO_ERROR;
    collator.reset(ucol_open("", &error));  // root order rather than no order at all
    if (U_FAILURE(error)) return nullptr;
  }
  // Primary strength ignores accents and case; the case level brings case back.
  ucol_setStrength(collator.get(), UCOL_PRIMARY);
  error = U_ZERO_ERROR;
  ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &error);
  return collator;
}

// Reduces the result to exactly -1, 0 or 1, the range that Compare promises.
int CompareBytes(std::string_view a, std::string_view b) {
  const int r = a.compare(b);  // char_traits<char>::compare is unsigned, like memcmp
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

TLocaleOrderTable IdentityTable() {
  TLocaleOrderTable table;
  std::iota(table.begin(), table.end(), 0);
  return table;
}

// The shared identity order. It is built once, on first use, and lives until the program ends, so
// callers may keep the reference.
const TLocaleOrderTable& Identity() {
  static const TLocaleOrderTable table = IdentityTable();
  return table;
}

// The order of locale 0 and of ids without a collator.
int ComparePlain(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return CompareBytes(a, b);
  constexpr std::size_t Short = 256;
  // Texts of up to 256 bytes are upper-cased in stack buffers, which keeps key comparison free of
  // allocations. The original sizes serve as the lengths of the results because the plain mapping
  // keeps the length.
  if (a.size() <= Short && b.size() <= Short) {
    char ua[Short], ub[Short];
    PlainUpperInto(a, ua);
    PlainUpperInto(b, ub);
    return CompareBytes({ua, a.size()}, {ub, b.size()});
  }
  return CompareBytes(PlainUpper(a), PlainUpper(b));
}

// --- conversion formats -------------------------------------------------------------------

std::string UString(const UChar* text, std::int32_t length) {
  return ToUTF8(text, length);
}

// Converts an ICU date pattern into the picture syntax of the value converters.
std::string ConvertDatePattern(std::u16string_view pattern) {
  // Walks the pattern in runs of equal characters, since the length of a run selects the width of
  // a field. "EEEE, MMMM d, y" becomes "dddd, mmmm d, yyyy", and "d 'de' MMMM" becomes "d "de"
  // mmmm".
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == u'\'') {
      // Quoted literal; '' is a single quote.
      std::size_t j = i + 1;
      std::u16string literal;
      while (j < pattern.size()) {
        if (pattern[j] == u'\'') {
          // A doubled quote within the literal stands for one quote and does not end it.
          if (j + 1 < pattern.size() && pattern[j + 1] == u'\'') {
            literal += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        literal += pattern[j++];
      }
      // Two quotes in a row at this point are an escaped quote outside a literal, so a bare quote
      // is written and no double quotes are put around it.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        out += '\'';
        i += 2;
        continue;
      }
      out += '"' +
             UString(reinterpret_cast<const UChar*>(literal.data()),
                     static_cast<std::int32_t>(literal.size())) +
             '"';
      // Continues behind the closing quote. If the literal is never closed, j is at the end of the
      // pattern and the outer loop simply stops.
      i = j + 1;
      continue;
    }
    switch (c) {
      case u'y':
      case u'u':
        // Only a run of exactly two means a two-digit year; a single "y" is a full year in ICU and
        // so becomes "yyyy".
        out += run == 2 ? "yy" : "yyyy";
        break;
      case u'M':
      case u'L':
        // Runs longer than four, ICU's narrow names, are cut to the long name "mmmm", the longest
        // month picture.
        out += std::string(std::min<std::size_t>(run, 4), 'm');
        break;
      case u'd':
        out += std::string(std::min<std::size_t>(run, 2), 'd');
        break;
      case u'E':
      case u'c':
      case u'e':
        out += run >= 4 ? "dddd" : "ddd";
        break;
      case u'G':
        // Eras are not part of the picture syntax; drop them with a following blank.
        if (i + run < pattern.size() && pattern[i + run] == u' ') ++run;
        break;
      default:
        // The letters of such a field vanish from the result, while the punctuation around them is
        // still copied.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) break;  // unsupported field
        // Everything that is not an ASCII letter is copied as it stands, so "y年M月d日" becomes
        // "yyyy年m月d日".
        out += UString(reinterpret_cast<const UChar*>(pattern.data() + i),
                       static_cast<std::int32_t>(run));
    }
    i += run;
  }
  return out;
}

// The first text between two pattern fields, ignoring quotes and blanks.
std::string FirstSeparator(std::u16string_view pattern, std::u16string_view after) {
  // Looks for a run of one of the letters in after and returns what directly follows it: "M/d/yy"
  // gives "/", and "d. M. y" gives "." because the blank ends the separator.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (after.find(pattern[i]) == std::u16string_view::npos) continue;
    std::size_t j = i;
    while (j < pattern.size() && pattern[j] == pattern[i]) ++j;
    std::size_t k = j;
    // Characters beyond ASCII are treated like letters and end the separator. This also keeps
    // isalpha within the range it is defined for.
    while (k < pattern.size() && !std::isalpha(pattern[k] < 128 ? pattern[k] : 'a') &&
           pattern[k] != u'\'' && pattern[k] != u' ') {
      ++k;
    }
    if (k > j) {
      return UString(reinterpret_cast<const UChar*>(pattern.data() + j),
                     static_cast<std::int32_t>(k - j));
    }
    // This field has no separator directly behind it; the loop increment then moves on to j, the
    // first character after the field.
    i = j - 1;
  }
  return {};
}

// Takes the time style before the date style, the same order as udat_open; UDAT_NONE leaves that
// part out of the pattern. Any failure gives an empty pattern.
std::u16string Pattern(UDateFormatStyle time, UDateFormatStyle date, const char* locale) {
  UErrorCode error = U_ZERO_ERROR;
  UDateFormat* format = udat_open(time, date, locale, nullptr, 0, nullptr, 0, &error);
  if (U_FAILURE(error)) return {};
  UChar buffer[256];
  // The false asks for the unlocalized pattern, whose field letters are the ASCII ones that
  // ConvertDatePattern and FirstSeparator look for.
  std::int32_t length = udat_toPattern(format, false, buffer, 256, &error);
  // Closed before the error is checked, so that a failing udat_toPattern does not leak the
  // formatter.
  udat_close(format);
  if (U_FAILURE(error)) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                        static_cast<std::size_t>(std::min(length, 255)));
}

// The index follows ICU's numbering for the symbol type: months and AM/PM count from 0, weekdays
// from 1.
std::string DateSymbol(const UDateFormat* format, UDateFormatSymbolType type, std::int32_t index) {
  UChar buffer[128];
  UErrorCode error = U_ZERO_ERROR;
  std::int32_t length = udat_getSymbols(format, type, index, buffer, 128, &error);
  if (U_FAILURE(error)) return {};
  return UString(buffer, std::min(length, 127));
}

std::string NumberSymbol(const UNumberFormat* format, UNumberFormatSymbol symbol) {
  UChar buffer[64];
  UErrorCode error = U_ZERO_ERROR;
  std::int32_t length = unum_getSymbol(format, symbol, buffer, 64, &error);
  if (U_FAILURE(error)) return {};
  return UString(buffer, std::min(length, 63));
}

// Starts from the defaults of TLocaleFormats and overwrites them group by group, so a group that
// ICU cannot supply keeps its default. Nothing is cached: each call opens and closes its own ICU
// formatters.
TLocaleFormats ReadFormats(const std::string& icuName) {
  TLocaleFormats f;
  const char* locale = icuName.c_str();
  UErrorCode error = U_ZERO_ERROR;
  if (UNumberFormat* number = unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &error);
      U_SUCCESS(error)) {
    f.CurrencyString = NumberSymbol(number, UNUM_CURRENCY_SYMBOL);
    f.ThousandSeparator = NumberSymbol(number, UNUM_GROUPING_SEPARATOR_SYMBOL);
    f.DecimalSeparator = NumberSymbol(number, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    // The clamp keeps odd attribute values, including negative ones, within 0 to 18 before the
    // narrowing to one byte.
    f.CurrencyDecimals = static_cast<std::uint8_t>(
        std::clamp(unum_getAttribute(number, UNUM_FRACTION_DIGITS), 0, 18));
    unum_close(number);
  }
  const std::u16string shortDate = Pattern(UDAT_NONE, UDAT_SHORT, locale);
  const std::u16string longDate = Pattern(UDAT_NONE, UDAT_FULL, locale);
  const std::u16string time = Pattern(UDAT_MEDIUM, UDAT_NONE, locale);
  if (!shortDate.empty()) {
    f.DateSeparator = FirstSeparator(shortDate, u"yMLd");
    f.ShortDateFormat = ConvertDatePattern(shortDate);
  }
  if (!longDate.empty()) f.LongDateFormat = ConvertDatePattern(longDate);
  // Time formats are put together from the properties of the pattern instead of being converted
  // letter by letter. "HH:mm:ss" gives "hh:mm" and "hh:mm:ss"; "h:mm:ss a" gives "h:mm AMPM" and
  // "h:mm:ss AMPM".
  if (!time.empty()) {
    const std::string separator = FirstSeparator(time, u"HhKk");
    // Without a separator directly after the hour the default ":" stays, as the formats below are
    // joined with it.
    if (!separator.empty()) f.TimeSeparator = separator;
    const bool leadingZero =
        time.find(u"HH") != std::u16string::npos || time.find(u"hh") != std::u16string::npos ||
        time.find(u"KK") != std::u16string::npos || time.find(u"kk") != std::u16string::npos;
    // In ICU patterns "h" and "K" are 12-hour fields and "a" is the AM/PM marker, while "H" and
    // "k" count through 24 hours.
    const bool twelveHours = time.find_first_of(u"hKa") != std::u16string::npos;
    const std::string hour = leadingZero ? "hh" : "h";
    f.ShortTimeFormat = hour + f.TimeSeparator + "mm";
    f.LongTimeFormat = hour + f.TimeSeparator + "mm" + f.TimeSeparator + "ss";
    if (twelveHours) {
      f.ShortTimeFormat += " AMPM";
      f.LongTimeFormat += " AMPM";
    }
  }
  // A failed unum_open would otherwise leave its code here and keep udat_open from doing anything.
  error = U_ZERO_ERROR;
  if (UDateFormat* format =
          udat_open(UDAT_DEFAULT, UDAT_DEFAULT, locale, nullptr, 0, nullptr, 0, &error);
      U_SUCCESS(error)) {
    // Only the symbol tables of this formatter are read, so its date and time styles do not
    // matter.
    f.TimeAMString = DateSymbol(format, UDAT_AM_PMS, 0);
    f.TimePMString = DateSymbol(format, UDAT_AM_PMS, 1);
    for (int m = 0; m < 12; ++m) {
      f.ShortMonthNames[m] = DateSymbol(format, UDAT_SHORT_MONTHS, m);
      f.LongMonthNames[m] = DateSymbol(format, UDAT_MONTHS, m);
    }
    for (int d = 0; d < 7; ++d) {
      // ICU counts weekdays from 1 (Sunday).
      f.ShortDayNames[d] = DateSymbol(format, UDAT_SHORT_WEEKDAYS, d + 1);
      f.LongDayNames[d] = DateSymbol(format, UDAT_WEEKDAYS, d + 1);
    }
    udat_close(format);
  }
  return f;
}

}  // namespace

// ICU objects and order table of one locale, filled on first use. The members are mutable because
// the list is const once built, and each group has its own once-flag so that threads can share it.
// Once-flags cannot be moved, which is why the list holds these objects by pointer.
struct TLocaleList::TLocaleData {
  std::string IcuName;
  mutable std::once_flag CollatorOnce;
  mutable TCollatorPtr CaseSensitive;
  mutable TCollatorPtr IgnoreCase;
  mutable std::once_flag OrderOnce;
  mutable TLocaleOrderTable Order{};
  mutable std::once_flag CaseMapOnce;
  mutable TCaseMapPtr CaseMap;

  // Opens both variants together under one flag; either may stay null if ICU fails.
  void EnsureCollators() const {
    std::call_once(CollatorOnce, [this] {
      CaseSensitive = OpenCollator(IcuName, false);
      IgnoreCase = OpenCollator(IcuName, true);
    });
  }
  const UCollator* Collator(bool ignoreCase) const {
    EnsureCollators();
    return ignoreCase ? IgnoreCase.get() : CaseSensitive.get();
  }
  // Null when ICU cannot open the case map. Upper and Lower then use the plain mapping, and the
  // attempt is not repeated.
  const UCaseMap* CaseMapping() const {
    std::call_once(CaseMapOnce, [this] {
      UErrorCode error = U_ZERO_ERROR;
      CaseMap.reset(ucasemap_open(IcuName.c_str(), 0, &error));
      if (U_FAILURE(error)) CaseMap.reset();
    });
    return CaseMap.get();
  }
  const TLocaleOrderTable& OrderTable() const {
    std::call_once(OrderOnce, [this] {
      // The identity order is both the result when there is no collator and the starting point
      // that lets the stable sort keep ties in byte order.
      Order = IdentityTable();
      // Enters the collators' once-flag while the order flag is held. That works because the flags
      // differ and EnsureCollators never asks for the order table.
      const UCollator* collator = Collator(false);
      if (collator == nullptr) return;
      // Only positions 31 to 127 are sorted; the ranges before and after stay as the identity
      // table set them.
      std::stable_sort(Order.begin() + 31, Order.begin() + 128,
                       [collator](std::uint8_t x, std::uint8_t y) {
                         const char cx = static_cast<char>(x), cy = static_cast<char>(y);
                         UErrorCode error = U_ZERO_ERROR;
                         return ucol_strcollUTF8(collator, &cx, 1, &cy, 1, &error) == UCOL_LESS;
                       });
    });
    return Order;
  }
};

// Collects the locales, sorts them by display name, puts locale 0 in front and only then builds
// the per-locale data and the id index, both of which depend on the final positions.
TLocaleList::TLocaleList() {
  std::vector<std::pair<TLocaleEntry, std::string>> found;  // entry, ICU name
  std::vector<std::uint32_t> seen;
  const std::int32_t count = uloc_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t id = uloc_getLCID(uloc_getAvailable(i));
    // Several ICU locales can share one id; the first one found stands for it. Locales for which
    // ICU has no id report 0 and drop out here as well.
    if (id < 0x400 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    uloc_getLocaleForLCID(id, canonical, sizeof canonical, &error);
    // The warning means that the name filled the buffer without a terminator, so it could not be
    // read as a C string.
    if (U_FAILURE(error) || error == U_STRING_NOT_TERMINATED_WARNING) continue;
    TLocaleEntry entry{id, DisplayName(canonical), ShortName(canonical), canonical};
    if (entry.ShortName.empty() || entry.Name.empty()) continue;
    seen.push_back(id);
    found.push_back({entry, canonical});
    // The low ten bits are the primary language and the next six the sublanguage: 0x0407 gives 7
    // and 1 and matches, while 0x0807, Swiss German, gives 7 and 2 and does not.
    if ((id & 0x3FF) == 0x07 && ((id >> 10) & 0x3F) == 1) {
      char phoneBook[ULOC_FULLNAME_CAPACITY] = {};
      error = U_ZERO_ERROR;
      uloc_getLocaleForLCID(GermanPhoneBookId, phoneBook, sizeof phoneBook, &error);
      // Falls back to the ICU name that selects the phone-book collation by keyword, so the entry
      // exists either way.
      if (U_FAILURE(error)) std::snprintf(phoneBook, sizeof phoneBook, "de_DE@collation=phonebook");
      seen.push_back(GermanPhoneBookId);
      found.push_back({{GermanPhoneBookId, "German (German Phone Book)", "DEP", phoneBook}, ""});
    }
  }
  // Display names in a case-sensitive English order.
  TCollatorPtr byName;
  {
    UErrorCode error = U_ZERO_ERROR;
    byName.reset(ucol_open("en", &error));
    if (U_FAILURE(error)) byName.reset();
  }
  std::stable_sort(found.begin(), found.end(), [&byName](const auto& x, const auto& y) {
    const std::string& a = x.first.Name;
    const std::string& b = y.first.Name;
    // Without an English collator the names are sorted by bytes.
    if (!byName) return a < b;
    UErrorCode error = U_ZERO_ERROR;
    return ucol_strcollUTF8(byName.get(), a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                            static_cast<std::int32_t>(b.size()), &error) == UCOL_LESS;
  });
  // Added after the sort, so it comes first regardless of its name.
  Entries_.push_back({0, "ANSI Standard", "ANSI", ""});
  for (auto& item : found) Entries_.push_back(std::move(item.first));
  // One data object per entry, including locale 0, keeps Data_ parallel to Entries_. ById_ stores
  // positions, so Entries_ must not be reordered after this loop.
  for (std::size_t i = 0; i < Entries_.size(); ++i) {
    auto data = std::make_unique<TLocaleData>();
    data->IcuName = Entries_[i].IcuName;
    Data_.push_back(std::move(data));
    ById_.push_back({Entries_[i].Id, i});
  }
  std::sort(ById_.begin(), ById_.end());
}

// Defined here because destroying the unique_ptr members needs the complete TLocaleData, which the
// header only declares.
TLocaleList::~TLocaleList() = default;

// Binary search in ById_. Position 0 in the search pair makes it the smallest pair for that id, so
// lower_bound lands on the entry if there is one. The pointer stays valid as long as the list.
const TLocaleEntry* TLocaleList::Find(std::uint32_t id) const {
  auto it =
      std::lower_bound(ById_.begin(), ById_.end(), std::pair<std::uint32_t, std::size_t>{id, 0});
  if (it == ById_.end() || it->first != id) return nullptr;
  return &Entries_[it->second];
}

// Null for locale 0 and for unknown ids, which callers take as the sign to use the plain rules.
const TLocaleList::TLocaleData* TLocaleList::DataOf(std::uint32_t id) const {
  if (id == 0) return nullptr;
  auto it =
      std::lower_bound(ById_.begin(), ById_.end(), std::pair<std::uint32_t, std::size_t>{id, 0});
  if (it == ById_.end() || it->first != id) return nullptr;
  return Data_[it->second].get();
}

// A linear search in list order that returns the first match, or null.
const TLocaleEntry* TLocaleList::FindByName(std::string_view name) const {
  for (const auto& entry : Entries_) {
    if (SameText(entry.Name, name)) return &entry;
  }
  return nullptr;
}

const TLocaleOrderTable& TLocaleList::OrderTable(std::uint32_t id) const {
  const TLocaleData* data = DataOf(id);
  return data != nullptr ? data->OrderTable() : Identity();
}

int TLocaleList::Compare(std::uint32_t id, std::string_view a, std::string_view b,
                         bool ignoreCase) const {
  const TLocaleData* data = DataOf(id);
  // The collator was set up for one case mode, so ignoreCase picks between two ready collators and
  // never changes a shared one.
  const UCollator* collator = data != nullptr ? data->Collator(ignoreCase) : nullptr;
  if (collator == nullptr) return ComparePlain(a, b, ignoreCase);
  UErrorCode error = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(collator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                       static_cast<std::int32_t>(b.size()), &error);
  // If the collation itself fails, the order falls back to bytes, with ignoreCase too.
  if (U_FAILURE(error)) return CompareBytes(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

namespace {

using TCaseFunction = std::int32_t (*)(const UCaseMap*, char*, std::int32_t, const char*,
                                       std::int32_t, UErrorCode*);

// Runs an ICU case function with a buffer of one and a half times the text plus 4 bytes, so 10
// bytes get 19. If that is too small, ICU reports the length it needs and the second attempt uses
// exactly that. On any other error the text is returned unchanged.
std::string MapCase(const UCaseMap* map, TCaseFunction function, std::string_view text) {
  std::string result(text.size() + text.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length =
        function(map, result.data(), static_cast<std::int32_t>(result.size()), text.data(),
                 static_cast<std::int32_t>(text.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(error)) break;
    // Cuts off the unused rest of the buffer; the mapped text may also be shorter than the input.
    result.resize(static_cast<std::size_t>(length));
    return result;
  }
  return std::string(text);
}

}  // namespace

std::string TLocaleList::Upper(std::uint32_t id, std::string_view text) const {
  const TLocaleData* data = DataOf(id);
  const UCaseMap* map = data != nullptr ? data->CaseMapping() : nullptr;
  return map != nullptr ? MapCase(map, ucasemap_utf8ToUpper, text) : PlainUpper(text);
}

std::string TLocaleList::Lower(std::uint32_t id, std::string_view text) const {
  const TLocaleData* data = DataOf(id);
  const UCaseMap* map = data != nullptr ? data->CaseMapping() : nullptr;
  return map != nullptr ? MapCase(map, ucasemap_utf8ToLower, text) : PlainLower(text);
}

// Reads the formats from ICU anew on each call, so a caller that needs them repeatedly should keep
// the result.
TLocaleFormats TLocaleList::Formats(std::uint32_t id) const {
  const TLocaleData* data = DataOf(id);
  return data != nullptr ? ReadFormats(data->IcuName) : TLocaleFormats{};
}

// --- format settings ----------------------------------------------------------------------

namespace {

// Per thread: sessions convert on their own threads and must not see each other's settings.
struct TFormatState {
  TLocaleFormats Current;
  // Settings put aside by SaveFormatSettings, the latest at the back.
  std::vector<TLocaleFormats> Saved;
};
thread_local TFormatState FormatState;

}  // namespace

// The reference is writable, and assigning through it changes the settings of the calling thread
// alone. It must not be used after that thread has ended.
TLocaleFormats& CurrentFormatSettings() {
  return FormatState.Current;
}

// --- engine side ---------------------------------------------------------------------------

const TLocaleList& TDataEngine::LocaleList() const {
  // Building the list walks through all ICU locales, so it waits for the first caller that needs
  // it; threads arriving meanwhile wait until it is complete. If the constructor throws, the next
  // call tries again.
  std::call_once(LocalesOnce_, [this] { Locales_ = std::make_unique<TLocaleList>(); });
  return *Locales_;
}

const std::vector<TLocaleEntry>& TDataEngine::Locales() const {
  return LocaleList().Entries();
}

bool TDataEngine::LocaleExists(std::string_view name) const {
  return LocaleList().FindByName(name) != nullptr;
}

// Returns 0 for an unknown name, which is also the id of "ANSI Standard"; LocaleExists tells the
// two apart.
std::uint32_t TDataEngine::GetLocaleId(std::string_view name) const {
  const TLocaleEntry* entry = LocaleList().FindByName(name);
  return entry != nullptr ? entry->Id : 0;
}

bool TDataEngine::IsValidLocale(std::uint32_t id) const {
  // Id 0 is accepted before the list is touched, so checking it does not trigger the build.
  return id == 0 || LocaleList().Find(id) != nullptr;
}

// Locale 0 is answered here without the list: what the list would give for it is fixed.
const TLocaleOrderTable& TDataEngine::GetLocaleOrderTable(std::uint32_t id) const {
  return id == 0 ? Identity() : LocaleList().OrderTable(id);
}

TLocaleFormats TDataEngine::GetLocaleFormats(std::uint32_t id) const {
  return id == 0 ? TLocaleFormats{} : LocaleList().Formats(id);
}

// Pushes a copy and leaves the current settings in force. Save and restore must run on the same
// thread, since the stack belongs to the thread.
void TDataEngine::SaveFormatSettings() {
  FormatState.Saved.push_back(FormatState.Current);
}

void TDataEngine::RestoreFormatSettings() {
  // A restore without a matching save changes nothing. Otherwise the latest save comes back first,
  // so pairs can be nested.
  if (FormatState.Saved.empty()) return;
  FormatState.Current = std::move(FormatState.Saved.back());
  FormatState.Saved.pop_back();
}

int TDataEngine::LocaleCompare(std::uint32_t localeId, std::string_view a, std::string_view b,
                               bool ignoreCase) const {
  // Locale 0 goes straight to the plain comparison, with the same result as the list would give
  // but without building it.
  if (localeId == 0) return ComparePlain(a, b, ignoreCase);
  return LocaleList().Compare(localeId, a, b, ignoreCase);
}

std::string TDataEngine::LocaleUpper(std::uint32_t localeId, std::string_view text) const {
  // The result may differ in length from the text for locales other than 0, so callers must not
  // reuse the old length.
  return localeId == 0 ? PlainUpper(text) : LocaleList().Upper(localeId, text);
}

std::string TDataEngine::LocaleLower(std::uint32_t localeId, std::string_view text) const {
  return localeId == 0 ? PlainLower(text) : LocaleList().Lower(localeId, text);
}

}  // namespace tarnix
