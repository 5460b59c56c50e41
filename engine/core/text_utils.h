// Text helpers shared by every layer. All text is UTF-8; lengths are in bytes.
// Stateless; any thread may call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix {

// The first at most maxBytes bytes of text, never ending inside a UTF-8 character.
std::string CutText(std::string_view text, std::size_t maxBytes);

// Length of the longest prefix of at most maxBytes bytes that does not split a character.
std::size_t CutLength(std::string_view text, std::size_t maxBytes);

// Names (tables, fields, indexes, locales, sessions, ...) are equal without regard to case:
// each character is compared by its simple Unicode case folding. Does not allocate.
bool SameText(std::string_view a, std::string_view b);

// Plain case mapping used for locale 0 and for case-insensitive names: each character's
// simple Unicode mapping. Keys need fixed widths, so a character whose mapping has a
// different UTF-8 length is kept as it is (e.g. U+0131 dotless i stays). Bytes that are not
// valid UTF-8 are copied unchanged. The result always has the length of the input.
std::string PlainUpper(std::string_view text);
std::string PlainLower(std::string_view text);
// The same mappings written into out (out.size() must be at least text.size()).
void PlainUpperInto(std::string_view text, char* out);
void PlainLowerInto(std::string_view text, char* out);

// text without the leading and trailing bytes found in blanks (by default spaces only).
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = " ");
// Blanks of the SQL texts: around values, spaces and tabs are allowed.
inline constexpr std::string_view SpaceAndTab = " \t";

// ASCII letters compared without regard to case, every other byte as it is (keywords,
// option names, date words). Does not allocate.
bool SameAsciiNoCase(std::string_view a, std::string_view b);

// Paths given to the engine may use "\"; on this platform it is "/".
std::string NormalizePath(std::string_view path);

}  // namespace tarnix
