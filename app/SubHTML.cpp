#include "app/SubHTML.h"

#include <algorithm>
#include <cstring>

#include "app/SubString.h"

namespace zkw {
namespace {

// No character other than itself upper-cases to an ASCII byte that is not a letter, so such a
// mark is found by its byte alone.
bool IsPlainMark(std::string_view mark) {
  if (mark.size() != 1) return false;
  const unsigned char c = static_cast<unsigned char>(mark[0]);
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c < 0x80 && !letter;
}

std::size_t FindByte(std::string_view text, char c, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* p = std::memchr(text.data() + from, c, text.size() - from);
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data())
           : std::string_view::npos;
}

// Each pass appends the text before the next open mark and skips through the next close mark,
// searching from the open mark itself; a mark not found ends the passes and drops the rest.
template <typename FindOpen, typename FindClose>
std::string RunPasses(std::string_view text, std::size_t passes, FindOpen findOpen,
                      FindClose findClose) {
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const CharMatch open = findOpen(pos);
    if (!open.Found()) return result;
    result.append(text.substr(pos, open.Begin - pos));
    const CharMatch close = findClose(open.Begin);
    if (!close.Found()) return result;
    pos = close.End;
  }
  result.append(text.substr(pos));
  return result;
}

std::string StripPlainTags(std::string_view text, char open, char close) {
  const std::size_t passes = static_cast<std::size_t>(std::count(text.begin(), text.end(), open));
  auto finder = [text](char c) {
    return [text, c](std::size_t from) {
      const std::size_t p = FindByte(text, c, from);
      return p == std::string_view::npos ? CharMatch{} : CharMatch{p, p + 1};
    };
  };
  return RunPasses(text, passes, finder(open), finder(close));
}

}  // namespace

std::string StripTags(std::string_view text, std::string_view open, std::string_view close) {
  try {
    if (PosNoCase(open, close) != 0 || PosNoCase(close, open) != 0)
      throw ETextError(std::string(kBadTagMessage));
    if (text.empty() || open.empty()) throw ETextError(std::string(kBadCountMessage));
    if (IsPlainMark(open) && IsPlainMark(close)) return StripPlainTags(text, open[0], close[0]);
    const std::size_t passes = CountOccurrencesNoCase(open, text);
    const NoCaseFinder openFinder(open);
    const NoCaseFinder closeFinder(close);
    return RunPasses(
        text, passes, [&](std::size_t from) { return openFinder.Find(text, from); },
        [&](std::size_t from) { return closeFinder.Find(text, from); });
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace zkw
