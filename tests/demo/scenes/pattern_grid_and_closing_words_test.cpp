// The pattern grid and the closing words, which take their first blur shift from it.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/render/big_font.h"
#include "demo/render/filters.h"
#include "demo/render/stamps.h"
#include "demo/scenes/scene_rig.h"
#include "demo/scenes/closing_words_scene.h"
#include "demo/scenes/pattern_grid_scene.h"

namespace kakka::testing {
namespace {

// The squares' corner after wrapping to 16 bits, comparable as a whole through the defaulted
// equality.
struct Position {
  Int16 x, y;
  friend bool operator==(const Position&, const Position&) = default;
};

// Square (row, col) at frame n, written out as the lattice formula reads.
Position square(int row, int col, int n) {
  // The frame number shifts the wave along the rows, while the column just scales its height, so
  // squares move up and down and never sideways. For (10, 5) at n 2 this is 20 * cos(0.8) *
  // cos(1.0), about 7.5, rounded to 8: y is 40 + 40 + 8 = 88.
  const double d = 20 * std::cos(row * 0.1 - n * 0.1) * std::cos(col * 0.2);
  return {wrap16(30 + 3 * row + 10 * col), wrap16(40 + 4 * row + round_half_away(d))};
}

void draw_pattern_grid(ReferenceFrame& reference, Int16 n, bool with_pattern = true) {
  clear_buffer(*reference);
  // The pattern comes first because the squares are laid over what is already in the frame store.
  // It takes the state, whose frame_buffer points at the reference's own buffer.
  if (with_pattern) draw_pattern(reference.state, n);
  for (int row = 0; row <= 20; ++row)
    for (int col = 0; col <= 20; ++col) {
      const Position p = square(row, col, n);
      lighten_block(*reference, p.x, p.y);
    }
}

TEST(PatternGridScene, FramesMatchThePatternUnderTheWavingSquares) {
  SceneRig rig;
  rig.state.loop_j = 40;  // left by the dot field: reset on entry
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 3 ? 15 : 16; };
  run_pattern_grid_scene(rig.state, rig.machine);
  ASSERT_EQ(rig.display.frames.size(), 3u);

  EXPECT_EQ(square(0, 0, 1), (Position{30, 60}));
  EXPECT_EQ(square(1, 0, 1), (Position{33, 64}));
  EXPECT_EQ(square(10, 5, 1), (Position{110, 87}));
  EXPECT_EQ(square(5, 10, 1), (Position{145, 52}));
  EXPECT_EQ(square(10, 5, 2), (Position{110, 88}));
  ReferenceFrame reference;
  for (int n = 1; n <= 3; ++n) {
    draw_pattern_grid(reference, wrap16(n));
    EXPECT_EQ(differing_pixels(rig.display.frames[n - 1], reference.picture()), 0) << n;
  }
  // loop_j serves as the frame counter here, so it ends at 3, while loop_i and offset_a stop at
  // 20, the last index of the 21 by 21 grid.
  EXPECT_EQ(rig.state.loop_j, 3);
  EXPECT_EQ(rig.state.loop_i, 20);
  EXPECT_EQ(rig.state.offset_a, 20);
}

TEST(PatternGridScene, PaletteQuartersWrapIntoSixBits) {
  SceneRig rig;
  begin_pattern_grid(rig.state, rig.machine);
  const Palette& p = rig.display.palette();
  // Both sides of the quarter boundaries are checked, since a ramp that starts or ends one entry
  // off would show there first.
  EXPECT_EQ(p[0], (Rgb6{0, 0, 0}));
  EXPECT_EQ(p[63], (Rgb6{0, 0, 63}));
  EXPECT_EQ(p[64], (Rgb6{0, 0, 63}));
  EXPECT_EQ(p[127], (Rgb6{0, 63, 0}));
  EXPECT_EQ(p[128], (Rgb6{0, 63, 0}));
  EXPECT_EQ(p[191], (Rgb6{31, 0, 0}));
  EXPECT_EQ(p[192], (Rgb6{31, 0, 0}));
  EXPECT_EQ(p[255], (Rgb6{62, 63, 63}));
  EXPECT_EQ(rig.display.sent[64].blue, 255);  // 63 - 64 sent as its low byte
}

TEST(PatternGridScene, CounterComingRoundToMinusOneDrawsTheSquaresAlone) {
  SceneRig rig;
  begin_pattern_grid(rig.state, rig.machine);
  // The frame raises the counter before using it, so the three frames run at -1, 0 and 1. Starting
  // from -2 reaches the -1 case without running through the whole 16-bit range.
  rig.state.loop_j = -2;
  for (int frame = 0; frame < 3; ++frame) pattern_grid_frame(rig.state, rig.machine);
  EXPECT_EQ(rig.state.loop_j, 1);
  ReferenceFrame reference;
  draw_pattern_grid(reference, -1, /*with_pattern=*/false);
  EXPECT_EQ(differing_pixels(rig.display.frames[0], reference.picture()), 0);
  // At 0 the pattern is back, so -1 is the value that leaves it out, not zero.
  draw_pattern_grid(reference, 0);
  EXPECT_EQ(differing_pixels(rig.display.frames[1], reference.picture()), 0);
}

// The three lines are drawn first and blurred together once. The bytes \x84 are the code page 437
// letter ä, as the font is indexed by byte.
void draw_closing_words(ReferenceFrame& reference, Int16 blur_source) {
  clear_buffer(*reference);
  draw_text(*reference, 10, 5, "jeess");
  draw_text(*reference, 10, 55, "t\x84\x84\x84");
  draw_text(*reference, 10, 105, "loppuuu");
  box_blur(*reference, blur_source);
}

TEST(ClosingWordsScene, FirstFrameTakesShiftTwoFromThePatternGridThenTwentyEight) {
  SceneRig rig;
  // One real pattern grid frame leaves the counters at 20 for the first blur. It also takes
  // frames[0], so the closing words own indices 1 to 3.
  begin_pattern_grid(rig.state, rig.machine);
  pattern_grid_frame(rig.state, rig.machine);
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 3 ? 16 : 15; };
  run_closing_words_scene(rig.state, rig.machine);
  ASSERT_EQ(rig.display.frames.size(), 4u);

  ReferenceFrame reference;
  draw_closing_words(reference, 20);
  EXPECT_EQ(differing_pixels(rig.display.frames[1], reference.picture()), 0);
  // From the second frame on the blur works from 255, the value loop_i still holds at the end, and
  // the picture no longer changes.
  draw_closing_words(reference, 255);
  EXPECT_EQ(differing_pixels(rig.display.frames[2], reference.picture()), 0);
  EXPECT_EQ(rig.display.frames[3], rig.display.frames[2]);  // a still image from then on
  EXPECT_NE(rig.display.frames[1], rig.display.frames[2]);

  for (int i = 0; i < 256; ++i) {
    const auto grey = static_cast<std::uint8_t>(i / 4);
    // The grey ramp must be in place at the first closing words copy, although that picture was
    // still blurred with 20. Dividing by 4 maps 0 to 255 onto the six-bit range 0 to 63.
    ASSERT_EQ(rig.display.palettes[1][i], (Rgb6{grey, grey, grey})) << i;
  }
  EXPECT_EQ(rig.state.loop_i, 255);
}

}  // namespace
}  // namespace kakka::testing
