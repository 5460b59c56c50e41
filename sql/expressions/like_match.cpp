/*
 * Walks the value and the pattern with two byte offsets and goes back to the last "%" when a
 * character does not fit. Both offsets move by CharLength, so a multi-byte character is compared
 * as one unit. With locale 0 a retry jumps ahead by a byte search; with another locale it moves on
 * by one character, because SameChar may accept texts whose bytes differ.
 */
#include "sql/expressions/like_match.h"

#include <cstring>

#include "engine/core/data_engine.h"

namespace tarnix {

std::size_t CharLength(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length, so 0xE2 means 3. A continuation byte at the start counts as 1,
  // which keeps every caller's loop advancing. The index must be below s.size().
  std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

namespace {

bool SameChar(std::string_view a, std::string_view b, std::uint32_t localeId) {
  if (a == b) return true;
  if (localeId == 0) return false;
  return DataEngine().LocaleCompare(localeId, a, b, false) == 0;
}

}  // namespace

bool LikeMatch(std::string_view value, std::string_view pattern, std::string_view escape,
               std::uint32_t localeId) {
  const std::string_view esc =
      escape.empty() ? std::string_view() : escape.substr(0, CharLength(escape, 0));
  constexpr std::size_t none = std::string_view::npos;
  std::size_t p = 0, v = 0, starP = none, starV = 0;
  while (v < value.size()) {
    if (p < pattern.size()) {
      std::size_t pl = CharLength(pattern, p);
      std::string_view pc = pattern.substr(p, pl);
      bool literal = false;
      // With escape "\" the pattern "50\%" steps over "\" and takes "%" as a literal. An escape at
      // the very end has nothing to protect and is handled like an ordinary pattern character.
      if (!esc.empty() && pc == esc && p + pl < pattern.size()) {
        p += pl;
        pl = CharLength(pattern, p);
        pc = pattern.substr(p, pl);
        literal = true;
      }
      if (!literal && pc == "%") {
        p += pl;
        // The "%" first stands for nothing; each later mismatch resumes here with starV moved
        // further on.
        starP = p;
        starV = v;
        continue;
      }
      const std::size_t vl = CharLength(value, v);
      if ((!literal && pc == "_") || SameChar(pc, value.substr(v, vl), localeId)) {
        p += pl;
        v += vl;
        continue;
      }
    }
    if (starP == none) return false;
    std::size_t next = starV + CharLength(value, starV);
    if (localeId == 0) {
      // The match can only resume where the literal run after the last "%" occurs next;
      // finding it directly keeps long values with long patterns linear.
      std::size_t e = starP;
      while (e < pattern.size() && pattern[e] != '%' && pattern[e] != '_' &&
             !(!esc.empty() && pattern.compare(e, esc.size(), esc) == 0))
        ++e;
      if (e > starP) {
        const void* hit =
            memmem(value.data() + next, value.size() - next, pattern.data() + starP, e - starP);
        // The run must occur somewhere after the "%", so if it is not found no later start can
        // match.
        if (!hit) return false;
        next = static_cast<std::size_t>(static_cast<const char*>(hit) - value.data());
      }
    }
    starV = next;
    v = starV;
    p = starP;
  }
  // The value is used up: what is left of the pattern must match the empty string.
  while (p < pattern.size() && pattern[p] == '%' && !(esc == "%")) ++p;
  return p == pattern.size();
}

}  // namespace tarnix
