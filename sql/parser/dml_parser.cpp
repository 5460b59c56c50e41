// INSERT, UPDATE and DELETE: target table, column and value lists, and their clauses.
#include "engine/core/text_utils.h"
#include "sql/parser/data_query.h"

namespace tarnix {

// The name after the table is ambiguous: it may be a correlation name or the start of the next
// clause. When ParseAsCorrelation takes nothing, a bare name counts as a correlation name unless
// it is EXCLUSIVE or one of stopWords. In "UPDATE t SET a = 1" the stop word keeps SET from
// becoming the name for t.
void TDataQuery::ParseDmlTarget(std::initializer_list<std::string_view> stopWords) {
  TExpressionParser& p = Parser_;
  TSourceTable& table = AddSourceTable();
  if (!ParseAsCorrelation(table) && p.IsName()) {
    bool stop = p.IsKeyword("EXCLUSIVE");
    for (std::string_view word : stopWords) stop = stop || p.IsKeyword(word);
    if (!stop) {
      TakeCorrelationName(table);
    }
  }
  if (p.SkipKeyword("EXCLUSIVE")) table.Exclusive = true;
}

// Shared end of UPDATE and DELETE. The clauses are read in one fixed order, with WHERE ahead of
// the commit clause and the join flags.
void TDataQuery::ParseDmlTail() {
  TExpressionParser& p = Parser_;
  if (p.SkipKeyword("WHERE")) {
    HasWhere = true;
    Where = p.ParseExpression(pfWhere);
  }
  ParseCommitClause();
  ParseJoinOptimizeFlags();
  ExpectEndOfStatement();
}

void TDataQuery::ParseInsert() {
  TExpressionParser& p = Parser_;
  p.ExpectKeyword("INTO");
  p.NextToken();
  ParseDmlTarget({"VALUES", "SELECT"});

  // parenTaken tells the sub-query whether its "(" was already consumed by this method.
  auto parseSource = [&](bool parenTaken) {
    InsertSelect = std::make_unique<TDataQuery>(p);
    InsertSelect->SubQueryRole = srInsertSource;
    InsertSelect->OpenedWithParen = parenTaken;
    InsertSelect->ParseStatement(this);
  };
  bool haveSource = false;
  // A "(" here opens either a parenthesized SELECT or the column list, and the token after it
  // decides. After a column list haveSource stays false, so VALUES or SELECT must still follow.
  if (p.SkipToken('(')) {
    if (p.IsKeyword("SELECT")) {
      parseSource(true);
      haveSource = true;
    } else {
      do {
        // Taken before the name is consumed, and once per entry, so InsertColumnPositions[i]
        // belongs to InsertColumns[i].
        InsertColumnPositions.push_back({p.TokenLine(), p.TokenColumn()});
        // "*" stands for every column of the target, in field order.
        if (p.SkipToken('*')) {
          InsertColumns.emplace_back("*");
        } else {
          InsertColumns.push_back(ParseNameValue("column name"));
        }
      } while (p.SkipToken(','));
      p.ExpectAndSkip(')');
    }
  }
  if (!haveSource) {
    if (p.SkipKeyword("VALUES")) {
      p.ExpectAndSkip('(');
      do {
        InsertValues.push_back(p.ParseExpression(pfCondition));
      } while (p.SkipToken(','));
      p.ExpectAndSkip(')');
    } else if (p.IsKeyword("SELECT") || p.IsToken('(')) {
      parseSource(false);
    } else {
      p.RaiseExpected("VALUES or SELECT");
    }
  }
  ParseCommitClause();
  ExpectEndOfStatement();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& p = Parser_;
  ParseDmlTarget({"SET"});
  p.ExpectKeyword("SET");
  p.NextToken();
  do {
    TColumnAssignment assignment;
    assignment.Line = p.TokenLine();
    assignment.Column = p.TokenColumn();
    // "*" and a correlation prefix are taken here so that the verifier can say what is
    // wrong with them.
    if (p.SkipToken('*')) {
      assignment.ColumnName = "*";
    } else {
      assignment.ColumnName = ParseNameValue("column name");
      if (p.SkipToken('.')) {
        // The first name proves to be a correlation name once "." follows: in "t.a = 1" t moves
        // over and a takes its place.
        assignment.CorrelationName = std::move(assignment.ColumnName);
        if (p.SkipToken('*')) {
          assignment.ColumnName = "*";
        } else {
          assignment.ColumnName = ParseNameValue("column name");
        }
      }
    }
    p.ExpectAndSkip('=');
    // pfCondition lacks pfSubQueries, so IN (SELECT ...) is refused in an assigned value.
    assignment.Value = p.ParseExpression(pfCondition);
    Assignments.push_back(std::move(assignment));
  } while (p.SkipToken(','));
  if (p.SkipKeyword("FROM")) {
    HasJoins = true;
    ParseFromList();
  }
  ParseDmlTail();
}

void TDataQuery::ParseDelete() {
  TExpressionParser& p = Parser_;
  p.ExpectKeyword("FROM");
  p.NextToken();
  ParseDmlTarget({"WHERE", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "COMMIT", "NOJOINOPTIMIZE",
                  "JOINOPTIMIZECOSTS"});
  unsigned openParens = 0;
  ParseJoins(openParens);
  ParseDmlTail();
}

}  // namespace tarnix
