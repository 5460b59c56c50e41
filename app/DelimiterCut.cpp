/*
 * Splits a text at the first delimiter FindChars reports. The view form of TryTakeHead does the
 * cutting and both TakeHead forms build on it, while CutAfter searches for itself and changes
 * nothing of the caller's.
 */
#include "app/DelimiterCut.h"

#include "app/Sub.h"

namespace zkw {

std::optional<std::string_view> TryTakeHead(std::string_view delimiter, std::string_view& text) {
  const std::size_t p = FindChars(text, delimiter);
  if (p == std::string_view::npos) return std::nullopt;
  const std::string_view piece = text.substr(0, p);
  text.remove_prefix(p + delimiter.size());
  return piece;
}

std::string_view TakeHead(std::string_view delimiter, std::string_view& text) {
  return TryTakeHead(delimiter, text).value_or(std::string_view());
}

std::string TakeHead(std::string_view delimiter, std::string& text) {
  std::string_view rest = text;
  const std::optional<std::string_view> piece = TryTakeHead(delimiter, rest);
  if (!piece) return {};
  // The piece points into text's own buffer, so it is copied before erase shifts those bytes.
  std::string head(*piece);
  text.erase(0, text.size() - rest.size());
  return head;
}

std::string_view CutAfter(std::string_view delimiter, std::string_view text) {
  const std::size_t p = FindChars(text, delimiter);
  return p == std::string_view::npos ? text : text.substr(p + delimiter.size());
}

}  // namespace zkw
