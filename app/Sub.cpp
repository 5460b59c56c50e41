/*
 * Splits UTF-8 bytes into characters and searches on their boundaries. WellFormedLength decides
 * what one character is; CharLength, IsCharBoundary and ExactKey rest on it, so lengths,
 * boundaries and keys agree. UpperKey adds case mapping to ExactKey, and FindChars filters plain
 * byte matches through IsCharBoundary.
 */
#include "app/Sub.h"

#include <unicode/uchar.h>

namespace zkw {
namespace {

// One past the last code point, so stray byte 0x80 gets key 0x110080, which no character can have.
constexpr std::uint32_t kStrayByteKey = 0x110000;

inline unsigned char At(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

inline bool InRange(std::string_view text, std::size_t i, unsigned lo, unsigned hi) {
  return i < text.size() && At(text, i) >= lo && At(text, i) <= hi;
}

// Length of the well-formed sequence at I, or 0 if none begins there.
std::size_t WellFormedLength(std::string_view text, std::size_t i) {
  const unsigned b = At(text, i);
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) return InRange(text, i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // The narrowed second byte refuses overlong forms after 0xE0 and surrogates, U+D800 to U+DFFF,
    // after 0xED.
    const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b == 0xED ? 0x9F : 0xBF;
    return InRange(text, i + 1, lo, hi) && InRange(text, i + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // After 0xF0 this refuses overlong forms, after 0xF4 code points above U+10FFFF.
    const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
    return InRange(text, i + 1, lo, hi) && InRange(text, i + 2, 0x80, 0xBF) &&
                   InRange(text, i + 3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

inline bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t i) {
  const std::size_t n = WellFormedLength(text, i);
  return n == 0 ? 1 : n;
}

bool IsCharBoundary(std::string_view text, std::size_t i) {
  if (i == 0 || i >= text.size() || !IsContinuation(At(text, i))) return true;
  // Only the nearest lead byte within three bytes back can own this continuation byte.
  for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
    const std::size_t q = i - back;
    // No boundary if the lead's sequence reaches past i: for E3 81 82 and i = 2, q is 0 and 0 + 3
    // exceeds 2.
    if (!IsContinuation(At(text, q))) return q + WellFormedLength(text, q) <= i;
  }
  return true;
}

std::uint32_t ExactKey(std::string_view text, std::size_t i, std::size_t* next) {
  const unsigned b = At(text, i);
  if (b < 0x80) {
    *next = i + 1;
    return b;
  }
  const std::size_t n = WellFormedLength(text, i);
  if (n == 0) {
    *next = i + 1;
    return kStrayByteKey + b;
  }
  std::uint32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (At(text, i + k) & 0x3F);
  *next = i + n;
  return cp;
}

std::uint32_t UpperKey(std::string_view text, std::size_t i, std::size_t* next) {
  const unsigned b = At(text, i);
  if (b < 0x80) {
    *next = i + 1;
    return b >= 'a' && b <= 'z' ? b - 0x20 : b;
  }
  const std::uint32_t key = ExactKey(text, i, next);
  // Stray-byte keys are not code points, so they bypass u_toupper.
  return key >= kStrayByteKey ? key : static_cast<std::uint32_t>(u_toupper(key));
}

std::size_t FindChars(std::string_view text, std::string_view sub, std::size_t from) {
  if (sub.empty()) return std::string_view::npos;
  for (;;) {
    const std::size_t p = text.find(sub, from);
    if (p == std::string_view::npos) return p;
    if (IsCharBoundary(text, p) && IsCharBoundary(text, p + sub.size())) return p;
    // Moving on by one byte keeps candidates that overlap the rejected match.
    from = p + 1;
  }
}

}  // namespace zkw
