// The comparison rules of expressions: NULLs are two-valued, strings compare with the
// locale, numbers of different representations compare as numbers, dates against
// timestamps through milliseconds.
// Plain functions; no allocation (case-insensitive texts longer than 256 bytes aside).
#pragma once

#include <cstdint>
#include <string_view>

#include "sql/parser/exp_token.h"

namespace tarnix {

// Locale 0: unsigned bytes, a shorter prefix first; ignoreCase upper-cases with the plain
// mapping. Other locales: the locale's collation. partial > 0 compares that many bytes
// (never splitting a character). Returns -1, 0 or 1.
int CompareText(std::uint32_t localeId, std::string_view a, std::string_view b,
                bool ignoreCase = false, std::uint32_t partial = 0);

// Values of two non-NULL typed operands; -1, 0 or 1.
int CompareValues(const TExpToken& a, const TExpToken& b, std::uint32_t localeId,
                  bool ignoreCase = false, std::uint32_t partial = 0);

// "=": both NULL is true, exactly one NULL false; an untyped operand (the NULL constant)
// gives whether the other is NULL.
bool EqualValues(const TExpToken& a, const TExpToken& b, std::uint32_t localeId,
                 bool ignoreCase = false, std::uint32_t partial = 0);

// "<", ">", "<=", ">=": strings compare with NULL as the empty string; any other NULL
// operand gives false.
bool OrderedValues(std::uint8_t op, const TExpToken& a, const TExpToken& b, std::uint32_t localeId,
                   bool ignoreCase = false, std::uint32_t partial = 0);

}  // namespace tarnix
