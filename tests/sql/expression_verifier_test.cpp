/*
 * Checks expression verification from parsed text to typed tree: the result type, subtype, size
 * and scale, the wording and position of errors, and the rewriting of conditions and date
 * constants. Most cases are text handed to Verify, which returns the verified tree, or to ErrorOf,
 * which returns the message, empty on success, and leaves the error code, line and column to be
 * read next. Their default arguments demand a Boolean result; passing false with pfSelectItem
 * lifts that demand and admits aggregates. The sub-query case builds its tree by hand and installs
 * its own resolvers.
 */
#include "sql/expressions/expression_verifier.h"

#include <gtest/gtest.h>

#include "sql/expressions/type_sets.h"
#include "tests/sql/expression_fixture.h"

namespace tarnix::testing {
namespace {

// GoogleTest constructs a new VerifierTest for each TEST_F, so an error code, description, column
// value or resolver set in one test is gone before the next and needs no resetting.
class VerifierTest : public ::testing::Test {
 protected:
  TExpressionFixture F;
};

// The masks are sets, so the order of the names comes from the text functions and not from how a
// mask was written. "or" appears once a mask holds two or more members: tsBoolean alone gives
// "NULL, Boolean", since the leading NULL does not count as a member.
TEST(TypeListText, NamesInFixedOrderWithOrBeforeTheLast) {
  EXPECT_EQ(TypeListText(tsDateTime), "NULL, Date, Time, or Timestamp");
  EXPECT_EQ(TypeListText(tsBoolean), "NULL, Boolean");
  // NULL is accepted everywhere, so even an empty mask yields a name.
  EXPECT_EQ(TypeListText(0), "NULL");
  EXPECT_EQ(TypeListText(tsMemo | tsFixedChar), "NULL, FixedChar, or Memo");
  EXPECT_EQ(KindListText(ksColumn | ksConstant), "column name, or constant value");
  EXPECT_EQ(KindListText(ksColumn), "column name");
  // The mask is written function, unary, extended, but the text comes out unary, extended,
  // function.
  EXPECT_EQ(KindListText(ksFunction | ksUnary | ksExtended),
            "unary operator, extended binary operator, or function name");
}

// Pins the inference rules by example. IF takes the type of its first value, so Code against Big
// stays a 4-byte Integer, while COALESCE(NULL, 'abc') passes over the NULL. CASE keeps the longer
// string size, 21 from Name and not the 2 of 'a'. CEILING gives LargeInt even for a Float
// argument.
TEST_F(VerifierTest, ResultTypes) {
  const struct {
    const char* Text;
    TDataType Type;
    TSubType SubType;
    // String sizes count one byte beyond the characters. Concatenation must count it once: Name is
    // 21, so Name + Name is 20 + 20 + 1 = 41 and Name + 'abc' is 20 + 3 + 1 = 24. REPEAT('ab' FOR
    // 3) is 2 * 3 + 1 = 7.
    std::uint32_t Size;
    // Nonzero only for the BCD rows, where the scale of Amount survives: dividing by 2 or rounding
    // to 1 digit still leaves 2.
    std::uint8_t Scale;
  } cases[] = {
      {"Code + Small", dtInteger, stNone, 4, 0},
      {"Small * W", dtInteger, stNone, 4, 0},
      {"Code + Big", dtLargeInt, stNone, 8, 0},
      {"Code / Small", dtFloat, stNone, 8, 0},
      {"Code + Price", dtFloat, stNone, 8, 0},
      {"Cash * 2", dtFloat, stCurrency, 8, 0},
      {"Amount + Code", dtBCD, stNone, 34, 2},
      {"Amount / 2", dtBCD, stNone, 34, 2},
      {"Name + Name", dtString, stNone, 41, 0},
      {"Name + 'abc'", dtString, stNone, 24, 0},
      {"Name + Notes", dtBlob, stMemo, 84, 0},
      {"Born + 1", dtDate, stNone, 4, 0},
      {"1 + Born", dtDate, stNone, 4, 0},
      {"Born - Born", dtInteger, stNone, 4, 0},
      {"At - At", dtInteger, stNone, 4, 0},
      {"At - 1", dtTime, stNone, 4, 0},
      {"Stamp - Born", dtFloat, stNone, 8, 0},
      {"Stamp - 1", dtTimestamp, stNone, 8, 0},
      {"Code MOD 2", dtInteger, stNone, 4, 0},
      {"Big MOD 2", dtLargeInt, stNone, 8, 0},
      {"-Id", dtInteger, stAutoInc, 4, 0},
      {"Code = 1", dtBoolean, stNone, 2, 0},
      {"UPPER(Name)", dtString, stNone, 21, 0},
      {"LEFT(Name FOR 2)", dtString, stNone, 21, 0},
      {"REPEAT('ab' FOR 3)", dtString, stNone, 7, 0},
      {"LENGTH(Name)", dtInteger, stNone, 4, 0},
      {"CURRENT_GUID", dtString, stGUID, 39, 0},
      {"CURRENT_DATE", dtDate, stNone, 4, 0},
      {"CEILING(Price)", dtLargeInt, stNone, 8, 0},
      {"SQRT(Code)", dtFloat, stNone, 8, 0},
      {"ROUND(Amount TO 1)", dtBCD, stNone, 34, 2},
      {"ABS(Small)", dtSmallInt, stNone, 2, 0},
      {"IF(Active THEN Code ELSE Big)", dtInteger, stNone, 4, 0},
      {"COALESCE(Other, Name)", dtString, stNone, 21, 0},
      {"COALESCE(NULL, 'abc')", dtString, stNone, 4, 0},
      {"CASE WHEN Active THEN 'a' ELSE Name END", dtString, stNone, 21, 0},
      {"NULLIF(Small, 3)", dtSmallInt, stNone, 2, 0},
      {"CAST(Code AS VARCHAR(8))", dtString, stNone, 9, 0},
      {"COUNT(*)", dtInteger, stNone, 4, 0},
      {"MIN(Id)", dtInteger, stNone, 4, 0},
      {"MAX(Name)", dtString, stNone, 21, 0},
      {"MAX(NULL)", dtFloat, stNone, 8, 0},
      {"SUM(Small)", dtInteger, stNone, 4, 0},
      {"SUM(Cash)", dtFloat, stCurrency, 8, 0},
      {"AVG(Born)", dtDate, stNone, 4, 0},
      {"AVG(Code)", dtFloat, stNone, 8, 0},
      {"STDDEV(Amount)", dtFloat, stNone, 8, 0},
      {"EXTRACT(YEAR FROM Born)", dtInteger, stNone, 4, 0},
  };
  // Passing false matters here because nearly every case yields something other than Boolean, and
  // pfSelectItem because COUNT, SUM and the like are refused in a condition.
  for (const auto& c : cases) {
    auto root = F.Verify(c.Text, false, pfSelectItem);
    EXPECT_EQ(root->DataType, c.Type) << c.Text;
    EXPECT_EQ(root->SubType, c.SubType) << c.Text;
    EXPECT_EQ(root->Size(), c.Size) << c.Text;
    EXPECT_EQ(root->Scale, c.Scale) << c.Text;
  }
}

// An operand is checked against what its operator accepts and, in a comparison, against the type
// on the other side; the message names the operand that failed. In "Name = 1" the left side
// settles on strings, so the 1 is reported. A NULL on the left settles nothing, so "NULL + Active"
// reports the whole set that + accepts.
TEST_F(VerifierTest, TypeErrorsNameTheAcceptedTypes) {
  const std::string strings = "NULL, FixedChar, GUID, String, or Memo";
  const std::string ints = "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt";
  const std::string numeric =
      "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD";
  const struct {
    const char* Text;
    // Empty means the text must verify without error. The pair "Code = Active" (accepted) and
    // "Code > Active" (refused) shows that Boolean and numbers may be tested for equality but not
    // ordered. Tails such as "= 1" make the whole text Boolean, so the only thing left to complain
    // about is the inner operand.
    std::string Message;
  } cases[] = {
      {"TRUE + 1 = 2",
       "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, or Memo expression but instead found TRUE"},
      {"Name = 1", "Expected " + strings + " expression but instead found 1"},
      {"Code = 'x'",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'x'"},
      {"Pic = Pic", "Expected NULL expression but instead found Pic"},
      {"Active > TRUE",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression but instead found Active"},
      {"Code > Active", "Expected " + numeric + " expression but instead found Active"},
      {"Born = At", "Expected NULL, Date, or Timestamp expression but instead found At"},
      {"Born + Born = Born", "Expected " + ints + " expression but instead found Born"},
      {"Code MOD 2.5 = 1", "Expected " + ints + " expression but instead found 2.5"},
      {"Active AND Name", "Expected NULL, Boolean expression but instead found Name"},
      {"NOT Name", "Expected NULL, Boolean expression but instead found Name"},
      {"-Name = 1", "Expected " + numeric + " expression but instead found Name"},
      {"Code LIKE 'a'", "Expected " + strings + " expression but instead found Code"},
      {"Name LIKE 'a' ESCAPE 1",
       "Expected NULL, FixedChar, GUID, or String expression but instead found 1"},
      {"Code IN (1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'a'"},
      {"Code BETWEEN 1 AND Name",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found Name"},
      {"UPPER(Code) = 'A'", "Expected " + strings + " expression but instead found Code"},
      {"LEFT(Name FOR 'a') = 'x'", "Expected " + ints + " expression but instead found 'a'"},
      {"EXTRACT(YEAR FROM Code) = 1",
       "Expected NULL, Date, Time, or Timestamp expression but instead found Code"},
      {"CAST(Born AS INTEGER) = 1",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, "
       "AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found Born"},
      {"CAST(Code AS DATE) = Born",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Date, or Timestamp expression "
       "but instead found Code"},
      {"IF(Code THEN 1 ELSE 2) = 1", ""},
      {"IF(Name THEN 1 ELSE 2) = 1", "Expected NULL, Boolean expression but instead found Name"},
      {"IF(Active THEN 1 ELSE 'a') = 1",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'a'"},
      {"TEXTSEARCH('a' IN 'abc')", "Expected column name but instead found 'abc'"},
      {"Pic IS NULL", ""},
      {"NULL = Pic", ""},
      {"NULL + Active = 1",
       "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, or Memo expression but instead found Active"},
      {"Data < 5", ""},
      {"Code = Active", ""},
      {"Active = Small", ""},
      {"Born = Stamp", ""},
      {"Name = Notes AND Notes = Name", ""},
  };
  for (const auto& c : cases) {
    // The suffix is the description the fixture starts with; it is added only to real messages so
    // that an accepted case still compares with an empty string.
    const std::string expected = c.Message.empty() ? "" : c.Message + " in filter expression";
    EXPECT_EQ(F.ErrorOf(c.Text), expected) << c.Text;
  }
}

// An unknown name fails as a kind error, because a name that does not resolve is not a column.
// Positions count from 1 and point at the offending operand, not at its operator or the start of
// the expression.
TEST_F(VerifierTest, KindErrorsAndPositions) {
  EXPECT_EQ(F.ErrorOf("Code = 1 AND\n   Nope = 2"),
            "Expected column name but instead found Nope in filter expression");
  EXPECT_EQ(F.LastError, TARNIX_INVALIDFILTER);
  EXPECT_EQ(F.LastLine, 2u);
  EXPECT_EQ(F.LastColumn, 4u);
  // The message is of no interest here; the call is made for the position it records. The refused
  // operand is the 1 after "Name + ", the 21st character.
  F.ErrorOf("Code = 1 AND Name + 1 = 'x'");
  EXPECT_EQ(F.LastLine, 1u);
  EXPECT_EQ(F.LastColumn, 21u);
}

// The same mistake has two wordings. A filter says that the whole expression must be Boolean,
// while a WHERE clause of a statement lists the accepted types and names the operand found.
TEST_F(VerifierTest, ConditionsMustBeBoolean) {
  EXPECT_EQ(F.ErrorOf("Name"), "filter expression must be a boolean expression");
  EXPECT_EQ(F.LastError, TARNIX_INVALIDFILTER);
  EXPECT_EQ(F.ErrorOf("Code + 1"), "filter expression must be a boolean expression");
  // Both settings stay in force for the rest of this test, so the checks above, which expect the
  // filter wording and TARNIX_INVALIDFILTER, have to come first.
  F.ErrorCode = TARNIX_SQLPARSE;
  F.Description = "SELECT SQL statement";
  EXPECT_EQ(F.ErrorOf("Name", true, pfWhere),
            "Expected NULL, Boolean expression but instead found Name in SELECT SQL statement");
  EXPECT_EQ(F.LastError, TARNIX_SQLPARSE);
  // Outside a Boolean context anything typed goes.
  EXPECT_EQ(F.ErrorOf("Name", false, pfSelectItem), "");
}

// A bare column used as a condition is replaced by a comparison with TRUE, at the root as well as
// below AND, OR and NOT, so that evaluation finds a comparison wherever a condition stands.
TEST_F(VerifierTest, BooleanAndIntegerConditionsCompareWithTrue) {
  const struct {
    const char* Text;
    const char* Rewritten;  // which operands became "= TRUE"
  } cases[] = {
      {"Active", "root"},
      {"Code AND Small", "both"},
      {"NOT Active", "operand"},
      {"Active OR Code = 1", "left"},
  };
  for (const auto& c : cases) {
    auto root = F.Verify(c.Text);
    const std::string_view how = c.Rewritten;
    // Recognizes column = TRUE, with TRUE stored as a 16-bit -1. It also checks that the column's
    // Parent is the new node; a link still pointing at the old parent would mislead code that
    // walks upwards.
    auto isTrueComparison = [](const TExpToken* n) {
      return n && n->NodeKind == nkBinary && n->Operator == opEqual && n->Left &&
             n->Left->NodeKind == nkColumn && n->Right && n->Right->NodeKind == nkConstant &&
             n->Right->DataType == dtBoolean && n->Right->Get<std::int16_t>() == -1 &&
             n->Left->Parent == n;
    };
    if (how == "root") {
      EXPECT_TRUE(isTrueComparison(root.get())) << c.Text;
    }
    if (how == "both") {
      EXPECT_TRUE(isTrueComparison(root->Left.get())) << c.Text;
      EXPECT_TRUE(isTrueComparison(root->Right.get())) << c.Text;
      // The inserted comparison needs its own Parent link as well, since it takes the column's
      // former place under AND.
      EXPECT_EQ(root->Left->Parent, root.get());
    }
    if (how == "operand") {
      EXPECT_TRUE(isTrueComparison(root->Left.get())) << c.Text;
    }
    if (how == "left") {
      EXPECT_TRUE(isTrueComparison(root->Left.get())) << c.Text;
      // "Code = 1" is already a condition and must be left alone. Had it been wrapped too, the
      // left child here would be a comparison instead of the column.
      EXPECT_EQ(root->Right->Left->NodeKind, nkColumn) << c.Text;
    }
  }
  // Integer columns as conditions mean "not zero".
  F.Set<std::int32_t>("Code", 5);
  // Code holds 5 and TRUE is stored as -1, yet the condition holds, so the match cannot be one of
  // raw numbers.
  F.Set<std::int16_t>("Small", 0);
  EXPECT_TRUE(F.Test("Code"));
  EXPECT_FALSE(F.Test("Code AND Small"));
  EXPECT_TRUE(F.Test("Code OR Small"));
  F.SetBool("Active", false);
  EXPECT_FALSE(F.Test("Active"));
  EXPECT_TRUE(F.Test("NOT Active"));

  // The reference form of VerifyExpression rewrites the root in place.
  auto root = F.Parse("Active");
  // With only a reference, the caller's pointer cannot be exchanged for a new node. The root
  // object itself has to become the comparison and its former content move to a child, whose
  // Parent must then be that same root.
  F.Verifier.VerifyExpression(*root, true, true);
  EXPECT_EQ(root->Operator, opEqual);
  ASSERT_TRUE(root->Left);
  EXPECT_EQ(root->Left->Parent, root.get());
  EXPECT_EQ(root->Left->ColumnName, "Active");
}

// Converting during verification leaves a typed constant in the tree, so the text is not parsed
// again for each record and a malformed value is reported before any record is read.
TEST_F(VerifierTest, StringConstantsConvertOnceForDatesAndTimes) {
  auto root = F.Verify("Born = '2010-05-31'");
  const TExpToken& c = *root->Right;
  EXPECT_EQ(c.DataType, dtDate);
  std::int32_t day;
  EncodeDate(2010, 5, 31, day);
  EXPECT_EQ(c.Get<std::int32_t>(), day);
  // The constant may stand on either side of the comparison. Assigning root frees the first tree,
  // so c must not be read from here on.
  root = F.Verify("'12:30:15.5 pm' = At");
  EXPECT_EQ(root->Left->DataType, dtTime);
  // Times are milliseconds since midnight: 750 minutes are 45000 seconds, plus 15 is 45015, giving
  // 45015500 with the half second. 12 pm stays hour 12; adding twelve hours to it would be wrong.
  EXPECT_EQ(root->Left->Get<std::int32_t>(), ((12 * 60 + 30) * 60 + 15) * 1000 + 500);
  root = F.Verify("Stamp > '10:00'");
  EXPECT_EQ(root->Right->DataType, dtTimestamp);
  // A string with only a time, compared with a timestamp, gets DateDelta as its day; 10 hours are
  // 36000000 milliseconds.
  EXPECT_EQ(root->Right->Get<double>(), EncodeTimestamp(DateDelta, 36000000));
  root = F.Verify("Born = ''");
  EXPECT_EQ(root->Right->DataType, dtDate);
  EXPECT_TRUE(root->Right->IsNull);

  const struct {
    const char* Text;
    const char* Message;
  } bad[] = {
      {"Born = '2010-13-01'", "'2010-13-01' is not a valid date in filter expression"},
      {"Born IN ('2010-01-01', 'soon')", "'soon' is not a valid date in filter expression"},
      {"At = '25:00'", "'25:00' is not a valid time in filter expression"},
      {"At = '10:00 XM'", "'10:00 XM' is not a valid time in filter expression"},
      {"Stamp = '2010-01-01 x'",
       "'2010-01-01 x' is not a valid date and time in filter expression"},
      {"Stamp = '2010-02-30'", "'2010-02-30' is not a valid date and time in filter expression"},
  };
  // The other operand decides whether the message says date, time, or date and time. Every IN item
  // is converted, so 'soon' is caught behind a valid first item, and days are checked against
  // their month, as 2010-02-30 shows.
  for (const auto& b : bad) EXPECT_EQ(F.ErrorOf(b.Text), b.Message) << b.Text;
}

// With nothing but NULL among the values there is no type to give the result. For CASE the THEN
// values alone must supply one: the 1 after ELSE does not rescue it.
TEST_F(VerifierTest, ConditionalsNeedANonNullValue) {
  const struct {
    const char* Text;
    const char* Name;
  } cases[] = {
      {"IF(Active THEN NULL ELSE NULL)", "IF"},
      {"IFNULL(Code THEN NULL ELSE '')", "IFNULL"},
      {"COALESCE(NULL, NULL)", "COALESCE"},
      {"NULLIF(NULL, NULL)", "NULLIF"},
      {"CASE WHEN Active THEN NULL ELSE 1 END", "CASE..THEN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(F.ErrorOf(c.Text, false, pfSelectItem),
              std::string("At least one of the ") + c.Name +
                  " expression arguments must be a non-NULL value in filter expression")
        << c.Text;
  // A single typed value is enough, and it need not come first.
  EXPECT_EQ(F.ErrorOf("IF(Active THEN NULL ELSE 1)", false), "");
  EXPECT_EQ(F.ErrorOf("COALESCE(NULL, Code)", false), "");
}

// The place of the expression decides, not its type: SUM(Code) > 1 is a proper Boolean yet is
// refused under pfWhere. Being allowed does not skip the argument check, so SUM over a string
// still fails.
TEST_F(VerifierTest, AggregatesAreSelectListOnly) {
  EXPECT_EQ(F.ErrorOf("SUM(Code)", false, pfSelectItem), "");
  EXPECT_EQ(F.ErrorOf("COUNT(*) + 1", false, pfSelectItem), "");
  EXPECT_EQ(F.ErrorOf("SUM(Code) > 1", true, pfWhere),
            "Invalid expression SUM found  in filter expression");
  EXPECT_EQ(F.ErrorOf("SUM(Name)", false, pfSelectItem),
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
            "expression but instead found Name in filter expression");
}

TEST_F(VerifierTest, SubQueryColumnMustBeComparable) {
  // A hand-built IN ( SELECT ) node: the resolver gives the sub-query's column type.
  auto root = std::make_unique<TExpToken>(nkExtended, opInSelect);
  root->Text = "IN";
  auto value = std::make_unique<TExpToken>(nkColumn, opNone);
  value->ColumnName = value->Text = "Code";
  root->AddOperand(std::move(value));
  auto sub = std::make_unique<TExpToken>(nkColumn, opNone);
  sub->Text = "SELECT";
  root->AddOperand(std::move(sub));
  // Replaces the column lookup so that Code is an Integer whatever the fixture's record says;
  // returning true reports the name as found.
  F.Verifier.SetColumnResolver(&F, [](void*, TExpToken& c) {
    c.DataType = dtInteger;
    c.SetSize(4);
    return true;
  });
  // The resolver is a plain function with a context pointer, so its lambda cannot capture a local.
  // Static storage lets it read the value that is changed between the two verifications.
  static TDataType subType;
  F.Verifier.SetSubQueryResolver(nullptr, [](void*, TExpToken& s) {
    s.DataType = subType;
    s.SetSize(21);
  });
  subType = dtFloat;
  F.Verifier.VerifyExpression(root, true, true);
  EXPECT_EQ(root->DataType, dtBoolean);
  // The same tree is verified a second time, so the resolver has to be asked again: a type
  // remembered from the first pass would hide that String does not compare with the Integer
  // column.
  subType = dtString;
  EXPECT_THROW(F.Verifier.VerifyExpression(root, true, true), ETARNIXEngineError);
}

}  // namespace
}  // namespace tarnix::testing
