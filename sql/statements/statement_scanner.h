// TStatementScanner: cuts SQL text into statements the way the query component runs them.
//
// From the current position one statement is taken: leading blanks (any character up to
// code 32) and comments ("--" to the end of the line, "/*" to the next "*/") are copied,
// then everything up to a ";" outside quotes and brackets or the end of the text. Quoted
// texts ('...' and "...", a doubled quote standing for one) and bracketed names are copied
// as they stand; a ":" followed by a name (letters, digits and "_", a double-quoted text or
// a bracketed text) is a parameter marker, replaced by "?" in the statement's text and
// listed by name. The ";" is consumed with the blanks and comments after it, which do not
// go into the statement's text.
// CR, LF and CR LF each count one line; columns count from the last line start, from 1.
//
// The scanner keeps its own copy of the text. A plain value; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct TScanPosition {
  std::size_t Offset = 0;
  std::uint32_t Line = 1;
  std::uint32_t Column = 1;
};

struct TScannedStatement {
  std::string Text;                     // markers replaced by "?"
  std::vector<std::string> ParamNames;  // in text order; names may repeat
  TScanPosition Start;                  // where Text begins in the whole text
  bool Terminated = false;              // a ";" ended it
  // Something other than blanks and comments was taken.
  bool HasContent = false;
};

class TStatementScanner {
 public:
  explicit TStatementScanner(std::string_view text = {}) : Text_(text) {}

  void SetText(std::string_view text) {
    Text_ = text;
    Position_ = {};
  }
  const std::string& Text() const { return Text_; }
  bool AtEnd() const { return Position_.Offset >= Text_.size(); }
  const TScanPosition& Position() const { return Position_; }
  void SetPosition(const TScanPosition& position) { Position_ = position; }

  // Takes the next statement from the current position.
  TScannedStatement Next();

 private:
  char At(std::size_t offset) const { return offset < Text_.size() ? Text_[offset] : '\0'; }
  // Copies one character into out, counting lines and columns.
  void Copy(std::string& out);
  // Copies blanks and comments; true when anything was copied.
  bool CopyBlanksAndComments(std::string& out);
  // Copies a quoted or bracketed text from its opening character on.
  void CopyDelimited(std::string& out, char close);
  std::string ReadMarkerName();

  std::string Text_;
  TScanPosition Position_;
};

}  // namespace tarnix
