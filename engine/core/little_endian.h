// Loads and stores of little-endian integers and doubles at unaligned byte positions, the
// byte order of every number in the table files. Plain functions, no state.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnix {

// Assembles the value from single bytes, so neither the alignment of p nor the byte order of the
// machine matters: bytes 34 12 give 0x1234. Two bytes must be readable at p.
inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t LoadI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(LoadU16(p));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before it is shifted; as a plain int, a top byte of 0x80 or
  // more would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LoadI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(LoadU32(p));
}
inline std::uint64_t LoadU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadU32(p)) |
         (static_cast<std::uint64_t>(LoadU32(p + 4)) << 32);
}
inline std::int64_t LoadI64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(LoadU64(p));
}
// Goes through the integer load so that the byte order is settled first, then copies the bit
// pattern with memcpy, since reading the integer through a double pointer would break the aliasing
// rules.
inline double LoadDouble(const std::uint8_t* p) {
  std::uint64_t bits = LoadU64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
  // The cast keeps only the low eight bits, so 0x1234 is written as 34, then 12.
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreI16(std::uint8_t* p, std::int16_t v) {
  StoreU16(p, static_cast<std::uint16_t>(v));
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void StoreI32(std::uint8_t* p, std::int32_t v) {
  StoreU32(p, static_cast<std::uint32_t>(v));
}
inline void StoreU64(std::uint8_t* p, std::uint64_t v) {
  // The low half goes first, matching the order in which LoadU64 joins the halves.
  StoreU32(p, static_cast<std::uint32_t>(v));
  StoreU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void StoreI64(std::uint8_t* p, std::int64_t v) {
  StoreU64(p, static_cast<std::uint64_t>(v));
}
inline void StoreDouble(std::uint8_t* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  StoreU64(p, bits);
}

}  // namespace tarnix
