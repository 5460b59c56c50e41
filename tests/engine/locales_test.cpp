/*
 * Checks the locale services of the data engine: the list of locales and its lookups, the byte
 * order tables, text comparison, case mapping and format settings. Id 0 is ANSI Standard, which
 * has fixed rules of its own, while the listed locales bring their own ordering, case rules and
 * formats. The tests reach the engine through DataEngine(). CurrentFormatSettings() is state that
 * outlives a call, so the test that changes it puts it back with SaveFormatSettings and
 * RestoreFormatSettings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <thread>

#include "engine/core/data_engine.h"

namespace tarnix {
namespace {

constexpr std::uint32_t Japanese = 1041;
constexpr std::uint32_t EnglishUS = 1033;
constexpr std::uint32_t German = 1031;
// The low word 0x0407 is 1031, plain German; the 1 above it selects another sort order for the
// same language.
constexpr std::uint32_t GermanPhoneBook = 0x10407;
constexpr std::uint32_t Turkish = 1055;

TEST(LocaleList, AnsiStandardFirstThenSortedUniqueIds) {
  const auto& locales = DataEngine().Locales();
  ASSERT_GT(locales.size(), 50u);
  EXPECT_EQ(locales[0].Id, 0u);
  EXPECT_EQ(locales[0].Name, "ANSI Standard");
  EXPECT_EQ(locales[0].ShortName, "ANSI");
  std::set<std::uint32_t> ids;
  for (std::size_t i = 1; i < locales.size(); ++i) {
    EXPECT_FALSE(locales[i].ShortName.empty()) << locales[i].Name;
    EXPECT_TRUE(ids.insert(locales[i].Id).second) << "duplicate id " << locales[i].Id;
    EXPECT_NE(locales[i].Id, 0u);
  }
  // Sorted by display name (spot check on plain ASCII names).
  auto english =
      std::find_if(locales.begin(), locales.end(), [](const auto& e) { return e.Id == EnglishUS; });
  auto japanese =
      std::find_if(locales.begin(), locales.end(), [](const auto& e) { return e.Id == Japanese; });
  // Without these checks a missing Japanese entry would still pass the comparison below, because
  // end() lies after english.
  ASSERT_NE(english, locales.end());
  ASSERT_NE(japanese, locales.end());
  EXPECT_LT(english, japanese);
}

TEST(LocaleList, LookupByNameAndId) {
  TDataEngine& engine = DataEngine();
  EXPECT_EQ(engine.GetLocaleId("ANSI Standard"), 0u);
  EXPECT_EQ(engine.GetLocaleId("ansi standard"), 0u);
  EXPECT_TRUE(engine.LocaleExists("ANSI STANDARD"));
  // An unknown name gives 0, the same id as ANSI Standard, so a caller needs LocaleExists to tell
  // the two apart.
  EXPECT_EQ(engine.GetLocaleId("No Such Locale"), 0u);
  EXPECT_FALSE(engine.LocaleExists("No Such Locale"));

  const TLocaleEntry* japanese = nullptr;
  for (const auto& e : engine.Locales()) {
    if (e.Id == Japanese) japanese = &e;
  }
  ASSERT_NE(japanese, nullptr);
  EXPECT_TRUE(engine.LocaleExists(japanese->Name));
  EXPECT_EQ(engine.GetLocaleId(japanese->Name), Japanese);
  EXPECT_EQ(japanese->Name.find("Japanese"), 0u);

  EXPECT_TRUE(engine.IsValidLocale(0));
  EXPECT_TRUE(engine.IsValidLocale(Japanese));
  EXPECT_TRUE(engine.IsValidLocale(EnglishUS));
  EXPECT_FALSE(engine.IsValidLocale(0x11));  // a neutral language id is no table locale
  EXPECT_FALSE(engine.IsValidLocale(0xFFFF));
}

TEST(LocaleList, GermanPhoneBook) {
  TDataEngine& engine = DataEngine();
  EXPECT_EQ(engine.GetLocaleId("German (German Phone Book)"), GermanPhoneBook);
  EXPECT_TRUE(engine.IsValidLocale(GermanPhoneBook));
  // Phone-book order spells umlauts out: ü sorts as ue.
  EXPECT_EQ(engine.LocaleCompare(GermanPhoneBook, "Müller", "Mueller", false), 0);
  // Plain German ignores the umlaut, so ü counts as u and the third letters, l and e, make the
  // names differ.
  EXPECT_NE(engine.LocaleCompare(German, "Müller", "Mueller", false), 0);
}

TEST(LocaleOrder, IdentityForAnsiAndUnknownIds) {
  std::array<std::uint8_t, 256> identity;
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(DataEngine().GetLocaleOrderTable(0), identity);
  EXPECT_EQ(DataEngine().GetLocaleOrderTable(0xFFFF), identity);
}

TEST(LocaleOrder, PermutationInDictionaryOrder) {
  const auto& table = DataEngine().GetLocaleOrderTable(EnglishUS);
  EXPECT_EQ(&table, &DataEngine().GetLocaleOrderTable(EnglishUS));  // built once, kept
  std::array<bool, 256> seen{};
  for (auto b : table) seen[b] = true;
  // The table has 256 entries, so covering 256 byte values leaves no room for a repeat.
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
  // table[i] is the byte that sorts at place i. Bytes 0 to 30 and 128 to 255 keep their own
  // places, so the sorted part is 31 to 127.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(table[i], i);
  for (int i = 128; i < 256; ++i) EXPECT_EQ(table[i], i);
  auto position = [&](char c) {
    return std::find(table.begin(), table.end(), static_cast<std::uint8_t>(c)) - table.begin();
  };
  // Punctuation before digits before letters; letters alphabetical with case next to case.
  EXPECT_LT(position('-'), position('0'));
  EXPECT_LT(position('9'), position('a'));
  EXPECT_LT(position('a'), position('B'));
  EXPECT_EQ(position('A'), position('a') + 1);
  EXPECT_LT(position('Y'), position('z'));
  EXPECT_EQ(table[255], 255);
  // Every neighbour pair of the sorted part is in order under the locale's comparison.
  for (int i = 31; i < 127; ++i) {
    const char x = static_cast<char>(table[i]), y = static_cast<char>(table[i + 1]);
    // x and y have no terminator, so their length is passed along. Two neighbours may compare
    // equal, so 0 passes as well.
    EXPECT_LE(DataEngine().LocaleCompare(EnglishUS, {&x, 1}, {&y, 1}, false), 0) << i;
  }
}

// With case counted the bytes decide: B is 0x42 and a is 0x61, which gives -1, while ignoring case
// puts b after a and gives 1. In UTF-8 é starts with 0xC3, above z at 0x7A. Ignoring case reaches
// beyond ASCII, as é and É match.
TEST(LocaleCompare, AnsiComparesBytes) {
  struct TCase {
    const char* A;
    const char* B;
    bool IgnoreCase;
    int Expected;
  } cases[] = {
      {"abc", "abc", false, 0}, {"abc", "abd", false, -1}, {"ab", "abc", false, -1},
      {"b", "a", false, 1},     {"B", "a", false, -1},     {"B", "a", true, 1},
      {"abc", "ABC", true, 0},  {"é", "z", false, 1},      {"é", "É", true, 0},
      {"", "", false, 0},       {"", "a", true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataEngine().LocaleCompare(0, c.A, c.B, c.IgnoreCase), c.Expected)
        << c.A << " / " << c.B << " " << c.IgnoreCase;
  }
  // Long texts take the allocating path and still compare the same way.
  const std::string longA(300, 'a'), longB = std::string(299, 'A') + "B";
  EXPECT_EQ(DataEngine().LocaleCompare(0, longA, longB, true), -1);
  EXPECT_EQ(DataEngine().LocaleCompare(0, longA, longB, false), 1);
}

TEST(LocaleCompare, LocalesIgnoreAccentsAndHonourCase) {
  struct TCase {
    std::uint32_t Locale;
    const char* A;
    const char* B;
    bool IgnoreCase;
    int Expected;
  } cases[] = {
      {EnglishUS, "cafe", "café", false, 0},  // accents ignored
      {EnglishUS, "cafe", "CAFÉ", true, 0},
      {EnglishUS, "cafe", "Cafe", false, -1},  // case counts, lower first
      {EnglishUS, "cafe", "Cafe", true, 0},
      {EnglishUS, "b", "A", false, 1},  // dictionary, not byte order
      {EnglishUS, "a", "B", false, -1},
      {EnglishUS, "apple", "Banana", true, -1},
      {German, "Äpfel", "Apfel", false, 0},
      {German, "Zebra", "Äpfel", false, 1},
      {Japanese, "あ", "ア", true, 0},  // kana kinds differ only below primary
      {Japanese, "あ", "い", false, -1},
      {Japanese, "abc", "abc", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataEngine().LocaleCompare(c.Locale, c.A, c.B, c.IgnoreCase), c.Expected)
        << c.Locale << ": " << c.A << " / " << c.B << " " << c.IgnoreCase;
    // Swapping the texts must flip the sign. Negating Expected works because results are exactly
    // -1, 0 or 1.
    EXPECT_EQ(DataEngine().LocaleCompare(c.Locale, c.B, c.A, c.IgnoreCase), -c.Expected);
  }
}

TEST(LocaleCompare, SharedAcrossThreads) {
  ASSERT_TRUE(DataEngine().IsValidLocale(1036));
  ASSERT_TRUE(DataEngine().IsValidLocale(3082));
  std::vector<std::thread> threads;
  // The threads count mismatches here, and the counter is atomic because 8 of them may add to it
  // at once. Four threads use each locale, with 8 * 2000 * 2 = 32000 comparisons in all.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&wrong, t] {
      const std::uint32_t locale = (t % 2) != 0 ? 1036u : 3082u;  // French, Spanish
      for (int i = 0; i < 2000; ++i) {
        if (DataEngine().LocaleCompare(locale, "élan", "Elan", true) != 0) ++wrong;
        if (DataEngine().LocaleCompare(locale, "a", "b", false) != -1) ++wrong;
      }
    });
  }
  // The joins must come before wrong is read, and destroying a thread that is still joinable would
  // end the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(LocaleCase, PlainForAnsiLinguisticOtherwise) {
  TDataEngine& engine = DataEngine();
  // Under id 0 the letters ß and ı have no single capital to map to and stay as they are. German
  // writes ß as SS, so a result can have more characters than its input.
  EXPECT_EQ(engine.LocaleUpper(0, "straße ı"), "STRAßE ı");
  EXPECT_EQ(engine.LocaleLower(0, "ÄBC"), "äbc");
  EXPECT_EQ(engine.LocaleUpper(German, "straße"), "STRASSE");
  EXPECT_EQ(engine.LocaleUpper(Turkish, "i"), "İ");
  EXPECT_EQ(engine.LocaleLower(Turkish, "I"), "ı");
  EXPECT_EQ(engine.LocaleUpper(EnglishUS, "i"), "I");
  EXPECT_EQ(engine.LocaleUpper(0xFFFF, "abc"), "ABC");
}

TEST(LocaleFormats, AnsiIsFixed) {
  const TLocaleFormats f = DataEngine().GetLocaleFormats(0);
  EXPECT_EQ(f.CurrencyString, "");
  EXPECT_EQ(f.ThousandSeparator, ",");
  EXPECT_EQ(f.DecimalSeparator, ".");
  EXPECT_EQ(f.CurrencyDecimals, 2);
  EXPECT_EQ(f.DateSeparator, "-");
  EXPECT_EQ(f.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(f.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(f.TimeSeparator, ":");
  EXPECT_EQ(f.TimeAMString, "AM");
  EXPECT_EQ(f.TimePMString, "PM");
  EXPECT_EQ(f.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(f.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(f.LongMonthNames[11], "December");
  // The name lists count from 0, months from January and days from Sunday, so index 11 is
  // December.
  EXPECT_EQ(f.ShortDayNames[0], "Sun");
}

TEST(LocaleFormats, ReadFromTheLocale) {
  const TLocaleFormats us = DataEngine().GetLocaleFormats(EnglishUS);
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.DecimalSeparator, ".");
  EXPECT_EQ(us.DateSeparator, "/");
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");  // 12-hour clock, no leading zero
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.LongMonthNames[0], "January");
  EXPECT_EQ(us.LongDayNames[1], "Monday");

  const TLocaleFormats de = DataEngine().GetLocaleFormats(German);
  EXPECT_EQ(de.DecimalSeparator, ",");
  EXPECT_EQ(de.ThousandSeparator, ".");
  EXPECT_EQ(de.CurrencyString, "€");
  EXPECT_EQ(de.DateSeparator, ".");
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");  // 24-hour clock with leading zero
  EXPECT_EQ(de.LongMonthNames[2], "März");

  const TLocaleFormats ja = DataEngine().GetLocaleFormats(Japanese);
  EXPECT_EQ(ja.ShortDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(ja.LongDayNames[0], "日曜日");
}

TEST(LocaleFormats, SaveAndRestoreAroundAConversion) {
  TDataEngine& engine = DataEngine();
  // Saved settings form a stack. The first save keeps the settings with ".", the second keeps the
  // German ones with ",", and the "!" is never saved. The restores then bring back "," and after
  // it ".", so the test has to start with "." as the current decimal separator.
  engine.SaveFormatSettings();
  CurrentFormatSettings() = engine.GetLocaleFormats(German);
  EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, ",");
  engine.SaveFormatSettings();
  CurrentFormatSettings().DecimalSeparator = "!";
  engine.RestoreFormatSettings();
  EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, ",");
  engine.RestoreFormatSettings();
  EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, ".");
  engine.RestoreFormatSettings();  // nothing saved: no change
  EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, ".");
}

}  // namespace
}  // namespace tarnix
