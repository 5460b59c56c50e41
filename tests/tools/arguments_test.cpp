/*
 * Checks how the tool's command line is split into positional words and options. A small made-up
 * command supplies the rules, and Parse runs each word list against it, so the tests depend on no
 * real command. Results are read back through Positional, Has, Value and Values, and a broken rule
 * must surface as EUsageError. Number options are tested apart, through ParseUnsignedOption.
 */
#include "tools/arguments.h"

#include <gtest/gtest.h>

namespace tarnix::tool {
namespace {

// After the name come two flags: whether the option takes a value, and whether it may be given
// more than once.
constexpr TOptionDef Options[] = {
    {"index", true, false}, {"hidden", false, false}, {"field", true, true}};
// Takes two to three positional words.
const TCommandDef Command{2, 3, Options};

TArguments Parse(std::vector<std::string> args) {
  return ParseArguments(args, Command);
}

TEST(ArgumentsTest, PositionalWordsAndOptionsMix) {
  TArguments a = Parse({"dir", "--index", "ByName", "table", "--hidden", "file"});
  EXPECT_EQ(a.Positional, (std::vector<std::string>{"dir", "table", "file"}));
  EXPECT_EQ(a.Value("index"), "ByName");
  EXPECT_TRUE(a.Has("hidden"));
  EXPECT_FALSE(a.Has("field"));
  EXPECT_EQ(a.Value("field", "none"), "none");
}

TEST(ArgumentsTest, ValuesMayLookLikeOptionsOrHoldEquals) {
  // An option with a value takes the next word whatever it looks like, and the "=" form splits at
  // the first "=" only.
  TArguments a = Parse({"dir", "t", "--index", "-5", "--field=a=b;unique", "--field", "--x"});
  EXPECT_EQ(a.Value("index"), "-5");
  EXPECT_EQ(a.Values("field"), (std::vector<std::string>{"a=b;unique", "--x"}));
}

TEST(ArgumentsTest, DashIsPositionalAndDoubleDashEndsOptions) {
  // The "--" itself is not kept: as a fourth word it would exceed the limit of three.
  TArguments a = Parse({"dir", "t", "--", "--hidden"});
  EXPECT_EQ(a.Positional.back(), "--hidden");
  EXPECT_FALSE(a.Has("hidden"));
  EXPECT_EQ(Parse({"dir", "t", "-"}).Positional.back(), "-");
}

TEST(ArgumentsTest, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"dir"},                                       // too few words
      {"dir", "t", "f", "extra"},                    // too many words
      {"dir", "t", "--nope"},                        // unknown option
      {"dir", "t", "-x"},                            // single-dash option
      {"dir", "t", "--index"},                       // missing value
      {"dir", "t", "--index", "a", "--index", "b"},  // single option twice
      {"dir", "t", "--hidden=yes"},                  // flag with a value
  };
  for (const auto& args : cases) {
    EXPECT_THROW(Parse(args), EUsageError) << args.back();
  }
}

TEST(ArgumentsTest, UnsignedOptionRange) {
  EXPECT_EQ(ParseUnsignedOption("n", "4096", 0, UINT32_MAX), 4096u);
  EXPECT_EQ(ParseUnsignedOption("n", "4294967295", 0, UINT32_MAX), 4294967295u);
  // 4294967296 is one past the largest 32-bit value. Signs, blanks and trailing letters are
  // refused as well, though C's strtoul would let them through.
  for (const char* bad : {"", "-1", "12x", "4294967296", " 1"}) {
    EXPECT_THROW(ParseUnsignedOption("n", bad, 0, UINT32_MAX), EUsageError) << bad;
  }
  EXPECT_THROW(ParseUnsignedOption("n", "5", 6, 10), EUsageError);
}

}  // namespace
}  // namespace tarnix::tool
