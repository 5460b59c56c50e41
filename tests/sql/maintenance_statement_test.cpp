// Statement recognition, descriptions, the end of a statement, and the maintenance and
// transaction statements (none of which needs the expression grammar).
#include <gtest/gtest.h>

#include "tests/sql/statement_fixture.h"

namespace tarnix::test {
namespace {

// Parses single statements and checks either the statement object that TParsed gives access to or
// the error that ParseFailure returns. The recognition tests cover the opening words, the type and
// name of a statement, and where it ends; the later ones cover table names and the options of the
// maintenance, transaction, transfer and index statements. Error messages are compared in full,
// including the description of the statement, which grows more exact as more of its opening words
// are recognised.
TEST(StatementRecognition, WrongOpeningWordsNameWhatWasExpected) {
  // Must list the words in the order and punctuation of the parser's message, because the cases
  // compare the whole text.
  const std::string all =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
      "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
  struct {
    const char* Text;
    std::string Message;
    std::uint32_t Column;
  } const cases[] = {
      {"", "Missing " + all + " in SQL statement", 1},
      {"  -- nothing here\r\n/* at all */", "Missing " + all + " in SQL statement", 13},
      {"[SELECT] * FROM t", "Expected " + all + " but instead found [SELECT] in SQL statement", 1},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL "
       "statement",
       8},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 6},
      {"alter index x", "Expected TABLE but instead found index in SQL statement", 7},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 7},
      {"( INSERT INTO t", "Expected SELECT but instead found INSERT in SQL statement", 3},
      {"drop\r\n  table", "Missing table name in DROP  TABLE SQL statement", 8},
      {"Empty Table t x",
       "Expected end of statement but instead found x in EMPTY TABLE SQL "
       "statement",
       15},
  };
  for (const auto& c : cases) {
    const auto e = ParseFailure(c.Text);
    EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE) << c.Text;
    EXPECT_EQ(e.ErrorMessage, c.Message) << c.Text;
    EXPECT_EQ(e.ErrorColumn, c.Column) << c.Text;
  }
}

TEST(StatementRecognition, EveryStatementKindGetsItsType) {
  struct {
    const char* Text;
    std::uint8_t Type;
    const char* Name;
  } const cases[] = {
      {"empty table t", skEmptyTable, "EMPTY TABLE"},
      {"OPTIMIZE TABLE t", skOptimizeTable, "OPTIMIZE TABLE"},
      {"EXPORT TABLE t TO 'f.csv'", skExportTable, "EXPORT TABLE"},
      {"IMPORT TABLE t FROM 'f.csv'", skImportTable, "IMPORT TABLE"},
      {"VERIFY TABLE t", skVerifyTable, "VERIFY TABLE"},
      {"REPAIR TABLE t", skRepairTable, "REPAIR TABLE"},
      {"UPGRADE TABLE t", skUpgradeTable, "UPGRADE TABLE"},
      {"DROP TABLE t", skDropTable, "DROP TABLE"},
      {"RENAME TABLE t TO u", skRenameTable, "RENAME TABLE"},
      {"CREATE INDEX i ON t (a)", skCreateIndex, "CREATE INDEX"},
      {"DROP INDEX t.i", skDropIndex, "DROP INDEX"},
      {"START TRANSACTION", skStartTransaction, "START TRANSACTION"},
      {"ROLLBACK", skRollback, "ROLLBACK"},
      {"COMMIT", skCommit, "COMMIT"},
  };
  for (const auto& c : cases) {
    TParsed q(c.Text);
    EXPECT_EQ(q->StatementType, c.Type) << c.Text;
    EXPECT_EQ(StatementTypeName(q->StatementType), c.Name) << c.Text;
    // The source text is kept as typed, so "empty table t" stays in lower case although the type
    // name is in upper case.
    EXPECT_EQ(q->StatementText, c.Text);
  }
  // These two types have names but no text in the table above; a number without a type gives
  // UNKNOWN.
  EXPECT_EQ(StatementTypeName(skBackup), "BACKUP");
  EXPECT_EQ(StatementTypeName(skRestore), "RESTORE");
  EXPECT_EQ(StatementTypeName(99), "UNKNOWN");
}

TEST(StatementRecognition, SemicolonEndsTheStatementAndLeavesTheRest) {
  TParsed q("DROP TABLE t ;  VERIFY TABLE u");
  // Neither the semicolon nor the blank before it is part of the statement's text. The parser is
  // left on the first token after the semicolon, ready for the next statement.
  EXPECT_EQ(q->StatementText, "DROP TABLE t");
  EXPECT_TRUE(q.Parser->IsKeyword("VERIFY"));
}

TEST(StatementRecognition, ErrorsOnLaterLinesCountColumnsFromTheLineStart) {
  // The start column shifts the first line only. Here x is 13 characters in, so 20 + 13 = 33; in
  // the second text it is on the third line, where it is simply column 6, and the line is 4 + 2 =
  // 6.
  const auto first = ParseFailure("DROP TABLE t x", 4, 20);
  EXPECT_EQ(first.ErrorLine, 4u);
  EXPECT_EQ(first.ErrorColumn, 33u);
  const auto third = ParseFailure("DROP\n TABLE\n   t x", 4, 20);
  EXPECT_EQ(third.ErrorLine, 6u);
  EXPECT_EQ(third.ErrorColumn, 6u);
}

TEST(TableNames, PathsDatabasesAndCorrelationNames) {
  // Backslashes become slashes, and blanks just inside the brackets are dropped. The database is
  // the part before the last separator, or testdb when there is no path. The correlation name is
  // the last part without its .dat extension, though TableName keeps the extension.
  struct {
    const char* Text;
    const char* Table;
    const char* Database;
    const char* Correlation;
  } const cases[] = {
      {"VERIFY TABLE List", "List", "testdb", "List"},
      {"VERIFY TABLE Memory\\List", "Memory/List", "Memory", "List"},
      {"VERIFY TABLE [ /tmp/data/List.dat ]", "/tmp/data/List.dat", "/tmp/data", "List"},
      {"VERIFY TABLE \"sub\\My Table\"", "sub/My Table", "sub", "My Table"},
  };
  for (const auto& c : cases) {
    TParsed q(c.Text);
    ASSERT_EQ(q->SourceTables.size(), 1u);
    const TSourceTable& t = *q->SourceTables[0];
    EXPECT_EQ(t.TableName, c.Table) << c.Text;
    EXPECT_EQ(t.DatabaseName, c.Database) << c.Text;
    EXPECT_EQ(t.CorrelationName, c.Correlation) << c.Text;
    EXPECT_EQ(t.Number, 1u);
    // "VERIFY TABLE " takes 13 characters, so the name's token starts at 14, at its opening
    // bracket or quote where it has one.
    EXPECT_EQ(t.Column, 14u);
  }
  // A name that is too long is cut to 255 characters, not refused.
  const std::string longName(300, 'x');
  TParsed q("DROP TABLE [" + longName + "]");
  EXPECT_EQ(q->SourceTables[0]->TableName.size(), 255u);
}

TEST(MaintenanceStatements, OptionsAreRecorded) {
  TParsed optimize("OPTIMIZE TABLE IF EXISTS t ON ByName NOBACKUP");
  EXPECT_TRUE(optimize->IfExists);
  EXPECT_EQ(optimize->IndexName, "ByName");
  EXPECT_TRUE(optimize->NoBackup);

  TParsed repair("REPAIR TABLE t FORCEINDEXREBUILD");
  EXPECT_TRUE(repair->ForceIndexRebuild);
  EXPECT_FALSE(repair->IfExists);

  TParsed rename("RENAME TABLE IF EXISTS t TO [new name]");
  EXPECT_EQ(rename->NewTableName, "new name");

  // The backslash belongs to the table's path and the dot separates the index name, so each part
  // ends up in its own field.
  TParsed dropIndex("DROP INDEX IF EXISTS Memory\\t.[By Name]");
  EXPECT_EQ(dropIndex->SourceTables[0]->TableName, "Memory/t");
  EXPECT_EQ(dropIndex->IndexName, "By Name");

  // Unlike the table of a DROP or VERIFY, these names are kept as written, backslash included.
  TParsed start("START TRANSACTION WITH (a, db\\b)");
  EXPECT_EQ(start->TransactionTables, (std::vector<std::string>{"a", "db\\b"}));
  // WORK is optional; the plain COMMIT and ROLLBACK are parsed in the recognition test.
  TParsed commit("COMMIT WORK FLUSH");
  EXPECT_TRUE(commit->CommitFlush);
  TParsed rollback("ROLLBACK WORK;");
  EXPECT_EQ(rollback->StatementType, skRollback);
}

TEST(MaintenanceStatements, ExportAndImportOptions) {
  // The delimiter is given as a character code here, #9 being a tab, and as a quoted character in
  // the import below.
  TParsed e(
      "EXPORT TABLE t EXCLUSIVE TO '/tmp/t.txt' DELIMITER #9 WITH HEADERS COLUMNS (a, [b c]) "
      "DATE 'yyyy-mm-dd' TIME 'hh:mm' DECIMAL ','");
  // Stops the test before the next line dereferences an absent Transfer.
  ASSERT_TRUE(e->Transfer);
  const TTransferOptions& t = *e->Transfer;
  // EXCLUSIVE is recorded on the source table, not among the transfer options.
  EXPECT_TRUE(e->SourceTables[0]->Exclusive);
  EXPECT_EQ(t.FileName, "/tmp/t.txt");
  EXPECT_EQ(t.Delimiter, "\t");
  EXPECT_TRUE(t.WithHeaders);
  EXPECT_EQ(t.Columns, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(t.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(t.TimeFormat, "hh:mm");
  EXPECT_EQ(t.DecimalSeparator, ",");

  TParsed i("IMPORT TABLE IF EXISTS t FROM 'in.csv' DELIMITER '|'");
  EXPECT_EQ(i->Transfer->Delimiter, "|");
  EXPECT_FALSE(i->Transfer->WithHeaders);

  // The file name must be a quoted string, so a bare x is refused. The delimiter must be a single
  // character, and the refused token is shown with its quotes.
  struct {
    const char* Text;
    const char* Message;
  } const bad[] = {
      {"EXPORT TABLE t FROM 'x'",
       "Expected TO but instead found FROM in EXPORT TABLE SQL "
       "statement"},
      {"IMPORT TABLE t FROM x",
       "Expected file name but instead found x in IMPORT TABLE SQL "
       "statement"},
      {"EXPORT TABLE t TO 'x' DELIMITER ';;'",
       "Expected delimiter character but instead found "
       "';;' in EXPORT TABLE SQL statement"},
      {"EXPORT TABLE t TO 'x' WITH COLUMNS",
       "Expected HEADERS but instead found COLUMNS in "
       "EXPORT TABLE SQL statement"},
  };
  for (const auto& c : bad) EXPECT_EQ(ParseFailure(c.Text).ErrorMessage, c.Message) << c.Text;
}

TEST(MaintenanceStatements, CreateIndexForms) {
  TParsed plain("CREATE INDEX ByName ON t (Name)");
  const TIndexClause& p = *plain->IndexDefinition;
  EXPECT_EQ(p.Name, "ByName");
  EXPECT_FALSE(p.Unique);
  EXPECT_FALSE(p.CaseInsensitive);
  // Tells an index without a COMPRESS clause from one that names a compression.
  EXPECT_FALSE(p.HasCompression);
  EXPECT_EQ(plain->SourceTables[0]->TableName, "t");

  TParsed full(
      "create unique nocase index if not exists ByHR on List (HR DESC, Name ASCENDING, "
      "Map DESCENDING) compress trailbyte");
  const TIndexClause& f = *full->IndexDefinition;
  // IF NOT EXISTS sets the same flag as IF EXISTS does in other statements, so its meaning depends
  // on the statement type.
  EXPECT_TRUE(full->IfExists);
  EXPECT_TRUE(f.Unique);
  EXPECT_TRUE(f.CaseInsensitive);
  EXPECT_EQ(f.Compression, icTrailByte);
  ASSERT_EQ(f.Columns.size(), 3u);
  // DESC and DESCENDING mean the same.
  EXPECT_TRUE(f.Columns[0].Descending);
  EXPECT_FALSE(f.Columns[1].Descending);
  EXPECT_TRUE(f.Columns[2].Descending);

  TParsed noCase("CREATE NOCASE INDEX i ON t (a)");
  EXPECT_TRUE(noCase->IndexDefinition->CaseInsensitive);
  EXPECT_FALSE(noCase->IndexDefinition->Unique);

  // UNIQUE already commits the statement to an index, so TABLE is no longer accepted and the
  // description reads CREATE UNIQUE.
  EXPECT_EQ(ParseFailure("CREATE UNIQUE TABLE t").ErrorMessage,
            "Expected INDEX but instead found TABLE in CREATE UNIQUE SQL statement");
  EXPECT_EQ(ParseFailure("CREATE INDEX i ON t (a) COMPRESS ALL").ErrorMessage,
            "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE INDEX "
            "SQL statement");
}

}  // namespace
}  // namespace tarnix::test
