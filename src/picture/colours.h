// The display's colours as a screen or a file shows them today: each 6-bit DAC component
// as an 8-bit level. Every host turns the palette into colours here, and only here.
#pragma once

#include <array>
#include <cstdint>

#include "machine/display.h"

namespace kakka {

struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A 6-bit DAC component as the 8-bit level that a screen or a file shows today:
// round(v * 255 / 63), only the low 6 bits of `six_bits` counting, as on the adapter.
constexpr std::uint8_t expand_component(std::uint8_t six_bits) {
  return static_cast<std::uint8_t>((std::uint32_t{six_bits & 0x3Fu} * 255 + 31) / 63);
}

constexpr Rgb8 colour_of(Rgb6 entry) {
  return Rgb8{expand_component(entry.red), expand_component(entry.green),
              expand_component(entry.blue)};
}

// The 256 palette entries as the colours they show.
using Colours = std::array<Rgb8, 256>;
Colours colours_of(const Palette& palette);

// One colour as 0xFFRRGGBB, the pixel of a 32-bit surface without alpha.
constexpr std::uint32_t argb(Rgb8 colour) {
  return 0xFF000000u | std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 |
         colour.blue;
}

}  // namespace kakka
