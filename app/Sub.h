// Character-level helpers over UTF-8 text, the base of every search of the lookup program.
//
// A character is one well-formed UTF-8 sequence; a byte that does not begin one (a stray
// continuation byte, a truncated or overlong sequence) counts as a character of its own, so
// every byte string splits into characters in exactly one way. Positions and lengths are byte
// offsets; a search only reports matches that begin and end on character boundaries, so it
// never matches inside a multibyte character. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zkw {

// Length in bytes of the character at Text[I] (1 to 4). Requires I < Text.size().
std::size_t CharLength(std::string_view text, std::size_t i);

// Whether a character begins at byte I; 0 and Text.size() are boundaries.
bool IsCharBoundary(std::string_view text, std::size_t i);

// Comparison key of the character at Text[I]; *Next receives the offset after it. Exact keys
// are code points; a byte that is no character of its own gets a key above U+10FFFF, so it
// only equals the same byte. The upper key maps the code point to upper case (single-character
// mapping, so keys of equal texts stay aligned character by character).
std::uint32_t ExactKey(std::string_view text, std::size_t i, std::size_t* next);
std::uint32_t UpperKey(std::string_view text, std::size_t i, std::size_t* next);

// First whole-character, case-sensitive occurrence of Sub in Text at or after byte From;
// npos when there is none or Sub is empty.
std::size_t FindChars(std::string_view text, std::string_view sub, std::size_t from = 0);

inline bool ContainsChars(std::string_view text, std::string_view sub) {
  return FindChars(text, sub) != std::string_view::npos;
}

}  // namespace zkw
