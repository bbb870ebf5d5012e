// The pictures of src/picture as the window's 32-bit pixels (0xFFRRGGBB): display
// memory through the palette, and the text screen's picture in the text colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/display.h"
#include "picture/text_picture.h"

namespace kakka {

// Palette entries as 0xFFRRGGBB.
std::array<std::uint32_t, 256> argb_palette(const Palette& palette);
// Display memory through the palette into a 320 x 200 picture, `pitch` bytes per row.
void convert_picture(const DisplayMemory& memory, const Palette& palette, std::uint32_t* pixels,
                     int pitch);
// The text mode's picture in the 16 text colours, 720 pixels a row, through `indices` (a
// scratch picture of colour indices). With `blinking_rows_only` only the text rows that a
// blink changes are drawn, over `pixels` as they hold the same cells in another phase.
void convert_text_picture(const TextCells& cells, TextCursor cursor, TextBlink blink,
                          std::vector<std::uint8_t>& indices, std::vector<std::uint32_t>& pixels,
                          bool blinking_rows_only = false);

}  // namespace kakka
