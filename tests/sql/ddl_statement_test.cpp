// CREATE TABLE and ALTER TABLE: column definitions with their options, primary keys and the
// table options.
#include <gtest/gtest.h>

#include "tests/sql/statement_fixture.h"

namespace tarnix::test {
namespace {

TEST(CreateTable, ColumnsKeysAndOptions) {
  // The line breaks and indents inside this text count: the position expected for ID below depends
  // on them.
  TParsed q(
      "CREATE TABLE IF NOT EXISTS Items (\n"
      "  ID INTEGER IDENTITY,\n"
      "  Name VARCHAR(40) NOT NULL DEFAULT 'none' DESCRIPTION 'the name' CHARCASE UPPER,\n"
      "  Price DECIMAL(10, 2) MIN -1.5 MAXIMUM 100 NULLABLE,\n"
      "  Notes MEMO COMPRESS 6,\n"
      "  Code CHAR(3) UNIQUE DEFAULT CURRENT_GUID,\n"
      "  CONSTRAINT pk PRIMARY KEY (ID DESC, Name) NOCASE COMPRESS FULL\n"
      ") DESCRIPTION 'items' INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 LOCALE CODE 0\n"
      "  ENCRYPTED WITH 'secret' USER MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC 7\n"
      "  TEXT INDEX (Name, Notes) NOBACKUP");
  EXPECT_EQ(q->StatementType, skCreateTable);
  // IF NOT EXISTS sets the same flag as the IF EXISTS of ALTER TABLE; only the statement type
  // tells which sense it has.
  EXPECT_TRUE(q->IfExists);
  EXPECT_EQ(q->SourceTables[0]->TableName, "Items");
  ASSERT_TRUE(q->TableDefinition);
  const TTableDefinition& d = *q->TableDefinition;
  ASSERT_EQ(d.Columns.size(), 5u);

  const TColumnDefinition& id = d.Columns[0];
  EXPECT_EQ(id.Name, "ID");
  EXPECT_EQ(id.DataType, dtInteger);
  // IDENTITY leaves the data type Integer and shows only in the subtype.
  EXPECT_EQ(id.SubType, stAutoInc);
  EXPECT_EQ(id.Line, 2u);
  EXPECT_EQ(id.Column, 3u);

  const TColumnDefinition& name = d.Columns[1];
  EXPECT_EQ(name.DataType, dtString);
  EXPECT_EQ(name.Size, 40u);
  EXPECT_TRUE(name.Required);
  EXPECT_TRUE(name.HasDefault);
  EXPECT_EQ(name.DefaultValue, "none");
  EXPECT_EQ(name.Description, "the name");
  EXPECT_EQ(name.CharCase, ccUpper);

  const TColumnDefinition& price = d.Columns[2];
  EXPECT_EQ(price.DataType, dtBCD);
  EXPECT_EQ(price.Precision, 10u);
  EXPECT_EQ(price.Scale, 2u);
  // Bounds are kept as text with their sign, not as numbers, and MIN and MAXIMUM show that the
  // short and the long keyword both work.
  EXPECT_EQ(price.MinValue, "-1.5");
  EXPECT_EQ(price.MaxValue, "100");
  EXPECT_FALSE(price.Required);

  EXPECT_EQ(d.Columns[3].SubType, stMemo);
  EXPECT_EQ(d.Columns[3].Compression, 6u);
  EXPECT_TRUE(d.Columns[4].Unique);
  // A keyword default is stored by its name in the field that holds the unquoted text of a literal
  // such as none; no value is generated while parsing.
  EXPECT_EQ(d.Columns[4].DefaultValue, "CURRENT_GUID");
  // CHAR and VARCHAR differ by subtype: a CHAR column is marked as fixed.
  EXPECT_EQ(d.Columns[4].SubType, stFixedChar);

  // Only the table's key clause makes an entry here. The UNIQUE of Code stays a flag on its
  // column, so the count is 1 and not 2.
  ASSERT_EQ(d.Indexes.size(), 1u);
  const TIndexClause& pk = d.Indexes[0];
  EXPECT_EQ(pk.Name, "pk");
  EXPECT_TRUE(pk.Primary);
  EXPECT_TRUE(pk.CaseInsensitive);
  EXPECT_EQ(pk.Compression, icFull);
  ASSERT_EQ(pk.Columns.size(), 2u);
  EXPECT_TRUE(pk.Columns[0].Descending);

  const TTableOptions& o = d.Options;
  EXPECT_EQ(o.Description, "items");
  EXPECT_EQ(o.IndexPageSize, 4096u);
  EXPECT_EQ(o.BlobBlockSize, 512u);
  // The locale code given is 0, so presence is read from the flag and not from the value.
  EXPECT_TRUE(o.HasLocale);
  EXPECT_EQ(o.Password, "secret");
  EXPECT_EQ(o.UserMajorVersion, 2u);
  EXPECT_EQ(o.UserMinorVersion, 3u);
  EXPECT_EQ(o.LastAutoInc, 7u);
  EXPECT_EQ(o.TextIndexColumns, (std::vector<std::string>{"Name", "Notes"}));
  EXPECT_TRUE(o.NoBackup);
}

TEST(CreateTable, ColumnPrimaryKeyAndDefaultsAbsent) {
  TParsed q("CREATE TABLE t (a SMALLINT PRIMARY KEY, b DATE)");
  const TTableDefinition& d = *q->TableDefinition;
  // A key written behind a column sets a flag on that column, unlike the CONSTRAINT form, which
  // fills Indexes.
  EXPECT_TRUE(d.Columns[0].PrimaryKey);
  // The Has flags tell an option left out from one given with an empty or zero value.
  EXPECT_FALSE(d.Columns[1].HasDefault);
  EXPECT_FALSE(d.Columns[1].HasCharCase);
  EXPECT_FALSE(d.Options.HasDescription);
  EXPECT_FALSE(q->IfExists);
}

TEST(CreateTable, Errors) {
  // Each message names what was expected and the token where parsing stopped. A level out of range
  // counts as a wrong token, so COMPRESS 10 reports 10. DEFAULT takes the minus sign first and
  // reports x, while LAST AUTOINC accepts no sign and reports the minus itself. A quoted name is
  // shown with its quotes.
  struct {
    const char* Text;
    const char* Message;
  } const cases[] = {
      {"CREATE TABLE t a INTEGER", "Expected ( but instead found a in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a)",
       "Expected SQL data type but instead found ) in CREATE TABLE SQL "
       "statement"},
      {"CREATE TABLE t (a CHAR(2) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL "
       "statement"},
      {"CREATE TABLE t (a BLOB COMPRESS 10)",
       "Expected compression level but instead found 10 in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER DEFAULT -x)",
       "Expected numeric constant but instead found x in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER NOT 1)",
       "Expected NULL but instead found 1 in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER AT 1)",
       "Expected ) but instead found AT in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER) USER BIG VERSION 1",
       "Expected MAJOR or MINOR but instead found BIG in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER) INDEX SIZE 1",
       "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER) LAST AUTOINC -1",
       "Expected Integer but instead found - in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (a INTEGER, CONSTRAINT 'k' PRIMARY KEY (a))",
       "Expected constraint name but instead found 'k' in CREATE TABLE SQL statement"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)",
       "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFailure(c.Text).ErrorMessage, c.Message) << c.Text;
}

TEST(AlterTable, AddDropAndRedefineItems) {
  // The last item is followed by table options without a comma, so the parser must leave the key
  // clause and go on with the options.
  TParsed q(
      "ALTER TABLE IF EXISTS t ADD COLUMN c INTEGER NOT NULL AT 2, DROP d, "
      "REDEFINE e f CHAR(3), REDEFINE COLUMN g BOOLEAN DEFAULT TRUE, DROP PRIMARY KEY, "
      "ADD CONSTRAINT k PRIMARY KEY (c) DESCRIPTION 'new' NOBACKUP");
  EXPECT_EQ(q->StatementType, skAlterTable);
  EXPECT_TRUE(q->IfExists);
  const auto& items = q->TableDefinition->AlterItems;
  // Items keep the order in which they are written, and column and key changes share the one list;
  // the options after the key add no item.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].Action, aaAdd);
  EXPECT_EQ(items[0].Definition.Name, "c");
  EXPECT_TRUE(items[0].Definition.Required);
  EXPECT_EQ(items[0].Definition.Position, 2u);
  EXPECT_EQ(items[1].Action, aaDrop);
  EXPECT_EQ(items[1].ColumnName, "d");
  EXPECT_EQ(items[2].Action, aaRedefine);
  // With two names after REDEFINE, the first is the existing column and the second the name in its
  // new definition.
  EXPECT_EQ(items[2].ColumnName, "e");
  EXPECT_EQ(items[2].Definition.Name, "f");
  EXPECT_EQ(items[2].Definition.Size, 3u);
  // With a single name, the column keeps it: g is both the column looked up and the name in the
  // definition.
  EXPECT_EQ(items[3].ColumnName, "g");
  EXPECT_EQ(items[3].Definition.Name, "g");
  EXPECT_EQ(items[3].Definition.DataType, dtBoolean);
  EXPECT_EQ(items[3].Definition.DefaultValue, "TRUE");
  // For a key item this flag is what sets it apart from a column item; a drop gives no column
  // name, and an added key is described in PrimaryKey.
  EXPECT_TRUE(items[4].IsPrimaryKey);
  EXPECT_EQ(items[4].Action, aaDrop);
  EXPECT_TRUE(items[5].IsPrimaryKey);
  EXPECT_EQ(items[5].PrimaryKey.Name, "k");
  EXPECT_EQ(items[5].PrimaryKey.Columns.size(), 1u);
  // These options belong to the table, although they are written right behind the key.
  EXPECT_EQ(q->TableDefinition->Options.Description, "new");
  EXPECT_TRUE(q->TableDefinition->Options.NoBackup);

  // Options alone make a valid ALTER TABLE, with an empty item list; the locale may be a quoted
  // name instead of a code.
  TParsed options("ALTER TABLE t LOCALE \"ANSI Standard\"");
  EXPECT_TRUE(options->TableDefinition->AlterItems.empty());
  EXPECT_TRUE(options->TableDefinition->Options.HasLocale);

  // A comma followed by a word that starts no item ends the list, so the message asks for the end
  // of the statement and not for ADD, DROP or REDEFINE.
  EXPECT_EQ(ParseFailure("ALTER TABLE t ADD c INTEGER, x").ErrorMessage,
            "Expected end of statement but instead found x in ALTER TABLE SQL statement");
}

}  // namespace
}  // namespace tarnix::test
