// The wave grid and the strobe that flashes over its last picture.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "demo/render/filters.h"
#include "demo/render/stamps.h"
#include "demo/scenes/scene_rig.h"
#include "demo/scenes/random_below.h"
#include "demo/scenes/strobe_scene.h"
#include "demo/scenes/wave_grid_scene.h"
#include "demo/scenes/word_sequence_scene.h"

namespace kakka::testing {
namespace {

// There is no equality operator here, so the test compares x and y one by one.
struct BlockPosition {
  Int16 x, y;
};

// The block of grid column i, row j at frame t, written out term by term.
BlockPosition wave_block(const DemoState& s, int i, int j, int t) {
  // The terms with 3 * i + t and 3 * i - t run in opposite directions as t grows, and the sum is
  // wrapped once at the end. Block (0, 0) at t 1 gives 160 + 27 = 187 and 60 + 75 = 135.
  const auto x = wrap16(160 + sine_lookup(s, wrap16(3 * i + t)) +
                        sine_lookup(s, wrap16(3 * j + t)) + cosine_lookup(s, wrap16(3 * i - t)));
  const auto y = wrap16(60 + cosine_lookup(s, wrap16(3 * i - t)) +
                        cosine_lookup(s, wrap16(3 * j + t)) + cosine_lookup(s, wrap16(3 * i + t)));
  return {x, y};
}

TEST(WaveGridScene, FramesMatchTheGridDrawnTermByTerm) {
  SceneRig rig;
  // The fourth query answers 2 and ends the scene, after four copied frames.
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 4 ? 2 : 1; };
  run_wave_grid_scene(rig.state, rig.machine);
  ASSERT_EQ(rig.display.frames.size(), 4u);

  ReferenceFrame reference;
  const BlockPosition first = wave_block(reference.state, 0, 0, 1);
  EXPECT_EQ(first.x, 187);
  EXPECT_EQ(first.y, 135);
  for (int t = 1; t <= 4; ++t) {
    SCOPED_TRACE(t);
    clear_buffer(*reference);
    for (int j = 0; j <= 42; ++j)
      for (int i = 0; i <= 42; ++i) {
        const BlockPosition b = wave_block(reference.state, i, j, t);
        reflect_block(*reference, b.x, b.y);
      }
    // The filter takes the frame number as well, so the reference has to count from 1 in step with
    // the scene. It runs after all 43 by 43 blocks are reflected.
    spread_filter_b(*reference, wrap16(t));
    ASSERT_EQ(differing_pixels(rig.display.frames[t - 1], reference.picture()), 0);
  }
  EXPECT_EQ(rig.state.tick, 4);
  EXPECT_EQ(rig.state.loop_i, 42);
  EXPECT_EQ(rig.state.loop_j, 42);
}

TEST(WaveGridScene, StartsItsCountAfreshAndKeepsTheOpeningPalette) {
  SceneRig rig;
  run_word_sequence_scene(rig.state, rig.machine);
  const Palette opening = rig.display.palette();
  // The order is already past the scene, yet one frame is still drawn because the query comes
  // after the copy. That makes 83 word frames plus 1, and tick must be 1 rather than run on from
  // 83.
  rig.kit.current_order = 2;
  run_wave_grid_scene(rig.state, rig.machine);
  EXPECT_EQ(rig.state.tick, 1);
  EXPECT_EQ(rig.display.frames.size(), 84u);
  EXPECT_EQ(rig.display.palettes.back(), opening);
}

class StrobeScene : public ::testing::Test {
 protected:
  // The opening palette and one wave-grid frame on the display, as the strobe finds them.
  void SetUp() override {
    load_word_sequence_palette(rig.state, rig.machine);
    wave_grid_frame(rig.state, rig.machine);
    picture = rig.display.memory();
    palette = rig.display.palette();
    // The colours sent and the log are emptied so that the tests see just the strobe's own calls.
    // The recorded frames are kept, which is why one frame is expected later.
    rig.display.sent.clear();
    rig.log.clear();
  }
  SceneRig rig;
  DisplayMemory picture{};
  Palette palette{};
};

TEST_F(StrobeScene, FlashesOnlyColourZeroOverTheLastPicture) {
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 300 ? 3 : 2; };
  run_strobe_scene(rig.state, rig.machine);
  EXPECT_EQ(rig.kit.order_queries, 300);
  EXPECT_EQ(rig.display.frames.size(), 1u);  // nothing copied since the wave grid
  EXPECT_EQ(rig.display.memory(), picture);
  // Each of the 300 cycles sends two colours, first the flash and then black, so even indices hold
  // flashes and odd ones black.
  ASSERT_EQ(rig.display.sent.size(), 600u);
  std::set<std::tuple<int, int, int>> flashes;
  for (std::size_t n = 0; n < rig.display.sent.size(); ++n) {
    const SentColour& c = rig.display.sent[n];
    ASSERT_EQ(c.index, 0);
    if (n % 2 == 1) {
      // The components are unsigned bytes, so a sum of 0 means that all three are 0.
      EXPECT_EQ(c.red + c.green + c.blue, 0);  // the black half
      continue;
    }
    EXPECT_LE(c.red, 31);
    EXPECT_LE(c.green, 62);
    EXPECT_LE(c.blue, 62);
    flashes.insert({c.red, c.green, c.blue});
  }
  // At most 300 different flashes can turn up; the margin leaves room for chance repeats.
  EXPECT_GT(flashes.size(), 250u);  // the colours do change from flash to flash
  Palette expected = palette;
  // The last cycle ends on its black half, so entry 0 stays black and the other entries are as
  // SetUp left them.
  expected[0] = Rgb6{0, 0, 0};
  EXPECT_EQ(rig.display.palette(), expected);
  // 300 cycles with two waits of 5 ms make 3000 ms.
  EXPECT_EQ(rig.clock.elapsed_ms, 3000u);
}

TEST_F(StrobeScene, EachCycleWaitsAfterEachColourAndThenAsks) {
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 2 ? 3 : 2; };
  run_strobe_scene(rig.state, rig.machine);
  const CallLog expected = {"delay_ms 5", "delay_ms 5", "music_order",
                            "delay_ms 5", "delay_ms 5", "music_order"};
  EXPECT_EQ(rig.log, expected);
  EXPECT_EQ(rig.display.sent.size(), 4u);
}

TEST_F(StrobeScene, EveryRunDrawsTheSameFlashes) {
  rig.kit.current_order = 3;
  for (int cycle = 0; cycle < 5; ++cycle) strobe_cycle(rig.state, rig.machine);
  // This rig has drawn no wave grid frame and the fixture's has, so equal flashes also show that
  // loading the palette and drawing that frame leave the random sequence where it was.
  SceneRig other;
  for (int cycle = 0; cycle < 5; ++cycle) strobe_cycle(other.state, other.machine);
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(rig.display.sent.size(), other.display.sent.size());
  for (std::size_t n = 0; n < rig.display.sent.size(); ++n) {
    EXPECT_EQ(rig.display.sent[n].red, other.display.sent[n].red);
    EXPECT_EQ(rig.display.sent[n].green, other.display.sent[n].green);
    EXPECT_EQ(rig.display.sent[n].blue, other.display.sent[n].blue);
  }
}

TEST(RandomBelow, StaysBelowItsBoundAndReachesIt) {
  // One state serves all the bounds, so each bound goes on in the same random sequence instead of
  // starting it again.
  DemoState state;
  for (const std::uint16_t n : {1, 2, 32, 35, 40, 50, 63}) {
    std::set<int> seen;
    for (int draw = 0; draw < 5000; ++draw) {
      const int value = random_below(state, n);
      ASSERT_LT(value, n);
      seen.insert(value);
    }
    // n different values must turn up. For 63 that means about 79 draws per value on average, so a
    // missing one points to the range and not to chance.
    EXPECT_EQ(seen.size(), n) << n;
  }
}

}  // namespace
}  // namespace kakka::testing
