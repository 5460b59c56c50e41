// The objects a parsed statement is made of: source tables, joins, select-list items, ORDER
// BY and GROUP BY items, and the definitions of the table-maintenance statements.
//
// They are plain records filled by TDataQuery while it parses and read afterwards by the
// verifier, the planner and the executors. Each belongs to the TDataQuery that lists it (a
// unique_ptr in one of its lists); the Query and Table links do not own. Texts and names are
// kept at most 255 bytes, cut on a character boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/field_desc.h"
#include "engine/formats/field_types.h"
#include "sql/parser/exp_token.h"

namespace tarnix {

class TDataQuery;

// Statement types; the texts are StatementTypeName's.
inline constexpr std::uint8_t skUnknown = 0;
inline constexpr std::uint8_t skSelect = 1;
inline constexpr std::uint8_t skInsert = 2;
inline constexpr std::uint8_t skUpdate = 3;
inline constexpr std::uint8_t skDelete = 4;
inline constexpr std::uint8_t skCreateTable = 5;
inline constexpr std::uint8_t skAlterTable = 6;
inline constexpr std::uint8_t skEmptyTable = 7;
inline constexpr std::uint8_t skOptimizeTable = 8;
inline constexpr std::uint8_t skExportTable = 9;
inline constexpr std::uint8_t skImportTable = 10;
inline constexpr std::uint8_t skVerifyTable = 11;
inline constexpr std::uint8_t skRepairTable = 12;
inline constexpr std::uint8_t skUpgradeTable = 13;
inline constexpr std::uint8_t skDropTable = 14;
inline constexpr std::uint8_t skRenameTable = 15;
inline constexpr std::uint8_t skCreateIndex = 16;
inline constexpr std::uint8_t skDropIndex = 17;
inline constexpr std::uint8_t skStartTransaction = 18;
inline constexpr std::uint8_t skRollback = 19;
inline constexpr std::uint8_t skCommit = 20;
inline constexpr std::uint8_t skBackup = 21;
inline constexpr std::uint8_t skRestore = 22;

// "SELECT", "CREATE TABLE", ...; "UNKNOWN" for any other code.
std::string_view StatementTypeName(std::uint8_t type);

// Role of a query under the one that contains it.
inline constexpr std::uint8_t srTopLevel = 0;
inline constexpr std::uint8_t srInsertSource = 1;  // the SELECT of INSERT ... SELECT
inline constexpr std::uint8_t srInSubQuery = 2;    // IN ( SELECT ... )

// Set operation that joins a member to the first query.
inline constexpr std::uint8_t soNone = 0;
inline constexpr std::uint8_t soUnion = 1;
inline constexpr std::uint8_t soUnionAll = 2;
inline constexpr std::uint8_t soIntersect = 3;
inline constexpr std::uint8_t soIntersectAll = 4;
inline constexpr std::uint8_t soExcept = 5;
inline constexpr std::uint8_t soExceptAll = 6;

inline constexpr std::uint8_t jkInner = 1;
inline constexpr std::uint8_t jkLeftOuter = 2;
inline constexpr std::uint8_t jkRightOuter = 3;

// How a select-list item uses aggregates.
inline constexpr std::uint8_t akNone = 0;
inline constexpr std::uint8_t akAggregate = 1;       // the item is an aggregate call
inline constexpr std::uint8_t akOverAggregates = 2;  // an expression over aggregate calls

// One table reference of FROM, JOIN, INTO-less DML and the maintenance statements.
struct TSourceTable {
  TDataQuery* Query = nullptr;
  std::uint16_t Number = 0;  // 1 for the query's first table
  std::string TableName;     // as written, trimmed; "\" taken as "/"
  std::string DatabaseName;  // the directory part of TableName, else the statement's database
  std::string CorrelationName;
  bool Exclusive = false;
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;

  // Sets the table name and derives the database and the default correlation name (the
  // name without directory and extension).
  void SetTableName(std::string_view name, std::string_view statementDatabase);
};

struct TJoinExpression {
  TDataQuery* Query = nullptr;
  std::uint8_t Kind = jkInner;
  TSourceTable* Table = nullptr;  // the joined table
  std::unique_ptr<TExpToken> Condition;
};

struct TResultField {
  TDataQuery* Query = nullptr;
  std::string ColumnName;  // "*" for a star item
  TSourceTable* SourceTable = nullptr;
  std::uint16_t SourceFieldNumber = 0;
  std::string CorrelationName;
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  std::uint32_t Size = 0;
  std::uint8_t Scale = 0;
  std::string ResultName;          // the alias or the column name; empty until the planner names it
  bool DefaultName = true;         // no alias was given
  std::uint16_t ResultNumber = 0;  // 1-based
  bool IsExpression = false;       // not a plain column
  std::uint8_t AggregateKind = akNone;
  std::uint8_t AggregateFunction = 0;  // fnSum .. fnStdDev for akAggregate
  std::string SourceText;              // CR and LF removed
  std::unique_ptr<TExpToken> Expression;
  std::unique_ptr<TExpToken> AliasToken;
};

struct TGroupByField {
  TDataQuery* Query = nullptr;
  std::string ColumnName;
  std::string CorrelationName;
  std::uint16_t ColumnNumber = 0;  // 0 while given by name, else 1-based
  std::string SourceText;
  std::unique_ptr<TExpToken> Expression;
};

struct TOrderByField : TGroupByField {
  bool Descending = false;
};

// One assignment of UPDATE ... SET.
struct TTextPosition {
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
};

struct TColumnAssignment {
  std::string ColumnName;
  std::string CorrelationName;  // of "x.a"; empty when not written
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  std::unique_ptr<TExpToken> Value;
};

// --- table definitions (CREATE TABLE, ALTER TABLE) ----------------------------------------

// CHARCASE: ccKeep (NOCHANGE), ccLower, ccUpper of engine/formats/field_desc.h.

struct TColumnDefinition {
  std::string Name;
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  std::uint32_t Size = 0;       // declared size: characters or bytes; 0 for types without one
  std::uint32_t Precision = 0;  // DECIMAL ( precision [, scale] ); 0 when not given
  std::uint8_t Scale = 0;
  bool HasDescription = false;
  std::string Description;
  bool Required = false;    // NOT NULL; NULLABLE clears it
  bool PrimaryKey = false;  // column constraint PRIMARY KEY
  bool Unique = false;      // column constraint UNIQUE
  // Texts of the constant values; empty when not given.
  bool HasDefault = false;
  std::string DefaultValue;
  bool HasMinimum = false;
  std::string MinValue;
  bool HasMaximum = false;
  std::string MaxValue;
  bool HasCharCase = false;
  std::uint8_t CharCase = ccKeep;
  bool HasCompression = false;
  std::uint8_t Compression = 0;  // BLOB columns: zlib level 0..9
  std::uint16_t Position = 0;    // ALTER TABLE ... AT n, 1-based; 0 = at the end
};

struct TIndexColumn {
  std::string Name;
  bool Descending = false;
};

inline constexpr std::uint8_t icNone = 0;
inline constexpr std::uint8_t icDupByte = 1;
inline constexpr std::uint8_t icTrailByte = 2;
inline constexpr std::uint8_t icFull = 3;

// A primary key, a UNIQUE constraint or the index of CREATE INDEX.
struct TIndexClause {
  std::string Name;  // CONSTRAINT or index name; empty for an unnamed primary key
  bool Primary = false;
  bool Unique = false;
  bool CaseInsensitive = false;  // NOCASE
  bool HasCompression = false;
  std::uint8_t Compression = icNone;
  std::vector<TIndexColumn> Columns;
};

// Table options of CREATE TABLE and ALTER TABLE; each Has flag says the option was written.
struct TTableOptions {
  bool HasTextIndex = false;
  std::vector<std::string> TextIndexColumns;
  bool HasDescription = false;
  std::string Description;
  bool HasIndexPageSize = false;
  std::uint32_t IndexPageSize = 0;
  bool HasBlobBlockSize = false;
  std::uint32_t BlobBlockSize = 0;
  bool HasLocale = false;
  std::uint32_t LocaleId = 0;
  bool HasEncryption = false;
  std::string Password;  // empty: not encrypted
  bool HasUserMajorVersion = false;
  std::uint32_t UserMajorVersion = 0;
  bool HasUserMinorVersion = false;
  std::uint32_t UserMinorVersion = 0;
  bool HasLastAutoInc = false;
  std::uint32_t LastAutoInc = 0;
  bool NoBackup = false;
};

inline constexpr std::uint8_t aaAdd = 1;
inline constexpr std::uint8_t aaDrop = 2;
inline constexpr std::uint8_t aaRedefine = 3;

// One ADD, DROP or REDEFINE item of ALTER TABLE: a column or the primary key.
struct TAlterItem {
  std::uint8_t Action = aaAdd;
  bool IsPrimaryKey = false;
  std::string ColumnName;        // DROP and REDEFINE: the existing column
  TColumnDefinition Definition;  // ADD and REDEFINE of a column
  TIndexClause PrimaryKey;       // ADD and REDEFINE of the primary key; DROP: its name
};

struct TTableDefinition {
  std::vector<TColumnDefinition> Columns;  // CREATE TABLE
  std::vector<TIndexClause> Indexes;       // PRIMARY KEY and UNIQUE constraints
  std::vector<TAlterItem> AlterItems;      // ALTER TABLE
  TTableOptions Options;
};

// EXPORT TABLE and IMPORT TABLE.
struct TTransferOptions {
  std::string FileName;
  bool HasDelimiter = false;
  std::string Delimiter = ",";  // one character
  bool WithHeaders = false;
  bool HasColumns = false;
  std::vector<std::string> Columns;
  bool HasDateFormat = false;
  std::string DateFormat;
  bool HasTimeFormat = false;
  std::string TimeFormat;
  bool HasDecimalSeparator = false;
  std::string DecimalSeparator = ".";  // one character
};

}  // namespace tarnix
