// The SELECT grammar: select list, FROM list with joins, WHERE, GROUP BY, HAVING, ORDER BY,
// set operations and IN sub-queries.
#include <array>
#include <string_view>

#include "engine/core/text_utils.h"
#include "sql/parser/data_query.h"

namespace tarnix {

namespace {

// Words that end a FROM table instead of naming its correlation. FULL is one so that a full
// join is refused as such, and JOINOPTIMIZECOSTS so that the clause is not taken for a name.
constexpr std::array<std::string_view, 19> FromStopWords = {"EXCLUSIVE",
                                                            "LEFT",
                                                            "RIGHT",
                                                            "INNER",
                                                            "JOIN",
                                                            "WHERE",
                                                            "ORDER",
                                                            "GROUP",
                                                            "HAVING",
                                                            "TOP",
                                                            "RANGE",
                                                            "ENCRYPTED",
                                                            "LOCALE",
                                                            "NOJOINOPTIMIZE",
                                                            "UNION",
                                                            "INTERSECT",
                                                            "EXCEPT",
                                                            "FULL",
                                                            "JOINOPTIMIZECOSTS"};

// Line breaks are dropped, not replaced by a space, so an item split as "a+" and "b" over two
// lines reads "a+b". The cut comes last so that removed characters do not count towards the limit.
std::string ItemText(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r' && ch != '\n') out.push_back(ch);
  }
  return CutText(out, TExpressionParser::MaxTextLength);
}

// Tests the node itself as well as everything below it; operand slots may be null and are passed
// over.
bool ContainsAggregate(const TExpToken& node) {
  if (node.NodeKind == nkFunction && IsAggregateCode(node.Operator)) return true;
  if (node.Left && ContainsAggregate(*node.Left)) return true;
  if (node.Right && ContainsAggregate(*node.Right)) return true;
  for (const auto& op : node.Operands) {
    if (op && ContainsAggregate(*op)) return true;
  }
  return false;
}

// The first aggregate call below node (node itself excluded), or nullptr.
const TExpToken* NestedAggregate(const TExpToken& node) {
  const TExpToken* found = nullptr;
  // Children are visited as Left, Right, then Operands, and the first hit stops the search. For
  // SUM(a + MAX(b)) the addition is not a call itself but contains one, so the search descends and
  // returns MAX.
  auto visit = [&](const std::unique_ptr<TExpToken>& child) {
    if (found || !child) return;
    if (ContainsAggregate(*child)) {
      const TExpToken* n = child.get();
      found = (n->NodeKind == nkFunction && IsAggregateCode(n->Operator)) ? n : NestedAggregate(*n);
    }
  };
  visit(node.Left);
  visit(node.Right);
  for (const auto& op : node.Operands) visit(op);
  return found;
}

// A column outside every aggregate call, or nullptr.
const TExpToken* LooseColumn(const TExpToken& node) {
  // The search does not enter an aggregate call, since columns in its arguments are legitimate. In
  // SUM(a) + b, a is skipped and b is returned.
  if (node.NodeKind == nkFunction && IsAggregateCode(node.Operator)) return nullptr;
  if (node.NodeKind == nkColumn) return &node;
  if (node.Left) {
    if (const TExpToken* c = LooseColumn(*node.Left)) return c;
  }
  if (node.Right) {
    if (const TExpToken* c = LooseColumn(*node.Right)) return c;
  }
  for (const auto& op : node.Operands) {
    if (!op) continue;
    if (const TExpToken* c = LooseColumn(*op)) return c;
  }
  return nullptr;
}

}  // namespace

// Parses the SELECT with the same parser, so reading goes on from the current token and leaves it
// after the sub-query. The role must be set before ParseStatement, because ParseOrderBy reads it
// to decide on an implicit order.
TDataQuery& TDataQuery::ParseInSubQuery() {
  auto query = std::make_unique<TDataQuery>(Parser_);
  query->SubQueryRole = srInSubQuery;
  query->RequestLive = true;
  TDataQuery& sub = *query;
  // Ownership moves to the list before parsing; sub stays valid because the object itself does not
  // move, only the pointer to it.
  SubQueries.push_back(std::move(query));
  sub.ParseStatement(this);
  return sub;
}

// The clauses are read in one fixed order. A member of a set operation stops early and leaves
// ORDER BY, further set operations and the end check to the first query, so a chain becomes a flat
// list in Members.
void TDataQuery::ParseSelect() {
  TExpressionParser& p = Parser_;
  // SELECT @@IDENTITY
  if (p.IsToken('@')) {
    p.NextToken();
    p.ExpectAndSkip('@');
    p.ExpectKeyword("IDENTITY");
    p.NextToken();
    IdentityForm = true;
    ExpectEndOfStatement();
    return;
  }
  p.SkipKeyword("ALL");
  if (p.SkipKeyword("DISTINCT")) Distinct = true;

  do {
    auto field = std::make_unique<TResultField>();
    field->Query = this;
    field->ResultNumber = static_cast<std::uint16_t>(ResultFields.size() + 1);
    // ParseSelectItem works on ResultFields.back(), so the empty record has to be in the list
    // before the call.
    ResultFields.push_back(std::move(field));
    ParseSelectItem();
  } while (p.SkipToken(','));
  // Holds for "select *" alone; "select x.*" and "select *, a" do not qualify. It can be decided
  // only when the whole list has been read.
  SingleStar = ResultFields.size() == 1 && !ResultFields[0]->IsExpression &&
               ResultFields[0]->ColumnName == "*" && ResultFields[0]->CorrelationName.empty();

  if (p.IsKeyword("INTO")) {
    // Only a top-level SELECT can write its result to a table, so INTO in a sub-query or member is
    // refused.
    if (!IsTopLevel()) p.RaiseInvalidExpression();
    p.NextToken();
    RequestLive = false;
    IntoTableName = ParseTableName();
  }
  p.ExpectKeyword("FROM");
  p.NextToken();
  ParseFromList();

  if (p.SkipKeyword("WHERE")) {
    HasWhere = true;
    Where = p.ParseExpression(pfWhere);
  }
  ParseGroupBy();
  if (p.SkipKeyword("HAVING")) {
    HasHaving = true;
    Having = p.ParseExpression(pfHaving);
  }
  if (!IsMember()) ParseOrderBy();
  // The tail after a bare member belongs to the whole chain; a member in parentheses may
  // have its own.
  if (!IsMember() || OpenedWithParen) ParseTailClauses();
  // The parenthesis that opened this query is closed only after its own tail clauses.
  if (OpenedWithParen) p.ExpectAndSkip(')');
  if (!IsMember()) {
    // An explicit ORDER BY ends the query, so a UNION after it is not read here and fails the end
    // check of a top-level query. An implicit order was not written by the user and must not block
    // the chain.
    if (!HasOrderBy || ImplicitOrder) ParseSetOperations();
    // A nested query leaves the following token to its container, for example the ")" after an IN
    // sub-query.
    if (IsTopLevel()) ExpectEndOfStatement();
  }
}

void TDataQuery::ParseSelectItem() {
  TExpressionParser& p = Parser_;
  TResultField& field = *ResultFields.back();
  // The start and end offsets enclose the expression alone, so SourceText does not include the
  // alias that is read next.
  const std::size_t start = p.TokenStart();
  field.Expression = p.ParseExpression(pfSelectItem);
  const std::size_t end = p.PreviousTokenEnd();

  // The alias written as a plain name becomes a column node, as ParsePrimary would give.
  auto nameAlias = [&] {
    auto node = std::make_unique<TExpToken>(nkColumn, opNone);
    node->Line = p.TokenLine();
    node->Column = p.TokenColumn();
    node->Text = std::string(p.TokenText());
    node->ColumnName = CutText(p.TokenValue(), TExpressionParser::MaxTextLength);
    p.NextToken();
    return node;
  };
  std::unique_ptr<TExpToken> alias;
  const bool star = field.Expression->NodeKind == nkColumn && field.Expression->ColumnName == "*";
  // A star item takes no alias, so that "select * form List" fails at the misspelt FROM.
  if (!star && p.SkipKeyword("AS")) {
    // After AS the alias may also be something other than a plain name token, which ParsePrimary
    // reads; the check below then accepts only a column node.
    alias = p.IsName() ? nameAlias() : p.ParsePrimary(pfOrderItem);
  } else if (!star && p.IsName() && !p.IsKeyword("INTO") && !p.IsKeyword("FROM")) {
    alias = nameAlias();
  }
  if (alias) {
    // An alias has to be a bare name: "as x.y", "as *" and "as 5" are refused.
    if (alias->NodeKind != nkColumn || !alias->CorrelationName.empty() ||
        alias->ColumnName == "*" || alias->ColumnName.empty()) {
      RaiseKindError(*alias, ksColumn);
    }
    field.ResultName = alias->ColumnName;
    field.DefaultName = false;
    field.AliasToken = std::move(alias);
  }

  field.SourceText = ItemText(p.TextBetween(start, end));
  const TExpToken& node = *field.Expression;
  if (node.NodeKind == nkColumn) {
    field.ColumnName = node.ColumnName;
    field.CorrelationName = node.CorrelationName;
    // A plain column without an alias is called by its own name. A star keeps an empty ResultName,
    // as it stands for no single column.
    if (field.DefaultName && node.ColumnName != "*") field.ResultName = node.ColumnName;
    return;
  }
  field.IsExpression = true;
  HasComputedColumns = true;
  ClassifyAggregates(field);
}

// Sorts an item into three cases: no aggregate leaves akNone, SUM(a) gives akAggregate with its
// function code, and SUM(a) / COUNT(b) gives akOverAggregates. The first two return early, so the
// checks further down see only mixed expressions.
void TDataQuery::ClassifyAggregates(TResultField& field) {
  const TExpToken& node = *field.Expression;
  if (!ContainsAggregate(node)) return;
  HasAggregates = true;
  // Being nested counts as an error only if node itself is an aggregate. For SUM(a) + 1,
  // NestedAggregate also returns a call, namely SUM, and that is valid.
  if (const TExpToken* nested = NestedAggregate(node);
      nested && node.NodeKind == nkFunction && IsAggregateCode(node.Operator)) {
    Parser_.RaiseAt("Invalid nesting of aggregate functions", nested->Line, nested->Column);
  }
  if (node.NodeKind == nkFunction && IsAggregateCode(node.Operator)) {
    field.AggregateKind = akAggregate;
    field.AggregateFunction = node.Operator;
    return;
  }
  // An expression over aggregates: no aggregate inside another, no column outside one.
  auto checkCalls = [&](auto& self, const TExpToken& n) -> void {
    // The outermost call on each path is tested and not entered further, because NestedAggregate
    // already searches its whole subtree.
    if (n.NodeKind == nkFunction && IsAggregateCode(n.Operator)) {
      if (const TExpToken* nested = NestedAggregate(n)) {
        Parser_.RaiseAt("Invalid nesting of aggregate functions", nested->Line, nested->Column);
      }
      return;
    }
    if (n.Left) self(self, *n.Left);
    if (n.Right) self(self, *n.Right);
    for (const auto& op : n.Operands) {
      if (op) self(self, *op);
    }
  };
  checkCalls(checkCalls, node);
  // SUM(a) + b is refused at the position of b, even if b is a grouping column: the select list is
  // parsed before GROUP BY and nothing here consults it.
  if (const TExpToken* column = LooseColumn(node)) {
    Parser_.RaiseAt("Invalid use of non-aggregated column in expression", column->Line,
                    column->Column);
  }
  field.AggregateKind = akOverAggregates;
}

void TDataQuery::ParseFromList() {
  TExpressionParser& p = Parser_;
  do {
    // The count starts anew for each comma-separated entry, so parentheses cannot span a comma.
    unsigned openParens = 0;
    while (p.SkipToken('(')) ++openParens;
    TSourceTable& table = AddSourceTable();
    if (!ParseAsCorrelation(table)) {
      if (p.IsName()) {
        bool stop = false;
        // Keywords also pass IsName, so without this test "FROM a LEFT JOIN b" would take LEFT as
        // the correlation name of a.
        for (std::string_view word : FromStopWords) stop = stop || p.IsKeyword(word);
        // COMMIT may follow the tables of INSERT ... SELECT and UPDATE ... FROM.
        if ((SubQueryRole == srInsertSource || StatementType != skSelect) &&
            p.IsKeyword("COMMIT")) {
          stop = true;
        }
        if (!stop) {
          TakeCorrelationName(table);
        }
      }
      if (p.SkipKeyword("EXCLUSIVE")) table.Exclusive = true;
    }
    // The check has to wait until a written correlation name has replaced the default one.
    CheckDuplicateName(table);
    ParseJoins(openParens);
    // A comma list counts as a join too: "FROM a, b" sets HasJoins without adding an entry to
    // Joins.
    if (p.IsToken(',')) HasJoins = true;
  } while (p.SkipToken(','));
}

// Reads the joins that follow a table and closes the parentheses counted by the caller. In "(a
// JOIN b ON ...) JOIN c ON ..." the count is 1 on entry, falls to 0 after the first condition, and
// the loop goes on with c.
void TDataQuery::ParseJoins(unsigned& openParens) {
  TExpressionParser& p = Parser_;
  auto closeParens = [&] {
    // Only parentheses opened in this FROM entry are closed. A further ")" may belong to an
    // enclosing IN sub-query and is left in place.
    while (openParens > 0 && p.IsToken(')')) {
      p.NextToken();
      --openParens;
    }
  };
  auto isJoinWord = [&] {
    return p.IsKeyword("JOIN") || p.IsKeyword("INNER") || p.IsKeyword("LEFT") ||
           p.IsKeyword("RIGHT");
  };
  // Handles a parenthesis around a single table, as in "(a) JOIN b".
  closeParens();
  while (isJoinWord()) {
    std::uint8_t kind = jkInner;
    if (p.SkipKeyword("INNER")) {
      // Every branch stops with JOIN as the current token, so the one NextToken below serves all
      // forms. A bare JOIN matches no branch and stays jkInner.
      p.ExpectKeyword("JOIN");
    } else if (p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
      kind = p.IsKeyword("LEFT") ? jkLeftOuter : jkRightOuter;
      p.NextToken();
      p.SkipKeyword("OUTER");
      p.ExpectKeyword("JOIN");
    }
    p.NextToken();  // JOIN
    HasJoins = true;

    while (p.SkipToken('(')) ++openParens;
    TSourceTable& table = AddSourceTable();
    // ON and EXCLUSIVE also look like names and would otherwise be swallowed as the correlation
    // name.
    if (!ParseAsCorrelation(table) && p.IsName() && !p.IsKeyword("EXCLUSIVE") &&
        !p.IsKeyword("ON")) {
      TakeCorrelationName(table);
    }
    if (p.SkipKeyword("EXCLUSIVE")) table.Exclusive = true;
    CheckDuplicateName(table);

    p.ExpectKeyword("ON");
    p.NextToken();
    auto join = std::make_unique<TJoinExpression>();
    join->Query = this;
    join->Kind = kind;
    // A link without ownership: the table belongs to the query's own list.
    join->Table = &table;
    join->Condition = p.ParseExpression(pfCondition);
    Joins.push_back(std::move(join));
    closeParens();
  }
  if (p.IsKeyword("FULL")) p.RaiseInvalidExpression();
  // A parenthesis still open when no further join follows is an error, so the count is 0 whenever
  // this returns normally.
  if (openParens > 0) p.RaiseExpected(")");
}

void TDataQuery::ParseSetOperations() {
  TExpressionParser& p = Parser_;
  bool any = false;
  for (;;) {
    std::uint8_t base;
    if (p.IsKeyword("UNION")) {
      base = soUnion;
    } else if (p.IsKeyword("INTERSECT")) {
      base = soIntersect;
    } else if (p.IsKeyword("EXCEPT")) {
      base = soExcept;
    } else {
      break;
    }
    // The member is built while the operator is still the current token; its SetOperation says how
    // it combines with what precedes it, and the first query itself carries none.
    auto member = std::make_unique<TDataQuery>(p);
    member->RequestLive = true;
    p.NextToken();
    if (p.SkipKeyword("ALL")) {
      // Relies on each ALL code being its base plus one: soUnion 1 becomes soUnionAll 2, soExcept
      // 5 becomes soExceptAll 6. Renumbering these constants would break it.
      member->SetOperation = static_cast<std::uint8_t>(base + 1);
    } else {
      p.SkipKeyword("DISTINCT");
      member->SetOperation = base;
    }
    TDataQuery& m = *member;
    Members.push_back(std::move(member));
    // A member must itself be a SELECT.
    if (!p.IsToken('(')) p.ExpectKeyword("SELECT");
    m.ParseStatement(this);
    any = true;
  }
  if (any) {
    // An IN sub-query's implicit order is replaced by an explicit one after the chain.
    if (ImplicitOrder && p.IsKeyword("ORDER")) {
      OrderBy.clear();
      HasOrderBy = false;
      ImplicitOrder = false;
    }
    if (!HasOrderBy) ParseOrderBy();
    // Bare members leave their tail unread, so the clauses after the last one are collected here,
    // on the first query.
    ParseTailClauses();
  }
}

// Shared by GROUP BY and ORDER BY. An item is either a column, which fills ColumnName, or a
// position, which fills ColumnNumber: "ORDER BY 2" gives ColumnNumber 2. Other expressions raise
// an error.
template <typename TField>
void TDataQuery::ReadOrderItem(TField& field) {
  TExpressionParser& p = Parser_;
  field.Query = this;
  const std::size_t start = p.TokenStart();
  field.Expression = p.ParsePrimary(pfOrderItem);
  field.SourceText = ItemText(p.TextBetween(start, p.PreviousTokenEnd()));
  const TExpToken& node = *field.Expression;
  if (node.NodeKind == nkColumn && node.ColumnName != "*") {
    field.ColumnName = node.ColumnName;
    field.CorrelationName = node.CorrelationName;
    return;
  }
  // NULL and parameters are also constant nodes, so they are excluded explicitly; only a written
  // integer can be a position.
  if (node.NodeKind == nkConstant && !node.IsNull && node.ParameterNumber == 0 &&
      node.DataType == dtInteger && node.SubType == stNone) {
    const std::int32_t number = node.Get<std::int32_t>();
    // Positions are 1-based and stored in 16 bits, and 0 means "given by name". Whether the select
    // list has that many items is not tested here.
    if (number >= 1 && number <= 65535) {
      field.ColumnNumber = static_cast<std::uint16_t>(number);
      return;
    }
  }
  RaiseKindError(node, ksColumn | ksConstant);
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& p = Parser_;
  if (!p.SkipKeyword("GROUP")) return;
  p.ExpectKeyword("BY");
  p.NextToken();
  HasGroupBy = true;
  do {
    auto field = std::make_unique<TGroupByField>();
    ReadOrderItem(*field);
    GroupBy.push_back(std::move(field));
  } while (p.SkipToken(','));
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& p = Parser_;
  if (!p.IsKeyword("ORDER")) {
    // This runs before any set operation is read, so a chain in an IN sub-query begins with the
    // implicit order, which ParseSetOperations may replace.
    if (SubQueryRole == srInSubQuery && !HasOrderBy) AddImplicitOrder();
    return;
  }
  p.MarkTokenStart();
  p.NextToken();
  p.ExpectKeyword("BY");
  p.NextToken();
  HasOrderBy = true;
  do {
    auto field = std::make_unique<TOrderByField>();
    ReadOrderItem(*field);
    // Ascending is the default, so ASC and ASCENDING are accepted without setting anything.
    if (p.SkipKeyword("DESC") || p.SkipKeyword("DESCENDING")) {
      field->Descending = true;
    } else if (!p.SkipKeyword("ASC")) {
      p.SkipKeyword("ASCENDING");
    }
    OrderBy.push_back(std::move(field));
  } while (p.SkipToken(','));
  // NOCASE is read once after the last item and applies to the whole list, not to a single column.
  if (p.SkipKeyword("NOCASE")) OrderByNoCase = true;
}

// Builds by hand what ReadOrderItem would produce for "ORDER BY 1", including a 4-byte integer
// constant as the expression, so later readers need no special case. ImplicitOrder is what tells
// it from a written clause.
void TDataQuery::AddImplicitOrder() {
  auto field = std::make_unique<TOrderByField>();
  field->Query = this;
  field->ColumnNumber = 1;
  field->SourceText = "1";
  auto one = TExpToken::MakeConstant(dtInteger, stNone, 4);
  one->Put<std::int32_t>(1);
  one->Text = "1";
  field->Expression = std::move(one);
  OrderBy.push_back(std::move(field));
  HasOrderBy = true;
  ImplicitOrder = true;
  OrderByNoCase = false;
}

}  // namespace tarnix
