// LIKE pattern matching: "%" matches any sequence, "_" one character, the escape character
// makes the next pattern character literal. Characters are whole UTF-8 sequences; with a
// locale other than 0 they compare through its collation (accents ignored), with locale 0
// by their bytes. Matching is iterative (the last "%" is resumed one character further on a
// mismatch), so it needs no stack and at most value length x pattern length steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix {

// Bytes of the UTF-8 character starting at s[i] (1 for a stray or truncated byte).
std::size_t CharLength(std::string_view s, std::size_t i);

bool LikeMatch(std::string_view value, std::string_view pattern, std::string_view escape,
               std::uint32_t localeId);

}  // namespace tarnix
