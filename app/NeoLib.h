// Reading integers from lines of text: the rule for the HR column of the acquisition list and
// for the first line of "HR.txt".
//
// Leading blanks (code 32) are skipped, an optional "+" or "-" follows, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X"; the whole line must be consumed and the
// value must fit a signed 32-bit integer. Pure function, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zkw {

// The value of the line, or nullopt when it is not a number by the rule above.
std::optional<std::int32_t> TextToInt(std::string_view line);

}  // namespace zkw
