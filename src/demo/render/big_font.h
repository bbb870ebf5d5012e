// The big font (29 glyphs of 8 x 8 cells, drawn 29 x 29 pixels) and the word list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "demo/render/numbers.h"

namespace kakka {

struct FrameBuffer;

inline constexpr int kGlyphCount = 29;
inline constexpr int kGlyphCells = 8;
inline constexpr int kGlyphPixels = 29;   // cells 0..6 are 4 pixels wide, cell 7 one
inline constexpr int kGlyphAdvance = 36;  // 29 pixels of glyph and a 7-pixel gap
inline constexpr std::uint8_t kGlyphSpace = 28;

// Glyph g, cell (row, column) is byte g * 64 + row * 8 + column: 0x00 or 0xFF.
using BigFont = std::array<std::uint8_t, kGlyphCount * kGlyphCells * kGlyphCells>;
const BigFont& big_font();

// The twelve words of the opening scene, in code page 437.
inline constexpr std::array<std::string_view, 12> kWordList = {
    "t\x84m\x84", "outo",  "demo", "tulee", "kuusi", "joulun",
    "demo",       "kompoon", "t\x84\x84", "on",  "ihan",  "outo"};

// The glyph a code page 437 character selects, or -1 when it draws nothing and takes
// no room.
int glyph_for_character(std::uint8_t ch);

// Writes all 29 x 29 pixels of the glyph, top-left at (x, y), with 16-bit index wrap.
void draw_glyph(FrameBuffer& buffer, Int16 x, Int16 y, std::uint8_t glyph);
// Draws each character that selects a glyph 36 pixels after the previous one.
void draw_text(FrameBuffer& buffer, Int16 x, Int16 y, std::string_view word);

}  // namespace kakka
