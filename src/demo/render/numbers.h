// The demo's arithmetic, spelt out: 16-bit signed integers that wrap modulo
// 65536, division that truncates toward zero, bytes that wrap modulo 256, and
// rounding to nearest with halves away from zero. Every place that relies on
// one of these goes through a helper here, so that no wrap is accidental.
#pragma once

#include <cmath>
#include <cstdint>

namespace kakka {

// A 16-bit signed counter or coordinate, as the demo's integers are.
using Int16 = std::int16_t;

// Reduces any integer modulo 65536 into the signed 16-bit range.
constexpr Int16 wrap16(std::int32_t value) {
  return static_cast<Int16>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// A frame-store index: the value modulo 65536, taken as unsigned.
constexpr std::uint16_t index16(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

// The low 8 bits of a value, as a pixel or a port byte keeps them.
constexpr std::uint8_t low_byte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value));
}

// Integer division truncated toward zero ("div").
constexpr std::int32_t div_trunc(std::int32_t dividend, std::int32_t divisor) {
  return dividend / divisor;  // C++ division truncates toward zero
}

// Remainder with the sign of the dividend ("rem").
constexpr std::int32_t rem_trunc(std::int32_t dividend, std::int32_t divisor) {
  return dividend % divisor;  // C++ remainder takes the dividend's sign
}

// Nearest integer, halves away from zero.
inline std::int32_t round_half_away(double value) {
  return static_cast<std::int32_t>(std::lround(value));
}

// Raises a 16-bit counter by one, wrapping at 32767.
constexpr Int16 increment16(Int16 value) { return wrap16(std::int32_t{value} + 1); }

}  // namespace kakka
