/*
 * Counts, slices, searches and rebuilds text, stepping through it with CharLength. CharOffset
 * turns a character index into a byte offset, and the slicing functions use it to return views
 * into the caller's text, which must outlive them. Searches run on bytes, and PositionOf converts
 * its hit back to characters. RepeatText and ReplaceText clear their output first, so the output
 * must not hold the storage behind their arguments.
 */
#include "sql/expressions/string_functions.h"

#include "engine/core/text_utils.h"
#include "sql/expressions/like_match.h"

namespace tarnix {

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
  return n;
}

std::size_t CharOffset(std::string_view s, std::int64_t index) {
  std::size_t i = 0;
  // An index of zero or less leaves the offset at 0.
  for (; i < s.size() && index > 0; --index) i += CharLength(s, i);
  return i;
}

std::string_view LeftChars(std::string_view s, std::int64_t count) {
  if (count <= 0) return {};
  return s.substr(0, CharOffset(s, count));
}

std::string_view RightChars(std::string_view s, std::int64_t count) {
  if (count <= 0) return {};
  const std::int64_t total = static_cast<std::int64_t>(CharCount(s));
  if (count >= total) return s;
  // With 5 characters and a count of 2, the first 3 are skipped.
  return s.substr(CharOffset(s, total - count));
}

std::string_view SubstringChars(std::string_view s, std::int64_t start, std::int64_t count) {
  // Raising the start does not shorten the count: start 0 and count 2 on "abc" give "ab".
  if (start < 1) start = 1;
  const std::size_t from = CharOffset(s, start - 1);
  if (from >= s.size()) return {};
  const std::string_view rest = s.substr(from);
  if (count < 0) return rest;
  return rest.substr(0, CharOffset(rest, count));
}

void RepeatText(std::string_view s, std::int64_t count, std::size_t limit, std::string& out) {
  out.clear();
  if (s.empty()) return;
  // Only whole copies are added: 3 bytes with a limit of 10 stop at 9.
  for (std::int64_t i = 0; i < count && out.size() + s.size() <= limit; ++i) out += s;
}

void ReplaceText(std::string_view s, std::string_view find, std::string_view replacement,
                 std::size_t limit, std::string& out) {
  out.clear();
  // An empty find would hit at pos each time and the loop below would not advance.
  if (find.empty()) {
    out.assign(s.substr(0, limit));
    return;
  }
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t hit = s.find(find, pos);
    if (hit == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + find.size();
    // Stopping here saves building the rest of a result that is cut anyway; the text may be over
    // the limit until the cut below.
    if (out.size() > limit) break;
  }
  if (out.size() > limit) out.resize(CutLength(out, limit));
}

std::int64_t PositionOf(std::string_view find, std::string_view s) {
  if (find.empty()) return 0;
  const std::size_t hit = s.find(find);
  if (hit == std::string_view::npos) return 0;
  // The byte offset becomes a character position: "c" in "éc" is found at byte 2, has one
  // character before it, and gives 2.
  return static_cast<std::int64_t>(CharCount(s.substr(0, hit))) + 1;
}

std::int64_t OccurrencesOf(std::string_view find, std::string_view s) {
  if (find.empty()) return 0;
  std::int64_t n = 0;
  // The search resumes behind each hit, so "aa" occurs once in "aaa".
  for (std::size_t pos = s.find(find); pos != std::string_view::npos;
       pos = s.find(find, pos + find.size()))
    ++n;
  return n;
}

std::string_view TrimText(std::string_view s, std::string_view c, bool leading, bool trailing) {
  if (c.empty()) return s;
  if (leading)
    while (s.size() >= c.size() && s.substr(0, c.size()) == c) s.remove_prefix(c.size());
  if (trailing)
    while (s.size() >= c.size() && s.substr(s.size() - c.size()) == c) s.remove_suffix(c.size());
  return s;
}

}  // namespace tarnix
