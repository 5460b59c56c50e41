// CREATE TABLE, ALTER TABLE and CREATE INDEX: column definitions and their options, primary
// keys, index column lists and the table options.
//
//   column     := name type { DESCRIPTION 'text' | NOT NULL | NULLABLE | PRIMARY KEY | UNIQUE
//                 | DEFAULT c | MIN[IMUM] c | MAX[IMUM] c | CHARCASE UPPER|LOWER|NOCHANGE
//                 | COMPRESS n | AT n (ALTER only) }
//   c          := 'text' | [+|-] number | word (TRUE, FALSE, NULL, CURRENT_DATE, ...)
//   key        := [CONSTRAINT name] PRIMARY KEY ( name [ASC|DESC] {, ...} )
//                 { UNIQUE | NOCASE | COMPRESS FULL|DUPBYTE|TRAILBYTE|NONE }
//   alter item := ADD [COLUMN] column | ADD key | DROP [COLUMN] name
//                 | DROP [CONSTRAINT name] PRIMARY KEY | REDEFINE [COLUMN] name [new name]
//                 type options | REDEFINE key
#include "engine/core/text_utils.h"
#include "sql/parser/data_query.h"

namespace tarnix {

namespace {

// Turns CREATE TABLE, ALTER TABLE and CREATE INDEX into a TTableDefinition or TIndexClause for
// later stages to read. StartsKey looks at the current token without taking it, so that the table
// statements can choose between ParseKeyConstraint and ParseColumnDefinition. Keys and CREATE
// INDEX share the column list and compression methods. The option loops return at the first word
// they do not know and leave it to the caller, whose check for ',' or ')' or the end of the
// statement raises the error. The Has fields tell a written option from a default value.
bool StartsKey(const TExpressionParser& p) {
  return p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY");
}

}  // namespace

// The constant is kept as text, with no check against the column's type. -5 gives "-5", +5 gives
// "5" and current_date gives "CURRENT_DATE". The quoted 'TRUE' and the word TRUE give the same
// text, so the result does not show which was written.
std::string TDataQuery::ParseConstantText() {
  TExpressionParser& p = Parser_;
  std::string text;
  if (p.IsToken(tkString)) {
    text = p.TokenValue();
  } else {
    if (p.IsToken('-') || p.IsToken('+')) {
      if (p.IsToken('-')) text.push_back('-');
      p.NextToken();
      // After a sign only a number may follow; without this test the check below would let -TRUE
      // through.
      if (!p.IsToken(tkInteger) && !p.IsToken(tkFloat)) p.RaiseExpected("numeric constant");
    }
    if (!p.IsToken(tkInteger) && !p.IsToken(tkFloat) && !p.IsToken(tkIdentifier)) {
      p.RaiseExpected("constant value");
    }
    text += p.IsToken(tkIdentifier) ? PlainUpper(p.TokenText()) : std::string(p.TokenText());
  }
  p.NextToken();
  return CutText(text, TExpressionParser::MaxTextLength);
}

// With nameRequired false, as for REDEFINE, the new name is optional. "REDEFINE Qty INTEGER" finds
// a type at once and leaves Name empty; in "REDEFINE Qty Amount INTEGER" the word Amount is no
// type, so it is taken as the name and the type is read after it. This relies on the failed first
// attempt leaving the parser where it was.
void TDataQuery::ParseColumnDefinition(TColumnDefinition& column, bool nameRequired) {
  TExpressionParser& p = Parser_;
  column.Line = p.TokenLine();
  column.Column = p.TokenColumn();
  // ParseDataType fills an expression node, so a temporary one receives the type and its parts are
  // copied to the column.
  TExpToken type;
  if (nameRequired) {
    column.Name = ParseNameValue("column name");
    p.ParseDataType(type, 0, false);
  } else if (!p.ParseDataType(type, 0, true)) {
    column.Name = ParseNameValue("column name");
    p.ParseDataType(type, 0, false);
  }
  column.DataType = type.DataType;
  column.SubType = type.SubType;
  column.Size = type.DeclaredLength;
  column.Precision = type.Precision;
  column.Scale = type.Scale;
  ParseColumnOptions(column);
}

// Options come in any order and may repeat, the last one winning: NOT NULL followed by NULLABLE
// leaves Required false.
void TDataQuery::ParseColumnOptions(TColumnDefinition& column) {
  TExpressionParser& p = Parser_;
  for (;;) {
    if (p.SkipKeyword("DESCRIPTION")) {
      column.Description = ParseStringLiteral("String");
      column.HasDescription = true;
    } else if (p.SkipKeyword("NOT")) {
      p.ExpectKeyword("NULL");
      p.NextToken();
      column.Required = true;
    } else if (p.SkipKeyword("NULLABLE")) {
      column.Required = false;
    } else if (p.SkipKeyword("PRIMARY")) {
      p.ExpectKeyword("KEY");
      p.NextToken();
      column.PrimaryKey = true;
    } else if (p.SkipKeyword("UNIQUE")) {
      column.Unique = true;
    } else if (p.SkipKeyword("DEFAULT")) {
      column.DefaultValue = ParseConstantText();
      column.HasDefault = true;
    } else if (p.SkipKeyword("MIN") || p.SkipKeyword("MINIMUM")) {
      column.MinValue = ParseConstantText();
      column.HasMinimum = true;
    } else if (p.SkipKeyword("MAX") || p.SkipKeyword("MAXIMUM")) {
      column.MaxValue = ParseConstantText();
      column.HasMaximum = true;
    } else if (p.SkipKeyword("CHARCASE")) {
      if (p.IsKeyword("UPPER")) {
        column.CharCase = ccUpper;
      } else if (p.IsKeyword("LOWER")) {
        column.CharCase = ccLower;
      } else if (p.IsKeyword("NOCHANGE")) {
        column.CharCase = ccKeep;
      } else {
        p.RaiseExpected("UPPER, LOWER, or NOCHANGE");
      }
      p.NextToken();
      column.HasCharCase = true;
    } else if (p.SkipKeyword("COMPRESS")) {
      // The limit of 9 keeps the cast to 8 bits exact, as 65535 does for the 16-bit position
      // below.
      column.Compression = static_cast<std::uint8_t>(ParseUInt32("compression level", 9));
      column.HasCompression = true;
    } else if (StatementType == skAlterTable && p.SkipKeyword("AT")) {
      column.Position = static_cast<std::uint16_t>(ParseUInt32("column position", 65535));
    } else {
      return;
    }
  }
}

// At least one column is needed, since "()" fails at the first name. A column without a direction
// is ascending.
void TDataQuery::ParseIndexColumns(TIndexClause& index) {
  TExpressionParser& p = Parser_;
  p.ExpectAndSkip('(');
  do {
    TIndexColumn column;
    column.Name = ParseNameValue("column name");
    if (p.SkipKeyword("DESC") || p.SkipKeyword("DESCENDING")) {
      column.Descending = true;
    } else if (!p.SkipKeyword("ASC")) {
      // The result is ignored because ascending is what the column already holds; the call only
      // takes the word if it is there.
      p.SkipKeyword("ASCENDING");
    }
    index.Columns.push_back(std::move(column));
  } while (p.SkipToken(','));
  p.ExpectAndSkip(')');
}

// The caller has taken COMPRESS already, and one of the four words must follow.
void TDataQuery::ParseIndexCompression(TIndexClause& index) {
  TExpressionParser& p = Parser_;
  if (p.IsKeyword("FULL")) {
    index.Compression = icFull;
  } else if (p.IsKeyword("DUPBYTE")) {
    index.Compression = icDupByte;
  } else if (p.IsKeyword("TRAILBYTE")) {
    index.Compression = icTrailByte;
  } else if (p.IsKeyword("NONE")) {
    index.Compression = icNone;
  } else {
    p.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  p.NextToken();
  index.HasCompression = true;
}

// DROP passes columns as false: there the key is named by PRIMARY KEY and perhaps its constraint
// name, and no column list or option is read.
void TDataQuery::ParseKeyConstraint(TIndexClause& key, bool columns) {
  TExpressionParser& p = Parser_;
  key.Primary = true;
  key.Unique = true;
  if (p.SkipKeyword("CONSTRAINT")) key.Name = ParseNameValue("constraint name");
  p.ExpectKeyword("PRIMARY");
  p.NextToken();
  p.ExpectKeyword("KEY");
  p.NextToken();
  if (!columns) return;
  ParseIndexColumns(key);
  for (;;) {
    if (p.SkipKeyword("UNIQUE")) continue;  // a primary key is unique anyway
    if (p.SkipKeyword("NOCASE")) {
      key.CaseInsensitive = true;
    } else if (p.SkipKeyword("COMPRESS")) {
      ParseIndexCompression(key);
    } else {
      return;
    }
  }
}

void TDataQuery::ParseCreateTable() {
  TExpressionParser& p = Parser_;
  ParseIfNotExists();
  AddSourceTable();
  TableDefinition = std::make_unique<TTableDefinition>();
  TTableDefinition& definition = *TableDefinition;
  p.ExpectAndSkip('(');
  // Columns and keys may be mixed. They go to separate lists, each in the order written, and every
  // comma must be followed by another item.
  do {
    if (StartsKey(p)) {
      TIndexClause key;
      ParseKeyConstraint(key, true);
      definition.Indexes.push_back(std::move(key));
    } else {
      TColumnDefinition column;
      ParseColumnDefinition(column, true);
      definition.Columns.push_back(std::move(column));
    }
  } while (p.SkipToken(','));
  p.ExpectAndSkip(')');
  ParseTableOptions(definition.Options);
  ExpectEndOfStatement();
}

// Each item repeats its action word. The loop may end without any item, so a statement that only
// changes table options is accepted.
void TDataQuery::ParseAlterTable() {
  TExpressionParser& p = Parser_;
  ParseIfExists();
  AddSourceTable();
  TableDefinition = std::make_unique<TTableDefinition>();
  TTableDefinition& definition = *TableDefinition;
  for (;;) {
    TAlterItem item;
    if (p.SkipKeyword("ADD")) {
      item.Action = aaAdd;
    } else if (p.SkipKeyword("DROP")) {
      item.Action = aaDrop;
    } else if (p.SkipKeyword("REDEFINE")) {
      item.Action = aaRedefine;
    } else {
      break;
    }
    if (StartsKey(p)) {
      item.IsPrimaryKey = true;
      ParseKeyConstraint(item.PrimaryKey, item.Action != aaDrop);
    } else {
      p.SkipKeyword("COLUMN");
      if (item.Action == aaAdd) {
        ParseColumnDefinition(item.Definition, true);
      } else {
        item.ColumnName = ParseNameValue("column name");
        if (item.Action == aaRedefine) {
          ParseColumnDefinition(item.Definition, false);
          // Gives every redefined column a name, so a rename shows as Definition.Name differing
          // from ColumnName.
          if (item.Definition.Name.empty()) item.Definition.Name = item.ColumnName;
        }
      }
    }
    definition.AlterItems.push_back(std::move(item));
    if (!p.SkipToken(',')) break;
  }
  // Column options are read first, so in "ADD c INTEGER DESCRIPTION 'x'" the text goes to the
  // column; after "DROP c" it goes to the table.
  ParseTableOptions(definition.Options);
  ExpectEndOfStatement();
}

void TDataQuery::ParseTableOptions(TTableOptions& options) {
  TExpressionParser& p = Parser_;
  for (;;) {
    if (p.SkipKeyword("TEXT")) {
      p.ExpectKeyword("INDEX");
      p.NextToken();
      p.ExpectAndSkip('(');
      do {
        // A second TEXT INDEX clause adds to this list, whereas repeating one of the other options
        // replaces its value.
        options.TextIndexColumns.push_back(ParseNameValue("column name"));
      } while (p.SkipToken(','));
      p.ExpectAndSkip(')');
      options.HasTextIndex = true;
    } else if (p.SkipKeyword("DESCRIPTION")) {
      options.Description = ParseStringLiteral("String");
      options.HasDescription = true;
    } else if (p.SkipKeyword("INDEX")) {
      p.ExpectKeyword("PAGE");
      p.NextToken();
      p.ExpectKeyword("SIZE");
      p.NextToken();
      options.IndexPageSize = ParseUInt32("Integer");
      options.HasIndexPageSize = true;
    } else if (p.SkipKeyword("BLOB")) {
      p.ExpectKeyword("BLOCK");
      p.NextToken();
      p.ExpectKeyword("SIZE");
      p.NextToken();
      options.BlobBlockSize = ParseUInt32("Integer");
      options.HasBlobBlockSize = true;
    } else if (p.SkipKeyword("LOCALE")) {
      options.LocaleId = ParseLocale();
      options.HasLocale = true;
    } else if (p.SkipKeyword("ENCRYPTED")) {
      p.ExpectKeyword("WITH");
      p.NextToken();
      options.Password = ParseStringLiteral("String");
      options.HasEncryption = true;
    } else if (p.SkipKeyword("USER")) {
      // Remembered because the word is gone by the time the version number has been read.
      const bool major = p.IsKeyword("MAJOR");
      if (!major && !p.IsKeyword("MINOR")) p.RaiseExpected("MAJOR or MINOR");
      p.NextToken();
      p.ExpectKeyword("VERSION");
      p.NextToken();
      const std::uint32_t version = ParseUInt32("Integer");
      if (major) {
        options.UserMajorVersion = version;
        options.HasUserMajorVersion = true;
      } else {
        options.UserMinorVersion = version;
        options.HasUserMinorVersion = true;
      }
    } else if (p.SkipKeyword("LAST")) {
      p.ExpectKeyword("AUTOINC");
      p.NextToken();
      options.LastAutoInc = ParseUInt32("Integer");
      options.HasLastAutoInc = true;
    } else if (p.SkipKeyword("NOBACKUP")) {
      options.NoBackup = true;
    } else {
      return;
    }
  }
}

void TDataQuery::ParseCreateIndex(bool unique, bool noCase) {
  TExpressionParser& p = Parser_;
  IndexDefinition = std::make_unique<TIndexClause>();
  TIndexClause& index = *IndexDefinition;
  // ParseStatement took only the word after CREATE. If that was INDEX, the parser is already past
  // it; if it was UNIQUE or NOCASE, the other word may follow and INDEX is still to come. Both
  // CREATE UNIQUE NOCASE INDEX and CREATE NOCASE UNIQUE INDEX therefore set both flags.
  if (unique || noCase) {
    if (p.SkipKeyword("UNIQUE")) unique = true;
    if (p.SkipKeyword("NOCASE")) noCase = true;
    p.ExpectKeyword("INDEX");
    p.NextToken();
  }
  index.Unique = unique;
  index.CaseInsensitive = noCase;
  ParseIfNotExists();
  index.Name = ParseNameValue("index name");
  p.ExpectKeyword("ON");
  p.NextToken();
  // The table comes after the index name here, but still becomes SourceTables[0] as in the other
  // table statements.
  AddSourceTable();
  ParseIndexColumns(index);
  if (p.SkipKeyword("COMPRESS")) ParseIndexCompression(index);
  ExpectEndOfStatement();
}

}  // namespace tarnix
