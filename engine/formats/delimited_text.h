// Delimited text files, one record a line, as export writes and import reads them:
//   - fields are separated by the delimiter (one character, "," unless set);
//   - a field that holds the delimiter, the quote character, a carriage return or a line feed
//     is written between quotes, each quote inside doubled; reading takes any field between
//     quotes that way, and a quote inside a field not begun with one as it is;
//   - a record ends with a line feed; a carriage return before it is dropped, one inside
//     quotes kept. A line feed at the end of the file ends the last record, it does not
//     begin another, so every line before it is a record (a record of one blank field is an
//     empty line);
//   - the text is UTF-8; a byte-order mark at the start of the file is skipped.
// TDelimitedReader streams the file (it never holds more than one record); the writer is a
// plain function over the caller's line buffer. One thread per object.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct TDelimitedFormat {
  std::string Delimiter = ",";
  std::string Quote = "\"";
};

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Whether text is exactly one well-formed UTF-8 character.
bool IsOneCharacter(std::string_view text);

// Empty when the format can be written and read back: the delimiter and the quote each one
// UTF-8 character, not a line break, and different; else what is wrong with it.
std::string DelimitedFormatProblem(const TDelimitedFormat& format);

// Appends one field (the delimiter before it is the caller's to write).
void AppendDelimitedField(std::string& line, std::string_view text, const TDelimitedFormat& format);

class TDelimitedReader {
 public:
  enum class TResult : std::uint8_t { Record, End, Error };

  TDelimitedReader(std::istream& in, TDelimitedFormat format);

  // The next record's fields (fields is reused, so that record after record allocates
  // little). Error: Problem() says what, RecordLine() where.
  TResult Next(std::vector<std::string>& fields);
  // The line where the record last read (or failed) begins, 1-based.
  std::uint64_t RecordLine() const { return RecordLine_; }
  // Bytes consumed so far, for progress.
  std::uint64_t BytesRead() const { return BytesRead_; }
  const std::string& Problem() const { return Problem_; }

 private:
  bool ReadLine();

  std::istream& In_;
  TDelimitedFormat Format_;
  std::string Line_;
  std::uint64_t LineNumber_ = 0;
  std::uint64_t RecordLine_ = 0;
  std::uint64_t BytesRead_ = 0;
  bool First_ = true;
  std::string Problem_;
};

}  // namespace tarnix
