/*
 * Checks the big font from single characters up to whole words. Glyph drawing is tested against
 * expected pixels and against a literal renderer; text drawing is then tested against glyphs drawn
 * one by one. The buffers start filled with a marker value, so a pixel written by mistake shows as
 * well as one left out.
 */
#include "demo/render/big_font.h"

#include <gtest/gtest.h>

#include <string>

#include "support/literal_render.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/render_fixture.h"

namespace kakka {
namespace {

using test::make_buffer;
using test::pixel;

// Differs from both the background 0 and the ink 0xFF, so a drawn background pixel can be told
// from one never written.
constexpr std::uint8_t kUntouched = 0x77;

std::unique_ptr<FrameBuffer> untouched_buffer() {
  auto buffer = make_buffer();
  buffer->store.fill(kUntouched);
  return buffer;
}

struct CharacterGlyph {
  int character;
  int glyph;
};

class GlyphForCharacter : public ::testing::TestWithParam<CharacterGlyph> {};

TEST_P(GlyphForCharacter, SelectsTheFontsGlyph) {
  EXPECT_EQ(glyph_for_character(static_cast<std::uint8_t>(GetParam().character)), GetParam().glyph);
}

// The letters are not numbered straight through: w has no glyph, so x follows v with 22. The codes
// 0x84, 0x94 and 0x86 are ä, ö and å in code page 437; capitals, digits and the hyphen give -1.
INSTANTIATE_TEST_SUITE_P(
    Characters, GlyphForCharacter,
    ::testing::Values(CharacterGlyph{'a', 0}, CharacterGlyph{'t', 19}, CharacterGlyph{'v', 21},
                      CharacterGlyph{0x84, 26}, CharacterGlyph{0x94, 27}, CharacterGlyph{' ', 28},
                      CharacterGlyph{'x', 22}, CharacterGlyph{'y', 23}, CharacterGlyph{'z', 24},
                      CharacterGlyph{0x86, 25}, CharacterGlyph{'w', -1}, CharacterGlyph{'A', -1},
                      CharacterGlyph{'-', -1}, CharacterGlyph{'0', -1}, CharacterGlyph{0x8E, -1}));

TEST(DrawGlyph, WritesAll29By29PixelsAndNothingElse) {
  auto buffer = untouched_buffer();
  draw_glyph(*buffer, 40, 20, 28);  // the space: all background
  for (int row = 18; row < 52; ++row)
    for (int column = 38; column < 72; ++column) {
      // The loops reach two pixels before the glyph and three past it, so a square one pixel too
      // large fails.
      const bool inside = row >= 20 && row <= 48 && column >= 40 && column <= 68;
      EXPECT_EQ(pixel(*buffer, column, row), inside ? 0 : kUntouched)
          << "row " << row << ", column " << column;
    }
}

TEST(DrawGlyph, ShowsTheLastCellRowAndColumnOnePixelWide) {
  auto buffer = untouched_buffer();
  // A cell is four pixels wide, but 29 pixels hold seven whole cells and one pixel of the eighth.
  // Cell column 6 is thus pixels 24 to 27, and cell row 7 is pixel row 28 alone.
  draw_glyph(*buffer, 0, 0, 16);  // q: cell row 7 has ink in cell column 6 only
  for (int j = 0; j < 29; ++j)
    EXPECT_EQ(pixel(*buffer, j, 28), j >= 24 && j <= 27 ? 0xFF : 0x00) << "column " << j;
  for (int i = 0; i < 28; ++i) EXPECT_EQ(pixel(*buffer, 0, 29 + i), kUntouched);
  draw_glyph(*buffer, 0, 0, 19);  // t: cell column 7 has ink in cell row 2 only
  for (int i = 0; i < 29; ++i)
    EXPECT_EQ(pixel(*buffer, 28, i), i >= 8 && i <= 11 ? 0xFF : 0x00) << "row " << i;
  EXPECT_EQ(pixel(*buffer, 29, 8), kUntouched);
}

TEST(DrawGlyph, ContinuesOnTheNextRowPastColumn319) {
  auto buffer = untouched_buffer();
  // From column 300, 20 pixels fit in the row; the other nine land in columns 0 to 8 of the next.
  draw_glyph(*buffer, 300, 40, 28);
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(pixel(*buffer, 319, 40 + i), 0);
    EXPECT_EQ(pixel(*buffer, 8, 41 + i), 0);
    EXPECT_EQ(pixel(*buffer, 9, 41 + i), kUntouched);
  }
}

TEST(DrawGlyphAgainstLiteral, GivesTheSameBytesWrappingRoundTheStore) {
  auto fast = untouched_buffer(), literal = untouched_buffer();
  // Includes negative places and ones below the screen, where the index has to wrap. The buffers
  // are not refilled between draws, so each comparison also covers all earlier ones.
  const Int16 positions[][2] = {{0, 0},     {291, 171},       {300, 40},  {-5, -3},
                                {100, -15}, {0, 200},         {319, 203}, {-40, 204},
                                {32767, 0}, {-32768, -32768}, {150, 170}};
  std::uint8_t glyph = 0;
  for (const auto& p : positions) {
    glyph = static_cast<std::uint8_t>((glyph + 7) % kGlyphCount);
    draw_glyph(*fast, p[0], p[1], glyph);
    literal::draw_glyph(*literal, p[0], p[1], glyph);
    ASSERT_EQ(fast->store, literal->store) << "at " << p[0] << ", " << p[1];
  }
}

// Where each glyph of a word lands: drawn alone at that place, it gives the same bytes.
struct Layout {
  std::string word;
  Int16 x;
  Int16 y;
  std::vector<std::pair<int, std::uint8_t>> glyphs;  // (x, glyph)
};

class DrawText : public ::testing::TestWithParam<Layout> {};

TEST_P(DrawText, PlacesGlyphs36PixelsApart) {
  const Layout c = GetParam();
  auto drawn = untouched_buffer(), expected = untouched_buffer();
  draw_text(*drawn, c.x, c.y, c.word);
  for (auto [x, glyph] : c.glyphs) draw_glyph(*expected, static_cast<Int16>(x), c.y, glyph);
  EXPECT_EQ(drawn->store, expected->store);
}

// Characters without a glyph take no room: in "a-b" the b stands at 36, and "ABC 1" draws only its
// space, at the starting x. In "on" the second glyph starts at 336, past the row's end.
INSTANTIATE_TEST_SUITE_P(
    Words, DrawText,
    ::testing::Values(
        Layout{"", 10, 10, {}}, Layout{"t\x84\x84", 10, 55, {{10, 19}, {46, 26}, {82, 26}}},
        Layout{"kompoon",
               50,
               50,
               {{50, 10}, {86, 14}, {122, 12}, {158, 15}, {194, 14}, {230, 14}, {266, 13}}},
        Layout{"a-b", 0, 0, {{0, 0}, {36, 1}}}, Layout{"ABC 1", 5, 5, {{5, 28}}},
        Layout{"on", 300, 180, {{300, 14}, {336, 13}}}));

// The seventh glyph starts at 50 + 6 * 36 = 266 and its last column is 266 + 28 = 294. The first
// ends at 78, leaving columns 79 to 85 as the gap.
TEST(DrawText, KompoonEndsAtColumn294) {
  auto buffer = untouched_buffer();
  draw_text(*buffer, 50, 50, "kompoon");
  EXPECT_NE(pixel(*buffer, 294, 50), kUntouched);
  EXPECT_EQ(pixel(*buffer, 295, 50), kUntouched);
  EXPECT_EQ(pixel(*buffer, 80, 50), kUntouched);  // the gap after the first glyph
}

TEST(WordList, HoldsTheTwelveWordsInCodePage437) {
  EXPECT_EQ(kWordList.front(), "t\x84m\x84");
  EXPECT_EQ(kWordList[8], "t\x84\x84");
  // A character without a glyph would drop out of the drawn word unnoticed, so each one must have
  // a glyph.
  for (std::string_view word : kWordList)
    for (char c : word) EXPECT_GE(glyph_for_character(static_cast<std::uint8_t>(c)), 0);
}

}  // namespace
}  // namespace kakka
