/*
 * Judges a typed key by replacement: a refused one is overwritten in the caller's variable, an
 * accepted one stays.
 */
#include "app/digit_key_filter.h"

#include <algorithm>

namespace zkw {

void DigitKeyFilter(char32_t& key, std::initializer_list<char32_t> extra) {
  const bool passes = key == kKeyBackspace || (key >= U'0' && key <= U'9') ||
                      std::find(extra.begin(), extra.end(), key) != extra.end();
  if (!passes) key = kKeyDiscarded;
}

}  // namespace zkw
