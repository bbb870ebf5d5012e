// The text screen: console writing (placing, line ends, wrap, scrolling), the cursor,
// attributes, the blink phases and the picture made from the cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/text_screen.h"

namespace kakka {
namespace {

std::vector<std::uint8_t> picture_of(const TextScreen& screen, TextBlink blink = {}) {
  std::vector<std::uint8_t> pixels(kTextPixelCount, 0xEE);  // a value no colour has
  screen.render(blink, std::span<std::uint8_t, kTextPixelCount>(pixels.data(), kTextPixelCount));
  return pixels;
}

std::uint8_t pixel(const std::vector<std::uint8_t>& pixels, int x, int y) {
  return pixels[static_cast<std::size_t>(y) * kTextPixelWidth + static_cast<std::size_t>(x)];
}

TEST(TextScreen, StartsBlankInLightGreyOnBlackWithTheCursorHome) {
  const TextScreen screen;
  for (const TextCell& cell : screen.cells()) EXPECT_EQ(cell, (TextCell{' ', 0x07}));
  EXPECT_EQ(screen.cursor(), (TextCursor{0, 0, true}));
}

TEST(TextScreen, WritesPlaceBytesInTheCurrentAttributeAndMoveTheCursor) {
  TextScreen screen;
  screen.write("Hi");
  screen.set_attribute(0x1E);
  screen.write(std::string("\x84\x00", 2));
  EXPECT_EQ(screen.cell(0, 0), (TextCell{'H', 0x07}));
  EXPECT_EQ(screen.cell(1, 0), (TextCell{'i', 0x07}));
  EXPECT_EQ(screen.cell(2, 0), (TextCell{0x84, 0x1E}));
  EXPECT_EQ(screen.cell(3, 0), (TextCell{0x00, 0x1E}));  // byte 0 is a character too
  EXPECT_EQ(screen.cell(4, 0), (TextCell{' ', 0x07}));
  EXPECT_EQ(screen.cursor().column, 4);
  EXPECT_EQ(screen.cursor().row, 0);
}

TEST(TextScreen, ControlBytesMoveTheCursorAsTheConsoleDid) {
  struct Case {
    const char* text;
    const char* first_row;
    int column;
    int row;
    std::uint64_t bells;
  };
  const Case cases[] = {
      {"ab\r", "ab", 0, 0, 0},
      {"ab\n", "ab", 2, 1, 0},          // line feed alone keeps the column
      {"ab\r\n", "ab", 0, 1, 0},
      {"ab\rX", "Xb", 1, 0, 0},
      {"ab\b", "ab", 1, 0, 0},          // back space does not erase
      {"ab\bX", "aX", 2, 0, 0},
      {"\b\b", "", 0, 0, 0},            // and stops at column 0
      {"a\ab\a", "ab", 2, 0, 2},        // the bell places nothing
      {"\tx", "        x", 9, 0, 0},
      {"abcdefgh\t", "abcdefgh", 16, 0, 0},
      {"a\tb\tc", "a       b       c", 17, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScreen screen;
    screen.write(c.text);
    EXPECT_EQ(screen.row_text(0), c.first_row);
    EXPECT_EQ(screen.cursor().column, c.column);
    EXPECT_EQ(screen.cursor().row, c.row);
    EXPECT_EQ(screen.bells(), c.bells);
  }
}

TEST(TextScreen, WrapsAfterColumn79) {
  TextScreen screen;
  screen.write(std::string(80, 'x'));
  EXPECT_EQ(screen.row_text(0), std::string(80, 'x'));
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(screen.cursor().row, 1);
  screen.write("y");
  EXPECT_EQ(screen.row_text(1), "y");
  // A tab at the end of a row runs over into the next one and stops at its column 0.
  TextScreen tabbed;
  tabbed.write(std::string(78, 'x') + "\tz");
  EXPECT_EQ(tabbed.row_text(1), "z");
}

TEST(TextScreen, ScrollsUpWhenTheCursorPassesTheBottomRow) {
  TextScreen screen;
  for (int line = 0; line < kTextRows; ++line) screen.write("line " + std::to_string(line) + "\r\n");
  EXPECT_EQ(screen.row_text(0), "line 1");
  EXPECT_EQ(screen.row_text(23), "line 24");
  EXPECT_EQ(screen.row_text(24), "");
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(screen.cursor().row, 24);

  // Filling the bottom row moves on at once, as the teletype did; the new row is blank
  // in the attribute in use.
  screen.set_attribute(0x4F);
  screen.write(std::string(80, '#'));
  EXPECT_EQ(screen.row_text(0), "line 2");
  EXPECT_EQ(screen.row_text(23), std::string(80, '#'));
  EXPECT_EQ(screen.cell(0, 24), (TextCell{' ', 0x4F}));
  EXPECT_EQ(screen.cell(0, 22), (TextCell{'l', 0x07}));
  EXPECT_EQ(screen.cursor().row, 24);
}

TEST(TextScreen, ClearBlanksInTheCurrentAttributeAndSendsTheCursorHome) {
  TextScreen screen;
  screen.write("some text\r\nmore");
  screen.set_attribute(0x17);
  screen.clear();
  for (const TextCell& cell : screen.cells()) EXPECT_EQ(cell, (TextCell{' ', 0x17}));
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(screen.cursor().row, 0);
}

TEST(TextScreen, CursorMovesAreClampedToTheScreen) {
  TextScreen screen;
  screen.set_cursor(100, -3);
  EXPECT_EQ(screen.cursor().column, 79);
  EXPECT_EQ(screen.cursor().row, 0);
  screen.set_cursor(-1, 30);
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(screen.cursor().row, 24);
  screen.write("ab");
  EXPECT_EQ(screen.cell(0, 24).character, 'a');
}

TEST(TextBlinkPhase, FollowsTheRefreshCount) {
  struct Case {
    std::uint64_t refresh;
    bool cursor;
    bool characters;
  };
  const Case cases[] = {{0, true, true},   {7, true, true},    {8, false, true},
                        {15, false, true}, {16, true, false},  {24, false, false},
                        {31, false, false}, {32, true, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.refresh);
    EXPECT_EQ(text_blink_at_refresh(c.refresh), (TextBlink{c.cursor, c.characters}));
  }
  EXPECT_EQ(text_blink_at_seconds(0.0), text_blink_at_refresh(0));
  EXPECT_EQ(text_blink_at_seconds(-1.0), text_blink_at_refresh(0));
  EXPECT_EQ(text_blink_at_seconds(8.5 / 70.0), text_blink_at_refresh(8));
  EXPECT_EQ(text_blink_at_seconds(1.0), text_blink_at_refresh(70));
}

TEST(TextPicture, CellsShowTheirGlyphInTheirColoursWithABlankNinthColumn) {
  TextScreen screen;
  screen.set_cursor(1, 2);
  screen.set_attribute(0x1E);  // yellow on blue
  screen.write("A");
  screen.set_cursor_visible(false);
  const std::vector<std::uint8_t> pixels = picture_of(screen);
  const TextGlyph& glyph = cp437_glyph('A');
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      const bool lit = (glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
      EXPECT_EQ(pixel(pixels, 9 + x, 32 + y), lit ? 0x0E : 0x01) << x << "," << y;
    }
    EXPECT_EQ(pixel(pixels, 9 + 8, 32 + y), 0x01);
  }
  // Everything else is the blank screen, light grey on black: colour 0.
  int others = 0;
  for (int y = 0; y < kTextPixelHeight; ++y)
    for (int x = 0; x < kTextPixelWidth; ++x)
      if (!(x >= 9 && x < 18 && y >= 32 && y < 48)) others += pixel(pixels, x, y) != 0;
  EXPECT_EQ(others, 0);
}

TEST(TextPicture, LineDrawingCodesJoinAcrossCellsAndOthersDoNot) {
  TextScreen screen;
  screen.set_cursor_visible(false);
  screen.write("\xC4\xC4\r\n\xB2\xB2");
  const std::vector<std::uint8_t> pixels = picture_of(screen);
  int line_y = -1;
  for (int y = 0; y < kTextCellHeight; ++y)
    if (pixel(pixels, 0, y) == 7) line_y = y;
  ASSERT_GE(line_y, 0);
  for (int x = 0; x < 2 * kTextCellWidth; ++x) EXPECT_EQ(pixel(pixels, x, line_y), 7) << x;
  for (int y = 16; y < 32; ++y) EXPECT_EQ(pixel(pixels, 8, y), 0) << y;  // the shade's 9th column
}

TEST(TextPicture, CursorIsAnUnderlineInTheCellsForegroundThatBlinks) {
  TextScreen screen;
  screen.set_attribute(0x2C);  // light red on green
  screen.write(" ");
  struct Case {
    bool visible;
    TextBlink blink;
    bool drawn;
  };
  const Case cases[] = {{true, {true, true}, true},
                        {true, {false, true}, false},
                        {false, {true, true}, false}};
  screen.set_cursor(5, 3);
  for (const Case c : cases) {
    screen.set_cursor_visible(c.visible);
    const std::vector<std::uint8_t> pixels = picture_of(screen, c.blink);
    const int left = 5 * 9;
    const int top = 3 * 16;
    for (int y = 0; y < kTextCellHeight; ++y) {
      const bool underline = c.drawn && y >= 13 && y <= 14;
      for (int x = 0; x < kTextCellWidth; ++x)
        EXPECT_EQ(pixel(pixels, left + x, top + y), underline ? 7 : 0) << x << "," << y;
    }
  }
  // Over a written cell the underline takes that cell's foreground colour.
  screen.set_cursor(0, 0);
  screen.set_cursor_visible(true);
  const std::vector<std::uint8_t> pixels = picture_of(screen);
  EXPECT_EQ(pixel(pixels, 8, 12), 0x02);
  EXPECT_EQ(pixel(pixels, 8, 13), 0x0C);
  EXPECT_EQ(pixel(pixels, 8, 14), 0x0C);
  EXPECT_EQ(pixel(pixels, 8, 15), 0x02);
}

TEST(TextPicture, BlinkingCharactersVanishIntoTheirBackgroundInTheOffPhase) {
  TextScreen screen;
  screen.set_cursor_visible(false);
  screen.set_attribute(0xF9);  // blinking light blue on light grey (bit 7 blinks, bg 7)
  screen.write("\xDB");
  const std::vector<std::uint8_t> shown = picture_of(screen, {true, true});
  const std::vector<std::uint8_t> hidden = picture_of(screen, {true, false});
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      EXPECT_EQ(pixel(shown, x, y), 9);
      EXPECT_EQ(pixel(hidden, x, y), 7);
    }
  }
}

}  // namespace
}  // namespace kakka
