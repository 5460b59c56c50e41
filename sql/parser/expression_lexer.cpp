// Token scanning, position bookkeeping and the parse-error texts of TExpressionParser.
#include <array>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace tarnix {

namespace {

// The values are bits that combine in one table entry: "7" gets 4 + 8 + 16 = 28 and "E" gets 2 + 4
// + 16 = 22.
enum : std::uint8_t {
  ccSpace = 1,       // bytes 1..32
  ccIdentStart = 2,  // letters, "_", 128..254
  ccIdentPart = 4,   // identifier start, digits, "!", "$", "@"
  ccDigit = 8,
  ccNumberPart = 16,  // digits, ".", "E", "e"
};

// NUL keeps class 0, so every scanning loop driven by a class test stops by itself at the
// terminator. Bytes 127 and 255 also have no class and end up as one-character tokens.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> c{};
  for (int b = 1; b <= 32; ++b) c[b] |= ccSpace;
  for (int b = 'A'; b <= 'Z'; ++b) c[b] |= ccIdentStart | ccIdentPart;
  for (int b = 'a'; b <= 'z'; ++b) c[b] |= ccIdentStart | ccIdentPart;
  for (int b = 128; b <= 254; ++b) c[b] |= ccIdentStart | ccIdentPart;
  c['_'] |= ccIdentStart | ccIdentPart;
  for (int b = '0'; b <= '9'; ++b) c[b] |= ccIdentPart | ccDigit | ccNumberPart;
  c['!'] |= ccIdentPart;
  c['$'] |= ccIdentPart;
  c['@'] |= ccIdentPart;
  c['.'] |= ccNumberPart;
  c['E'] |= ccNumberPart;
  c['e'] |= ccNumberPart;
  return c;
}

constexpr std::array<std::uint8_t, 256> ByteClass = MakeClasses();

// The cast matters where plain char is signed: byte 200 would otherwise become index -56.
inline bool Is(char ch, std::uint8_t cls) {
  return (ByteClass[static_cast<unsigned char>(ch)] & cls) != 0;
}

std::string_view KindName(TTokenKind kind) {
  switch (kind) {
    case tkEnd:
      return "end of statement";
    case tkIdentifier:
      return "identifier";
    case tkBracketName:
      return "bracketed name";
    case tkString:
      return "string constant";
    case tkQuotedName:
      return "quoted name";
    case tkCharCode:
      return "character constant";
    case tkInteger:
      return "integer constant";
    case tkFloat:
      return "numeric constant";
    default:
      return "token";
  }
}

}  // namespace

TExpressionParser::~TExpressionParser() = default;

void TExpressionParser::SetDatabaseName(std::string_view name) {
  DatabaseName_ = CutText(name, MaxTextLength);
}

void TExpressionParser::SetTableName(std::string_view name) {
  TableName_ = CutText(name, MaxTextLength);
}

void TExpressionParser::SetDescription(std::string_view text) {
  Description_ = CutText(text, MaxTextLength);
}

// Positions, mark and nesting depth start over here, while owner, error code, names, description
// and current query are kept. Views obtained earlier from TokenText, TextBetween or MarkedText
// point into Text_ and must not be used after this call.
void TExpressionParser::SetText(std::string_view text, std::uint32_t startLine,
                                std::uint32_t startColumn) {
  const std::size_t nul = text.find('\0');
  Text_.assign(text.substr(0, nul));
  Scan_ = TokenStart_ = TokenEnd_ = PreviousEnd_ = 0;
  Kind_ = tkEnd;
  Line_ = startLine;
  LineStart_ = 0;
  // A column is position - LineStart_ + ColumnBase_. With startColumn 10, a token at offset 4 is
  // in column 14. Once a line end has moved LineStart_ to 20 and the base to 1, offset 22 is
  // column 3.
  ColumnBase_ = startColumn;
  MarkStart_ = 0;
  MarkLine_ = startLine;
  MarkColumn_ = startColumn;
  Depth_ = 0;
}

void TExpressionParser::StepOver() {
  // Text_[size()] is the terminating NUL, so the look-ahead never leaves the buffer.
  const char ch = Text_[Scan_];
  if (ch == '\r' || ch == '\n') {
    // CR LF is passed as one unit; otherwise it would count as two lines.
    if (ch == '\r' && Text_[Scan_ + 1] == '\n') ++Scan_;
    ++Scan_;
    ++Line_;
    LineStart_ = Scan_;
    ColumnBase_ = 1;
  } else {
    ++Scan_;
  }
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    const char ch = Text_[Scan_];
    if (Is(ch, ccSpace)) {
      StepOver();
    } else if (ch == '-' && Text_[Scan_ + 1] == '-') {
      // The loop below stops in front of the line end, so the next round passes it through
      // StepOver and the line is counted.
      Scan_ += 2;
      while (Text_[Scan_] != '\0' && Text_[Scan_] != '\r' && Text_[Scan_] != '\n') ++Scan_;
    } else if (ch == '/' && Text_[Scan_ + 1] == '*') {
      Scan_ += 2;
      for (;;) {
        if (Text_[Scan_] == '\0') {
          // Moving the token to the terminating NUL makes RaiseExpectedChar choose its "Missing"
          // wording and report the end of the text as the position.
          TokenStart_ = TokenEnd_ = Scan_;
          Kind_ = tkEnd;
          RaiseExpectedChar("/");
        }
        if (Text_[Scan_] == '*' && Text_[Scan_ + 1] == '/') {
          Scan_ += 2;
          break;
        }
        StepOver();
      }
    } else {
      return;
    }
  }
}

// The caller sets Kind_ first and stands on a digit or on a "." before a digit, so the first round
// always consumes a byte and the look back at Scan_ - 1 stays inside the text. A sign belongs to
// the number only right after E or e: "1E-5" is one float, while "1-5" stops after the integer 1.
void TExpressionParser::ScanNumber() {
  for (;;) {
    const char ch = Text_[Scan_];
    if (Is(ch, ccDigit)) {
      ++Scan_;
    } else if (Is(ch, ccNumberPart)) {
      Kind_ = tkFloat;
      ++Scan_;
    } else if ((ch == '+' || ch == '-') && (Text_[Scan_ - 1] == 'E' || Text_[Scan_ - 1] == 'e')) {
      Kind_ = tkFloat;
      ++Scan_;
    } else {
      return;
    }
  }
}

// Starts on the opening delimiter. With doubledContinues, 'a''b' is one token, because the second
// quote is followed by another and both are passed. Without it, "[a]]" ends at the first bracket
// and the second becomes a token of its own.
void TExpressionParser::ScanQuoted(char close, std::string_view missing, bool doubledContinues) {
  ++Scan_;
  for (;;) {
    const char ch = Text_[Scan_];
    // Refusing line ends keeps each token on one line, which is why TokenLine can simply return
    // Line_ after the token has been scanned.
    if (ch == '\0' || ch == '\r' || ch == '\n') {
      // The error points at the byte that ended the scan.
      TokenStart_ = TokenEnd_ = Scan_;
      RaiseExpectedChar(missing);
    }
    ++Scan_;
    if (ch == close) {
      if (doubledContinues && Text_[Scan_] == close) {
        ++Scan_;
        continue;
      }
      TokenEnd_ = Scan_;
      return;
    }
  }
}

TTokenKind TExpressionParser::NextToken() {
  // Must be saved before blanks are skipped, since Scan_ still stands right behind the previous
  // token here.
  PreviousEnd_ = Scan_;
  SkipBlanksAndComments();
  TokenStart_ = Scan_;
  const char ch = Text_[Scan_];
  if (Is(ch, ccIdentStart)) {
    ++Scan_;
    while (Is(Text_[Scan_], ccIdentPart)) ++Scan_;
    Kind_ = tkIdentifier;
  } else if (Is(ch, ccDigit)) {
    Kind_ = tkInteger;
    ScanNumber();
  } else if (ch == '.' && Is(Text_[Scan_ + 1], ccDigit)) {
    Kind_ = tkFloat;
    ScanNumber();
  } else {
    switch (ch) {
      case '\0':
        // Scan_ does not move, so further calls keep returning tkEnd.
        Kind_ = tkEnd;
        break;
      case '#':
        ++Scan_;
        while (Is(Text_[Scan_], ccDigit)) ++Scan_;
        Kind_ = tkCharCode;
        break;
      case '\'':
        Kind_ = tkString;
        ScanQuoted('\'', "'", true);
        break;
      case '"':
        Kind_ = tkQuotedName;
        ScanQuoted('"', "\"", true);
        break;
      case '[':
        Kind_ = tkBracketName;
        ScanQuoted(']', "]", false);
        break;
      default:
        ++Scan_;
        // Cannot clash with the named kinds 1 to 7, because bytes 1 to 32 were already skipped as
        // white space. The unsigned cast keeps high bytes positive.
        Kind_ = static_cast<unsigned char>(ch);
        break;
    }
  }
  if (Kind_ != tkString && Kind_ != tkQuotedName && Kind_ != tkBracketName) TokenEnd_ = Scan_;
  return Kind_;
}

void TExpressionParser::ExpectToken(TTokenKind kind) {
  if (Kind_ == kind) return;
  // One-character kinds are named by their own byte, so 41 is reported as ")"; the named kinds go
  // through KindName.
  if (kind > tkFloat && kind < 256) {
    const char ch = static_cast<char>(kind);
    RaiseExpectedChar(std::string_view(&ch, 1));
  }
  RaiseExpected(KindName(kind));
}

bool TExpressionParser::SkipToken(TTokenKind kind) {
  if (Kind_ != kind) return false;
  NextToken();
  return true;
}

void TExpressionParser::ExpectAndSkip(TTokenKind kind) {
  ExpectToken(kind);
  NextToken();
}

bool TExpressionParser::IsKeyword(std::string_view word) const {
  return Kind_ == tkIdentifier && SameAsciiNoCase(TokenText(), word);
}

void TExpressionParser::ExpectKeyword(std::string_view word) {
  if (!IsKeyword(word)) RaiseExpected(word);
}

bool TExpressionParser::SkipKeyword(std::string_view word) {
  if (!IsKeyword(word)) return false;
  NextToken();
  return true;
}

std::string_view TExpressionParser::TokenText() const {
  return TextBetween(TokenStart_, Scan_);
}

std::string TExpressionParser::TokenValue() const {
  std::string_view raw = TokenText();
  const bool delimited = Kind_ == tkString || Kind_ == tkQuotedName || Kind_ == tkBracketName;
  // Only the outer delimiters go; inner quotes are handled below, so 'it''s' yields it's.
  if (delimited && raw.size() >= 2) raw = raw.substr(1, raw.size() - 2);
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char ch = raw[i];
    value.push_back(ch);
    const bool collapses = Kind_ == tkString ? ch == '\'' : (ch == '\'' || ch == '"');
    if (collapses && i + 1 < raw.size() && raw[i + 1] == ch) ++i;
  }
  return value;
}

std::string_view TExpressionParser::TextBetween(std::size_t from, std::size_t to) const {
  const std::size_t n = Text_.size();
  // The end is clamped first and the start against it, so an oversized or reversed range gives an
  // empty view instead of making substr throw. With 10 bytes, [12, 15) becomes [10, 10).
  if (to > n) to = n;
  if (from > to) from = to;
  return std::string_view(Text_).substr(from, to - from);
}

// Line and column are stored now because LineStart_ and ColumnBase_ describe only the current line
// and could not place the mark later. There is a single mark; another call replaces it.
void TExpressionParser::MarkTokenStart() {
  MarkStart_ = TokenStart_;
  MarkLine_ = TokenLine();
  MarkColumn_ = TokenColumn();
}

std::string_view TExpressionParser::MarkedText() const {
  return TextBetween(MarkStart_, Scan_);
}

void TExpressionParser::RaiseMessage(std::string_view message, std::uint32_t line,
                                     std::uint32_t column) {
  const std::string text = CutText(message, MaxTextLength);
  DataEngine().RaiseError(ErrorCode_, {.DatabaseName = DatabaseName_,
                                       .TableName = TableName_,
                                       .ErrorMessage = text,
                                       .ErrorLine = line,
                                       .ErrorColumn = column});
}

void TExpressionParser::RaiseAt(std::string_view text, std::uint32_t line, std::uint32_t column) {
  std::string message(text);
  message += " in ";
  message += Description_;
  RaiseMessage(message, line, column);
}

void TExpressionParser::RaiseAtToken(std::string_view message, bool atMark) {
  // RaiseMessage never returns, so the second call is reached only when atMark is false.
  if (atMark) RaiseMessage(message, MarkLine_, MarkColumn_);
  RaiseMessage(message, TokenLine(), TokenColumn());
}

void TExpressionParser::RaiseExpected(std::string_view what, bool atMark) {
  const std::string_view token = atMark ? MarkedText() : TokenText();
  std::string message;
  if (Kind_ == tkEnd) {
    message.append("Missing ").append(what);
  } else {
    message.append("Expected ").append(what).append(" but instead found ").append(token);
  }
  message.append(" in ").append(Description_);
  RaiseAtToken(message, atMark);
}

void TExpressionParser::RaiseExpectedChar(std::string_view character) {
  // Decides by the byte at TokenStart_, not by Kind_: ScanQuoted fails with Kind_ already set to a
  // string or name kind, yet the text has to say "Missing".
  const char first = Text_[TokenStart_ < Text_.size() ? TokenStart_ : Text_.size()];
  std::string message;
  if (first == '\0' || first == '\r' || first == '\n') {
    message.append("Missing ").append(character);
  } else {
    message.append("Expected ").append(character).append(" but instead found ");
    message.append(TokenText());
  }
  message.append(" in ").append(Description_);
  RaiseAtToken(message, false);
}

void TExpressionParser::RaiseInvalidExpression(bool atMark) {
  const std::string_view token = atMark ? MarkedText() : TokenText();
  std::string message("Invalid expression ");
  message.append(token).append(" found  in ").append(Description_);
  RaiseAtToken(message, atMark);
}

TExpressionParser::TNestingGuard::TNestingGuard(TExpressionParser& parser) : Parser_(parser) {
  // Checked before counting: if the constructor throws, the destructor does not run and Depth_
  // must still be unchanged. Depth 127 may rise to 128; at 128 the next level is refused.
  if (Parser_.Depth_ >= MaxNestingDepth) {
    Parser_.RaiseAt("Expression or sub-query nested too deeply", Parser_.TokenLine(),
                    Parser_.TokenColumn());
  }
  ++Parser_.Depth_;
}

}  // namespace tarnix
