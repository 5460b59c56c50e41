// TExpressionParser: the one lexer under SQL statements and cursor filters, plus the
// expression grammar built on it.
//
// The parser keeps a private NUL-terminated copy of the text given to SetText and never
// reads the caller's buffer afterwards. It scans one token at a time; the current token is
// the bytes from TokenStart() to ScanPosition(). Every position (line and column) is
// newline-aware: CR LF, LF and CR each end a line; the text begins at the caller's start
// line and column, later lines at column 1.
//
// Every failure is raised through DataEngine().RaiseError with the parser's error code
// (TARNIX_SQLPARSE for SQL, TARNIX_INVALIDFILTER for filters), its database and table name,
// the message text (cut to 255 bytes) and the line and column of the offending token. The
// lexer never reads past the terminating NUL: at the end of the text the token is tkEnd and
// stays tkEnd.
//
// Keywords are not reserved: IsKeyword compares an identifier token, where a keyword may
// stand, with the word ignoring case. Bracketed and quoted words are always names.
//
// The token operations live in expression_lexer.cpp; the expression grammar
// (ParseExpression and below) in expression_grammar.cpp. Statements are parsed by
// TDataQuery (sql/parser/data_query.h), which drives this parser; its sub-queries switch the
// current query with TCurrentQueryScope.
//
// One parser belongs to one statement object or one cursor; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"

namespace tarnix {

class TExpToken;
class TDataQuery;

// Token kinds. A one-character token has the byte value as its kind (e.g. '(' is 40).
using TTokenKind = int;
inline constexpr TTokenKind tkEnd = 0;
inline constexpr TTokenKind tkIdentifier = 1;
inline constexpr TTokenKind tkBracketName = 2;
inline constexpr TTokenKind tkString = 3;
inline constexpr TTokenKind tkQuotedName = 4;
inline constexpr TTokenKind tkCharCode = 5;
inline constexpr TTokenKind tkInteger = 6;
inline constexpr TTokenKind tkFloat = 7;

// What the parser's owner offers the grammar. A SQL statement registers parameter markers
// in text order; a cursor (filters) uses the defaults.
class TExpressionParserOwner {
 public:
  virtual ~TExpressionParserOwner() = default;
  // Called once for every accepted "?"; the node stays owned by its tree.
  virtual void RegisterParameter(TExpToken& node) { (void)node; }
};

class TExpressionParser {
 public:
  // Deepest nesting of parentheses, sub-queries and set-operation members accepted; deeper
  // text is refused with a parse error rather than exhausting the stack.
  static constexpr unsigned MaxNestingDepth = 128;
  static constexpr std::size_t MaxTextLength = 255;

  explicit TExpressionParser(TExpressionParserOwner* owner = nullptr) : Owner_(owner) {}
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;
  ~TExpressionParser();

  // --- error context -------------------------------------------------------------------
  TExpressionParserOwner* Owner() const { return Owner_; }
  void SetOwner(TExpressionParserOwner* owner) { Owner_ = owner; }
  TErrorCode ErrorCode() const { return ErrorCode_; }
  void SetErrorCode(TErrorCode code) { ErrorCode_ = code; }
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(std::string_view name);
  const std::string& TableName() const { return TableName_; }
  void SetTableName(std::string_view name);
  // Ends every parse message: "SQL statement", "SELECT SQL statement", "filter expression".
  const std::string& Description() const { return Description_; }
  void SetDescription(std::string_view text);

  // --- text and tokens -----------------------------------------------------------------
  // Copies text (up to an embedded NUL, if any) and resets every position. The caller then
  // calls NextToken once to load the first token.
  void SetText(std::string_view text, std::uint32_t startLine = 1, std::uint32_t startColumn = 1);
  const std::string& Text() const { return Text_; }

  // Skips white space and comments, scans one token and returns its kind.
  TTokenKind NextToken();
  TTokenKind TokenKind() const { return Kind_; }
  bool IsToken(TTokenKind kind) const { return Kind_ == kind; }
  // Raises the expected-error naming kind unless the current token is of that kind.
  void ExpectToken(TTokenKind kind);
  // Takes the next token and returns true when the current one is of that kind.
  bool SkipToken(TTokenKind kind);
  void ExpectAndSkip(TTokenKind kind);

  bool IsKeyword(std::string_view word) const;
  // Raises RaiseExpected(word) unless IsKeyword(word); does not advance.
  void ExpectKeyword(std::string_view word);
  // Skips the keyword when it is the current token.
  bool SkipKeyword(std::string_view word);
  // An identifier, bracketed name or quoted name.
  bool IsName() const {
    return Kind_ == tkIdentifier || Kind_ == tkBracketName || Kind_ == tkQuotedName;
  }

  // Raw bytes of the current token.
  std::string_view TokenText() const;
  // Delimiters removed and doubled quotes collapsed; any length.
  std::string TokenValue() const;
  std::uint32_t TokenLine() const { return Line_; }
  std::uint32_t TokenColumn() const { return ColumnOf(TokenStart_); }

  // Byte positions in Text(): the current token is [TokenStart, ScanPosition).
  std::size_t TokenStart() const { return TokenStart_; }
  std::size_t TokenEnd() const { return TokenEnd_; }
  std::size_t ScanPosition() const { return Scan_; }
  // Where the previous token ended (before the white space in front of the current one).
  std::size_t PreviousTokenEnd() const { return PreviousEnd_; }
  // The bytes [from, to) of the text, clamped to the text.
  std::string_view TextBetween(std::size_t from, std::size_t to) const;

  // Remembers the current token as the start of a construct.
  void MarkTokenStart();
  // The text from the marked token to the end of the current one.
  std::string_view MarkedText() const;
  std::uint32_t MarkedLine() const { return MarkLine_; }
  std::uint32_t MarkedColumn() const { return MarkColumn_; }

  // --- errors (never return) -----------------------------------------------------------
  [[noreturn]] void RaiseExpected(std::string_view what, bool atMark = false);
  [[noreturn]] void RaiseExpectedChar(std::string_view character);
  [[noreturn]] void RaiseInvalidExpression(bool atMark = false);
  // text + " in " + description, at the given position.
  [[noreturn]] void RaiseAt(std::string_view text, std::uint32_t line, std::uint32_t column);
  // The message as given (already complete), cut to 255 bytes.
  [[noreturn]] void RaiseMessage(std::string_view message, std::uint32_t line,
                                 std::uint32_t column);

  // --- nesting and the current query -----------------------------------------------------
  // Counts one level of nesting for as long as it lives; raises a parse error at the
  // current token when the depth would exceed MaxNestingDepth.
  class TNestingGuard {
   public:
    explicit TNestingGuard(TExpressionParser& parser);
    ~TNestingGuard() { --Parser_.Depth_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    TExpressionParser& Parser_;
  };
  unsigned NestingDepth() const { return Depth_; }

  // The query being parsed (nullptr for filters). Sub-queries and set-operation members
  // switch it with TCurrentQueryScope, which restores it also when an error propagates.
  TDataQuery* CurrentQuery() const { return CurrentQuery_; }
  void SetCurrentQuery(TDataQuery* query) { CurrentQuery_ = query; }
  class TCurrentQueryScope {
   public:
    TCurrentQueryScope(TExpressionParser& parser, TDataQuery* query)
        : Parser_(parser), Saved_(parser.CurrentQuery_) {
      parser.CurrentQuery_ = query;
    }
    ~TCurrentQueryScope() { Parser_.CurrentQuery_ = Saved_; }
    TCurrentQueryScope(const TCurrentQueryScope&) = delete;
    TCurrentQueryScope& operator=(const TCurrentQueryScope&) = delete;

   private:
    TExpressionParser& Parser_;
    TDataQuery* Saved_;
  };

  // --- expression grammar (expression_grammar.cpp) ---------------------------------------
  // Each stands on the first token of its construct and returns with the parser on the
  // first token after it. An IN ( SELECT ... ) sub-query is parsed with
  // TDataQuery::ParseInSubQuery on CurrentQuery().
  std::unique_ptr<TExpToken> ParseExpression(std::uint32_t flags);
  std::unique_ptr<TExpToken> ParseAdditive(std::uint32_t flags);
  std::unique_ptr<TExpToken> ParsePrimary(std::uint32_t flags);
  bool ParseDataType(TExpToken& node, std::uint32_t flags, bool optional);

 private:
  std::uint32_t ColumnOf(std::size_t pos) const {
    return static_cast<std::uint32_t>(pos - LineStart_) + ColumnBase_;
  }
  // Passes one byte of white space or comment, counting line ends.
  void StepOver();
  void SkipBlanksAndComments();
  void ScanNumber();
  void ScanQuoted(char close, std::string_view missing, bool doubledContinues);
  [[noreturn]] void RaiseAtToken(std::string_view message, bool atMark);

  TExpressionParserOwner* Owner_ = nullptr;
  TErrorCode ErrorCode_ = TARNIX_SQLPARSE;
  std::string DatabaseName_;
  std::string TableName_;
  std::string Description_ = "SQL statement";
  TDataQuery* CurrentQuery_ = nullptr;
  unsigned Depth_ = 0;

  std::string Text_;
  std::size_t Scan_ = 0;
  std::size_t TokenStart_ = 0;
  std::size_t TokenEnd_ = 0;
  std::size_t PreviousEnd_ = 0;
  TTokenKind Kind_ = tkEnd;
  std::uint32_t Line_ = 1;
  std::size_t LineStart_ = 0;
  std::uint32_t ColumnBase_ = 1;

  std::size_t MarkStart_ = 0;
  std::uint32_t MarkLine_ = 1;
  std::uint32_t MarkColumn_ = 1;

  // State the expression grammar needs is added below this line by its owner.
};

}  // namespace tarnix
