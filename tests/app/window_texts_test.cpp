// The small texts and key rules of the main window: the version label and the HR key filter.
#include <gtest/gtest.h>

#include <string>

#include "app/digit_key_filter.h"
#include "app/version_text.h"

namespace zkw {
namespace {

// Runs small functions without state over tables of inputs, from the version label to the key
// filter and the close key. The filter changes its argument in place, so its tests hand it a copy
// and compare that with the original key.
TEST(VersionTextTest, ShortensTheFileVersion) {
  struct Case {
    std::string FileVersion, Short;
  } cases[] = {
      {"0.9.1.0", "0.910"},
      {"1.2.3.4.5", "1.234"},
      {"10.20.3.0", "1..03"},
      {"1.2", "1.2"},
      {"7", "7."},
      {"", ""},
      {"１.２.３.４", "１.２３４"},  // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(ShortVersion(c.FileVersion), c.Short) << c.FileVersion;
}

TEST(VersionTextTest, BuiltInVersion) {
  EXPECT_EQ(FileVersion(), "0.9.1.0");
  EXPECT_EQ(VersionText(), "0.910");
}

TEST(DigitKeyFilterTest, Keys) {
  struct Case {
    char32_t Key;
    bool Passes;
  } cases[] = {
      {U'0', true},  {U'5', true},  {U'9', true},  {kKeyBackspace, true},  {U'a', false},
      {U'-', false}, {U'+', false}, {U' ', false}, {U'１', false},         {U'/', false},
      {U':', false}, {127, false},  {13, false},   {kKeyDiscarded, false},
  };
  for (const Case& c : cases) {
    char32_t key = c.Key;
    DigitKeyFilter(key);
    EXPECT_EQ(key, c.Passes ? c.Key : kKeyDiscarded) << "key " << static_cast<int>(c.Key);
  }
}

TEST(DigitKeyFilterTest, ExtraCharactersPass) {
  for (const char32_t key : {U'-', U'.', U'5'}) {
    char32_t filtered = key;
    // Extra characters add to the digits instead of replacing them, so '5' still passes.
    DigitKeyFilter(filtered, {U'-', U'.'});
    EXPECT_EQ(filtered, key);
  }
  char32_t other = U'x';
  DigitKeyFilter(other, {U'-', U'.'});
  EXPECT_EQ(other, kKeyDiscarded);
}

TEST(CloseKeyTest, OnlyEscapeCloses) {
  EXPECT_TRUE(IsCloseKey(27));
  // 26 and 28 are the direct neighbours of Escape's code 27.
  for (const int code : {0, 13, 26, 28, 32, 81}) EXPECT_FALSE(IsCloseKey(code)) << code;
}

}  // namespace
}  // namespace zkw
