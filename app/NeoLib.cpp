/*
 * Reads a line in one pass: blanks, sign, base prefix, then digits gathered in 64 bits and checked
 * against the 32-bit range.
 */
#include "app/NeoLib.h"

namespace zkw {
namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  // A digit too large for the base is refused: 'a' gives 10, which fails in base 10 and passes in
  // base 16.
  return v < base ? v : -1;
}

}  // namespace

std::optional<std::int32_t> TextToInt(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int base = 10;
  const std::string_view rest = line.substr(i);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    i += 2;
  } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    base = 16;
    i += 1;
  }
  // Blanks alone, a lone sign or a bare "0x" leave no digits to read.
  if (i == line.size()) return std::nullopt;
  // 2^31 is the largest magnitude any result can have; stop counting above it.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < line.size(); ++i) {
    const int d = DigitValue(line[i], base);
    if (d < 0) return std::nullopt;
    magnitude = magnitude * base + d;
    if (magnitude > kLimit) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // A magnitude of 2^31 passes the loop but fits only when negated: "-2147483648" is accepted,
  // "2147483648" is not.
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace zkw
