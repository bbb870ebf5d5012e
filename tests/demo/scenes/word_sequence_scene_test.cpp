/*
 * Runs the word sequence scene on a rig of test doubles and checks its frame count, pictures,
 * smear offsets and palette. The expected pictures are drawn into a separate frame store with the
 * same text and filter routines, then compared byte by byte with what the display recorded. Tests
 * that step single frames load the palette first, as the scene's own start would otherwise do.
 */
#include "demo/scenes/word_sequence_scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/render/big_font.h"
#include "demo/render/filters.h"
#include "demo/scenes/scene_rig.h"

namespace kakka::testing {
namespace {

TEST(WordSequenceScene, ShowsEightyThreeFramesAndLeavesItsCounters) {
  SceneRig rig;
  rig.kit.current_order = 2;  // whatever the song does, the scene never asks
  run_word_sequence_scene(rig.state, rig.machine);
  EXPECT_EQ(rig.display.frames.size(), 83u);
  EXPECT_EQ(rig.kit.order_queries, 0);
  EXPECT_EQ(rig.state.tick, 83);
  EXPECT_EQ(rig.state.loop_i, 255);
  EXPECT_EQ(rig.state.offset_a, 6);
  // Tick 83 gives an angle of 33.2: its sine times 6 rounds to 6 and its cosine times 6 to -1.
  EXPECT_EQ(rig.state.offset_b, -1);
}

// Frame n shows word (n - 1) div 7, smeared with the offsets of tick n and no shift.
TEST(WordSequenceScene, EveryFrameIsOneFilterPassOverItsWord) {
  SceneRig rig;
  run_word_sequence_scene(rig.state, rig.machine);
  ReferenceFrame reference;
  for (int frame = 1; frame <= 83; ++frame) {
    SCOPED_TRACE(frame);
    clear_buffer(*reference);
    // Frames 1 to 7 give index 0 and frames 78 to 83 give index 11, so the last word is shown for
    // six frames instead of seven.
    draw_text(*reference, 50, 50, kWordList[static_cast<std::size_t>((frame - 1) / 7)]);
    const auto offset_a = wrap16(round_half_away(std::sin(frame * 0.4) * 6));
    const auto offset_b = wrap16(round_half_away(std::cos(frame * 0.4) * 6));
    spread_filter_a(*reference, offset_a, offset_b, 0);
    ASSERT_EQ(differing_pixels(rig.display.frames[frame - 1], reference.picture()), 0);
  }
}

TEST(WordSequenceScene, FirstOffsetsSwingAsTheAngleAdvances) {
  SceneRig rig;
  load_word_sequence_palette(rig.state, rig.machine);
  // The pairs belong to ticks 1 to 5. At tick 1 the angle is 0.4, so 6 * sin is 2.34 and 6 * cos
  // is 5.53, rounded to 2 and 6.
  const std::array<std::pair<Int16, Int16>, 5> expected = {
      {{2, 6}, {4, 4}, {6, 2}, {6, 0}, {5, -2}}};
  for (const auto& [a, b] : expected) {
    word_sequence_frame(rig.state, rig.machine);
    EXPECT_EQ(rig.state.offset_a, a);
    EXPECT_EQ(rig.state.offset_b, b);
  }
}

TEST(WordSequenceScene, PaletteShowsTheWrappedRedRamp) {
  SceneRig rig;
  load_word_sequence_palette(rig.state, rig.machine);
  const Palette& p = rig.display.palette();
  EXPECT_EQ(p[0], (Rgb6{22, 0, 0}));
  EXPECT_EQ(p[3], (Rgb6{22, 0, 0}));
  EXPECT_EQ(p[4], (Rgb6{23, 1, 1}));
  EXPECT_EQ(p[167], (Rgb6{63, 41, 41}));
  // Red is the entry divided by 4 plus 22, so entry 168 reaches 42 + 22 = 64 and wraps to 0 while
  // green and blue go on.
  EXPECT_EQ(p[168], (Rgb6{0, 42, 42}));
  EXPECT_EQ(p[255], (Rgb6{21, 63, 63}));
  const SentColour last = rig.display.sent.back();
  EXPECT_EQ(last.index, 255);
  // 149 leaves 21 in its low six bits, the red read back from entry 255.
  EXPECT_EQ(last.red, 149);
  EXPECT_EQ(last.green, 63);
  EXPECT_EQ(last.blue, 63);
  EXPECT_EQ(rig.state.loop_i, 255);
}

}  // namespace
}  // namespace kakka::testing
