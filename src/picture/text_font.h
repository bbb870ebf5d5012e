// The text screen's character set: an 8 x 16 glyph for each of the 256 codes of code
// page 437, and the 9-pixel-wide character cell in which the VGA shows them.
#pragma once

#include <array>
#include <cstdint>

namespace kakka {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
inline constexpr int kTextCellWidth = 9;  // the VGA's text cell: eight glyph columns and one more

// One glyph: a byte a row from the top, bit 7 the leftmost pixel.
using TextGlyph = std::array<std::uint8_t, kGlyphHeight>;

// Made at build time from the console fonts (see NOTICE); codes 0x00, 0x20 and 0xFF are blank.
extern const std::array<TextGlyph, 256> kCp437Font8x16;

inline const TextGlyph& cp437_glyph(std::uint8_t code) {
  return kCp437Font8x16[code];
}

// The line-drawing codes 0xC0 to 0xDF, whose 9th column repeats the 8th so that
// horizontal lines and blocks run on into the next cell; every other code has a blank 9th column.
constexpr bool repeats_eighth_column(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xDF;
}

// One row (0..15) of a character cell as 9 bits, bit 8 the leftmost pixel.
std::uint16_t text_cell_row(std::uint8_t code, int row);

}  // namespace kakka
