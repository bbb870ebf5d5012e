// The text screen as the monitor shows it: the blink phases and the picture made from the
// cells.
#include "picture/text_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kakka {
namespace {

// A pixel that render_text leaves unwritten keeps 0xEE and so fails a comparison with a colour
// number. The default TextBlink{} serves the tests in which the phase makes no difference.
std::vector<std::uint8_t> picture_of(const TextScreen& screen, TextBlink blink = {}) {
  std::vector<std::uint8_t> pixels(kTextPixelCount, 0xEE);  // a value no colour has
  render_text(screen, blink, std::span<std::uint8_t, kTextPixelCount>(pixels.data(), kTextPixelCount));
  return pixels;
}

// Pixels lie row by row, one byte each, so (9, 32) is at 32 * kTextPixelWidth + 9. The index is
// unchecked: x and y must lie inside the picture.
std::uint8_t pixel(const std::vector<std::uint8_t>& pixels, int x, int y) {
  return pixels[static_cast<std::size_t>(y) * kTextPixelWidth + static_cast<std::size_t>(x)];
}

TEST(TextBlinkPhase, FollowsTheRefreshCount) {
  struct Case {
    std::uint64_t refresh;
    bool cursor;
    bool characters;
  };
  // The cursor flips every 8 refreshes and the characters every 16. At refresh 24, 24 / 8 = 3 is
  // odd and 24 / 16 = 1 is odd, so both are off; at 32 the quotients are 4 and 2, and both are on
  // again.
  const Case cases[] = {{0, true, true},   {7, true, true},    {8, false, true},
                        {15, false, true}, {16, true, false},  {24, false, false},
                        {31, false, false}, {32, true, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.refresh);
    EXPECT_EQ(text_blink_at_refresh(c.refresh), (TextBlink{c.cursor, c.characters}));
  }
  EXPECT_EQ(text_blink_at_seconds(0.0), text_blink_at_refresh(0));
  // A time before the start counts as refresh 0, and a time within a refresh rounds down: 8.5
  // becomes 8.
  EXPECT_EQ(text_blink_at_seconds(-1.0), text_blink_at_refresh(0));
  EXPECT_EQ(text_blink_at_seconds(8.5 / 70.0), text_blink_at_refresh(8));
  EXPECT_EQ(text_blink_at_seconds(1.0), text_blink_at_refresh(70));
}

TEST(TextBlinkPhase, NextChangeIsTheNextEighthRefreshAndShowsTheNewPhase) {
  struct Case {
    double seconds;
    double next;
  };
  // The next change lies strictly after the given time, so 0.0 gives refresh 8 and not 0. One
  // second is refresh 70, and the next multiple of 8 is 72.
  const Case cases[] = {{-1.0, 8 / 70.0},  {0.0, 8 / 70.0},          {7.9 / 70, 8 / 70.0},
                        {8.1 / 70, 16 / 70.0}, {1.0, 72 / 70.0}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_NEAR(next_text_blink_change(c.seconds), c.next, 1e-12);
  }
  // At the instant given the blink has changed, even where k / 70 rounds below refresh k.
  for (std::uint64_t refresh = 0; refresh < 100000; refresh += 7) {
    const double seconds = static_cast<double>(refresh) / 70.0;
    const double next = next_text_blink_change(seconds);
    ASSERT_GT(next, seconds);
    ASSERT_NE(text_blink_at_seconds(next), text_blink_at_seconds(seconds)) << refresh;
    // The largest double below next must still show the old phase, so next is the very first
    // instant of the new one. A host that sleeps until then neither wakes early nor draws the old
    // phase again.
    ASSERT_EQ(text_blink_at_seconds(std::nextafter(next, 0.0)), text_blink_at_seconds(seconds))
        << refresh;
  }
}

TEST(TextPicture, CellsShowTheirGlyphInTheirColoursWithABlankNinthColumn) {
  TextScreen screen;
  screen.set_cursor(1, 2);
  screen.set_attribute(0x1E);  // yellow on blue
  screen.write("A");
  // The write leaves the cursor in the cell after the A, where its underline would count among the
  // other pixels below.
  screen.set_cursor_visible(false);
  const std::vector<std::uint8_t> pixels = picture_of(screen);
  const TextGlyph& glyph = cp437_glyph('A');
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      // Bit 7 of a glyph row is the leftmost pixel, hence 7 - x.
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
  // The row of the line is searched for, not assumed; -1 means none was found, and the assertion
  // then stops the test before pixel() gets a negative y.
  int line_y = -1;
  for (int y = 0; y < kTextCellHeight; ++y)
    if (pixel(pixels, 0, y) == 7) line_y = y;
  ASSERT_GE(line_y, 0);
  // Eighteen pixels span both cells, including their ninth columns at x = 8 and x = 17, where a
  // gap would show.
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
  // This cell has not been written, so the underline there is colour 7 on 0, not the 0x2C of the
  // space at column 0, row 0.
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
  // The last case above left the cursor hidden.
  screen.set_cursor_visible(true);
  const std::vector<std::uint8_t> pixels = picture_of(screen);
  // Rows 12 and 15 frame the two underline rows and keep the background, 2. At x = 8 the underline
  // is seen to cover the ninth column too.
  EXPECT_EQ(pixel(pixels, 8, 12), 0x02);
  EXPECT_EQ(pixel(pixels, 8, 13), 0x0C);
  EXPECT_EQ(pixel(pixels, 8, 14), 0x0C);
  EXPECT_EQ(pixel(pixels, 8, 15), 0x02);
}

TEST(TextPicture, BlinkingCharactersVanishIntoTheirBackgroundInTheOffPhase) {
  TextScreen screen;
  screen.set_cursor_visible(false);
  screen.set_attribute(0xF9);  // blinking light blue on light grey (bit 7 blinks, bg 7)
  // The full block lights all the glyph's pixels, so a single colour is expected throughout:
  // foreground 9 when shown, background 7 when hidden.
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

// A host that draws again only the rows that a blink can change gets the whole picture of
// the new phase: every other row is the same in every phase.
TEST(TextPicture, OnlyTheRowsABlinkChangesDifferBetweenPhases) {
  TextScreen screen;
  screen.write("Valitse\r\n\r\n");
  screen.set_attribute(0x8E);  // blinking yellow on black
  screen.write("vilkkuu");
  // Without this the text on row 5 would blink as well, and that row would change even with the
  // cursor hidden.
  screen.set_attribute(kLightGreyOnBlack);
  screen.write("\r\n\r\n\r\n> ");  // the cursor on row 5
  const TextBlink phases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const bool cursor_visible : {true, false}) {
    screen.set_cursor_visible(cursor_visible);
    for (int row = 0; row < kTextRows; ++row) {
      const bool expected = row == 2 || (cursor_visible && row == 5);
      EXPECT_EQ(blink_changes_row(screen.cells(), screen.cursor(), row), expected) << row;
    }
    for (const TextBlink from : phases) {
      for (const TextBlink to : phases) {
        // Starting from the old phase's picture, only the flagged rows are drawn over. Equality
        // with a full render then shows that no changing row was missed and that render_text_row
        // draws the same pixels as render_text.
        std::vector<std::uint8_t> redrawn = picture_of(screen, from);
        for (int row = 0; row < kTextRows; ++row) {
          if (blink_changes_row(screen.cells(), screen.cursor(), row))
            render_text_row(screen.cells(), screen.cursor(), to, row,
                            std::span<std::uint8_t, kTextPixelCount>(redrawn.data(), kTextPixelCount));
        }
        EXPECT_EQ(redrawn, picture_of(screen, to));
      }
    }
  }
}

}  // namespace
}  // namespace kakka
