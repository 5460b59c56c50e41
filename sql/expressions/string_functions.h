// The text operations behind the string functions of expressions. Positions and counts
// are in characters (whole UTF-8 sequences); find and replace match bytes exactly. Results
// go to a caller's string, whose capacity is reused from row to row.
// Plain functions; any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

std::size_t CharCount(std::string_view s);
// Byte offset of the character with the 0-based index (s.size() when past the end).
std::size_t CharOffset(std::string_view s, std::int64_t index);

std::string_view LeftChars(std::string_view s, std::int64_t count);
std::string_view RightChars(std::string_view s, std::int64_t count);
// 1-based start (below 1 counts as 1); count < 0 means to the end.
std::string_view SubstringChars(std::string_view s, std::int64_t start, std::int64_t count);
void RepeatText(std::string_view s, std::int64_t count, std::size_t limit, std::string& out);
void ReplaceText(std::string_view s, std::string_view find, std::string_view replacement,
                 std::size_t limit, std::string& out);
// 1-based character position of find in s, 0 when absent or find is empty.
std::int64_t PositionOf(std::string_view find, std::string_view s);
// Non-overlapping occurrences; 0 for an empty find.
std::int64_t OccurrencesOf(std::string_view find, std::string_view s);
// Removes repeated leading and/or trailing occurrences of c.
std::string_view TrimText(std::string_view s, std::string_view c, bool leading, bool trailing);

}  // namespace tarnix
