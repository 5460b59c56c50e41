#include "app/SubString.h"

#include "app/Sub.h"

namespace zkw {
namespace {

using KeyFn = std::uint32_t (*)(std::string_view, std::size_t, std::size_t*);

std::vector<std::uint32_t> KeysOf(std::string_view text, KeyFn key) {
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i < text.size();) keys.push_back(key(text, i, &i));
  return keys;
}

std::vector<std::uint32_t> PrefixFunction(const std::vector<std::uint32_t>& keys) {
  std::vector<std::uint32_t> fail(keys.size(), 0);
  std::uint32_t k = 0;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    while (k > 0 && keys[i] != keys[k]) k = fail[k - 1];
    if (keys[i] == keys[k]) ++k;
    fail[i] = k;
  }
  return fail;
}

// Cutting the first occurrence and joining the rest equals scanning left to right with a stack
// of matcher states and popping a whole occurrence as soon as it completes: the occurrence that
// completes first is always the leftmost one of the joined text.
std::size_t CountByCutting(std::string_view sub, std::string_view text, KeyFn key) {
  const std::vector<std::uint32_t> keys = KeysOf(sub, key);
  const std::size_t m = keys.size();
  std::size_t count = 0;
  if (m == 1) {
    for (std::size_t i = 0; i < text.size();)
      if (key(text, i, &i) == keys[0]) ++count;
    return count;
  }
  const std::vector<std::uint32_t> fail = PrefixFunction(keys);
  std::vector<std::uint32_t> states;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t c = key(text, i, &i);
    std::uint32_t k = states.empty() ? 0 : states.back();
    while (k > 0 && keys[k] != c) k = fail[k - 1];
    if (keys[k] == c) ++k;
    states.push_back(k);
    if (k == m) {
      ++count;
      states.resize(states.size() - m);
    }
  }
  return count;
}

}  // namespace

NoCaseFinder::NoCaseFinder(std::string_view sub) : Keys(KeysOf(sub, UpperKey)) {
  Fail = PrefixFunction(Keys);
}

CharMatch NoCaseFinder::Find(std::string_view text, std::size_t from) const {
  const std::size_t m = Keys.size();
  if (m == 0) return {};
  // Start offsets of the last m characters, to report where a completed match began.
  std::vector<std::size_t> starts(m);
  std::size_t k = 0;
  std::size_t index = 0;
  for (std::size_t i = from; i < text.size(); ++index) {
    starts[index % m] = i;
    const std::uint32_t c = UpperKey(text, i, &i);
    while (k > 0 && Keys[k] != c) k = Fail[k - 1];
    if (Keys[k] == c) ++k;
    if (k == m) return {starts[(index + 1) % m], i};
  }
  return {};
}

std::size_t PosNoCase(std::string_view sub, std::string_view text) {
  const CharMatch match = NoCaseFinder(sub).Find(text);
  return match.Found() ? match.Begin + 1 : 0;
}

std::size_t CountOccurrences(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) throw ETextError(std::string(kBadCountMessage));
  return CountByCutting(sub, text, ExactKey);
}

std::size_t CountOccurrencesNoCase(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) throw ETextError(std::string(kBadCountMessage));
  return CountByCutting(sub, text, UpperKey);
}

}  // namespace zkw
