// Statement dispatch, the statement description and the clauses shared by several
// statement kinds (table names, COMMIT, the tail clauses of SELECT).
#include "sql/parser/data_query.h"

#include <charconv>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace tarnix {

namespace {

// Finds out which kind of SQL statement the parser stands on and reads the parts that several
// kinds share. ParseStatement sets StatementType from the leading keywords, steps past the last of
// them, gives the parser a new description and lets ParseBody call the method for that kind. The
// smaller methods take names, numbers, literals and clauses from the one parser that nested
// queries also drive, and store what they read in the query's fields. They start on the first
// token of their item and leave the parser on the token after it.
constexpr std::string_view FirstKeywords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

std::string WithoutLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != '\r' && ch != '\n') out.push_back(ch);
  }
  return out;
}

}  // namespace

// The type is used directly as an index, so the order of Names must follow the numbering of the sk
// constants; a new kind needs its name at the matching place. A number past the end gives
// "UNKNOWN".
std::string_view StatementTypeName(std::uint8_t type) {
  static constexpr std::string_view Names[] = {"UNKNOWN",
                                               "SELECT",
                                               "INSERT",
                                               "UPDATE",
                                               "DELETE",
                                               "CREATE TABLE",
                                               "ALTER TABLE",
                                               "EMPTY TABLE",
                                               "OPTIMIZE TABLE",
                                               "EXPORT TABLE",
                                               "IMPORT TABLE",
                                               "VERIFY TABLE",
                                               "REPAIR TABLE",
                                               "UPGRADE TABLE",
                                               "DROP TABLE",
                                               "RENAME TABLE",
                                               "CREATE INDEX",
                                               "DROP INDEX",
                                               "START TRANSACTION",
                                               "ROLLBACK",
                                               "COMMIT",
                                               "BACKUP",
                                               "RESTORE"};
  return type < std::size(Names) ? Names[type] : Names[0];
}

// Splits at the last '/': "db/orders.dat" gives DatabaseName "db" and CorrelationName "orders",
// while TableName keeps the whole text. Without a slash the statement's database is taken.
// ParseTableName joins its two parts with a backslash, so the split relies on NormalizePath to
// turn that into '/'.
void TSourceTable::SetTableName(std::string_view name, std::string_view statementDatabase) {
  TableName = CutText(NormalizePath(TrimBlanks(name)), TExpressionParser::MaxTextLength);
  const std::size_t slash = TableName.rfind('/');
  std::string_view base(TableName);
  if (slash != std::string::npos) {
    DatabaseName = TableName.substr(0, slash);
    base.remove_prefix(slash + 1);
  } else {
    DatabaseName = CutText(statementDatabase, TExpressionParser::MaxTextLength);
  }
  // Only the last extension goes, so "a.b.dat" becomes "a.b". A dot in first place is kept, as
  // cutting there would leave an empty correlation name.
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  CorrelationName = std::string(base);
}

TDataQuery::TDataQuery(TExpressionParser& parser) : Parser_(parser) {}

TDataQuery::~TDataQuery() = default;

// Each branch below stops with the parser still on the last deciding keyword, because
// ExpectKeyword checks a token without taking it. The single NextToken after the branches relies
// on that, so a new branch must not step past its keyword.
void TDataQuery::ParseStatement(TDataQuery* enclosingQuery) {
  if (Executed) return;
  EnclosingQuery = enclosingQuery;
  TExpressionParser& p = Parser_;
  TExpressionParser::TNestingGuard depth(p);
  // Makes this query the parser's CurrentQuery() while it is parsed, so that an IN sub-query met
  // in an expression is attached here and not to the enclosing query.
  TExpressionParser::TCurrentQueryScope current(p, this);

  // OpenedWithParen is preset when the caller took the "(" already (INSERT ... ( SELECT ).
  if (OpenedWithParen || p.IsToken('(')) {
    if (!OpenedWithParen) p.NextToken();
    OpenedWithParen = true;
    // Taken after the "(" so that StatementText begins at SELECT.
    StatementStart_ = p.TokenStart();
    p.ExpectKeyword("SELECT");
    StatementType = skSelect;
  } else {
    StatementStart_ = p.TokenStart();
    if (p.IsKeyword("SELECT")) {
      StatementType = skSelect;
    } else if (p.IsKeyword("INSERT")) {
      StatementType = skInsert;
    } else if (p.IsKeyword("UPDATE")) {
      StatementType = skUpdate;
    } else if (p.IsKeyword("DELETE")) {
      StatementType = skDelete;
    } else if (p.IsKeyword("CREATE")) {
      p.NextToken();
      if (p.IsKeyword("TABLE")) {
        StatementType = skCreateTable;
      } else if (p.IsKeyword("INDEX")) {
        StatementType = skCreateIndex;
      } else if (p.IsKeyword("UNIQUE")) {
        StatementType = skCreateIndex;
        // The word UNIQUE is gone by the time ParseBody runs, so the flag carries it to
        // ParseCreateIndex. NOCASE below works the same way.
        CreateUnique_ = true;
      } else if (p.IsKeyword("NOCASE")) {
        StatementType = skCreateIndex;
        CreateNoCase_ = true;
      } else {
        p.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
      }
    } else if (p.IsKeyword("DROP")) {
      p.NextToken();
      if (p.IsKeyword("TABLE")) {
        StatementType = skDropTable;
      } else if (p.IsKeyword("INDEX")) {
        StatementType = skDropIndex;
      } else {
        p.RaiseExpected("TABLE or INDEX");
      }
    } else if (p.IsKeyword("START")) {
      p.NextToken();
      p.ExpectKeyword("TRANSACTION");
      StatementType = skStartTransaction;
    } else if (p.IsKeyword("ROLLBACK")) {
      StatementType = skRollback;
    } else if (p.IsKeyword("COMMIT")) {
      StatementType = skCommit;
    } else {
      // These kinds all read as one word followed by TABLE. When no entry matches, StatementType
      // is still skUnknown and the error lists the possible first words.
      static constexpr struct {
        std::string_view Word;
        std::uint8_t Type;
      } TableWords[] = {
          {"ALTER", skAlterTable},   {"EMPTY", skEmptyTable},     {"OPTIMIZE", skOptimizeTable},
          {"EXPORT", skExportTable}, {"IMPORT", skImportTable},   {"VERIFY", skVerifyTable},
          {"REPAIR", skRepairTable}, {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable}};
      for (const auto& entry : TableWords) {
        if (p.IsKeyword(entry.Word)) {
          p.NextToken();
          p.ExpectKeyword("TABLE");
          StatementType = entry.Type;
          break;
        }
      }
      if (StatementType == skUnknown) p.RaiseExpected(FirstKeywords);
    }
  }
  // The description covers the deciding keywords; an enclosing statement gets its own back
  // once this one is parsed.
  const std::string outerDescription = p.Description();
  // Must come before SetDescriptionFrom, which takes the text up to the end of the previous token:
  // for "create table t" that is now "create table", giving "CREATE TABLE SQL statement".
  p.NextToken();
  SetDescriptionFrom(StatementStart_);
  ParseBody();
  // Statements that went through ExpectEndOfStatement have their end recorded before the ';', so
  // "COMMIT;" is kept as "COMMIT". Otherwise the text runs to the last token taken.
  const std::size_t end = HasStatementEnd_ ? StatementEnd_ : p.PreviousTokenEnd();
  StatementText = std::string(p.TextBetween(StatementStart_, end));
  if (!IsTopLevel()) p.SetDescription(outerDescription);
}

void TDataQuery::SetDescriptionFrom(std::size_t keywordStart) {
  std::string text =
      PlainUpper(WithoutLineEnds(Parser_.TextBetween(keywordStart, Parser_.PreviousTokenEnd())));
  text += " SQL statement";
  Parser_.SetDescription(text);
}

void TDataQuery::ParseBody() {
  switch (StatementType) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex(CreateUnique_, CreateNoCase_);
      break;
    case skOptimizeTable:
      ParseOptimizeTable();
      break;
    case skExportTable:
      ParseTransfer(false);
      break;
    case skImportTable:
      ParseTransfer(true);
      break;
    case skRepairTable:
      ParseRepairTable();
      break;
    case skRenameTable:
      ParseRenameTable();
      break;
    case skDropIndex:
      ParseDropIndex();
      break;
    case skStartTransaction:
      ParseStartTransaction();
      break;
    case skRollback:
      ParseRollback();
      break;
    case skCommit:
      ParseCommit();
      break;
    // Reached by EMPTY, VERIFY, UPGRADE and DROP TABLE, which share one method.
    default:
      ParseSimpleTableStatement();
      break;
  }
}

// Takes at most one ';', so the parser then stands on the first token of a following statement.
// Any other token but the end of the text is an error, which is how words that no optional clause
// took are reported.
void TDataQuery::ExpectEndOfStatement() {
  TExpressionParser& p = Parser_;
  StatementEnd_ = p.PreviousTokenEnd();
  HasStatementEnd_ = true;
  if (p.IsToken(';')) {
    p.NextToken();
  } else if (!p.IsToken(tkEnd)) {
    p.RaiseExpected("end of statement");
  }
}

// Accepts one name, or two joined by a single backslash; the length limit applies to the joined
// text.
std::string TDataQuery::ParseTableName() {
  TExpressionParser& p = Parser_;
  if (!p.IsName()) p.RaiseExpected("table name");
  std::string name = p.TokenValue();
  p.NextToken();
  if (p.IsToken('\\')) {
    p.NextToken();
    if (!p.IsName()) p.RaiseExpected("table name");
    name += '\\';
    name += p.TokenValue();
    p.NextToken();
  }
  return CutText(name, TExpressionParser::MaxTextLength);
}

// The conversion runs before the token kind is checked, but its value is used only once every test
// has passed. Comparing ptr with the end of the text rejects a partly read number, and ec rejects
// overflow: 4294967296 fails even with the default max, and 10 fails when max is 9.
std::uint32_t TDataQuery::ParseUInt32(std::string_view what, std::uint32_t max) {
  TExpressionParser& p = Parser_;
  std::uint32_t value = 0;
  const std::string_view text = p.TokenText();
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!p.IsToken(tkInteger) || ec != std::errc() || ptr != text.data() + text.size() ||
      value > max) {
    p.RaiseExpected(what);
  }
  p.NextToken();
  return value;
}

std::string TDataQuery::ParseStringLiteral(std::string_view what) {
  TExpressionParser& p = Parser_;
  if (!p.IsToken(tkString)) p.RaiseExpected(what);
  std::string value = CutText(p.TokenValue(), TExpressionParser::MaxTextLength);
  p.NextToken();
  return value;
}

std::string TDataQuery::ParseNameValue(std::string_view what) {
  TExpressionParser& p = Parser_;
  if (!p.IsName()) p.RaiseExpected(what);
  std::string value = CutText(TrimBlanks(p.TokenValue()), TExpressionParser::MaxTextLength);
  p.NextToken();
  return value;
}

// Line and Column must be read before ParseTableName moves the parser on. Numbers start at 1, so
// SourceTables[0] has Number 1. The returned reference stays valid when more tables are added,
// because the vector holds pointers.
TSourceTable& TDataQuery::AddSourceTable() {
  auto table = std::make_unique<TSourceTable>();
  table->Query = this;
  table->Number = static_cast<std::uint16_t>(SourceTables.size() + 1);
  table->Line = Parser_.TokenLine();
  table->Column = Parser_.TokenColumn();
  table->SetTableName(ParseTableName(), Parser_.DatabaseName());
  SourceTables.push_back(std::move(table));
  return *SourceTables.back();
}

// Replaces the correlation name that SetTableName derived from the table name.
bool TDataQuery::ParseAsCorrelation(TSourceTable& table) {
  if (!Parser_.SkipKeyword("AS")) return false;
  if (!Parser_.IsName()) Parser_.RaiseExpected("table correlation name");
  TakeCorrelationName(table);
  return true;
}

// The caller must have checked that the current token is a name; nothing is tested here.
void TDataQuery::TakeCorrelationName(TSourceTable& table) {
  table.CorrelationName = CutText(Parser_.TokenValue(), TExpressionParser::MaxTextLength);
  Parser_.NextToken();
}

// Call this after any correlation name has been read, since only those names are compared.
// "a/orders" and "b/orders" both default to "orders" and clash unless one is given another name.
// The table may already be in SourceTables, so it is skipped by address; the error carries the
// position of the other entry.
void TDataQuery::CheckDuplicateName(const TSourceTable& table) {
  for (const auto& other : SourceTables) {
    if (other.get() == &table) continue;
    if (SameText(other->CorrelationName, table.CorrelationName)) {
      Parser_.RaiseAt("Duplicate table or table correlation name " + table.CorrelationName,
                      other->Line, other->Column);
    }
  }
}

void TDataQuery::ParseIfExists() {
  TExpressionParser& p = Parser_;
  if (!p.IsKeyword("IF")) return;
  p.NextToken();
  p.ExpectKeyword("EXISTS");
  p.NextToken();
  IfExists = true;
}

void TDataQuery::ParseIfNotExists() {
  TExpressionParser& p = Parser_;
  if (!p.IsKeyword("IF")) return;
  p.NextToken();
  p.ExpectKeyword("NOT");
  p.NextToken();
  p.ExpectKeyword("EXISTS");
  p.NextToken();
  // The same field as for IF EXISTS, so a reader needs StatementType to know which of the two was
  // written.
  IfExists = true;
}

// FLUSH may stand alone or follow the interval, but not come before it: after COMMIT FLUSH the
// method returns and leaves INTERVAL to the caller. CommitInterval counts only when
// HasCommitInterval is set.
void TDataQuery::ParseCommitClause() {
  TExpressionParser& p = Parser_;
  if (!p.IsKeyword("COMMIT")) return;
  p.NextToken();
  if (p.IsKeyword("INTERVAL")) {
    p.NextToken();
    CommitInterval = ParseUInt32("Integer");
    HasCommitInterval = true;
    if (p.SkipKeyword("FLUSH")) CommitFlush = true;
  } else if (p.IsKeyword("FLUSH")) {
    p.NextToken();
    CommitFlush = true;
  } else {
    p.RaiseExpected("INTERVAL and/or FLUSH");
  }
}

// Both words are optional but are read in this order only; NOJOINOPTIMIZE written second stays
// unread.
void TDataQuery::ParseJoinOptimizeFlags() {
  if (Parser_.SkipKeyword("NOJOINOPTIMIZE")) NoJoinOptimize = true;
  if (Parser_.SkipKeyword("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

// Reads either CODE and a number, or a locale name given as a name or a string. Both ways are
// checked with the engine before the token is taken, so the error arises while the parser still
// stands on the bad value.
std::uint32_t TDataQuery::ParseLocale() {
  TExpressionParser& p = Parser_;
  if (p.IsKeyword("CODE")) {
    p.NextToken();
    std::uint32_t id = 0;
    const std::string_view text = p.TokenText();
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (!p.IsToken(tkInteger) || ec != std::errc() || ptr != text.data() + text.size() ||
        !DataEngine().IsValidLocale(id)) {
      p.RaiseExpected("locale code");
    }
    p.NextToken();
    return id;
  }
  if (!p.IsName() && !p.IsToken(tkString)) p.RaiseExpected("locale constant");
  const std::string name = p.TokenValue();
  if (!DataEngine().LocaleExists(name)) p.RaiseExpected("locale constant");
  p.NextToken();
  return DataEngine().GetLocaleId(name);
}

// Each clause may be left out, but those present must come in the order TOP, LOCALE, ENCRYPTED,
// join flags. TOP is read as a signed 32-bit number, so 2147483647 is the largest accepted, and
// TOP 0 differs from the default -1, which means no TOP was written.
void TDataQuery::ParseTailClauses() {
  TExpressionParser& p = Parser_;
  if (p.SkipKeyword("TOP")) {
    std::int32_t count = 0;
    const std::string_view text = p.TokenText();
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (!p.IsToken(tkInteger) || ec != std::errc() || ptr != text.data() + text.size()) {
      p.RaiseExpected("Integer");
    }
    TopCount = count;
    p.NextToken();
  }
  if (p.SkipKeyword("LOCALE")) {
    LocaleId = ParseLocale();
    HasLocale = true;
  }
  if (p.SkipKeyword("ENCRYPTED")) {
    p.ExpectKeyword("WITH");
    p.NextToken();
    Password = ParseStringLiteral("String");
    // HasEncryption tells that the clause was written, Encrypted that its password has any text.
    Encrypted = !Password.empty();
    HasEncryption = true;
  }
  ParseJoinOptimizeFlags();
}

// Uses the node's own position, since the parser has usually moved beyond the expression by the
// time its kind is checked.
void TDataQuery::RaiseKindError(const TExpToken& node, TKindSet kinds) {
  std::string text("Expected ");
  text.append(KindListText(kinds)).append(" but instead found ").append(node.Text);
  Parser_.RaiseAt(text, node.Line, node.Column);
}

}  // namespace tarnix
