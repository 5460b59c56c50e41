/*
 * Checks the results of SQL expressions over one record with known column values. Most tests are
 * tables of an expression and its expected text: the fixture evaluates the expression, and the
 * result node is rendered with a mark for its type, so a right value of the wrong type fails too.
 * Other tests count column fetches, build compare nodes by hand, or run one verified tree again
 * with new column values. A test may change columns or the locale, which affects the evaluations
 * after it in that test only.
 */
#include "sql/expressions/evaluate.h"

#include <gtest/gtest.h>

#include "engine/formats/field_text.h"
#include "sql/expressions/value_access.h"
#include "tests/sql/expression_fixture.h"

namespace tarnix::testing {
namespace {

// The value of a node as text, so one table can hold results of every type.
std::string Render(const TExpToken& n) {
  // The flag is tested before the type, so bytes left in the value buffer of a null node do not
  // matter.
  if (n.IsNull) return "NULL";
  // The Format functions return the length they wrote, and the string is built from that length,
  // so the buffer needs no terminating NUL.
  char buf[64];
  switch (n.DataType) {
    case dtBoolean:
      // True is stored as -1. Anything except -1 and 0 shows as BAD, so an operator that leaves 1
      // for true fails its test.
      return n.Get<std::int16_t>() == -1 ? "TRUE" : n.Get<std::int16_t>() == 0 ? "FALSE" : "BAD";
    case dtString:
      return std::string(n.GetString());
    case dtBlob:
      return "memo:" + std::string(n.GetString());
    case dtDate:
      return std::string(buf, FormatDate(n.Get<std::int32_t>(), buf));
    case dtTime:
      return std::string(buf, FormatTime(n.Get<std::int32_t>(), buf));
    case dtTimestamp:
      return std::string(buf, FormatTimestamp(n.Get<double>(), buf));
    case dtFloat:
      // The prefixes keep equal numbers of different types apart: 7 is a plain integer, f7 a
      // float, L7 a 64-bit and s7 a 16-bit integer.
      return "f" + std::string(buf, FormatFloat(n.Get<double>(), buf));
    case dtBCD:
      return "bcd" + std::string(buf, FormatCurrency(ReadCurrency(n), buf));
    case dtLargeInt:
      return "L" + std::to_string(n.Get<std::int64_t>());
    case dtSmallInt:
      return "s" + std::to_string(n.Get<std::int16_t>());
    default:
      return std::to_string(ReadInt64(n));
  }
}

// GoogleTest makes a new object and runs SetUp for each test, so a test may set columns to null or
// change the locale without affecting the others.
class EvaluateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    F.SetString("Name", "Smith");
    F.Set<std::int32_t>("Code", 7);
    F.Set<std::int16_t>("Small", 3);
    F.Set<std::int64_t>("Big", 1000000000000LL);
    F.Set<double>("Price", 2.5);
    std::uint8_t bcd[BcdPhysicalSize];
    // The currency value carries four decimal places, so 123400 is 12.34, the amount behind
    // results such as 13.34 for Amount + 1.
    CurrencyToBcd(123400, 2, bcd);
    std::memcpy(F.Value("Amount").Value(), bcd, sizeof bcd);
    // The memcpy fills only the value bytes, so the null flag has to be cleared by hand.
    F.Value("Amount").IsNull = false;
    F.SetBool("Active", true);
    F.SetDate("Born", 2010, 5, 31);
    // Times are milliseconds since midnight: 43200000 + 1800000 is 12:30. Stamp below is noon on
    // the same day as Born, so the two differ by 43200000.
    F.Set<std::int32_t>("At", 12 * 3600000 + 30 * 60000);
    std::int32_t day = 0;
    EncodeDate(2010, 5, 31, day);
    F.Set<double>("Stamp", EncodeTimestamp(day, 12 * 3600000));
    F.SetString("Notes", "memo text");
    F.SetNull("Other");
  }
  std::string Eval(std::string_view text) { return Render(*F.Eval(text)); }
  TFetchColumn FetchOf() { return F.FetchFunction(); }
  TExpressionFixture F;
};

struct TCase {
  const char* Text;
  const char* Expected;
};

TEST_F(EvaluateTest, NullComparisonsAreTwoValued) {
  const TCase cases[] = {
      {"Other = NULL", "TRUE"},         {"Name = NULL", "FALSE"},
      {"Other <> NULL", "FALSE"},       {"Name <> NULL", "TRUE"},
      {"Other IS NULL", "TRUE"},        {"Name IS NOT NULL", "TRUE"},
      {"Other = Other", "TRUE"},        {"Name = Other", "FALSE"},
      {"Name <> Other", "TRUE"},        {"Name = ''", "FALSE"},
      {"Other = ''", "TRUE"},           {"Other < 'a'", "TRUE"},
      {"Other > 'a'", "FALSE"},         {"Other >= ''", "TRUE"},
      {"NULL = NULL", "TRUE"},          {"Code > NULL", "FALSE"},
      {"Code < NULL", "FALSE"},         {"Code IN (1, NULL)", "FALSE"},
      {"Other IN ('a', NULL)", "TRUE"}, {"Other NOT IN ('a', 'b')", "TRUE"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
  // With the column itself null, IN finds the NULL in its list, but >= 0 and <= 0 are both FALSE:
  // a null number is not treated as 0.
  F.SetNull("Code");
  EXPECT_EQ(Eval("Code IN (1, NULL)"), "TRUE");
  EXPECT_EQ(Eval("Code = NULL"), "TRUE");
  EXPECT_EQ(Eval("Code >= 0"), "FALSE");
  EXPECT_EQ(Eval("Code <= 0"), "FALSE");
}

// Division by zero gives NULL and integer overflow wraps round. A null string is skipped in a
// concatenation unless both sides are null, whereas NULL + 1 is NULL. Dividing integers gives a
// float, and Amount / 4 is 3.085, rounded to the two places of Amount. MOD binds tighter than
// minus, so in the case with MOD -1 the right side is 2 MOD -1 = 0 and the left value comes back
// unchanged.
TEST_F(EvaluateTest, Arithmetic) {
  const TCase cases[] = {
      {"7 / 0", "NULL"},
      {"7.0 / 0", "NULL"},
      {"Code MOD 0", "NULL"},
      {"NULL + 1", "NULL"},
      {"Other + 'x'", "x"},
      {"'a' + Other", "a"},
      {"Other + Other", "NULL"},
      {"Name || '!'", "Smith!"},
      {"Code + 1", "8"},
      {"Code * Small", "21"},
      {"Code / 2", "f3.5"},
      {"Code - Small * 2", "1"},
      {"-Code", "-7"},
      {"+Code", "7"},
      {"Code + Big", "L1000000000007"},
      {"Price * 2", "f5"},
      {"Code + Price", "f9.5"},
      {"Amount + 1", "bcd13.34"},
      {"Amount * 2", "bcd24.68"},
      {"Amount / 4", "bcd3.09"},
      {"-Amount", "bcd-12.34"},
      {"Amount / 0", "NULL"},
      {"2147483647 + 1", "-2147483648"},
      {"9223372036854775807 + 1", "L-9223372036854775808"},
      {"-9223372036854775807 - 2 MOD -1", "L-9223372036854775807"},
      {"Code MOD 4", "3"},
      {"Big MOD 7", "L1"},
      {"Small + Small", "6"},
      {"(1 + 2) * 3", "9"},
      {"1 + 2 * 3", "7"},
      {"10 - 4 - 3", "3"},
      {"CONCAT(Name WITH 'x')", "Smithx"},
      {"CONCAT(Code, 1)", "8"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Numbers added to a date are days, those added to a time or timestamp are milliseconds. A time
// wraps at midnight: 12:30 less 13 hours is 23:30. A date pushed out of the calendar becomes NULL.
// Days of the week count from Sunday as 1, so Monday 2010-05-31 gives 2, and Sunday 2010-01-03
// already starts week 2. The MSECS functions return one part of a duration: 90000000 is 25 hours,
// hence 1 day and 1 hour.
TEST_F(EvaluateTest, DatesAndTimes) {
  const TCase cases[] = {
      {"Born + 1", "2010-06-01"},
      {"1 + Born", "2010-06-01"},
      {"Born - 31", "2010-04-30"},
      {"Born - (-9223372036854775807 - 1)", "NULL"},
      {"Born + 9999999", "NULL"},
      {"Born - CAST('2010-01-01' AS DATE)", "150"},
      {"Born > '2010-05-30'", "TRUE"},
      {"Born = '2010-05-31'", "TRUE"},
      {"Born = Stamp", "FALSE"},
      {"Born < Stamp", "TRUE"},
      {"At + 1000", "12:30:01.000"},
      {"At - 13 * 3600000", "23:30:00.000"},
      {"At - '12:00'", "1800000"},
      {"At = '12:30 PM'", "TRUE"},
      {"At = '0:30 PM'", "TRUE"},
      {"At = '12:30 AM'", "FALSE"},
      {"At = ' 12 : 30 : 00 '", "TRUE"},
      {"Stamp - Born", "f43200000"},
      {"Stamp + 1", "2010-05-31 12:00:00.001"},
      {"Stamp = '2010-05-31 12:00'", "TRUE"},
      {"Stamp > '2010-05-31'", "TRUE"},
      {"EXTRACT(YEAR FROM Born)", "2010"},
      {"EXTRACT(MONTH FROM Born)", "5"},
      {"EXTRACT(DAY FROM Stamp)", "31"},
      {"EXTRACT(HOUR FROM Stamp)", "12"},
      {"EXTRACT(MINUTE FROM At)", "30"},
      {"EXTRACT(DAYOFWEEK FROM Born)", "2"},
      {"EXTRACT(DAYOFYEAR FROM '2010-02-01')", "32"},
      {"EXTRACT(WEEK FROM '2010-01-03')", "2"},
      {"EXTRACT(YEAR FROM At)", "NULL"},
      {"EXTRACT(HOUR FROM '10:15 PM')", "22"},
      {"HOURSFROMMSECS(90000000)", "1"},
      {"DAYSFROMMSECS(90000000)", "1"},
      {"MSECSFROMMSECS(1234)", "234"},
      {"YEARSFROMMSECS(NULL)", "NULL"},
      {"CAST(Stamp AS DATE)", "2010-05-31"},
      {"CAST(Stamp AS TIME)", "12:00:00.000"},
      {"CAST(Born AS TIMESTAMP)", "2010-05-31 00:00:00.000"},
      {"CAST('2011-02-03 04:05:06' AS TIMESTAMP)", "2011-02-03 04:05:06.000"},
      {"CAST('not a date' AS DATE)", "NULL"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;

  // A stored timestamp outside the calendar has no date or time part.
  F.Set<double>("Stamp", 1e300);
  for (const char* text : {"CAST(Stamp AS DATE)", "CAST(Stamp AS TIME)", "EXTRACT(DAY FROM Stamp)"})
    EXPECT_EQ(Eval(text), "NULL") << text;
}

// Positions and lengths count characters, not bytes, so 'äöü' FROM 2 FOR 1 is ö. Positions start
// at 1, and a start of 0 acts like 1. A result with no characters left is NULL, not '', as when
// TRIM removes everything or REPEAT runs 0 times. LENGTH, POS and OCCURS of a null string still
// give 0. A memo operand keeps the result a memo.
TEST_F(EvaluateTest, StringFunctions) {
  const TCase cases[] = {
      {"SUBSTRING('abc' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2)", "bc"},
      {"SUBSTRING('abc', 2, 1)", "b"},
      {"SUBSTRING('äöü' FROM 2 FOR 1)", "ö"},
      {"SUBSTRING(Other FROM 1)", "NULL"},
      {"UPPER(Name)", "SMITH"},
      {"LOWER('ÄBC')", "äbc"},
      {"UCASE(Other)", "NULL"},
      {"LEFT(Name FOR 2)", "Sm"},
      {"RIGHT(Name FOR 3)", "ith"},
      {"RIGHT(Name FOR 10)", "Smith"},
      {"LEFT(Name FOR 0)", "NULL"},
      {"LENGTH(Name)", "5"},
      {"LENGTH('日本')", "2"},
      {"LENGTH(Other)", "0"},
      {"REPEAT('ab' FOR 3)", "ababab"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPLACE('a' WITH 'xy' IN 'banana')", "bxynxynxy"},
      {"REPLACE('a' WITH '' IN 'aaa')", "NULL"},
      {"POS('an' IN 'banana')", "2"},
      {"POSITION('z' IN 'banana')", "0"},
      {"POS('a' IN Other)", "0"},
      {"OCCURS('an' IN 'banana')", "2"},
      {"OCCURS('a' IN Other)", "0"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
      {"LTRIM('  a ')", "a "},
      {"RTRIM('  a ')", "  a"},
      {"ALLTRIM('  a ')", "a"},
      {"#65 + #66", "AB"},
      {"Notes + '!'", "memo:memo text!"},
      {"UPPER(Notes)", "memo:MEMO TEXT"},
      {"CAST(Code AS VARCHAR(10))", "7"},
      {"CAST('abcdef' AS CHAR(3))", "abc"},
      {"CAST(Price AS VARCHAR(20))", "2.5"},
      {"CAST(Active AS VARCHAR(5))", "TRUE"},
      {"CAST(Born AS VARCHAR(10))", "2010-05-31"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// ROUND moves halves away from zero (-2.5 to -3), and a negative place count rounds left of the
// point: 1250 TO -2 is 1300. TRUNC and the cast to INTEGER cut toward zero. A cast to SMALLINT
// keeps the low 16 bits: 70000 - 65536 is 4464. RAND and PI are only compared with a bound, as
// their exact text is not fixed here.
TEST_F(EvaluateTest, NumericFunctionsAndCasts) {
  const TCase cases[] = {
      {"ABS(-3)", "3"},
      {"ABS(-2.5)", "f2.5"},
      {"ABS(Amount * -1)", "bcd12.34"},
      {"ROUND(2.567 TO 2)", "f2.57"},
      {"ROUND(-2.5)", "f-3"},
      {"ROUND(Amount TO 1)", "bcd12.3"},
      {"ROUND(1234 TO -2)", "1200"},
      {"ROUND(1250 TO -2)", "1300"},
      {"TRUNC(2.567 TO 2)", "f2.56"},
      {"TRUNCATE(-2.9)", "f-2"},
      {"MOD(7, 3)", "1"},
      {"MOD(Big, 7)", "L1"},
      {"MOD(7, 0)", "NULL"},
      {"CEILING(2.1)", "L3"},
      {"CEIL(-2.1)", "L-2"},
      {"FLOOR(-2.1)", "L-3"},
      {"SIGN(-5)", "-1"},
      {"SIGN(0)", "0"},
      {"SQRT(16)", "f4"},
      {"SQRT(-1)", "NULL"},
      {"LOG(0)", "NULL"},
      {"POWER(2 TO 10)", "f1024"},
      {"ATAN2(0, 1)", "f0"},
      {"PI() > 3.14", "TRUE"},
      {"PI > 3.14", "TRUE"},
      {"RAND(RANGE 10) < 10", "TRUE"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST('x' AS INTEGER)", "NULL"},
      {"CAST(2.7 AS INTEGER)", "2"},
      {"CAST('1.5' AS FLOAT)", "f1.5"},
      {"CAST('3.14159' AS DECIMAL(10, 2))", "bcd3.14"},
      {"CAST(Price AS MONEY)", "f2.5"},
      {"CAST('true' AS BOOLEAN)", "TRUE"},
      {"CAST(0 AS BOOLEAN)", "FALSE"},
      {"CAST(70000 AS SMALLINT)", "s4464"},
      {"CAST(NULL AS INTEGER)", "NULL"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// A CASE without a matching WHEN or an ELSE gives NULL, and CASE Other WHEN NULL matches because
// two nulls are equal. COALESCE(Code, 2.5) shows 7 and not f7: the float operand does not turn the
// result into a float.
TEST_F(EvaluateTest, ConditionalsSkipWhatTheyDoNotNeed) {
  const TCase cases[] = {
      {"IF(Code > 5 THEN 'big' ELSE 'small')", "big"},
      {"IF(Code > 50, 'big', 'small')", "small"},
      {"IF(Active THEN 1 ELSE 0)", "1"},
      {"IFNULL(Other THEN 'none' ELSE Other)", "none"},
      {"IFNULL(Name THEN 'none' ELSE Name)", "Smith"},
      {"NULLIF(Code, 7)", "NULL"},
      {"NULLIF(Code, 8)", "7"},
      {"COALESCE(Other, NULL, Name)", "Smith"},
      {"COALESCE(Other, Other)", "NULL"},
      {"COALESCE(Code, 2.5)", "7"},
      {"CASE Code WHEN 1 THEN 'one' WHEN 7 THEN 'seven' ELSE 'many' END", "seven"},
      {"CASE WHEN Code < 5 THEN 'low' WHEN Code < 10 THEN 'mid' END", "mid"},
      {"CASE WHEN Code > 50 THEN 'high' END", "NULL"},
      {"CASE Other WHEN NULL THEN 'null' ELSE 'x' END", "null"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;

  // The branches not taken are never evaluated: count the column fetches.
  const struct {
    // Code is 7 here. BETWEEN 8 AND Small already fails at its lower bound, so Small is not read
    // and the count is 1. COALESCE(Name, Other, Other) also gives 1, so Name is read once for both
    // the null test and the result.
    const char* Text;
    int Fetches;
  } skips[] = {
      {"Code < 0 AND Name = 'x'", 1},
      {"Code > 0 OR Name = 'x'", 1},
      {"Code < 0 OR Name = 'x'", 2},
      {"IF(Code > 0 THEN Name ELSE Other)", 2},
      {"IFNULL(Code THEN Name ELSE Other)", 2},
      {"COALESCE(Name, Other, Other)", 1},
      {"CASE WHEN Code > 0 THEN Name WHEN Small > 0 THEN Other END", 2},
      {"Code BETWEEN 8 AND Small", 1},
      {"Code IN (7, Small, Big)", 1},
  };
  for (const auto& s : skips) {
    // The counter adds up over evaluations, so it is reset before each case.
    F.FetchCount = 0;
    F.Eval(s.Text);
    EXPECT_EQ(F.FetchCount, s.Fetches) << s.Text;
  }
}

// An underscore stands for one character, not one byte, and a failed try after % must go on at a
// later place: in 'abcbxd' the first b fails and the second fits '_d'. With a null operand LIKE is
// FALSE and NOT LIKE is TRUE. The two cases with a million letters are there for speed: trying
// 5000 letters again at nearly every start would take about 5 billion comparisons.
TEST_F(EvaluateTest, LikeBetweenAndIn) {
  const TCase cases[] = {
      {"Name LIKE 'S%'", "TRUE"},
      {"Name LIKE 's%'", "FALSE"},
      {"Name LIKE '%th'", "TRUE"},
      {"Name LIKE 'S_ith'", "TRUE"},
      {"Name LIKE 'S_th'", "FALSE"},
      {"Name LIKE '%'", "TRUE"},
      {"Name LIKE '%%m%i%'", "TRUE"},
      {"Name LIKE 'Smith%'", "TRUE"},
      {"Name LIKE '%x%'", "FALSE"},
      {"'aXb' LIKE 'a%b'", "TRUE"},
      {"'abcbd' LIKE '%b_d'", "FALSE"},
      {"'abcbxd' LIKE '%b_d'", "TRUE"},
      {"'aaab' LIKE '%ab'", "TRUE"},
      {"'100%' LIKE '100!%' ESCAPE '!'", "TRUE"},
      {"'1000' LIKE '100!%' ESCAPE '!'", "FALSE"},
      {"'a_c' LIKE 'a!_c' ESCAPE '!'", "TRUE"},
      {"'abc' LIKE 'a!_c' ESCAPE '!'", "FALSE"},
      {"'日本語' LIKE '日_語'", "TRUE"},
      {"'日本語' LIKE '__語'", "TRUE"},
      {"'日本語' LIKE '___'", "TRUE"},
      {"'日本語' LIKE '____'", "FALSE"},
      {"'abab' LIKE '%ab%b'", "TRUE"},
      {"'ab' LIKE '%a'", "FALSE"},
      {"'x%y' LIKE '%!%%' ESCAPE '!'", "TRUE"},
      {"REPEAT('a' FOR 1000000) LIKE '%' + REPEAT('a' FOR 5000) + 'b'", "FALSE"},
      {"REPEAT('a' FOR 1000000) + 'b' LIKE '%' + REPEAT('a' FOR 5000) + 'b'", "TRUE"},
      {"Other LIKE 'a%'", "FALSE"},
      {"Other NOT LIKE 'a%'", "TRUE"},
      {"Name NOT LIKE 'S%'", "FALSE"},
      {"Notes LIKE '%text'", "TRUE"},
      {"Code BETWEEN 1 AND 7", "TRUE"},
      {"Code BETWEEN 8 AND 9", "FALSE"},
      {"Code NOT BETWEEN 8 AND 9", "TRUE"},
      {"Name BETWEEN 'A' AND 'T'", "TRUE"},
      {"Born BETWEEN '2010-01-01' AND '2010-12-31'", "TRUE"},
      {"Code IN (1, 7)", "TRUE"},
      {"Code IN (1.0, 7.0)", "TRUE"},
      {"Code NOT IN (1, 7)", "FALSE"},
      {"Name IN ('Jones', 'Smith')", "TRUE"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Strings are ordered by byte value, so 'B' (66) comes before 'a' (97), and 'ä', whose first UTF-8
// byte is above 127, comes after 'z'. The last case needs an integer comparison, since both
// numbers round to the same double. Active = 1 holds although true is stored as -1.
TEST_F(EvaluateTest, LocaleZeroComparesBytes) {
  const TCase cases[] = {
      {"'B' < 'a'", "TRUE"},
      {"'abc' = 'ABC'", "FALSE"},
      {"'ab' < 'abc'", "TRUE"},
      {"'ä' > 'z'", "TRUE"},
      {"Active", "TRUE"},
      {"Active = TRUE", "TRUE"},
      {"Active = 1", "TRUE"},
      {"NOT Active", "FALSE"},
      {"Code = 7.0", "TRUE"},
      {"Big > Price", "TRUE"},
      {"Amount = 12.34", "TRUE"},
      {"Amount > Code", "TRUE"},
      {"9223372036854775807 > 9223372036854775806", "TRUE"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Compare-operator nodes come from the cursor and the planner, not from text.
TEST_F(EvaluateTest, CompareNodesUseCaseFlagAndPartialLength) {
  // A Partial of 0 compares the whole strings; otherwise only that much of the front counts. So
  // abx and abc are equal at 2 but differ at 3, and ab equals abc at 2.
  struct {
    const char* Left;
    const char* Right;
    bool CaseInsensitive;
    std::uint32_t Partial;
    bool Equal;
  } cases[] = {
      {"abc", "ABC", true, 0, true},  {"abc", "ABC", false, 0, false},
      {"abx", "abc", false, 2, true}, {"abx", "abc", false, 3, false},
      {"ab", "abc", false, 0, false}, {"ab", "abc", false, 2, true},
      {"äb", "ÄB", true, 0, true},    {"日本", "日x", false, 4, false},
  };
  for (const auto& c : cases) {
    TExpToken node(nkCompare, opEqual);
    node.Left = TExpToken::MakeStringConstant(c.Left);
    node.Right = TExpToken::MakeStringConstant(c.Right);
    node.CaseInsensitive = c.CaseInsensitive;
    node.PartialLength = c.Partial;
    node.DataType = dtBoolean;
    // This node does not pass through the fixture's Verify, so the test itself sets the result
    // type and makes room for the 16-bit boolean before evaluating.
    node.SetSize(2);
    // Both operands are constants, so no column fetcher is needed.
    EvaluateExpression(node, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(node.GetBoolean(), c.Equal) << c.Left << " " << c.Right << " " << c.Partial;
    // The same node runs again with the opposite operator, so the new result has to replace the
    // one left in its buffer.
    node.Operator = opNotEqual;
    EvaluateExpression(node, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(node.GetBoolean(), !c.Equal) << c.Left << " " << c.Right;
  }
}

TEST_F(EvaluateTest, OtherLocalesUseCollation) {
  const auto& locales = DataEngine().Locales();
  std::uint32_t english = 0;
  for (const auto& l : locales)
    if (l.Id == 1033) english = l.Id;
  // The variable stays 0 when the locale is not in the engine's list. The skip also leaves the
  // test, so the cases below do not run with locale 0.
  if (english == 0) GTEST_SKIP() << "no English locale installed";
  F.LocaleId = english;
  // These results differ from the bytewise ones: a comes before B, LIKE ignores the accent, and
  // upper case can lengthen a string, as ß becomes SS.
  const TCase cases[] = {
      {"'B' < 'a'", "FALSE"},         {"'a' < 'B'", "TRUE"}, {"'e' LIKE 'é'", "TRUE"},
      {"UPPER('straße')", "STRASSE"}, {"LOWER('ÀB')", "àb"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(EvaluateTest, ColumnWithoutFetcherIsAnInternalError) {
  // Verify accepts the column name, so the error can only come from evaluating the tree without a
  // fetcher.
  auto root = F.Verify("Code = 1");
  try {
    EvaluateExpression(*root, nullptr, nullptr, 0, nullptr);
    FAIL() << "no error";
  } catch (const ETARNIXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, TARNIX_SQLEXEC);
    EXPECT_EQ(e.ErrorMessage, "Internal error: Column \"Code\" specified illegally");
  }
}

TEST_F(EvaluateTest, ConcatenationFollowsEachRecord) {
  // The same tree over several records: a longer value after a shorter one, then NULL.
  auto root = F.Verify("Name + '-' + Name", false);
  const char* names[] = {"ab", "abcdefghijklmnopqrst", "x", ""};
  const char* expected[] = {"ab-ab", "abcdefghijklmnopqrst-abcdefghijklmnopqrst", "x-x", "-"};
  for (int i = 0; i < 4; ++i) {
    F.SetString("Name", names[i]);
    // The tree keeps its nodes between records. The second result has 41 characters and the third
    // only 3, so a leftover tail in a value buffer would show up in x-x.
    EvaluateExpression(*root, nullptr, &F, 0, FetchOf());
    EXPECT_EQ(Render(*root), expected[i]);
  }
}

}  // namespace
}  // namespace tarnix::testing
