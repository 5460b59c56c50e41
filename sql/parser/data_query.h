// TDataQuery: the recursive-descent parser of one SQL statement and the parse tree it
// builds.
//
// One TDataQuery exists per statement, per sub-query and per member of a UNION, INTERSECT or
// EXCEPT chain; members and sub-queries are owned by the query that contains them
// (Members, SubQueries, InsertSelect). Every query of a statement drives the same
// TExpressionParser, which the statement object owns and which outlives the queries.
//
// ParseStatement parses exactly one statement from the parser's current token; it ends at
// ";" or at the end of the text. The public fields are the parse results that the verifier,
// planner and executors read; after a parse error nothing of a partly built tree may be
// used (the statement object frees it). One thread at a time.
//
// Sub-queries of expressions: the expression grammar, on IN ( SELECT ... ), calls
// ParseInSubQuery on the parser's CurrentQuery() with the parser standing on SELECT (or on
// "(" before SELECT); it returns standing on the ")" that closes the IN list, which the
// grammar then takes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/expressions/expression_verifier.h"
#include "sql/parser/expression_parser.h"
#include "sql/parser/parse_results.h"

namespace tarnix {

class TDataQuery {
 public:
  explicit TDataQuery(TExpressionParser& parser);
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses one statement from the parser's current token; on return the parser stands after
  // the statement. Does nothing when the query has already been executed.
  void ParseStatement(TDataQuery* enclosingQuery = nullptr);
  // Parses the SELECT of an IN sub-query (see the contract above) and returns it; it is
  // owned by SubQueries.
  TDataQuery& ParseInSubQuery();

  TExpressionParser& Parser() const { return Parser_; }
  bool IsTopLevel() const { return EnclosingQuery == nullptr; }
  bool IsMember() const { return SetOperation != soNone; }

  // --- parse results ---------------------------------------------------------------------
  std::uint8_t StatementType = skUnknown;
  TDataQuery* EnclosingQuery = nullptr;
  bool OpenedWithParen = false;
  std::uint8_t SubQueryRole = srTopLevel;
  std::uint8_t SetOperation = soNone;
  std::vector<std::unique_ptr<TDataQuery>> Members;     // of the first query of a chain
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;  // IN ( SELECT ... )
  bool Executed = false;                                // set by the executor
  bool RequestLive = false;                             // set by the statement object
  std::int32_t MaxRowCount = -1;                        // set by the statement object

  // SELECT
  bool Distinct = false;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  bool SingleStar = false;
  bool IdentityForm = false;  // SELECT @@IDENTITY
  std::string IntoTableName;
  bool HasComputedColumns = false;
  bool HasAggregates = false;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TJoinExpression>> Joins;
  bool HasJoins = false;
  bool HasWhere = false;
  std::unique_ptr<TExpToken> Where;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupBy;
  bool HasHaving = false;
  std::unique_ptr<TExpToken> Having;
  bool HasOrderBy = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderBy;
  bool OrderByNoCase = false;
  bool ImplicitOrder = false;  // the IN sub-query's added ORDER BY 1

  // Tail clauses
  std::int32_t TopCount = -1;
  bool HasLocale = false;
  std::uint32_t LocaleId = 0;
  bool HasEncryption = false;
  bool Encrypted = false;
  std::string Password;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;

  // COMMIT clause of INSERT, UPDATE and DELETE
  bool HasCommitInterval = false;
  std::uint32_t CommitInterval = 0;
  bool CommitFlush = false;  // also COMMIT [WORK] FLUSH

  // INSERT: the target is SourceTables[0]; values or a source SELECT.
  std::vector<std::string> InsertColumns;
  std::vector<TTextPosition> InsertColumnPositions;  // where each column was written
  std::vector<std::unique_ptr<TExpToken>> InsertValues;
  std::unique_ptr<TDataQuery> InsertSelect;
  // UPDATE: the target is SourceTables[0]; FROM tables follow it.
  std::vector<TColumnAssignment> Assignments;

  // Maintenance statements: the table is SourceTables[0].
  bool IfExists = false;  // IF EXISTS, or IF NOT EXISTS for the CREATE statements
  std::unique_ptr<TTableDefinition> TableDefinition;  // CREATE TABLE, ALTER TABLE
  std::unique_ptr<TIndexClause> IndexDefinition;      // CREATE INDEX
  std::string IndexName;                              // OPTIMIZE ... ON, DROP INDEX
  std::string NewTableName;                           // RENAME TABLE ... TO
  bool NoBackup = false;
  bool ForceIndexRebuild = false;
  std::unique_ptr<TTransferOptions> Transfer;  // EXPORT, IMPORT
  std::vector<std::string> TransactionTables;  // START TRANSACTION WITH ( ... )

  std::string StatementText;  // the statement's own text, cut from the input

 private:
  // data_query.cpp
  void ParseBody();
  void SetDescriptionFrom(std::size_t keywordStart);
  void ExpectEndOfStatement();
  std::string ParseTableName();
  // An integer literal of at most max; else RaiseExpected(what).
  std::uint32_t ParseUInt32(std::string_view what, std::uint32_t max = UINT32_MAX);
  std::string ParseStringLiteral(std::string_view what);
  std::string ParseNameValue(std::string_view what);
  TSourceTable& AddSourceTable();
  // AS and a name: the table's correlation name (false when AS does not follow).
  bool ParseAsCorrelation(TSourceTable& table);
  // The current name token becomes the table's correlation name.
  void TakeCorrelationName(TSourceTable& table);
  void CheckDuplicateName(const TSourceTable& table);
  void ParseIfExists();
  void ParseIfNotExists();
  void ParseCommitClause();
  void ParseJoinOptimizeFlags();
  void ParseTailClauses();
  std::uint32_t ParseLocale();
  // The verifier's kind error, raised while parsing.
  [[noreturn]] void RaiseKindError(const TExpToken& node, TKindSet kinds);

  // select_parser.cpp
  void ParseSelect();
  void ParseSelectItem();
  void ParseFromList();
  void ParseJoins(unsigned& openParens);
  void ParseSetOperations();
  void ParseOrderBy();
  void ParseGroupBy();
  template <typename TField>
  void ReadOrderItem(TField& field);
  void AddImplicitOrder();
  void ClassifyAggregates(TResultField& field);

  // dml_parser.cpp
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseDmlTarget(std::initializer_list<std::string_view> stopWords);
  // [WHERE ...] [COMMIT clause] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS], end of statement.
  void ParseDmlTail();

  // ddl_parser.cpp
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseCreateIndex(bool unique, bool noCase);
  void ParseColumnDefinition(TColumnDefinition& column, bool nameRequired);
  void ParseColumnOptions(TColumnDefinition& column);
  std::string ParseConstantText();
  void ParseIndexColumns(TIndexClause& index);
  void ParseIndexCompression(TIndexClause& index);
  void ParseKeyConstraint(TIndexClause& key, bool columns);
  void ParseTableOptions(TTableOptions& options);

  // maintenance_parser.cpp
  void ParseSimpleTableStatement();
  void ParseOptimizeTable();
  void ParseTransfer(bool import);
  void ParseRepairTable();
  void ParseRenameTable();
  void ParseDropIndex();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  TExpressionParser& Parser_;
  std::size_t StatementStart_ = 0;
  std::size_t StatementEnd_ = 0;
  bool HasStatementEnd_ = false;
  bool CreateUnique_ = false;
  bool CreateNoCase_ = false;
};

}  // namespace tarnix
