/*
 * Runs the text from SetSQL when the dataset opens and hands it the result as a cursor.
 * CreateHandle builds a Statement and keeps it in Statement_ while that cursor is in use;
 * DestroyHandle frees it. Text is set only while closed, so SQL_ matches the open statement.
 */
#include "app/store/sort_query.h"

#include "components/tarnix/session_component.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/parser/expression_parser.h"
#include "sql/statements/select_execution.h"

namespace zkw {

struct SortQuery::Statement {
  std::unique_ptr<tarnix::TExpressionParser> Parser = std::make_unique<tarnix::TExpressionParser>();
  tarnix::TExpressionVerifier Verifier;
  std::unique_ptr<tarnix::TDataQuery> Query = std::make_unique<tarnix::TDataQuery>(*Parser);
  std::unique_ptr<tarnix::TSelectExecution> Select;
};

SortQuery::SortQuery() = default;

SortQuery::~SortQuery() {
  // Closed here and not left to the base destructor, from which DestroyHandle would no longer
  // reach this class.
  Close();
}

void SortQuery::SetSQL(std::string_view text) {
  CheckInactive();
  SQL_ = std::string(text);
}

tarnix::TDataCursor* SortQuery::CreateHandle() {
  tarnix::TDataDirectory& directory = Directory();
  auto statement = std::make_unique<Statement>();
  statement->Parser->SetDatabaseName(directory.DatabaseName());
  statement->Parser->SetText(SQL_, 1, 1);
  statement->Parser->NextToken();
  statement->Query->ParseStatement(nullptr);
  statement->Query->MaxRowCount = -1;
  statement->Verifier.SetDatabaseName(directory.DatabaseName());
  statement->Verifier.SetDescription("SQL statement");
  statement->Select = std::make_unique<tarnix::TSelectExecution>(
      *statement->Query, *DBSession().Handle(), directory, statement->Verifier);
  statement->Select->PrepareSelect();
  tarnix::TDataCursor& result = statement->Select->ExecuteQuery();
  // Kept only after the SELECT has run; if a step above throws, the local statement is freed and
  // Statement_ is unchanged.
  Statement_ = std::move(statement);
  return &result;
}

void SortQuery::DestroyHandle() {
  Statement_.reset();
}

}  // namespace zkw
