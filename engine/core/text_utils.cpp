/*
 * Maps, compares, cuts and trims UTF-8 text held in byte views. Upper and lower casing share one
 * loop that writes each character over the same number of bytes it was read from, so the output
 * buffer can be sized before the work starts. Name comparison instead walks two texts with
 * separate positions, as equal characters may differ in width. ASCII bytes take a short path in
 * both, and ICU handles the rest.
 */
#include "engine/core/text_utils.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tarnix {

namespace {

using TCaseMap = UChar32 (*)(UChar32);

// Decodes one character at i; an invalid sequence yields a negative value and advances one
// byte.
inline UChar32 NextChar(std::string_view text, std::int32_t& i) {
  UChar32 c;
  auto s = reinterpret_cast<const std::uint8_t*>(text.data());
  U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

void MapInto(std::string_view text, char* out, TCaseMap map, bool upper) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {  // ASCII needs no table lookup in the library
      char c = static_cast<char>(byte);
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out[i++] = c;
      continue;
    }
    const std::int32_t start = i;
    const UChar32 c = NextChar(text, i);
    const std::int32_t width = i - start;
    UChar32 mapped = c >= 0 ? map(c) : c;
    // Writing a mapping of another width would shift every later byte. U+00E9 (C3 A9) maps to
    // U+00C9 (C3 89), both two bytes, so it is replaced; U+0131 would become the one-byte "I", so
    // its bytes are copied.
    if (c < 0 || mapped == c || U8_LENGTH(mapped) != width) {
      for (std::int32_t k = start; k < i; ++k) out[k] = text[k];
      continue;
    }
    std::int32_t o = start;
    auto dest = reinterpret_cast<std::uint8_t*>(out);
    [[maybe_unused]] UBool error = false;
    U8_APPEND(dest, o, length, mapped, error);
  }
}

}  // namespace

// Steps back from maxBytes while the byte there continues a character. For the bytes 61 C3 A9 and
// maxBytes 2, byte 2 is A9, so cut drops to 1, where C3 starts a character, and the result is 1.
// Reading text[cut] is in range because longer texts alone get past the first test.
std::size_t CutLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t cut = maxBytes;
  // Back off over at most three continuation bytes; more than that is not UTF-8 anyway.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80; ++k) {
    --cut;
  }
  // Still on a continuation byte, so no character start was found and the cut stays at maxBytes.
  if ((static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) return maxBytes;
  return cut;
}

std::string CutText(std::string_view text, std::size_t maxBytes) {
  return std::string(text.substr(0, CutLength(text, maxBytes)));
}

// Byte lengths can't be compared first: the three-byte Kelvin sign U+212A folds to the one-byte
// "k", so i moves by 3 while j moves by 1.
bool SameText(std::string_view a, std::string_view b) {
  std::int32_t i = 0, j = 0;
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  while (i < la && j < lb) {
    const auto ba = static_cast<std::uint8_t>(a[i]);
    const auto bb = static_cast<std::uint8_t>(b[j]);
    if (ba < 0x80 && bb < 0x80) {
      if (ba != bb && u_tolower(ba) != u_tolower(bb)) return false;
      ++i;
      ++j;
      continue;
    }
    const std::int32_t si = i, sj = j;
    const UChar32 ca = NextChar(a, i);
    const UChar32 cb = NextChar(b, j);
    if (ca < 0 || cb < 0) {
      // Invalid bytes only match the same bytes.
      if (a.substr(si, i - si) != b.substr(sj, j - sj)) return false;
      continue;
    }
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Both texts must be used up, or a mere prefix would count as equal.
  return i == la && j == lb;
}

void PlainUpperInto(std::string_view text, char* out) {
  MapInto(text, out, u_toupper, true);
}
void PlainLowerInto(std::string_view text, char* out) {
  MapInto(text, out, u_tolower, false);
}

std::string PlainUpper(std::string_view text) {
  std::string result(text.size(), '\0');
  PlainUpperInto(text, result.data());
  return result;
}

std::string PlainLower(std::string_view text) {
  std::string result(text.size(), '\0');
  PlainLowerInto(text, result.data());
  return result;
}

std::string NormalizePath(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

// The result points into text and lives no longer than its bytes. For " a b " first is 1 and the
// last non-blank is 3, giving 3 bytes.
std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace tarnix
