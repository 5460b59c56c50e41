#include "sql/statements/statement_scanner.h"

namespace tarnix {

namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of multibyte characters count as letters, as the lexer takes them.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         u >= 0x80;
}

}  // namespace

void TStatementScanner::Copy(std::string& out) {
  const char c = Text_[Position_.Offset++];
  out.push_back(c);
  if (c == '\r' || c == '\n') {
    // CR LF is one line end.
    if (c == '\r' && At(Position_.Offset) == '\n') {
      out.push_back('\n');
      ++Position_.Offset;
    }
    ++Position_.Line;
    Position_.Column = 1;
  } else {
    ++Position_.Column;
  }
}

bool TStatementScanner::CopyBlanksAndComments(std::string& out) {
  const std::size_t start = Position_.Offset;
  while (!AtEnd()) {
    const char c = At(Position_.Offset);
    if (static_cast<unsigned char>(c) <= ' ') {
      Copy(out);
    } else if (c == '-' && At(Position_.Offset + 1) == '-') {
      while (!AtEnd() && At(Position_.Offset) != '\r' && At(Position_.Offset) != '\n') Copy(out);
    } else if (c == '/' && At(Position_.Offset + 1) == '*') {
      Copy(out);
      Copy(out);
      while (!AtEnd() && !(At(Position_.Offset) == '*' && At(Position_.Offset + 1) == '/'))
        Copy(out);
      if (!AtEnd()) {
        Copy(out);
        Copy(out);
      }
    } else {
      break;
    }
  }
  return Position_.Offset != start;
}

void TStatementScanner::CopyDelimited(std::string& out, char close) {
  Copy(out);  // the opening character
  while (!AtEnd()) {
    if (At(Position_.Offset) == close) {
      Copy(out);
      // A doubled quote stands for one and goes on; brackets do not double.
      if (close != ']' && At(Position_.Offset) == close) {
        Copy(out);
        continue;
      }
      return;
    }
    Copy(out);
  }
}

std::string TStatementScanner::ReadMarkerName() {
  std::string name;
  std::string skipped;
  const char c = At(Position_.Offset);
  if (c == '"' || c == '[') {
    const char close = c == '"' ? '"' : ']';
    Copy(skipped);
    while (!AtEnd()) {
      const char d = At(Position_.Offset);
      if (d == close) {
        Copy(skipped);
        if (close == '"' && At(Position_.Offset) == '"') {
          Copy(skipped);
          name.push_back('"');
          continue;
        }
        break;
      }
      name.push_back(d);
      Copy(skipped);
    }
    return name;
  }
  while (!AtEnd() && IsNameChar(At(Position_.Offset))) {
    name.push_back(At(Position_.Offset));
    Copy(skipped);
  }
  return name;
}

TScannedStatement TStatementScanner::Next() {
  TScannedStatement statement;
  statement.Start = Position_;
  std::string& out = statement.Text;
  CopyBlanksAndComments(out);
  while (!AtEnd()) {
    const char c = At(Position_.Offset);
    if (c == ';') {
      ++Position_.Offset;
      ++Position_.Column;
      statement.Terminated = true;
      break;
    }
    if ((c == '-' && At(Position_.Offset + 1) == '-') ||
        (c == '/' && At(Position_.Offset + 1) == '*')) {
      CopyBlanksAndComments(out);
      continue;
    }
    if (static_cast<unsigned char>(c) > ' ') statement.HasContent = true;
    if (c == '\'' || c == '"') {
      CopyDelimited(out, c);
    } else if (c == '[') {
      CopyDelimited(out, ']');
    } else if (c == ':' && (IsNameChar(At(Position_.Offset + 1)) ||
                            At(Position_.Offset + 1) == '"' || At(Position_.Offset + 1) == '[')) {
      ++Position_.Offset;
      ++Position_.Column;
      statement.ParamNames.push_back(ReadMarkerName());
      out.push_back('?');
    } else {
      Copy(out);
    }
  }
  if (!statement.Terminated) {
    // The end of the text: its last line break is no part of the statement.
    while (!out.empty() && static_cast<unsigned char>(out.back()) <= ' ') out.pop_back();
  }
  if (statement.Terminated) {
    // Taken with the statement, but kept out of its text: an error at its end then points
    // at the ";" and not at the next line.
    std::string trailing;
    CopyBlanksAndComments(trailing);
  }
  return statement;
}

}  // namespace tarnix
