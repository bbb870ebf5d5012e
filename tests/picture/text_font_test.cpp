// The code page 437 font: the glyphs sit at their code page positions, and the 9th
// pixel column follows the VGA's rule for the line-drawing codes.
#include <gtest/gtest.h>

#include <set>

#include "picture/text_font.h"

namespace kakka {
namespace {

int lit_pixels(const TextGlyph& glyph, int first_row, int end_row) {
  int count = 0;
  for (int row = first_row; row < end_row; ++row)
    for (int bit = 0; bit < 8; ++bit) count += (glyph[static_cast<std::size_t>(row)] >> bit) & 1;
  return count;
}

TEST(TextFont, OnlyTheThreeBlankCodesAreBlank) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(lit_pixels(cp437_glyph(static_cast<std::uint8_t>(code)), 0, kGlyphHeight) == 0,
              blank)
        << "code " << code;
  }
}

TEST(TextFont, PrintableAsciiGlyphsDifferFromOneAnother) {
  std::set<TextGlyph> seen;
  for (int code = 0x21; code <= 0x7E; ++code)
    EXPECT_TRUE(seen.insert(cp437_glyph(static_cast<std::uint8_t>(code))).second) << "code " << code;
}

// The Finnish letters at their code page 437 positions: the base letter's shape below, marks
// above where the base letter has none. A font read in another code page order puts other
// characters here.
TEST(TextFont, FinnishLettersAreTheirBaseLettersWithDiaeresis) {
  struct Case {
    std::uint8_t code;
    char base;
  };
  constexpr int kMarkRowsEnd = 6;   // the diaeresis lies above this row
  constexpr int kLowerRows = 10;    // from here down the letter is its base letter
  for (const Case c : {Case{0x84, 'a'}, Case{0x94, 'o'}, Case{0x8E, 'A'}}) {
    const TextGlyph& letter = cp437_glyph(c.code);
    const TextGlyph& base = cp437_glyph(static_cast<std::uint8_t>(c.base));
    SCOPED_TRACE(c.base);
    for (int row = kLowerRows; row < kGlyphHeight; ++row)
      EXPECT_EQ(letter[static_cast<std::size_t>(row)], base[static_cast<std::size_t>(row)])
          << "row " << row;
    EXPECT_GT(lit_pixels(letter, 0, kMarkRowsEnd), lit_pixels(base, 0, kMarkRowsEnd));
  }
}

TEST(TextFont, BlocksAndLinesHaveTheirShapes) {
  for (const std::uint8_t row : cp437_glyph(0xDB)) EXPECT_EQ(row, 0xFF);  // full block
  const TextGlyph& lower_half = cp437_glyph(0xDC);
  EXPECT_EQ(lit_pixels(lower_half, 0, 8), 0);
  EXPECT_EQ(lit_pixels(lower_half, 8, 16), 64);
  const TextGlyph& horizontal = cp437_glyph(0xC4);
  int full_rows = 0;
  for (const std::uint8_t row : horizontal) full_rows += row == 0xFF;
  EXPECT_EQ(full_rows, 1);
  EXPECT_EQ(lit_pixels(horizontal, 0, kGlyphHeight), 8);
}

TEST(TextFont, NinthColumnRepeatsTheEighthOnlyForTheLineDrawingCodes) {
  struct Case {
    std::uint8_t code;
    bool repeats;
    bool reaches_eighth_column;  // so that the case shows the rule
  };
  // The range's two ends and their neighbours outside, lines and blocks inside, and the
  // shades just below the range, which reach the 8th column and yet do not repeat it.
  const Case cases[] = {{0xBF, false, false}, {0xC0, true, true},  {0xC4, true, true},
                        {0xCD, true, true},   {0xDB, true, true},  {0xDF, true, true},
                        {0xE0, false, false}, {0xB0, false, true}, {0xB2, false, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(repeats_eighth_column(c.code), c.repeats);
    bool eighth_seen = false;
    for (int row = 0; row < kGlyphHeight; ++row) {
      const std::uint16_t cell = text_cell_row(c.code, row);
      const std::uint8_t glyph_row = cp437_glyph(c.code)[static_cast<std::size_t>(row)];
      EXPECT_EQ(cell >> 1, glyph_row) << "row " << row;
      const bool eighth = glyph_row & 1;
      eighth_seen = eighth_seen || eighth;
      EXPECT_EQ((cell & 1) != 0, c.repeats && eighth) << "row " << row;
    }
    EXPECT_EQ(eighth_seen, c.reaches_eighth_column);
  }
}

}  // namespace
}  // namespace kakka
