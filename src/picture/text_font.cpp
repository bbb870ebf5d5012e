// The 9-pixel character cell built from the 8-pixel glyphs.
#include "picture/text_font.h"

namespace kakka {

std::uint16_t text_cell_row(std::uint8_t code, int row) {
  const std::uint8_t glyph_row = kCp437Font8x16[code][static_cast<std::size_t>(row)];
  const auto eighth = static_cast<std::uint16_t>(glyph_row & 0x01);
  const auto ninth = repeats_eighth_column(code) ? eighth : std::uint16_t{0};
  return static_cast<std::uint16_t>(glyph_row << 1 | ninth);
}

}  // namespace kakka
