// The text screen: console writing (placing, line ends, wrap, scrolling), the cursor and
// the attributes.
#include <gtest/gtest.h>

#include <string>

#include "machine/text_screen.h"

namespace kakka {
namespace {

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
  };
  const Case cases[] = {
      {"ab\r", "ab", 0, 0},
      {"ab\n", "ab", 2, 1},  // line feed alone keeps the column
      {"ab\r\n", "ab", 0, 1},
      {"ab\rX", "Xb", 1, 0},
      {"ab\b", "ab", 1, 0},  // back space does not erase
      {"ab\bX", "aX", 2, 0},
      {"\b\b", "", 0, 0},  // and stops at column 0
      {"a\ab\a", "ab", 2, 0},  // the bell places nothing
      {"\tx", "        x", 9, 0},
      {"abcdefgh\t", "abcdefgh", 16, 0},
      {"a\tb\tc", "a       b       c", 17, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScreen screen;
    screen.write(c.text);
    EXPECT_EQ(screen.row_text(0), c.first_row);
    EXPECT_EQ(screen.cursor().column, c.column);
    EXPECT_EQ(screen.cursor().row, c.row);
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

}  // namespace
}  // namespace kakka
