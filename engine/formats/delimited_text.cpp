/*
 * Writes fields of delimited text and reads them back as records from a stream.
 * AppendDelimitedField and TDelimitedReader use the delimiter and quote as given, so a caller runs
 * DelimitedFormatProblem on the format first. In the reader, Next drives: ReadLine puts one
 * physical line into Line_ and keeps the line and byte counts, then Next cuts fields from it at a
 * moving byte position and calls ReadLine again only while a quoted field is open.
 */
#include "engine/formats/delimited_text.h"

namespace tarnix {

namespace {

// Bytes of the UTF-8 character that starts with lead; 0 for a byte no character starts with.
std::size_t CharacterLength(unsigned char lead) {
  // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF, so they give 0
  // as continuation bytes do. A 0 never equals the size of a non-empty text, which is how
  // IsOneCharacter refuses them.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsLineBreak(std::string_view text) {
  return text == "\r" || text == "\n";
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text fails here, before the loop below would read past
    // it.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Two-byte forms need no check, as a lead of C2 or more already gives at least 0x80. E0 80 80
    // passes the byte tests but decodes to 0, so it is refused as overlong.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

bool IsOneCharacter(std::string_view text) {
  return !text.empty() && CharacterLength(static_cast<unsigned char>(text[0])) == text.size() &&
         IsValidUtf8(text);
}

std::string DelimitedFormatProblem(const TDelimitedFormat& format) {
  if (!IsOneCharacter(format.Delimiter) || IsLineBreak(format.Delimiter)) {
    return "the delimiter must be one character other than a line break";
  }
  if (!IsOneCharacter(format.Quote) || IsLineBreak(format.Quote)) {
    return "the quote must be one character other than a line break";
  }
  if (format.Delimiter == format.Quote) return "the delimiter and the quote must differ";
  return {};
}

void AppendDelimitedField(std::string& line, std::string_view text,
                          const TDelimitedFormat& format) {
  const bool quoted = text.find(format.Delimiter) != std::string_view::npos ||
                      text.find(format.Quote) != std::string_view::npos ||
                      text.find_first_of("\r\n") != std::string_view::npos;
  if (!quoted) {
    line += text;
    return;
  }
  line += format.Quote;
  // With the usual quote, a"b finds it at 1, appends a and two quotes, goes on at 2 and appends b,
  // giving "a""b". The quote must not be empty, or at would never advance.
  for (std::size_t at = 0;;) {
    const std::size_t quote = text.find(format.Quote, at);
    if (quote == std::string_view::npos) {
      line += text.substr(at);
      break;
    }
    line += text.substr(at, quote - at);
    line += format.Quote;
    line += format.Quote;
    at = quote + format.Quote.size();
  }
  line += format.Quote;
}

TDelimitedReader::TDelimitedReader(std::istream& in, TDelimitedFormat format)
    : In_(in), Format_(std::move(format)) {}

bool TDelimitedReader::ReadLine() {
  if (!std::getline(In_, Line_)) return false;
  ++LineNumber_;
  // getline drops the line feed, so it is added back unless the last line ended without one.
  // Counting before the byte-order mark is erased keeps its three bytes in the total.
  BytesRead_ += Line_.size() + (In_.eof() ? 0 : 1);
  if (First_) {
    First_ = false;
    if (std::string_view(Line_).starts_with(ByteOrderMark)) Line_.erase(0, ByteOrderMark.size());
  }
  return true;
}

TDelimitedReader::TResult TDelimitedReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  if (!ReadLine()) {
    if (In_.bad()) {
      // ReadLine counts a line only once it is read, so the failing one is the next.
      RecordLine_ = LineNumber_ + 1;
      Problem_ = "the file cannot be read";
      return TResult::Error;
    }
    return TResult::End;
  }
  RecordLine_ = LineNumber_;
  const std::string_view delimiter = Format_.Delimiter;
  const std::string_view quote = Format_.Quote;
  std::size_t at = 0;
  for (;;) {
    std::string_view line = Line_;
    std::string& field = fields.emplace_back();
    if (!line.substr(at).starts_with(quote)) {
      const std::size_t end = line.find(delimiter, at);
      if (end == std::string_view::npos) {
        std::string_view rest = line.substr(at);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
        field.assign(rest);
        return TResult::Record;
      }
      field.assign(line.substr(at, end - at));
      at = end + delimiter.size();
      continue;
    }
    // Between quotes, possibly over several lines.
    at += quote.size();
    for (;;) {
      // ReadLine may have replaced or moved the characters of Line_, so the view is taken again on
      // each pass.
      line = Line_;
      const std::size_t close = line.find(quote, at);
      if (close == std::string_view::npos) {
        field.append(line.substr(at));
        // The line feed that getline dropped is part of the value. A carriage return before it is
        // still in Line_ and was appended with the rest.
        field += '\n';
        if (!ReadLine()) {
          Problem_ = In_.bad() ? "the file cannot be read" : "a quoted field is not closed";
          return TResult::Error;
        }
        at = 0;
        continue;
      }
      field.append(line.substr(at, close - at));
      at = close + quote.size();
      // In "a""b",c the quote at 2 is followed by another at 3, so one quote is kept and the
      // search goes on at 4; the quote at 5 is followed by the delimiter and closes the field.
      if (line.substr(at).starts_with(quote)) {
        field.append(quote);
        at += quote.size();
        continue;
      }
      break;
    }
    line = Line_;
    const std::string_view rest = line.substr(at);
    if (rest.empty() || rest == "\r") return TResult::Record;
    if (!rest.starts_with(delimiter)) {
      Problem_ = "text follows a closing quote";
      return TResult::Error;
    }
    // When the delimiter ends the line, at now equals its size and the next pass adds one last
    // empty field.
    at += delimiter.size();
  }
}

}  // namespace tarnix
