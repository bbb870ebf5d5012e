/*
 * Tests the small stamps drawn into the frame store and the dotted pattern. Each is first checked
 * on chosen pixels, with the byte arithmetic and the wrap of the 16-bit index worked out, and then
 * compared with its literal version over many inputs. The stamps take a buffer directly; the
 * pattern works through a DemoState, whose frame_buffer the tests aim at a store they own, and
 * leaves its last row counter in pattern_row.
 */
#include "demo/render/stamps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "demo/demo_state.h"
#include "support/literal_render.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/render_fixture.h"

namespace kakka {
namespace {

using test::count_non_zero;
using test::fill_random;
using test::make_buffer;
using test::pixel;

struct PixelChange {
  int before;
  int after;
};

class BrightenBlock : public ::testing::TestWithParam<PixelChange> {};

TEST_P(BrightenBlock, AddsFiveButHolds55) {
  auto buffer = make_buffer();
  // Column 25, row 35 lies inside the block, which covers columns 20 to 30 and rows 30 to 40.
  pixel(*buffer, 25, 35) = static_cast<std::uint8_t>(GetParam().before);
  brighten_block(*buffer, 20, 30);
  EXPECT_EQ(pixel(*buffer, 25, 35), GetParam().after);
}

// The hold is for 55 itself and is no ceiling: 54 goes past it to 59. 253 + 5 = 258 is stored as
// 2.
INSTANTIATE_TEST_SUITE_P(Values, BrightenBlock,
                         ::testing::Values(PixelChange{54, 59}, PixelChange{55, 55},
                                           PixelChange{50, 55}, PixelChange{253, 2},
                                           PixelChange{0, 5}));

class LightenBlock : public ::testing::TestWithParam<PixelChange> {};

TEST_P(LightenBlock, AddsTenModulo256) {
  auto buffer = make_buffer();
  pixel(*buffer, 25, 35) = static_cast<std::uint8_t>(GetParam().before);
  lighten_block(*buffer, 20, 30);
  EXPECT_EQ(pixel(*buffer, 25, 35), GetParam().after);
}

// 250 + 10 = 260 is stored as 4, and 55 gets no special treatment here.
INSTANTIATE_TEST_SUITE_P(Values, LightenBlock,
                         ::testing::Values(PixelChange{250, 4}, PixelChange{246, 0},
                                           PixelChange{55, 65}, PixelChange{0, 10}));

TEST(BigBlocks, CoverExactlyElevenByElevenPixels) {
  for (auto stamp : {&brighten_block, &lighten_block}) {
    auto buffer = make_buffer();
    stamp(*buffer, 300, 10);  // columns 300 to 310: the last 9 continue on the next row
    // On a black store a stamped pixel ends at 5 or 10, so the count of 11 x 11 = 121 together
    // with the loop below rules out lit pixels elsewhere.
    EXPECT_EQ(count_non_zero(*buffer), 121);
    for (int i = 0; i < 11; ++i)
      for (int j = 0; j < 11; ++j) EXPECT_NE(pixel(*buffer, 300 + j, 10 + i), 0);
  }
}

TEST(ReflectBlock, AtANegativeRowReadsTheRowAboveNearTheMiddle) {
  auto buffer = make_buffer();
  fill_random(*buffer, 11);
  const auto before = buffer->store;
  reflect_block(*buffer, 100, -10);
  // Row -10, column 100 is index -3100, which wraps to 62436: row 195, column 36. The mirrored
  // source, column 320 - 100 = 220 of row -11, is index -3300, which wraps to 62236: row 194,
  // column 156. The source runs leftwards as the block runs right.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(pixel(*buffer, 36 + j, 195 + i),
                static_cast<std::uint8_t>(
                    before[static_cast<std::size_t>((194 + i) * 320 + 156 - j)] + 1))
          << "block row " << i << ", column " << j;
  // Adding 1 modulo 256 always alters a byte, so the changed bytes are exactly the 4 x 4 written
  // ones.
  int changed = 0;
  for (std::size_t k = 0; k < before.size(); ++k) changed += before[k] != buffer->store[k];
  EXPECT_EQ(changed, 16);
}

TEST(ReflectBlock, TakesTheMirroredPixelOneRowUpOrItself) {
  auto buffer = make_buffer();
  fill_random(*buffer, 12);
  // Both sources are read before stamping changes them. For x = 5 the mirror is column 315 one row
  // up; for x = 0 it is column 320 of row 19, index 6400, which is column 0 of row 20 itself.
  const std::uint8_t mirrored = pixel(*buffer, 315, 9);
  const std::uint8_t itself = pixel(*buffer, 0, 20);
  reflect_block(*buffer, 5, 10);
  reflect_block(*buffer, 0, 20);
  EXPECT_EQ(pixel(*buffer, 5, 10), static_cast<std::uint8_t>(mirrored + 1));
  EXPECT_EQ(pixel(*buffer, 0, 20), static_cast<std::uint8_t>(itself + 1));
}

TEST(ReflectBlock, ReadsWhatTheSameBlockWroteNearTheMiddleColumns) {
  // At x = 158 the block writes columns 158 to 161 and reads columns 162 to 159 of the
  // row above, so rows 51 to 53 read what rows 50 to 52 of the same block wrote: on a
  // black picture column 160 climbs 1, 2, 3, 4 while column 158 stays 1.
  auto buffer = make_buffer();
  reflect_block(*buffer, 158, 50);
  for (int i = 0; i < 4; ++i) {
    // Column 160 is its own mirror, so each row adds 1 to the row above; column 158 reads column
    // 162, which this block leaves black.
    EXPECT_EQ(pixel(*buffer, 160, 50 + i), i + 1);
    EXPECT_EQ(pixel(*buffer, 158, 50 + i), 1);
  }
}

struct DotCase {
  Int16 x;
  Int16 y;
  std::vector<std::pair<int, int>> pixels;  // (column, row)
};

class StampDot : public ::testing::TestWithParam<DotCase> {};

TEST_P(StampDot, FillsTheMirroredSquare) {
  const DotCase c = GetParam();
  auto buffer = make_buffer();
  stamp_dot(*buffer, c.x, c.y, 0x1FF);  // only the low byte counts
  EXPECT_EQ(count_non_zero(*buffer), static_cast<int>(c.pixels.size()));
  for (auto [column, row] : c.pixels) EXPECT_EQ(pixel(*buffer, column, row), 0xFF);
}

// The columns run down from 320 - x, over rows y - 1 to y + 1. For x = 0 the first of them is 320,
// which is column 0 of the next row, hence rows 50 to 52 there.
INSTANTIATE_TEST_SUITE_P(Positions, StampDot,
                         ::testing::Values(DotCase{100,
                                                   50,
                                                   {{218, 49},
                                                    {219, 49},
                                                    {220, 49},
                                                    {218, 50},
                                                    {219, 50},
                                                    {220, 50},
                                                    {218, 51},
                                                    {219, 51},
                                                    {220, 51}}},
                                           DotCase{0,
                                                   50,
                                                   {{0, 50},
                                                    {0, 51},
                                                    {0, 52},
                                                    {318, 49},
                                                    {319, 49},
                                                    {318, 50},
                                                    {319, 50},
                                                    {318, 51},
                                                    {319, 51}}}));

struct PatternDot {
  Int16 ramp_top;
  int col;
  int row;
  int colour;
};

class DrawPattern : public ::testing::TestWithParam<PatternDot> {};

TEST_P(DrawPattern, ColoursTheDotWithRampXorRow) {
  const PatternDot c = GetParam();
  auto buffer = make_buffer();
  DemoState state;
  // The state only borrows the pointer; the unique_ptr keeps ownership, so the buffer must outlive
  // the call.
  state.frame_buffer = buffer.get();
  draw_pattern(state, c.ramp_top);
  EXPECT_EQ(pixel(*buffer, 2 * c.col, 2 * c.row), c.colour);
  EXPECT_EQ(state.pattern_row, 98);
}

// The ramp is ramp_top - col mod (ramp_top + 1). For ramp top 3 and column 5 it is 3 - 1 = 2, and
// 2 xor 6 = 4. With 300 only the low byte, 44, is stored. For -3 the divisor is -2, giving -3 - 1
// = -4, stored as 0xFC.
INSTANTIATE_TEST_SUITE_P(Dots, DrawPattern,
                         ::testing::Values(PatternDot{3, 5, 6, 4}, PatternDot{40, 45, 2, 38},
                                           PatternDot{300, 0, 0, 44}, PatternDot{0, 158, 98, 98},
                                           PatternDot{0, 77, 13, 13}, PatternDot{-3, 5, 0, 0xFC}));

TEST(DrawPattern, TouchesOnlyTheEvenDotsOfTheGrid) {
  auto buffer = make_buffer();
  buffer->store.fill(0xAA);
  DemoState state;
  state.frame_buffer = buffer.get();
  draw_pattern(state, 0);  // every dot takes its row counter: horizontal bands
  for (int row = 0; row < 202; ++row)
    for (int column = 0; column < 320; ++column) {
      // Row counters run from 0 to 98 and column counters from 0 to 158, both doubled, so the last
      // dot is at row 196, column 316.
      const bool dot = row % 2 == 0 && column % 2 == 0 && row <= 196 && column <= 316;
      EXPECT_EQ(pixel(*buffer, column, row), dot ? row / 2 : 0xAA)
          << "row " << row << ", column " << column;
    }
}

TEST(DrawPattern, DrawsNothingForTheRampTopThatWouldDivideByZero) {
  auto buffer = make_buffer();
  DemoState state;
  state.frame_buffer = buffer.get();
  draw_pattern(state, -1);
  EXPECT_EQ(count_non_zero(*buffer), 0);
}

// Random calls all over the 16-bit range, blocks that wrap round the store and blocks
// near the middle columns included, give the bytes of the plain loops.
TEST(StampsAgainstLiteral, GiveTheSameBytes) {
  auto fast = make_buffer(), literal = make_buffer();
  fill_random(*fast, 21);
  fill_random(*literal, 21);
  std::mt19937 random(22);
  // Draws from four equally likely ranges: -200 to 199 across the picture's edges, 150 to 169
  // where a block can read its own writes, -20 to 19 round the origin, and the whole 16-bit range.
  auto coordinate = [&random]() -> Int16 {
    switch (random() % 4) {
      case 0:
        return static_cast<Int16>(static_cast<int>(random() % 400) - 200);
      case 1:
        return static_cast<Int16>(150 + static_cast<int>(random() % 20));
      case 2:
        return static_cast<Int16>(static_cast<int>(random() % 40) - 20);
      default:
        return static_cast<Int16>(random());
    }
  };
  // The stores are not refilled between calls, so each call works on what earlier ones left; the
  // fixed seeds make a reported call number repeatable.
  for (int call = 0; call < 20000; ++call) {
    const Int16 x = coordinate(), y = coordinate();
    const Int16 colour = static_cast<Int16>(random());
    switch (call % 4) {
      case 0:
        brighten_block(*fast, x, y);
        literal::brighten_block(*literal, x, y);
        break;
      case 1:
        lighten_block(*fast, x, y);
        literal::lighten_block(*literal, x, y);
        break;
      case 2:
        reflect_block(*fast, x, y);
        literal::reflect_block(*literal, x, y);
        break;
      default:
        stamp_dot(*fast, x, y, colour);
        literal::stamp_dot(*literal, x, y, colour);
        break;
    }
    ASSERT_EQ(fast->store, literal->store) << "call " << call << " at " << x << ", " << y;
  }
}

TEST(DrawPatternAgainstLiteral, GivesTheSameBytes) {
  auto fast = make_buffer(), literal = make_buffer();
  // -1 is not listed, since its divisor would be 0; it has its own test above. New states for each
  // ramp top keep an earlier pattern_row from hiding a difference.
  for (Int16 ramp_top : {0, 1, 2, 3, 40, 157, 158, 159, 255, 300, 32767, -2, -3, -200, -32768}) {
    fill_random(*fast, 31);
    fill_random(*literal, 31);
    DemoState fast_state, literal_state;
    fast_state.frame_buffer = fast.get();
    literal_state.frame_buffer = literal.get();
    draw_pattern(fast_state, ramp_top);
    literal::draw_pattern(literal_state, ramp_top);
    ASSERT_EQ(fast->store, literal->store) << "ramp top " << ramp_top;
    EXPECT_EQ(fast_state.pattern_row, literal_state.pattern_row);
  }
}

}  // namespace
}  // namespace kakka
