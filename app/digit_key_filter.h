// Key filtering of edit boxes that take a number: typed characters other than digits,
// backspace and a caller's extras are discarded. Pure functions, callable from any thread.
#pragma once

#include <initializer_list>

namespace zkw {

inline constexpr char32_t kKeyDiscarded = 0;  // a key replaced by this is dropped
inline constexpr char32_t kKeyBackspace = 8;
inline constexpr int kKeyCodeEscape = 27;

// Leaves Key as it is when it is backspace, "0" to "9" or one of Extra; else sets it to
// kKeyDiscarded.
void DigitKeyFilter(char32_t& key, std::initializer_list<char32_t> extra = {});

// Whether a key code pressed in a window closes it (Escape, seen through key preview).
inline bool IsCloseKey(int keyCode) {
  return keyCode == kKeyCodeEscape;
}

}  // namespace zkw
