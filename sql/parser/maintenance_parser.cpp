// The table-maintenance and transaction statements: EMPTY, OPTIMIZE, EXPORT, IMPORT,
// VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE, DROP INDEX, START TRANSACTION, ROLLBACK
// and COMMIT.
#include <charconv>

#include "engine/core/text_utils.h"
#include "sql/parser/data_query.h"

namespace tarnix {

namespace {

// One character, given as a one-character string literal or as #n (n below 128).
std::string ParseCharacter(TExpressionParser& p, std::string_view what) {
  // Both accepted forms end up as the bytes of one character in value, so ParseTransfer can store
  // the result without checking its length again. The token is consumed only after it has passed
  // the checks.
  std::string value;
  if (p.IsToken(tkString)) {
    value = p.TokenValue();
    // Exactly one UTF-8 character: its length is that of its lead byte.
    const auto lead = static_cast<unsigned char>(value.empty() ? 0 : value[0]);
    // The lead byte alone gives the expected length: "é" is C3 A9, so lead C3 gives 2 and matches
    // the size. An empty string gives lead 0 and length 1, which differs from size 0 and is
    // refused, as is ";;".
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (value.size() != length) p.RaiseExpected(what);
  } else if (p.IsToken(tkCharCode)) {
    const std::string_view digits = p.TokenText().substr(1);
    unsigned code = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    // The whole text after # must be digits, hence the test that ptr reached the end. #9 yields a
    // tab; #0 and #128 are refused, which keeps the result a single nonzero ASCII byte.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || code == 0 ||
        code > 127) {
      p.RaiseExpected(what);
    }
    value.assign(1, static_cast<char>(code));
  } else {
    p.RaiseExpected(what);
  }
  p.NextToken();
  return value;
}

}  // namespace

void TDataQuery::ParseSimpleTableStatement() {
  ParseIfExists();
  AddSourceTable();
  ExpectEndOfStatement();
}

void TDataQuery::ParseOptimizeTable() {
  TExpressionParser& p = Parser_;
  ParseIfExists();
  AddSourceTable();
  // The order is fixed: ON and its index name come before NOBACKUP. Without ON, IndexName is left
  // untouched.
  if (p.SkipKeyword("ON")) IndexName = ParseNameValue("index name");
  if (p.SkipKeyword("NOBACKUP")) NoBackup = true;
  ExpectEndOfStatement();
}

// EXPORT and IMPORT share this grammar; the flag only selects the word before the file name, TO or
// FROM.
void TDataQuery::ParseTransfer(bool import) {
  TExpressionParser& p = Parser_;
  ParseIfExists();
  TSourceTable& table = AddSourceTable();
  if (p.SkipKeyword("EXCLUSIVE")) table.Exclusive = true;
  Transfer = std::make_unique<TTransferOptions>();
  TTransferOptions& t = *Transfer;
  const std::string_view direction = import ? "FROM" : "TO";
  // ExpectKeyword checks the current token without consuming it, so NextToken must follow.
  // ExpectAndSkip does both steps.
  p.ExpectKeyword(direction);
  p.NextToken();
  t.FileName = ParseStringLiteral("file name");
  // The clauses may come in any order, and the first word that starts none of them ends the loop.
  // The Has flags tell a written value from a default, such as the "," already held by Delimiter.
  for (;;) {
    if (p.SkipKeyword("DELIMITER")) {
      t.Delimiter = ParseCharacter(p, "delimiter character");
      t.HasDelimiter = true;
    } else if (p.SkipKeyword("WITH")) {
      p.ExpectKeyword("HEADERS");
      p.NextToken();
      t.WithHeaders = true;
    } else if (p.SkipKeyword("COLUMNS")) {
      p.ExpectAndSkip('(');
      // The body runs before the comma test, so an empty list "COLUMNS ()" is not accepted.
      do {
        t.Columns.push_back(ParseNameValue("column name"));
      } while (p.SkipToken(','));
      p.ExpectAndSkip(')');
      t.HasColumns = true;
    } else if (p.SkipKeyword("DATE")) {
      t.DateFormat = ParseStringLiteral("date format");
      t.HasDateFormat = true;
    } else if (p.SkipKeyword("TIME")) {
      t.TimeFormat = ParseStringLiteral("time format");
      t.HasTimeFormat = true;
    } else if (p.SkipKeyword("DECIMAL")) {
      t.DecimalSeparator = ParseCharacter(p, "decimal separator");
      t.HasDecimalSeparator = true;
    } else {
      break;
    }
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseRepairTable() {
  ParseIfExists();
  AddSourceTable();
  if (Parser_.SkipKeyword("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
  ExpectEndOfStatement();
}

void TDataQuery::ParseRenameTable() {
  TExpressionParser& p = Parser_;
  ParseIfExists();
  AddSourceTable();
  p.ExpectKeyword("TO");
  p.NextToken();
  // The new name is only stored; it does not become a source table as the old one does.
  NewTableName = ParseTableName();
  ExpectEndOfStatement();
}

void TDataQuery::ParseDropIndex() {
  TExpressionParser& p = Parser_;
  ParseIfExists();
  AddSourceTable();
  // Table and index are written as one dotted name: in "List.ByName" the source table is List and
  // IndexName becomes ByName.
  p.ExpectAndSkip('.');
  IndexName = ParseNameValue("index name");
  ExpectEndOfStatement();
}

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& p = Parser_;
  // The table list is optional; without WITH, TransactionTables gets no entries. The names are
  // kept as plain text, not as source tables.
  if (p.SkipKeyword("WITH")) {
    p.ExpectAndSkip('(');
    do {
      TransactionTables.push_back(ParseTableName());
    } while (p.SkipToken(','));
    p.ExpectAndSkip(')');
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseRollback() {
  Parser_.SkipKeyword("WORK");
  ExpectEndOfStatement();
}

void TDataQuery::ParseCommit() {
  // WORK has no effect on the parsed result, but it must precede FLUSH when both are written.
  Parser_.SkipKeyword("WORK");
  if (Parser_.SkipKeyword("FLUSH")) CommitFlush = true;
  ExpectEndOfStatement();
}

}  // namespace tarnix
