/*
 * Turns the raw bytes of a page into UTF-8. DecodePage looks for a byte-order mark first and
 * otherwise asks DeclaredCharset, which scans the start of the page for tags and reads their
 * attributes with NextAttribute. That scan works on undecoded bytes, comparing them as ASCII. A
 * charset that is missing, unknown or a UTF-8 or UTF-16 name leaves the bytes as they are; any
 * other goes through ICU.
 */
#include "app/page_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

namespace zkw {
namespace {

constexpr std::size_t kPrescanLimit = 64 * 1024;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The prefix must be in lower case, as only s is folded, and at must not exceed s.size(), or the
// unsigned subtraction wraps round.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != prefix[i]) return false;
  return true;
}

struct Attribute {
  std::string Name;
  std::string Value;
};

// Reads one attribute of a tag at Pos; returns false at the tag's end.
bool NextAttribute(std::string_view s, std::size_t& pos, Attribute& attr) {
  while (pos < s.size() && (IsSpace(s[pos]) || s[pos] == '/')) ++pos;
  // Leaves pos on the '>' or at the end of the input, from where DeclaredCharset goes on
  // searching.
  if (pos >= s.size() || s[pos] == '>') return false;
  attr = {};
  // A stray '=' gives an empty name, but it is consumed as the separator below, so each call that
  // returns true moves pos forward and the caller's loop ends.
  while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '=' && s[pos] != '>' &&
         (s[pos] != '/' || attr.Name.empty()))
    attr.Name += Lower(s[pos++]);
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  // An attribute without a value still counts, with Value empty.
  if (pos >= s.size() || s[pos] != '=') return true;
  ++pos;
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
    const char quote = s[pos++];
    while (pos < s.size() && s[pos] != quote) attr.Value += s[pos++];
    if (pos < s.size()) ++pos;
  } else {
    while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '>') attr.Value += s[pos++];
  }
  return true;
}

// The charset named in a Content-Type value such as "text/html; charset=Shift_JIS".
std::string CharsetFromContentType(std::string_view content) {
  // Folding works byte for byte, so an index into lower is valid in content too, and the name is
  // returned in its own case.
  const std::string lower = LowerAscii(content);
  const std::size_t at = lower.find("charset");
  if (at == std::string::npos) return {};
  // 7 is the length of "charset". In "text/html; charset=Shift_JIS" the word starts at 11, pos
  // becomes 18, where the '=' stands, and the name is the 9 characters from 19.
  std::size_t pos = at + 7;
  while (pos < content.size() && IsSpace(content[pos])) ++pos;
  if (pos >= content.size() || content[pos] != '=') return {};
  ++pos;
  while (pos < content.size() && IsSpace(content[pos])) ++pos;
  if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) ++pos;
  const std::size_t begin = pos;
  while (pos < content.size() && !IsSpace(content[pos]) && content[pos] != ';' &&
         content[pos] != '"' && content[pos] != '\'')
    ++pos;
  return std::string(content.substr(begin, pos - begin));
}

std::string CharsetOfMeta(std::string_view s, std::size_t& pos) {
  std::string charset;
  std::string content;
  bool contentType = false;
  Attribute attr;
  // The tag is read to its end before anything is decided, because http-equiv may stand after
  // content. A non-empty charset attribute then wins over the Content-Type form.
  while (NextAttribute(s, pos, attr)) {
    if (attr.Name == "charset" && charset.empty())
      charset = attr.Value;
    else if (attr.Name == "content")
      content = attr.Value;
    else if (attr.Name == "http-equiv")
      contentType = LowerAscii(attr.Value) == "content-type";
  }
  if (!charset.empty()) return charset;
  return contentType ? CharsetFromContentType(content) : std::string();
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

bool IsKnownCharset(const std::string& name) {
  // An empty name would open the default converter.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  return U_SUCCESS(status) && converter;
}

std::string Convert(std::string_view bytes, const char* charset) {
  // This constructor has no status to report a failure with, which is why DecodePage tests the
  // name with IsKnownCharset first.
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Also true for names that begin with UTF-16, so that DecodePage does not convert by them.
bool IsUtf8Name(const std::string& name) {
  const std::string lower = LowerAscii(name);
  return lower == "utf-8" || lower == "utf8" || lower.starts_with("utf-16") ||
         lower.starts_with("utf16");
}

}  // namespace

std::string DeclaredCharset(std::string_view bytes) {
  const std::string_view s = bytes.substr(0, kPrescanLimit);
  std::size_t pos = 0;
  while ((pos = s.find('<', pos)) != std::string_view::npos) {
    if (s.substr(pos).starts_with("<!--")) {
      const std::size_t end = s.find("-->", pos + 4);
      // A comment that does not close within the scanned part hides everything after it, so no
      // charset is found.
      if (end == std::string_view::npos) return {};
      // Skipping the whole comment keeps a tag that is commented out from being taken for the
      // declaration.
      pos = end + 3;
    } else if (StartsWithNoCase(s, pos, "<meta") && pos + 5 < s.size() &&
               (IsSpace(s[pos + 5]) || s[pos + 5] == '/')) {
      // The character after "<meta" was checked above, which keeps out longer names such as
      // "<metadata". A tag without a charset does not end the search.
      pos += 5;
      std::string charset = CharsetOfMeta(s, pos);
      if (!charset.empty()) return charset;
    } else {
      ++pos;
    }
  }
  return {};
}

std::string DecodePage(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  // The mark is cut off first, since a converter with a fixed byte order would pass it on as a
  // character of the text.
  if (bytes.starts_with("\xFE\xFF")) return Convert(bytes.substr(2), "UTF-16BE");
  if (bytes.starts_with("\xFF\xFE")) return Convert(bytes.substr(2), "UTF-16LE");
  const std::string charset = DeclaredCharset(bytes);
  if (charset.empty() || IsUtf8Name(charset) || !IsKnownCharset(charset)) return std::string(bytes);
  return Convert(bytes, charset.c_str());
}

}  // namespace zkw
