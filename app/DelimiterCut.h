// Cutting texts at a delimiter, the line-by-line reading of the list parser.
//
// The delimiter is found case-sensitively and as whole characters (see Sub.h); an empty
// delimiter is never found. The view overloads do not copy and take time proportional to the
// piece they cut off, so reading a text line by line is linear in the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zkw {

// The text before the first Delimiter, Text becoming the text after it; if Delimiter does not
// occur, the empty piece and Text unchanged.
std::string TakeHead(std::string_view delimiter, std::string& text);
std::string_view TakeHead(std::string_view delimiter, std::string_view& text);

// As TakeHead, but tells a missing delimiter (nullopt) from an empty piece.
std::optional<std::string_view> TryTakeHead(std::string_view delimiter, std::string_view& text);

// The text after the first Delimiter (a view into Text); the whole Text if it does not occur.
std::string_view CutAfter(std::string_view delimiter, std::string_view text);

}  // namespace zkw
