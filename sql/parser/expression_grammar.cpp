// The expression grammar on top of the lexer, from the loosest binding level to the
// tightest: OR, AND, NOT, comparison and predicates, additive, multiplicative, unary,
// primary. Every binary level passes its flags to its right operand without the star flag.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/expressions/function_table.h"
#include "sql/parser/data_query.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace tarnix {

namespace {

// Deepest tree the grammar builds; the verifier and the evaluator walk trees recursively.
constexpr std::uint32_t MaxTreeHeight = 512;
// Largest (n) that CAST accepts for string and byte types; ParseDataType itself does not apply it.
constexpr std::uint32_t MaxCastLength = 512;

using TNode = std::unique_ptr<TExpToken>;

// Recursive descent over the tokens: each level method starts on the first token of its construct,
// calls the next tighter level for its operands and leaves the lexer on the token after. The flags
// say which constructs the caller permits, and finished nodes are handed up the calls as owned
// pointers.
class TGrammar {
 public:
  explicit TGrammar(TExpressionParser& p) : P(p) {}

  TNode Or(std::uint32_t flags);
  TNode And(std::uint32_t flags);
  TNode Not(std::uint32_t flags);
  TNode Comparison(std::uint32_t flags);
  TNode Additive(std::uint32_t flags);
  TNode Multiplicative(std::uint32_t flags);
  TNode Unary(std::uint32_t flags);
  TNode Primary(std::uint32_t flags);
  bool DataType(TExpToken& node, bool optional);

 private:
  // Records the position of the current token, so it has to run before NextToken moves on unless
  // the caller sets Line and Column itself.
  TNode NewNode(std::uint8_t kind, std::uint8_t op) {
    auto n = std::make_unique<TExpToken>(kind, op);
    n->Line = P.TokenLine();
    n->Column = P.TokenColumn();
    n->Query = P.CurrentQuery();
    return n;
  }
  // Hangs operands under a node and checks the height of the result.
  void Link(TExpToken& node, TNode* left, TNode* right) {
    // A null argument leaves that side of the node untouched. Case depends on this: it links the
    // selector first and the ELSE value in a later call.
    std::uint32_t h = 0;
    if (left) {
      h = std::max(h, (*left)->Height);
      node.Left = std::move(*left);
    }
    if (right) {
      h = std::max(h, (*right)->Height);
      node.Right = std::move(*right);
    }
    SetHeight(node, h);
  }
  TExpToken* Add(TExpToken& node, TNode operand) {
    SetHeight(node, operand->Height);
    return node.AddOperand(std::move(operand));
  }
  void SetHeight(TExpToken& node, std::uint32_t childHeight) {
    // The height only grows, so it can be updated operand by operand. A leaf is 1 and each
    // operator in a chain such as a + b + c adds a level on the left: 511 operators reach 512 and
    // pass, one more gives 513 and is refused.
    node.Height = std::max(node.Height, childHeight + 1);
    if (node.Height > MaxTreeHeight)
      P.RaiseAt("Expression nested too deeply", node.Line, node.Column);
  }
  TNode Binary(std::uint8_t kind, std::uint8_t op, std::string text, TNode left, TNode right,
               std::uint32_t line, std::uint32_t column) {
    auto n = std::make_unique<TExpToken>(kind, op);
    n->Text = std::move(text);
    n->Line = line;
    n->Column = column;
    n->Query = P.CurrentQuery();
    Link(*n, &left, &right);
    return n;
  }
  // A keyword separator of a function's arguments, or "," in its place.
  void Separator(std::string_view word) {
    if (P.IsKeyword(word) || P.IsToken(',')) {
      P.NextToken();
      return;
    }
    P.RaiseExpected(word);
  }
  bool OptionalSeparator(std::string_view word) {
    if (P.IsKeyword(word) || P.IsToken(',')) {
      P.NextToken();
      return true;
    }
    return false;
  }
  TNode Predicate(TNode value, std::uint32_t flags);
  TNode InList(TNode value, bool negated, std::string text, std::uint32_t line,
               std::uint32_t column, std::uint32_t flags);
  TNode Column(std::uint32_t flags);
  TNode Number();
  TNode Function(const TFunctionWord& word, std::uint32_t flags);
  TNode Case(TNode node, std::uint32_t flags);
  TNode UserFunction(const TCustomFunction& f, std::uint32_t flags);
  bool SubQueryFollows() const;
  // The node's text from start to the last token taken; the first text given stays.
  void KeepSourceText(TExpToken& node, std::size_t start) const {
    // For "(a = 1) AND b = 2" the And level inside the parentheses has already stored "a = 1", and
    // the outer call leaves it at that.
    if (node.SourceText.empty()) node.SourceText = P.TextBetween(start, P.PreviousTokenEnd());
  }

  TExpressionParser& P;
};

std::uint32_t NoStar(std::uint32_t flags) {
  return flags & ~pfStar;
}

// --- levels --------------------------------------------------------------------------------

TNode TGrammar::Or(std::uint32_t flags) {
  TNode left = And(flags);
  // Looping groups to the left: a OR b OR c becomes (a OR b) OR c. AND binds tighter because both
  // operands come from And.
  while (P.IsKeyword("OR")) {
    const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
    std::string text(P.TokenText());
    P.NextToken();
    TNode right = And(NoStar(flags));
    left = Binary(nkBinary, opOr, std::move(text), std::move(left), std::move(right), line, column);
    left->DataType = dtBoolean;
  }
  return left;
}

TNode TGrammar::And(std::uint32_t flags) {
  std::size_t start = P.TokenStart();
  TNode left = Not(flags);
  KeepSourceText(*left, start);
  while (P.IsKeyword("AND")) {
    const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
    std::string text(P.TokenText());
    P.NextToken();
    start = P.TokenStart();
    TNode right = Not(NoStar(flags));
    KeepSourceText(*right, start);
    left =
        Binary(nkBinary, opAnd, std::move(text), std::move(left), std::move(right), line, column);
    left->DataType = dtBoolean;
  }
  return left;
}

TNode TGrammar::Not(std::uint32_t flags) {
  if (!P.IsKeyword("NOT")) return Comparison(flags);
  TNode node = NewNode(nkUnary, opNot);
  node->Text = P.TokenText();
  node->DataType = dtBoolean;
  P.NextToken();
  // The operand is a whole comparison, so "NOT a = 1 AND b = 2" reads as (NOT a = 1) AND b = 2.
  TNode operand = Comparison(flags);
  Link(*node, &operand, nullptr);
  return node;
}

// Takes at most one comparison operator: there is no loop, so in a = b = c the second "=" is left
// to the caller.
TNode TGrammar::Comparison(std::uint32_t flags) {
  TNode left = Additive(flags);
  const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
  const std::size_t start = P.TokenStart();
  std::uint8_t op = opNone;
  if (P.IsToken('=')) {
    op = opEqual;
    P.NextToken();
  } else if (P.IsToken('<') || P.IsToken('>')) {
    // Two-character operators arrive as two tokens, so the second is checked separately. Both "<>"
    // and "><" give opNotEqual.
    const bool less = P.IsToken('<');
    P.NextToken();
    if (P.IsToken('=')) {
      op = less ? opLessEqual : opGreaterEqual;
      P.NextToken();
    } else if (P.IsToken(less ? '>' : '<')) {
      op = opNotEqual;
      P.NextToken();
    } else {
      op = less ? opLess : opGreater;
    }
  }
  if (op != opNone) {
    std::string text(P.TextBetween(start, P.PreviousTokenEnd()));
    TNode right = Additive(NoStar(flags));
    return Binary(nkBinary, op, std::move(text), std::move(left), std::move(right), line, column);
  }
  if (P.IsKeyword("LIKE") || P.IsKeyword("BETWEEN") || P.IsKeyword("IN") || P.IsKeyword("NOT") ||
      P.IsKeyword("IS"))
    return Predicate(std::move(left), flags);
  return left;
}

TNode TGrammar::Predicate(TNode value, std::uint32_t flags) {
  // Without pfPredicates, as in pfHaving and pfOrderItem, LIKE, BETWEEN, IN and IS are refused
  // here rather than left for the caller.
  if (!(flags & pfPredicates)) P.RaiseInvalidExpression();
  const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
  const std::uint32_t sub = NoStar(flags);
  if (P.IsKeyword("IS")) {
    P.NextToken();
    bool negated = false;
    if (P.IsKeyword("NOT")) {
      negated = true;
      P.NextToken();
    }
    if (!P.IsKeyword("NULL")) P.RaiseExpected(negated ? "NULL" : "NULL or NOT");
    // IS has no operator code of its own: "a IS NULL" becomes a = NULL and "a IS NOT NULL" becomes
    // a <> NULL, with an untyped NULL constant on the right.
    TNode null = TExpToken::MakeNullConstant();
    null->Line = P.TokenLine();
    null->Column = P.TokenColumn();
    P.NextToken();
    return Binary(nkBinary, negated ? opNotEqual : opEqual, negated ? "<>" : "=", std::move(value),
                  std::move(null), line, column);
  }
  bool negated = false;
  std::size_t start = P.TokenStart();
  if (P.IsKeyword("NOT")) {
    negated = true;
    P.NextToken();
    if (!P.IsKeyword("LIKE") && !P.IsKeyword("BETWEEN") && !P.IsKeyword("IN"))
      P.RaiseExpected("expression");
  }
  // ScanPosition lies just past the current keyword, so the text covers both words of NOT LIKE.
  std::string text(P.TextBetween(start, P.ScanPosition()));
  TNode node;
  if (P.IsKeyword("LIKE")) {
    P.NextToken();
    node = NewNode(nkExtended, negated ? opNotLike : opLike);
    Add(*node, std::move(value));
    Add(*node, Additive(sub));
    // ESCAPE adds a third operand after value and pattern. It is a Primary, so a longer expression
    // there needs parentheses.
    if (P.IsKeyword("ESCAPE")) {
      P.NextToken();
      Add(*node, Primary(sub));
    }
  } else if (P.IsKeyword("BETWEEN")) {
    P.NextToken();
    node = NewNode(nkExtended, negated ? opNotBetween : opBetween);
    Add(*node, std::move(value));
    // Both bounds are Additive, a level that does not take AND. In "a BETWEEN 1 AND 5 AND b = 2"
    // the first AND is thus free to separate the bounds, and the second goes back to the And
    // level.
    Add(*node, Additive(sub));
    P.ExpectKeyword("AND");
    P.NextToken();
    Add(*node, Additive(sub));
  } else {
    P.NextToken();
    return InList(std::move(value), negated, std::move(text), line, column, flags);
  }
  node->Text = std::move(text);
  node->Line = line;
  node->Column = column;
  node->DataType = dtBoolean;
  return node;
}

// Looks ahead without moving the lexer. For "((SELECT" the second "(" is the current token, so the
// raw text behind it is read from ScanPosition.
bool TGrammar::SubQueryFollows() const {
  // Standing on the token after "(": SELECT, or "(" and then SELECT.
  if (P.IsKeyword("SELECT")) return true;
  if (!P.IsToken('(')) return false;
  const std::string& text = P.Text();
  std::size_t i = P.ScanPosition();
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32 && text[i] != 0) ++i;
  if (i + 6 > text.size()) return false;
  if (!SameText(std::string_view(text).substr(i, 6), "SELECT")) return false;
  // SELECT has to end here: in "(SELECTED" the next byte continues the name, so an ordinary
  // expression follows.
  const char next = i + 6 < text.size() ? text[i + 6] : 0;
  const bool identByte =
      (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') ||
      (next >= '0' && next <= '9') || next == '_' || next == '!' || next == '$' || next == '@' ||
      (static_cast<unsigned char>(next) >= 128 && static_cast<unsigned char>(next) <= 254);
  return !identByte;
}

TNode TGrammar::InList(TNode value, bool negated, std::string text, std::uint32_t line,
                       std::uint32_t column, std::uint32_t flags) {
  P.ExpectAndSkip('(');
  TNode node;
  if (SubQueryFollows()) {
    // Of the flag sets in the header only pfWhere carries pfSubQueries. A current query is needed
    // as well, because it parses the sub-query.
    if (!(flags & pfSubQueries) || !P.CurrentQuery()) P.RaiseInvalidExpression();
    node = NewNode(nkExtended, negated ? opNotInSelect : opInSelect);
    Add(*node, std::move(value));
    TNode sub = NewNode(nkColumn, opNone);
    sub->Text = "SELECT";
    TExpressionParser::TNestingGuard guard(P);
    TDataQuery& query = P.CurrentQuery()->ParseInSubQuery();
    // This placeholder column points at the sub-query instead of the query that NewNode set; it
    // does not own it.
    sub->Query = &query;
    Add(*node, std::move(sub));
  } else {
    node = NewNode(nkExtended, negated ? opNotInList : opInList);
    Add(*node, std::move(value));
    do {
      Add(*node, Additive(NoStar(flags)));
    } while (P.SkipToken(','));
  }
  P.ExpectAndSkip(')');
  node->Text = std::move(text);
  node->Line = line;
  node->Column = column;
  node->DataType = dtBoolean;
  return node;
}

TNode TGrammar::Additive(std::uint32_t flags) {
  TNode left = Multiplicative(flags);
  // Groups to the left, which matters for subtraction: 10 - 3 - 2 is (10 - 3) - 2 = 5, not 9.
  for (;;) {
    std::uint8_t op;
    std::string text;
    const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
    if (P.IsToken('+')) {
      op = opAdd;
      text = "+";
    } else if (P.IsToken('-')) {
      op = opSubtract;
      text = "-";
    } else if (P.IsToken('|')) {
      // The lexer gives "||" as two tokens. It shares opAdd with "+", and only the node's Text
      // keeps them apart.
      P.NextToken();
      if (!P.IsToken('|')) P.RaiseExpectedChar("|");
      op = opAdd;
      text = "||";
    } else {
      return left;
    }
    P.NextToken();
    TNode right = Multiplicative(NoStar(flags));
    left = Binary(nkBinary, op, std::move(text), std::move(left), std::move(right), line, column);
  }
}

TNode TGrammar::Multiplicative(std::uint32_t flags) {
  TNode left = Unary(flags);
  for (;;) {
    std::uint8_t op;
    if (P.IsToken('*'))
      op = opMultiply;
    else if (P.IsToken('/'))
      op = opDivide;
    else if (P.IsKeyword("MOD"))
      op = opMod;
    else
      return left;
    const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
    std::string text(P.TokenText());
    P.NextToken();
    TNode right = Unary(NoStar(flags));
    left = Binary(nkBinary, op, std::move(text), std::move(left), std::move(right), line, column);
  }
}

// Takes one sign and binds tighter than multiplication: -2 * 3 is (-2) * 3. The sign becomes a
// node of its own, so -2147483648 negates 2147483648, which Number stores as LargeInt.
TNode TGrammar::Unary(std::uint32_t flags) {
  if (!P.IsToken('+') && !P.IsToken('-')) return Primary(flags);
  TNode node = NewNode(nkUnary, P.IsToken('-') ? opNegate : opIdentity);
  node->Text = P.TokenText();
  P.NextToken();
  TNode operand = Primary(flags);
  Link(*node, &operand, nullptr);
  return node;
}

// --- primaries -----------------------------------------------------------------------------

TNode TGrammar::Primary(std::uint32_t flags) {
  // Nested parentheses, arguments and CASE parts all come back through Primary, so one guard here
  // sees each level. The height limit would not: "((a))" recurses but adds no node.
  TExpressionParser::TNestingGuard guard(P);
  switch (P.TokenKind()) {
    case tkIdentifier: {
      // Function words win over custom functions, and both over columns. A column with such a name
      // can be written in brackets or quotes, which skip both lookups.
      if (const TFunctionWord* word = FindFunctionWord(P.TokenText()))
        return Function(*word, flags);
      if (const TCustomFunction* f = DataEngine().Functions().Find(P.TokenText()))
        return UserFunction(*f, flags);
      return Column(flags);
    }
    case tkBracketName:
    case tkQuotedName:
      return Column(flags);
    case tkString: {
      const std::string value = P.TokenValue();
      TNode node;
      // An empty literal becomes a NULL that keeps type String, so IsNullLiteral is true and
      // IsNullConstant is not. The single byte is for the NUL.
      if (value.empty()) {
        node = NewNode(nkConstant, opNone);
        node->DataType = dtString;
        node->IsNull = true;
        node->SetSize(1);
      } else {
        node = NewNode(nkConstant, opNone);
        node->DataType = dtString;
        node->PutString(CutText(value, MaxStringResult));
      }
      node->Text = P.TokenText();
      P.NextToken();
      return node;
    }
    case tkCharCode: {
      const std::string_view text = P.TokenText();
      unsigned code = 0;
      // Skips the lead character. What follows must be digits to the end and at most 255;
      // from_chars stops at the first other character, which the end check catches.
      const char* first = text.data() + 1;
      const char* last = text.data() + text.size();
      auto [end, ec] = std::from_chars(first, last, code);
      if (first == last || ec != std::errc() || end != last || code > 255)
        P.RaiseExpected("character constant");
      // The code is a character, held as UTF-8 like every text.
      char utf8[3] = {};
      std::size_t n = 1;
      if (code < 128) {
        utf8[0] = static_cast<char>(code);
      } else {
        // Codes 128 to 255 take two bytes: 233 gives 0xC0 | 3 = 0xC3 and 0x80 | 41 = 0xA9.
        utf8[0] = static_cast<char>(0xC0 | (code >> 6));
        utf8[1] = static_cast<char>(0x80 | (code & 0x3F));
        n = 2;
      }
      TNode node = NewNode(nkConstant, opNone);
      node->DataType = dtString;
      node->SetSize(static_cast<std::uint32_t>(n + 1));
      std::memcpy(node->Value(), utf8, n);
      node->Text = text;
      P.NextToken();
      return node;
    }
    case tkInteger:
    case tkFloat:
      return Number();
    case '(': {
      P.NextToken();
      TNode inner = Or(NoStar(flags));
      P.ExpectAndSkip(')');
      return inner;
    }
    case '*': {
      if (!(flags & pfStar)) P.RaiseInvalidExpression();
      TNode node = NewNode(nkColumn, opNone);
      node->ColumnName = "*";
      node->Text = "*";
      P.NextToken();
      return node;
    }
    case '?': {
      if (!(flags & pfParameters)) P.RaiseInvalidExpression();
      TNode node = NewNode(nkConstant, opNone);
      node->IsNull = true;
      // A nonzero number marks the node as a parameter, so IsParameter holds even when there is no
      // owner to register it. The owner gets a reference to the heap node, whose address stays the
      // same while the tree is built up around it.
      node->ParameterNumber = 1;
      node->Text = "?";
      if (TExpressionParserOwner* owner = P.Owner()) owner->RegisterParameter(*node);
      P.NextToken();
      return node;
    }
    default:
      P.RaiseExpected("expression");
  }
}

TNode TGrammar::Number() {
  const std::string_view text = P.TokenText();
  TNode node = NewNode(nkConstant, opNone);
  node->Text = text;
  const char* first = text.data();
  const char* last = first + text.size();
  if (P.IsToken(tkInteger)) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    // A literal beyond 64 bits is not an error: it falls through and is read as a double.
    // 2147483647 gives Integer, 2147483648 LargeInt and 9223372036854775808 Float.
    if (ec == std::errc() && end == last) {
      if (v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max()) {
        node->DataType = dtInteger;
        node->SetSize(4);
        node->Put<std::int32_t>(static_cast<std::int32_t>(v));
      } else {
        node->DataType = dtLargeInt;
        node->SetSize(8);
        node->Put<std::int64_t>(v);
      }
      P.NextToken();
      return node;
    }
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  if (ec != std::errc() || end != last || !std::isfinite(d)) P.RaiseExpected("numeric expression");
  node->DataType = dtFloat;
  node->SetSize(8);
  node->Put<double>(d);
  P.NextToken();
  return node;
}

TNode TGrammar::Column(std::uint32_t flags) {
  TNode node = NewNode(nkColumn, opNone);
  const std::size_t start = P.TokenStart();
  // Reads the current token, so each use comes before NextToken. Outer spaces are dropped, so [ a
  // ] and a are the same name, and a name of spaces alone becomes empty.
  auto nameOf = [&] {
    std::string v = P.IsToken(tkIdentifier) ? std::string(P.TokenText()) : P.TokenValue();
    const std::size_t b = v.find_first_not_of(' ');
    const std::size_t e = v.find_last_not_of(' ');
    v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    return CutText(v, MaxNameLength);
  };
  std::string first = nameOf();
  P.NextToken();
  // The dot decides what the first name was. pfFilter is the one predefined set without
  // pfQualifiedNames, so a cursor filter cannot say t.a.
  if (P.IsToken('.')) {
    if (!(flags & pfQualifiedNames)) P.RaiseInvalidExpression();
    P.NextToken();
    node->CorrelationName = std::move(first);
    if (P.IsToken('*')) {
      if (!(flags & pfStar)) P.RaiseInvalidExpression();
      node->ColumnName = "*";
    } else if (P.IsName()) {
      node->ColumnName = nameOf();
    } else {
      P.RaiseExpected("column name");
    }
    P.NextToken();
  } else {
    node->ColumnName = std::move(first);
  }
  node->Text = CutText(P.TextBetween(start, P.PreviousTokenEnd()), MaxNameLength);
  return node;
}

// --- functions -----------------------------------------------------------------------------

TNode TGrammar::Function(const TFunctionWord& word, std::uint32_t flags) {
  using F = TFunctionForm;
  // Plain arguments are parsed with Additive, so a comparison there needs parentheses; arguments
  // that may be conditions use Or.
  const std::uint32_t arg = NoStar(flags);
  const std::uint32_t full = arg;
  TNode node = NewNode(nkFunction, word.Code);
  node->Text = P.TokenText();
  // These words are values: a constant node is returned in place of the function node and takes
  // over its text and position, because the Make helpers set no position.
  if (word.Form == F::Constant) {
    P.NextToken();
    TNode c;
    if (SameText(word.Name, "NULL"))
      c = TExpToken::MakeNullConstant();
    else
      c = TExpToken::MakeBooleanConstant(SameText(word.Name, "TRUE"));
    c->Text = node->Text;
    c->Line = node->Line;
    c->Column = node->Column;
    c->Query = node->Query;
    return c;
  }
  if (word.Form == F::Aggregate && !(flags & pfAggregates)) P.RaiseInvalidExpression();
  P.NextToken();
  if (word.Form == F::Case) return Case(std::move(node), full);
  if (word.Form == F::NoArgs || word.Form == F::Rand) {
    if (P.SkipToken('(')) {
      if (word.Form == F::Rand && !P.IsToken(')')) {
        P.SkipKeyword("RANGE");
        Add(*node, Additive(arg));
      }
      P.ExpectAndSkip(')');
    }
    return node;
  }
  P.ExpectAndSkip('(');
  switch (word.Form) {
    case F::One:
      Add(*node, Additive(arg));
      break;
    case F::ForCount:
      Add(*node, Additive(arg));
      Separator("FOR");
      Add(*node, Additive(arg));
      break;
    case F::With:
      Add(*node, Additive(arg));
      Separator("WITH");
      Add(*node, Additive(arg));
      break;
    case F::Substring:
      Add(*node, Additive(arg));
      Separator("FROM");
      Add(*node, Additive(arg));
      // Without FOR or a comma there are two operands instead of three. 'abc' FROM 2 FOR 1 and
      // 'abc', 2, 1 build the same operands.
      if (OptionalSeparator("FOR")) Add(*node, Additive(arg));
      break;
    case F::Replace:
      Add(*node, Additive(arg));
      Separator("WITH");
      Add(*node, Additive(arg));
      Separator("IN");
      Add(*node, Additive(arg));
      break;
    case F::FindIn:
    case F::TextSearch:
      Add(*node, Additive(arg));
      Separator("IN");
      Add(*node, Additive(arg));
      break;
    // The side word replaces the operator code from the function table. Operand 0 is what to trim,
    // operand 1 the text.
    case F::Trim:
      if (P.IsKeyword("LEADING"))
        node->Operator = fnTrimLeading;
      else if (P.IsKeyword("TRAILING"))
        node->Operator = fnTrimTrailing;
      else if (P.IsKeyword("BOTH"))
        node->Operator = fnTrimBoth;
      else
        P.RaiseExpected("LEADING, TRAILING, or BOTH");
      P.NextToken();
      Add(*node, Primary(arg));
      Separator("FROM");
      Add(*node, Additive(arg));
      break;
    case F::TrimBlank: {
      TNode blank = TExpToken::MakeStringConstant(" ");
      blank->Text = "' '";
      blank->Line = node->Line;
      blank->Column = node->Column;
      Add(*node, std::move(blank));
      Add(*node, Additive(arg));
      break;
    }
    case F::Cast: {
      Add(*node, Or(full));
      Separator("AS");
      // Noted before DataType moves on, so that a bad length or scale is reported at the type
      // name.
      const std::uint32_t line = P.TokenLine(), column = P.TokenColumn();
      DataType(*node, false);
      // A CAST target gets its value buffer here; table definitions size their own.
      switch (node->DataType) {
        case dtString:
        case dtBytes:
        case dtVarBytes:
          if (node->SubType == stGUID) {
            // 38 characters and the NUL. GUID leaves before the length check, as it takes no (n).
            node->SetSize(39);
            break;
          }
          if (node->DeclaredLength < 1 || node->DeclaredLength > MaxCastLength)
            P.RaiseAt("Length argument must be greater than 0 and less than or equal to " +
                          std::to_string(MaxCastLength),
                      line, column);
          // VARCHAR(10) gets 11 bytes, WIDECHAR(10) gets 21 and BYTES(10) gets 10, as bytes have
          // no NUL.
          node->SetSize(node->DataType != dtString      ? node->DeclaredLength
                        : node->SubType == stWideString ? 2 * node->DeclaredLength + 1
                                                        : node->DeclaredLength + 1);
          break;
        case dtBCD:
          if (node->Scale > 4)
            P.RaiseAt(
                "Scale argument must be an integer less than or equal to 4 but greater than or "
                "equal to 0",
                line, column);
          break;
        default:
          break;
      }
      break;
    }
    case F::Extract: {
      static constexpr std::string_view Parts[] = {"YEAR",      "MONTH",     "WEEK", "DAY",
                                                   "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                                   "SECOND",    "MSECOND"};
      std::size_t i = 0;
      while (i < std::size(Parts) && !P.IsKeyword(Parts[i])) ++i;
      if (i == std::size(Parts))
        P.RaiseExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      // Works because Parts is in the order of the fnExtract codes: HOUR has index 6, and 51 + 6 =
      // 57 is fnExtractHour. Reordering either one breaks the mapping.
      node->Operator = static_cast<std::uint8_t>(fnExtractYear + i);
      P.NextToken();
      Separator("FROM");
      Add(*node, Additive(arg));
      break;
    }
    case F::ToPlaces:
      Add(*node, Additive(arg));
      if (OptionalSeparator("TO")) Add(*node, Additive(arg));
      break;
    case F::Two:
      Add(*node, Additive(arg));
      P.ExpectAndSkip(',');
      Add(*node, Additive(arg));
      break;
    case F::Power:
      Add(*node, Additive(arg));
      Separator("TO");
      Add(*node, Additive(arg));
      break;
    case F::If:
      // The condition may use predicates even where the caller forbids them: pfHaving, 33, becomes
      // 37.
      Add(*node, Or(full | pfPredicates));
      Separator("THEN");
      Add(*node, Or(full));
      Separator("ELSE");
      Add(*node, Or(full));
      break;
    case F::IfNull:
      Add(*node, Or(full));
      Separator("THEN");
      Add(*node, Or(full));
      Separator("ELSE");
      Add(*node, Or(full));
      break;
    case F::NullIf:
      Add(*node, Or(full));
      P.ExpectAndSkip(',');
      Add(*node, Or(full));
      break;
    case F::Coalesce:
      do {
        Add(*node, Or(full));
      } while (P.SkipToken(','));
      break;
    case F::TableName:
      Add(*node, Additive(arg));
      break;
    case F::Aggregate:
      // COUNT gets back the star flag that arg has lost; other aggregates go without, so SUM(*) is
      // refused.
      Add(*node, Additive(word.Code == fnCount ? (arg | pfStar) : arg));
      break;
    default:
      P.RaiseExpected("expression");
  }
  P.ExpectAndSkip(')');
  return node;
}

// Left holds the selector or nothing, Operands alternate WHEN and THEN, and Right holds the ELSE
// value. "CASE a WHEN 1 THEN 'x' ELSE 'y' END" gives Left a, Operands 1 and 'x', Right 'y'; two
// WHEN parts give four operands.
TNode TGrammar::Case(TNode node, std::uint32_t flags) {
  if (!P.IsKeyword("WHEN")) {
    TNode selector = Or(flags);
    Link(*node, &selector, nullptr);
  }
  // Checks without consuming, so that the loop below sees the first WHEN and runs at least once.
  P.ExpectKeyword("WHEN");
  while (P.SkipKeyword("WHEN")) {
    // Without a selector each WHEN is a condition and needs predicates; with one it is parsed
    // under the caller's flags.
    Add(*node, Or(node->Left ? flags : (flags | pfPredicates)));
    P.ExpectKeyword("THEN");
    P.NextToken();
    Add(*node, Or(flags));
  }
  if (P.SkipKeyword("ELSE")) {
    TNode otherwise = Or(flags);
    Link(*node, nullptr, &otherwise);
  }
  P.ExpectKeyword("END");
  P.NextToken();
  return node;
}

TNode TGrammar::UserFunction(const TCustomFunction& f, std::uint32_t flags) {
  TNode node = NewNode(nkFunction, fnUserFunction);
  node->Text = P.TokenText();
  node->UserFunction = &f;
  P.NextToken();
  P.ExpectAndSkip('(');
  // The declared parameters set the count: too few or too many arguments fail on the expected ","
  // or ")". A function without parameters still needs "()".
  for (std::size_t i = 0; i < f.Params.size(); ++i) {
    if (i > 0) P.ExpectAndSkip(',');
    Add(*node, Or(NoStar(flags)));
  }
  P.ExpectAndSkip(')');
  return node;
}

// --- data types ----------------------------------------------------------------------------

struct TTypeWord {
  std::string_view Name;
  TDataType Type;
  TSubType SubType;
  std::uint8_t Args;  // 0 none, 1 (n), 2 (precision [, scale])
};

constexpr TTypeWord TypeWords[] = {
    {"SMALLINT", dtSmallInt, stNone, 0},
    {"WORD", dtWord, stNone, 0},
    {"INTEGER", dtInteger, stNone, 0},
    {"INT", dtInteger, stNone, 0},
    {"LARGEINT", dtLargeInt, stNone, 0},
    {"AUTOINC", dtInteger, stAutoInc, 0},
    {"DECIMAL", dtBCD, stNone, 2},
    {"NUMERIC", dtBCD, stNone, 2},
    {"FLOAT", dtFloat, stNone, 0},
    {"MONEY", dtFloat, stCurrency, 0},
    {"CHARACTER", dtString, stFixedChar, 1},
    {"CHAR", dtString, stFixedChar, 1},
    {"VARCHAR", dtString, stNone, 1},
    {"WIDECHAR", dtString, stWideString, 1},
    {"GUID", dtString, stGUID, 0},
    {"BYTES", dtBytes, stNone, 1},
    {"BINARY", dtBytes, stNone, 1},
    {"VARBYTES", dtVarBytes, stNone, 1},
    {"VARBINARY", dtVarBytes, stNone, 1},
    {"DATE", dtDate, stNone, 0},
    {"TIME", dtTime, stNone, 0},
    {"TIMESTAMP", dtTimestamp, stNone, 0},
    {"BOOLEAN", dtBoolean, stNone, 0},
    {"BOOL", dtBoolean, stNone, 0},
    {"BIT", dtBoolean, stNone, 0},
    {"BLOB", dtBlob, stNone, 0},
    {"LONGVARBINARY", dtBlob, stNone, 0},
    {"LONGVARCHAR", dtBlob, stMemo, 0},
    {"MEMO", dtBlob, stMemo, 0},
    {"GRAPHIC", dtBlob, stGraphic, 0},
};

// With optional set, a token that is no type word returns false before the node or the lexer is
// touched. Without it the same token raises an error.
bool TGrammar::DataType(TExpToken& node, bool optional) {
  const TTypeWord* word = nullptr;
  if (P.IsToken(tkIdentifier))
    for (const TTypeWord& w : TypeWords)
      if (P.IsKeyword(w.Name)) {
        word = &w;
        break;
      }
  if (!word) {
    if (optional) return false;
    P.RaiseExpected("SQL data type");
  }
  node.DataType = word->Type;
  node.SubType = word->SubType;
  node.Scale = 0;
  node.DeclaredLength = 0;
  node.Precision = 0;
  P.NextToken();
  // INTEGER IDENTITY ends up with the same type and subtype as AUTOINC.
  if (word->Type == dtInteger && word->SubType == stNone && P.SkipKeyword("IDENTITY"))
    node.SubType = stAutoInc;
  auto number = [&]() -> std::uint32_t {
    if (!P.IsToken(tkInteger)) P.RaiseExpected("Integer");
    std::uint64_t v = 0;
    const std::string_view t = P.TokenText();
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Too large a number is held at 4294967295 instead of wrapping, so a later range check such as
    // that of CAST still refuses it.
    if (ec != std::errc() || v > std::numeric_limits<std::uint32_t>::max())
      v = std::numeric_limits<std::uint32_t>::max();
    (void)end;
    P.NextToken();
    return static_cast<std::uint32_t>(v);
  };
  if (word->Args == 1 && P.SkipToken('(')) {
    node.DeclaredLength = number();
    P.ExpectAndSkip(')');
  } else if (word->Args == 1) {
    // CHAR with no (n) means length 1, so CAST(x AS CHAR) passes the length check.
    node.DeclaredLength = 1;
  } else if (word->Args == 2 && P.SkipToken('(')) {
    node.Precision = number();
    // Scale is a single byte. Capping at 255 keeps a scale of 256 from turning into 0 and slipping
    // past CAST's limit of 4.
    if (P.SkipToken(','))
      node.Scale = static_cast<std::uint8_t>(std::min<std::uint32_t>(number(), 255));
    P.ExpectAndSkip(')');
  }
  if (word->Type == dtString && word->SubType == stGUID) node.DeclaredLength = 38;
  node.SetSize(FixedTypeSize(node.DataType));
  return true;
}

}  // namespace

std::unique_ptr<TExpToken> TExpressionParser::ParseExpression(std::uint32_t flags) {
  const std::size_t start = TokenStart();
  TNode node = TGrammar(*this).Or(flags);
  // And has already given a lone condition its text; a root that is itself an AND or OR has none
  // yet and gets the whole.
  if (node->SourceText.empty()) node->SourceText = TextBetween(start, PreviousTokenEnd());
  return node;
}

// Stops at a comparison operator, AND or OR, which stay for the caller.
std::unique_ptr<TExpToken> TExpressionParser::ParseAdditive(std::uint32_t flags) {
  return TGrammar(*this).Additive(flags);
}

std::unique_ptr<TExpToken> TExpressionParser::ParsePrimary(std::uint32_t flags) {
  return TGrammar(*this).Primary(flags);
}

bool TExpressionParser::ParseDataType(TExpToken& node, std::uint32_t flags, bool optional) {
  (void)flags;
  return TGrammar(*this).DataType(node, optional);
}

}  // namespace tarnix
