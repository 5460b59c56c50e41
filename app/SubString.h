// Searching and counting inside texts: the case-insensitive position and the counting by
// repeated cutting that tag removal builds on.
//
// Positions are 1-based byte offsets into the UTF-8 text, 0 meaning "not found"; every search
// finds whole characters only (see Sub.h). Upper-casing maps one character to one character,
// so a position found in the upper-cased texts is a position in the texts as given. Each call
// runs in time linear in the text. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zkw {

// A failure of a text helper; the message is one of the program's fixed texts.
class ETextError : public std::runtime_error {
 public:
  explicit ETextError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr std::string_view kBadCountMessage = "カウント文字列不正エラー";

// Position of the first occurrence of Sub in Text, both upper-cased; 0 if none or Sub is empty.
std::size_t PosNoCase(std::string_view sub, std::string_view text);

// Number of times Sub can be cut out of Text, first occurrence first, the pieces being joined
// after each cut (so «ab» in «aabb» counts 2). Case-sensitive. Throws ETextError with
// kBadCountMessage when Sub or Text is empty.
std::size_t CountOccurrences(std::string_view sub, std::string_view text);

// CountOccurrences(upper(Sub), upper(Text)), without building the upper-cased copies.
std::size_t CountOccurrencesNoCase(std::string_view sub, std::string_view text);

// A byte range [Begin, End) of a text; Begin == npos when nothing was found.
struct CharMatch {
  std::size_t Begin = std::string_view::npos;
  std::size_t End = std::string_view::npos;
  bool Found() const { return Begin != std::string_view::npos; }
};

// Case-insensitive search for one Sub, prepared once and run many times. The matched range
// may differ in bytes from Sub where upper-casing joins characters of different lengths.
class NoCaseFinder {
 public:
  explicit NoCaseFinder(std::string_view sub);
  // First match at or after byte From, which must be a character boundary.
  CharMatch Find(std::string_view text, std::size_t from = 0) const;

 private:
  std::vector<std::uint32_t> Keys;
  std::vector<std::uint32_t> Fail;  // prefix function of Keys
};

}  // namespace zkw
