/*
 * Checks how expression text becomes a tree of tokens: precedence, operator codes, literals, data
 * types, error messages, and the constructs each parse flag lets in. Most tests walk a table of
 * texts through TExpressionFixture, with Shape writing a tree as one string and ParseError turning
 * a refusal into its message. Names such as a and b need not exist, because these tests stop
 * before columns are resolved. Further tests cover parameters, functions registered with the
 * engine, subqueries and the nesting limit; the function test also verifies and evaluates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "sql/expressions/function_table.h"
#include "sql/parser/data_query.h"
#include "tests/sql/expression_fixture.h"

namespace tarnix::testing {
namespace {

// The tree in prefix form: operators by text, columns by name, constants by text.
std::string Shape(const TExpToken* n) {
  // A missing child shows as "_", so an incomplete operator is visible in the comparison and not a
  // crash.
  if (!n) return "_";
  switch (n->NodeKind) {
    case nkColumn:
      return n->CorrelationName.empty() ? n->ColumnName : n->CorrelationName + "." + n->ColumnName;
    case nkConstant:
      // Text is the source form, so string constants keep their quotes: 'x%' stays 'x%'.
      return n->IsNullConstant() ? "NULL" : n->Text;
    case nkUnary:
      return "(" + n->Text + " " + Shape(n->Left.get()) + ")";
    case nkBinary:
      return "(" + n->Text + " " + Shape(n->Left.get()) + " " + Shape(n->Right.get()) + ")";
    // Functions and extended operators keep their arguments in Operands. Left and Right are set
    // apart because CASE uses them for its selector and its ELSE part: CASE a WHEN 1 THEN 'x' ELSE
    // 'y' END gives (CASE sel:a 1 'x' else:'y').
    default: {
      std::string s = "(" + n->Text;
      if (n->Left) s += " sel:" + Shape(n->Left.get());
      for (const auto& op : n->Operands) s += " " + Shape(op.get());
      if (n->Right) s += " else:" + Shape(n->Right.get());
      return s + ")";
    }
  }
}

class GrammarTest : public ::testing::Test {
 protected:
  std::string ShapeOf(std::string_view text,
                      std::uint32_t flags = pfWhere | pfAggregates | pfStar) {
    // The temporary tree lives until the end of this statement, long enough for Shape to copy it
    // into a string.
    return Shape(F.Parse(text, flags).get());
  }
  // Stops after parsing, unlike F.ErrorOf, so an error found only by the verifier comes back as
  // "". The position and code are left in F and stay unchanged when the text is accepted.
  std::string ParseError(std::string_view text, std::uint32_t flags = pfFilter) {
    try {
      F.Parse(text, flags);
    } catch (const ETARNIXEngineError& e) {
      F.LastError = e.ErrorCode;
      F.LastLine = e.ErrorLine;
      F.LastColumn = e.ErrorColumn;
      return e.ErrorMessage;
    }
    return "";
  }
  TExpressionFixture F;
};

// The expected strings show grouping by their brackets: a - b - c must become (- (- a b) c), as
// the other grouping would give a different result. They also pin down rewrites: IS NULL becomes a
// comparison with NULL, LTRIM(a) gains a blank as the character to trim, and both SUBSTRING forms
// give the same tree.
TEST_F(GrammarTest, PrecedenceAndAssociativity) {
  const struct {
    const char* Text;
    const char* Shape;
  } cases[] = {
      {"a OR b AND c", "(OR a (AND b c))"},
      {"a AND b OR c", "(OR (AND a b) c)"},
      {"a OR b OR c", "(OR (OR a b) c)"},
      {"NOT a = b AND c", "(AND (NOT (= a b)) c)"},
      {"a + b * c", "(+ a (* b c))"},
      {"a - b - c", "(- (- a b) c)"},
      {"a / b MOD c", "(MOD (/ a b) c)"},
      {"-a * b", "(* (- a) b)"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"a || b", "(|| a b)"},
      {"a = b + 1", "(= a (+ b 1))"},
      {"a <> b", "(<> a b)"},
      {"a >< b", "(>< a b)"},
      {"a < = b", "(< = a b)"},
      {"a >= b", "(>= a b)"},
      {"a IS NULL", "(= a NULL)"},
      {"a IS NOT NULL", "(<> a NULL)"},
      {"a LIKE 'x%' ESCAPE '!'", "(LIKE a 'x%' '!')"},
      {"a NOT LIKE b", "(NOT LIKE a b)"},
      {"a BETWEEN 1 AND 2 AND b", "(AND (BETWEEN a 1 2) b)"},
      {"a NOT IN (1, 2, 3)", "(NOT IN a 1 2 3)"},
      {"t.a = [my col]", "(= t.a my col)"},
      {"[ padded ] = \"quoted\"\"x\"", "(= padded quoted\"x)"},
      {"CASE a WHEN 1 THEN 'x' ELSE 'y' END", "(CASE sel:a 1 'x' else:'y')"},
      {"CASE WHEN a > 1 THEN 2 END", "(CASE (> a 1) 2)"},
      {"TRIM(LEADING 'x' FROM a)", "(TRIM 'x' a)"},
      {"LTRIM(a)", "(LTRIM ' ' a)"},
      {"SUBSTRING(a FROM 1 FOR 2)", "(SUBSTRING a 1 2)"},
      {"SUBSTRING(a, 1, 2)", "(SUBSTRING a 1 2)"},
      {"REPLACE('a' WITH 'b' IN c)", "(REPLACE 'a' 'b' c)"},
      {"IF(a = 1 THEN b ELSE c)", "(IF (= a 1) b c)"},
      {"COALESCE(a, b, c)", "(COALESCE a b c)"},
      {"COUNT(*)", "(COUNT *)"},
      {"t.*", "t.*"},
      {"PI", "(PI)"},
      {"CURRENT_DATE()", "(CURRENT_DATE)"},
      {"RAND(RANGE 5)", "(RAND 5)"},
      {"TRUE AND FALSE", "(AND TRUE FALSE)"},
      {"a = -- comment\n 1", "(= a 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.Text), c.Shape) << c.Text;
}

// Shape shows the text of an operator, not its code, so the codes are checked here. Different
// spellings must share one: >< is opNotEqual, || is opAdd, and RTRIM(a) is fnTrimTrailing just
// like TRIM(TRAILING ...). MOD has two, one as an operator between operands and one as a function.
TEST_F(GrammarTest, OperatorCodes) {
  const struct {
    const char* Text;
    std::uint8_t Kind;
    std::uint8_t Op;
  } cases[] = {
      {"a = b", nkBinary, opEqual},
      {"a >< b", nkBinary, opNotEqual},
      {"a > b", nkBinary, opGreater},
      {"a < b", nkBinary, opLess},
      {"a >= b", nkBinary, opGreaterEqual},
      {"a <= b", nkBinary, opLessEqual},
      {"NOT a", nkUnary, opNot},
      {"-a", nkUnary, opNegate},
      {"+a", nkUnary, opIdentity},
      {"a || b", nkBinary, opAdd},
      {"a MOD b", nkBinary, opMod},
      {"a LIKE b", nkExtended, opLike},
      {"a NOT LIKE b", nkExtended, opNotLike},
      {"a IN (1)", nkExtended, opInList},
      {"a NOT IN (1)", nkExtended, opNotInList},
      {"a BETWEEN 1 AND 2", nkExtended, opBetween},
      {"a NOT BETWEEN 1 AND 2", nkExtended, opNotBetween},
      {"MOD(a, b)", nkFunction, fnMod},
      {"EXTRACT(MSECOND FROM a)", nkFunction, fnExtractMSecond},
      {"TRIM(TRAILING 'x' FROM a)", nkFunction, fnTrimTrailing},
      {"RTRIM(a)", nkFunction, fnTrimTrailing},
      {"TRUNC(a)", nkFunction, fnTruncate},
      {"IDENT_CURRENT('t')", nkFunction, fnIdentCurrent},
      {"NULLIF(a, b)", nkFunction, fnNullIf},
      {"STDDEV(a)", nkFunction, fnStdDev},
  };
  for (const auto& c : cases) {
    auto root = F.Parse(c.Text, pfWhere | pfAggregates);
    EXPECT_EQ(root->NodeKind, c.Kind) << c.Text;
    EXPECT_EQ(root->Operator, c.Op) << c.Text;
  }
}

// A whole number takes the smallest type that holds it: 2147483648 is one above the 32-bit maximum
// and becomes dtLargeInt, while twenty nines exceed 64 bits and become dtFloat. A # constant gives
// the character with that code as UTF-8, so #228 takes two bytes.
TEST_F(GrammarTest, Literals) {
  const struct {
    const char* Text;
    TDataType Type;
    bool Null;
    // Null for constants that aren't strings, which skips the text and size checks.
    const char* Value;  // string constants
  } cases[] = {
      {"42", dtInteger, false, nullptr},
      {"2147483648", dtLargeInt, false, nullptr},
      {"99999999999999999999", dtFloat, false, nullptr},
      {"1.5E-3", dtFloat, false, nullptr},
      {".5", dtFloat, false, nullptr},
      {"'It''s'", dtString, false, "It's"},
      {"''", dtString, true, ""},
      {"#65", dtString, false, "A"},
      {"#228", dtString, false, "\xC3\xA4"},
      {"NULL", dtNone, true, nullptr},
      {"TRUE", dtBoolean, false, nullptr},
  };
  for (const auto& c : cases) {
    auto root = F.Parse(c.Text);
    EXPECT_EQ(root->NodeKind, nkConstant) << c.Text;
    EXPECT_EQ(root->DataType, c.Type) << c.Text;
    EXPECT_EQ(root->IsNull, c.Null) << c.Text;
    if (c.Value) {
      EXPECT_EQ(root->GetString(), c.Value) << c.Text;
      // The buffer has room for the closing NUL: It's has 4 characters and size 5, and the empty
      // string, though null, has size 1.
      EXPECT_EQ(root->Size(), std::string_view(c.Value).size() + 1) << c.Text;
    }
  }
  EXPECT_EQ(F.Parse("2147483648")->Get<std::int64_t>(), 2147483648LL);
  // TRUE is stored as -1 in 16 bits, not as 1.
  EXPECT_EQ(F.Parse("TRUE")->Get<std::int16_t>(), -1);
  EXPECT_DOUBLE_EQ(F.Parse("1.5E-3")->Get<double>(), 0.0015);
}

// Messages are compared whole, including the two blanks after "found" in the "Invalid expression"
// texts. Several cases sit just past a limit: #256 is above the largest character code, VARCHAR(0)
// is below the smallest length and a scale of 5 is above the allowed 4.
TEST_F(GrammarTest, ErrorsNameWhatWasExpected) {
  const struct {
    const char* Text;
    std::uint32_t Flags;
    const char* Message;
  } cases[] = {
      {"a IS b", pfFilter, "Expected NULL or NOT but instead found b in filter expression"},
      {"a NOT x", pfFilter, "Expected expression but instead found x in filter expression"},
      {"a = ", pfFilter, "Missing expression in filter expression"},
      {"#256", pfFilter, "Expected character constant but instead found #256 in filter expression"},
      {"#", pfFilter, "Expected character constant but instead found # in filter expression"},
      {"1.5E", pfFilter, "Expected numeric expression but instead found 1.5E in filter expression"},
      {"1.2.3", pfFilter,
       "Expected numeric expression but instead found 1.2.3 in filter expression"},
      {"TRIM(x FROM a)", pfFilter,
       "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression"},
      {"EXTRACT(CENTURY FROM a)", pfFilter,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY in filter expression"},
      {"CASE a WHEN 1 THEN 2", pfFilter, "Missing END in filter expression"},
      {"CASE a 1", pfFilter, "Expected WHEN but instead found 1 in filter expression"},
      {"CASE WHEN a 1 END", pfFilter, "Expected THEN but instead found 1 in filter expression"},
      {"CAST(a AS FOO)", pfFilter,
       "Expected SQL data type but instead found FOO in filter expression"},
      {"CAST(a AS CHAR(600))", pfFilter,
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression"},
      {"CAST(a AS VARCHAR(0))", pfFilter,
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression"},
      {"CAST(a AS DECIMAL(10, 5))", pfFilter,
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
       "in filter expression"},
      {"LEFT(a, 1", pfFilter, "Missing ) in filter expression"},
      {"a | b", pfFilter, "Expected | but instead found b in filter expression"},
      {"SUM(a)", pfFilter, "Invalid expression SUM found  in filter expression"},
      {"SUM(a)", pfWhere, "Invalid expression SUM found  in filter expression"},
      {"a = ?", pfFilter, "Invalid expression ? found  in filter expression"},
      {"*", pfFilter, "Invalid expression * found  in filter expression"},
      {"t.a", pfFilter, "Invalid expression . found  in filter expression"},
      {"t.*", pfWhere, "Invalid expression * found  in filter expression"},
      {"a IN (SELECT b FROM t)", pfFilter, "Invalid expression SELECT found  in filter expression"},
      {"(a = 1) AND *", pfSelectItem, "Invalid expression * found  in filter expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.Text, c.Flags), c.Message) << c.Text;
  // Each text in the table fails, so this is the code left by the last of them.
  EXPECT_EQ(F.LastError, TARNIX_INVALIDFILTER);

  // Positions point at the offending token.
  ParseError("a = 1 AND\n  b IS c");
  // Two blanks, b, a blank, IS and another blank come first on the second line, which puts c at
  // column 8.
  EXPECT_EQ(F.LastLine, 2u);
  EXPECT_EQ(F.LastColumn, 8u);
}

// Each construct that the error test sees refused under one flag must pass under another. With no
// flags a plain comparison still parses, but LIKE does not.
TEST_F(GrammarTest, FlagsAllowTheirConstructs) {
  EXPECT_EQ(ParseError("SUM(a) + COUNT(*)", pfSelectItem), "");
  EXPECT_EQ(ParseError("a = ? AND b = ?", pfWhere), "");
  EXPECT_EQ(ParseError("*", pfSelectItem), "");
  EXPECT_EQ(ParseError("t.*", pfSelectItem), "");
  EXPECT_EQ(ParseError("t.a", pfOrderItem), "");
  EXPECT_EQ(ParseError("a = 1", 0), "");
  EXPECT_EQ(ParseError("a LIKE 'b'", 0), "Invalid expression LIKE found  in filter expression");
}

// The owner is told of each ? as it is parsed, so the order of its list is the order in the text,
// which decides how parameters are numbered by position.
TEST_F(GrammarTest, ParametersRegisterInTextOrder) {
  struct TOwner : TExpressionParserOwner {
    std::vector<TExpToken*> Nodes;
    void RegisterParameter(TExpToken& node) override { Nodes.push_back(&node); }
  } owner;
  F.Parser.SetOwner(&owner);
  auto root = F.Parse("a = ? AND b BETWEEN ? AND ?", pfWhere);
  ASSERT_EQ(owner.Nodes.size(), 3u);
  // The list holds the very nodes of the tree, not copies, so a value put into one reaches the
  // expression. The pointers are good only while root lives.
  EXPECT_EQ(owner.Nodes[0], root->Left->Right.get());
  // Operand 0 of BETWEEN is the tested column, so the bounds are operands 1 and 2.
  EXPECT_EQ(owner.Nodes[1], root->Right->Operand(1));
  EXPECT_EQ(owner.Nodes[2], root->Right->Operand(2));
  for (TExpToken* n : owner.Nodes) {
    EXPECT_EQ(n->NodeKind, nkConstant);
    EXPECT_TRUE(n->IsNull);
    EXPECT_TRUE(n->IsParameter());
  }
  // The parser outlives the local owner, so it must not keep pointing at it.
  F.Parser.SetOwner(nullptr);
}

// Calls ParseDataType directly, outside any CAST. Synonyms must give the same type and subtype,
// and only string and byte types carry a length; GUID brings its own 38.
TEST_F(GrammarTest, DataTypes) {
  const struct {
    const char* Text;
    TDataType Type;
    TSubType SubType;
    std::uint32_t Length;
    std::uint8_t Scale;
  } cases[] = {
      {"SMALLINT", dtSmallInt, stNone, 0, 0},
      {"WORD", dtWord, stNone, 0, 0},
      {"INTEGER", dtInteger, stNone, 0, 0},
      {"INT IDENTITY", dtInteger, stAutoInc, 0, 0},
      {"AUTOINC", dtInteger, stAutoInc, 0, 0},
      {"LARGEINT", dtLargeInt, stNone, 0, 0},
      {"DECIMAL(10, 2)", dtBCD, stNone, 0, 2},
      {"NUMERIC", dtBCD, stNone, 0, 0},
      {"FLOAT", dtFloat, stNone, 0, 0},
      {"MONEY", dtFloat, stCurrency, 0, 0},
      {"CHAR(10)", dtString, stFixedChar, 10, 0},
      {"CHARACTER(3)", dtString, stFixedChar, 3, 0},
      {"VARCHAR(20)", dtString, stNone, 20, 0},
      {"WIDECHAR(5)", dtString, stWideString, 5, 0},
      {"GUID", dtString, stGUID, 38, 0},
      {"BYTES(4)", dtBytes, stNone, 4, 0},
      {"BINARY(2)", dtBytes, stNone, 2, 0},
      {"VARBYTES(8)", dtVarBytes, stNone, 8, 0},
      {"VARBINARY(9)", dtVarBytes, stNone, 9, 0},
      {"DATE", dtDate, stNone, 0, 0},
      {"TIME", dtTime, stNone, 0, 0},
      {"TIMESTAMP", dtTimestamp, stNone, 0, 0},
      {"BOOLEAN", dtBoolean, stNone, 0, 0},
      {"BOOL", dtBoolean, stNone, 0, 0},
      {"BIT", dtBoolean, stNone, 0, 0},
      {"BLOB", dtBlob, stNone, 0, 0},
      {"LONGVARBINARY", dtBlob, stNone, 0, 0},
      {"LONGVARCHAR", dtBlob, stMemo, 0, 0},
      {"MEMO", dtBlob, stMemo, 0, 0},
      {"GRAPHIC", dtBlob, stGraphic, 0, 0},
      {"varchar(4000000000)", dtString, stNone, 4000000000u, 0},
  };
  for (const auto& c : cases) {
    F.Parser.SetText(c.Text);
    F.Parser.NextToken();
    TExpToken node;
    // The assertion ends the whole test at the first type that isn't recognized, since the checks
    // after it would read an unset node.
    ASSERT_TRUE(F.Parser.ParseDataType(node, 0, false)) << c.Text;
    EXPECT_TRUE(F.Parser.IsToken(tkEnd)) << c.Text;
    EXPECT_EQ(node.DataType, c.Type) << c.Text;
    EXPECT_EQ(node.SubType, c.SubType) << c.Text;
    EXPECT_EQ(node.DeclaredLength, c.Length) << c.Text;
    EXPECT_EQ(node.Scale, c.Scale) << c.Text;
    EXPECT_LE(node.Size(), 34u) << c.Text;  // declared lengths never size the buffer
  }
  F.Parser.SetText("NOTATYPE");
  F.Parser.NextToken();
  TExpToken node;
  // An unknown word gives false instead of an error here, and the token must still be the current
  // one, so that a caller can try it as something else.
  EXPECT_FALSE(F.Parser.ParseDataType(node, 0, true));
  EXPECT_TRUE(F.Parser.IsKeyword("NOTATYPE"));
}

// A cast, unlike a bare type, sizes its result buffer from the declared length. Strings add one
// byte for the NUL, so CHAR(512) takes 513 and GUID 38 + 1 = 39, while BYTES(4) takes exactly 4.
// The last case shows a comma in place of AS.
TEST_F(GrammarTest, CastFixesBufferSizes) {
  const struct {
    const char* Text;
    std::uint32_t Size;
  } cases[] = {
      {"CAST(a AS VARCHAR(10))", 11}, {"CAST(a AS CHAR(512))", 513},   {"CAST(a AS GUID)", 39},
      {"CAST(a AS BYTES(4))", 4},     {"CAST(a AS DECIMAL(8,4))", 34}, {"CAST(a AS DATE)", 4},
      {"CAST(a AS SMALLINT)", 2},     {"CAST(a AS TIMESTAMP)", 8},     {"CAST(a, BOOLEAN)", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(F.Parse(c.Text)->Size(), c.Size) << c.Text;
}

// Registers functions in the engine's custom function table for the life of the object.
class TRegisteredFunctions {
 public:
  // The engine is stopped while the hooks are replaced and then started, so that it runs with the
  // new function list from the beginning. The earlier state is remembered for the destructor. Only
  // one such object should live at a time, as the hooks belong to the shared engine.
  TRegisteredFunctions(std::vector<TCustomFunction> list, TFunctionCallHook call) {
    TDataEngine& e = DataEngine();
    WasActive_ = e.Active();
    e.Shutdown();
    e.Hooks().SetFunctionListHook([list] { return list; });
    e.Hooks().SetFunctionCallHook(std::move(call));
    e.Startup();
  }
  // Clears the hooks while the engine is stopped, and starts it again only if it was running
  // before. Hooks set by someone else beforehand are not brought back.
  ~TRegisteredFunctions() {
    TDataEngine& e = DataEngine();
    e.Shutdown();
    e.Hooks().SetFunctionListHook({});
    e.Hooks().SetFunctionCallHook({});
    if (WasActive_) e.Startup();
  }

 private:
  bool WasActive_ = false;
};

TEST_F(GrammarTest, UserFunctionsComeFromTheEngineTableAfterBuiltIns) {
  // Both lists are declared before the registration object because the call hook refers to them;
  // locals are destroyed in reverse order, so the hook is gone before they are.
  std::vector<std::string> names;
  std::vector<TBytes> values;
  TRegisteredFunctions registered(
      {{"TWICE", dtInteger, stNone, {{dtInteger, stNone}}},
       {"UPPER", dtInteger, stNone, {}},
       {"Greet", dtString, stNone, {{dtString, stNone}, {dtBoolean, stNone}}}},
      [&](const TCustomFunction& f, std::span<const TFunctionArg> args, TFunctionArg& result) {
        // Cleared on each call, so the lists describe only the latest one.
        names.clear();
        values.clear();
        for (const TFunctionArg& a : args) {
          names.push_back(a.Name);
          values.push_back(a.Value);
        }
        if (SameText(f.Name, "TWICE")) {
          // The argument is raw bytes with no promise of alignment, so it is copied in and out
          // with memcpy.
          std::int32_t v;
          std::memcpy(&v, args[0].Value.data(), 4);
          v *= 2;
          result.Value.resize(4);
          std::memcpy(result.Value.data(), &v, 4);
          // A null argument gives a null result, which the IS NULL check below relies on.
          result.IsNull = args[0].IsNull;
          return;
        }
        // Reading the argument as a C string depends on the NUL that text arguments carry.
        const std::string text =
            "Hi " + std::string(reinterpret_cast<const char*>(args[0].Value.data()));
        result.Value.assign(text.begin(), text.end());
        // The first byte of the Boolean decides: FALSE makes the result null even though text was
        // stored.
        result.IsNull = args[1].Value[0] == 0;
      });
  auto root = F.Parse("twice(Code) = 14");
  EXPECT_EQ(root->Left->Operator, fnUserFunction);
  // A user function named UPPER is registered too, but the built-in one must win.
  EXPECT_EQ(F.Parse("UPPER(Name)")->Operator, fnUpper);
  // The parser takes the number of arguments from the registered list, so one too many or too few
  // is already an error while parsing.
  EXPECT_EQ(ParseError("TWICE(1, 2)"), "Expected ) but instead found , in filter expression");
  EXPECT_EQ(ParseError("TWICE()"), "Expected expression but instead found ) in filter expression");
  // Name is a string where TWICE wants an integer; this goes through ErrorOf, which also verifies
  // the types.
  EXPECT_NE(F.ErrorOf("TWICE(Name) = 1"), "");

  F.Set<std::int32_t>("Code", 7);
  EXPECT_TRUE(F.Test("TWICE(Code) = 14"));
  // An argument that is a column is named after the column and its position, counted from 1.
  // Constants get an empty name, as the last check shows.
  EXPECT_EQ(names, std::vector<std::string>{"_Code_1"});
  F.SetNull("Code");
  EXPECT_TRUE(F.Test("TWICE(Code) IS NULL"));

  // Arguments reach the hook in record-image form: text with its NUL, a Boolean as 1.
  F.SetString("Name", "Ann");
  F.SetBool("Active", true);
  EXPECT_EQ(F.Eval("Greet(Name, Active)")->GetString(), "Hi Ann");
  EXPECT_EQ(names, (std::vector<std::string>{"_Name_1", "_Active_2"}));
  EXPECT_EQ(values[0], (TBytes{'A', 'n', 'n', 0}));
  // The column holds true as -1 inside the expression, so the argument has been converted on its
  // way to the hook.
  EXPECT_EQ(values[1], (TBytes{1, 0}));
  EXPECT_TRUE(F.Eval("Greet('Bo', FALSE)")->IsNull);
  EXPECT_EQ(names, (std::vector<std::string>{"", ""}));
}

// Parses a full SELECT, since a subquery needs a query to belong to. The outer WHERE is an AND
// whose left side is the NOT IN.
TEST_F(GrammarTest, InSubQueryHangsTheQueryUnderItsNode) {
  TExpressionParser parser;
  TDataQuery query(parser);
  parser.SetText("SELECT a FROM t WHERE a NOT IN (SELECT b FROM u) AND c = 1");
  parser.NextToken();
  // The parser must know the current query before the statement is parsed, as the inner query is
  // stored in its SubQueries.
  parser.SetCurrentQuery(&query);
  query.ParseStatement();
  ASSERT_TRUE(query.Where);
  const TExpToken* in = query.Where->Left.get();
  ASSERT_EQ(in->Operator, opNotInSelect);
  ASSERT_EQ(query.SubQueries.size(), 1u);
  // The operand only points at the inner query; the outer one owns it through SubQueries.
  EXPECT_EQ(in->Operand(1)->Query, query.SubQueries[0].get());
  EXPECT_EQ(in->Operand(0)->ColumnName, "a");
}

// Recursion as deep as the text would exhaust the stack, so extreme nesting must end in an
// ordinary error. Chains count as well: 1+1+1 nests to the left, so 100000 additions make a tree
// of that depth without a single bracket.
TEST_F(GrammarTest, DeepNestingIsRefusedNotOverflowed) {
  const std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(ParseError(parens), "");
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_NE(ParseError(chain), "");
  std::string ors = "a = 1";
  for (int i = 0; i < 100000; ++i) ors += " OR a = 1";
  EXPECT_NE(ParseError(ors), "");
  std::string functions;
  for (int i = 0; i < 50000; ++i) functions += "ABS(";
  EXPECT_NE(ParseError(functions + "1"), "");
  // A long but flat list is fine.
  std::string list = "a IN (1";
  // List entries are operands side by side under one node, so 10001 of them add no depth.
  for (int i = 0; i < 10000; ++i) list += ", 1";
  EXPECT_EQ(ParseError(list + ")"), "");
  // Moderate nesting works.
  EXPECT_EQ(ParseError(std::string(50, '(') + "1" + std::string(50, ')')), "");
}

}  // namespace
}  // namespace tarnix::testing
