/*
 * Draws words into the frame buffer in a bitmap font whose shapes are written as text pictures. At
 * compile time the pictures become a flat table of 0x00 and 0xFF bytes, which drawing then only
 * reads. For each character of a word, the text routine looks up a glyph number and hands it to
 * the glyph routine, which enlarges the cells to pixels. Glyph numbers are positions in the
 * picture table, so the table's order and the character lookup must change together.
 */
#include "demo/render/big_font.h"

#include <cstring>

#include "demo/render/frame_buffer.h"

namespace kakka {

namespace {

// '#' is ink (0xFF), '.' background (0x00); eight rows of eight cells per glyph.
constexpr const char* kGlyphRows[kGlyphCount * kGlyphCells] = {
    // 0: a
    "........",
    "..####..",
    ".#...#..",
    ".#...#..",
    ".#...#..",
    ".#...#..",
    "..###.#.",
    "........",
    // 1: b
    "........",
    ".#......",
    ".#.###..",
    ".##...#.",
    ".#....#.",
    ".#....#.",
    ".#####..",
    "........",
    // 2: c
    "........",
    "........",
    "..####..",
    ".#......",
    ".#......",
    ".#......",
    "..####..",
    "........",
    // 3: d
    "........",
    "......#.",
    "..###.#.",
    ".#...##.",
    ".#....#.",
    ".#....#.",
    "..#####.",
    "........",
    // 4: e
    "........",
    "........",
    ".######.",
    ".#....#.",
    ".######.",
    ".#......",
    ".######.",
    "........",
    // 5: f
    "........",
    ".######.",
    ".#......",
    ".#......",
    ".####...",
    ".#......",
    ".#......",
    "........",
    // 6: g
    "........",
    "..####..",
    ".#....#.",
    ".#......",
    ".#..##..",
    ".#....#.",
    "..####..",
    "........",
    // 7: h
    "........",
    ".#......",
    ".#......",
    ".#.###..",
    ".##...#.",
    ".#....#.",
    ".#....#.",
    "........",
    // 8: i
    "........",
    "...#....",
    "........",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    "........",
    // 9: j
    "........",
    ".....#..",
    "........",
    ".....#..",
    ".....#..",
    ".#...#..",
    ".#####..",
    "........",
    // 10: k
    "........",
    ".#....#.",
    ".#....#.",
    ".#...#..",
    ".####...",
    ".#...#..",
    ".#....#.",
    "........",
    // 11: l
    "........",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    "...#....",
    "...##...",
    "........",
    // 12: m
    "........",
    "#.#.#...",
    "##.#.#..",
    "#..#..#.",
    "#..#..#.",
    "#..#..#.",
    "#..#..#.",
    "........",
    // 13: n
    "........",
    ".#.###..",
    ".##...#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    "........",
    // 14: o
    "........",
    ".######.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".######.",
    "........",
    // 15: p
    "........",
    ".######.",
    ".#....#.",
    ".#....#.",
    ".######.",
    ".#......",
    ".#......",
    "........",
    // 16: q
    "........",
    "..####..",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#..#.#.",
    "..####..",
    "......#.",
    // 17: r
    "........",
    ".#####..",
    ".#...#..",
    ".#####..",
    ".#..#...",
    ".#...#..",
    ".#...#..",
    "........",
    // 18: s
    "........",
    "........",
    ".######.",
    ".#......",
    ".######.",
    "......#.",
    ".######.",
    "........",
    // 19: t
    "........",
    "....#...",
    ".#######",
    "....#...",
    "....#...",
    "....#...",
    "....#...",
    "........",
    // 20: u
    "........",
    ".#...#..",
    ".#...#..",
    ".#...#..",
    ".#...#..",
    ".#...#..",
    ".####.#.",
    "........",
    // 21: v
    "........",
    "..#...#.",
    "..#...#.",
    "...#.#..",
    "...#.#..",
    "....#...",
    "....#...",
    "........",
    // 22: x
    "........",
    ".#...#..",
    "..#.#...",
    "...#....",
    "..#.#...",
    ".#...#..",
    "......#.",
    "........",
    // 23: y
    "........",
    ".#....#.",
    ".#....#.",
    ".######.",
    "......#.",
    ".#....#.",
    ".######.",
    "........",
    // 24: z
    "........",
    ".######.",
    ".....#..",
    "....#...",
    "...#....",
    "..#.....",
    ".######.",
    "........",
    // 25: å
    "...##...",
    "..#..#..",
    "...##...",
    "..####..",
    ".#...#..",
    ".#...#..",
    "..###.#.",
    "........",
    // 26: ä
    "........",
    "..##.##.",
    "........",
    "..####..",
    ".#...#..",
    ".#...#..",
    "..###.#.",
    "........",
    // 27: ö
    "........",
    "..##.##.",
    "........",
    "..####..",
    ".#....#.",
    ".#....#.",
    "..####..",
    "........",
    // 28: space
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
    "........",
};

// Being constexpr, this also guards the table: a missing picture row would be a null pointer, and
// reading it would stop the build.
constexpr BigFont make_font() {
  BigFont font{};
  // Rows run on through all glyphs, so glyph g starts at byte g * 64. Row 2, column 3 of glyph 1
  // is table row 10 and lands at byte 10 * 8 + 3 = 83.
  for (int row = 0; row < kGlyphCount * kGlyphCells; ++row)
    for (int column = 0; column < kGlyphCells; ++column)
      font[static_cast<std::size_t>(row * kGlyphCells + column)] =
          kGlyphRows[row][column] == '#' ? 0xFF : 0x00;
  return font;
}

constexpr BigFont kBigFont = make_font();

}  // namespace

const BigFont& big_font() {
  return kBigFont;
}

// The letters a to v select glyphs 0 to 21, and x, y and z their own glyphs 22 to 24
// (w has no glyph and selects nothing); a-ring, a-umlaut and o-umlaut select 25 to 27
// and the space 28. The demo's own words use only a to v, the umlauts and the space.
int glyph_for_character(std::uint8_t ch) {
  // Subtraction works only up to v. With no glyph for w, 'x' - 'a' would give 23, the glyph of y,
  // so the later letters need their own cases.
  if (ch >= 'a' && ch <= 'v') return ch - 'a';
  switch (ch) {
    case 'x':
      return 22;
    case 'y':
      return 23;
    case 'z':
      return 24;
    case 0x86:
      return 25;  // a-ring
    case 0x84:
      return 26;  // a-umlaut
    case 0x94:
      return 27;  // o-umlaut
    case 0x20:
      return kGlyphSpace;
    default:
      // Capitals, digits and punctuation end here too.
      return -1;
  }
}

// The glyph number is not checked, so it must be below kGlyphCount. Background cells are written
// as 0x00, so the glyph's whole square replaces what was there.
void draw_glyph(FrameBuffer& buffer, Int16 x, Int16 y, std::uint8_t glyph) {
  const std::uint8_t* cells = kBigFont.data() + glyph * kGlyphCells * kGlyphCells;
  const std::int32_t first = index16(std::int32_t{y} * kScreenWidth + x);
  // Tests the index of the bottom-right pixel, the highest one of the glyph. If it lies inside the
  // store, so do all the others. A start at (-1, 0) wraps to index 65535 and takes the slow path.
  const bool wraps = first + (kGlyphPixels - 1) * kScreenWidth + kGlyphPixels - 1 >=
                     static_cast<std::int32_t>(kFrameStoreBytes);
  for (int i = 0; i < kGlyphPixels; ++i) {
    // Pixel rows 0 to 27 use cell rows 0 to 6, four each, and row 28 alone uses cell row 7. The
    // tail of q, inked in that last cell row, is therefore one pixel high.
    const std::uint8_t* cell_row = cells + (i / 4) * kGlyphCells;
    std::uint8_t pixels[kGlyphPixels];
    for (int j = 0; j < kGlyphPixels; ++j) pixels[j] = cell_row[j / 4];
    if (!wraps) {
      std::memcpy(buffer.data() + first + i * kScreenWidth, pixels, kGlyphPixels);
      continue;
    }
    // The wrap can fall in the middle of a row, so each pixel's index is reduced by itself. A copy
    // of the whole row could run past the end of the store.
    for (int j = 0; j < kGlyphPixels; ++j)
      buffer[index16((std::int32_t{y} + i) * kScreenWidth + (std::int32_t{x} + j))] = pixels[j];
  }
}

void draw_text(FrameBuffer& buffer, Int16 x, Int16 y, std::string_view word) {
  Int16 count = 0;
  for (char c : word) {
    const int glyph = glyph_for_character(static_cast<std::uint8_t>(c));
    // Skipped before the count goes up, so "awb" puts b 36 pixels after a. A space does have a
    // glyph: it blanks its square and takes a full advance.
    if (glyph < 0) continue;
    // The position is worked out in 32 bits and then wrapped to Int16, so a long word continues
    // from a wrapped x.
    draw_glyph(buffer, wrap16(std::int32_t{x} + kGlyphAdvance * count), y,
               static_cast<std::uint8_t>(glyph));
    count = increment16(count);
  }
}

}  // namespace kakka
