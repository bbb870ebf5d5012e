// The block chain and the dot field: positions, palettes and what each carries over.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/render/filters.h"
#include "demo/render/stamps.h"
#include "demo/scenes/scene_rig.h"
#include "demo/scenes/block_chain_scene.h"
#include "demo/scenes/dot_field_scene.h"

namespace kakka::testing {
namespace {

// Coordinates are held as Int16, the width wrap16 returns, and the defaulted equality lets
// EXPECT_EQ compare x and y in one go.
struct Position {
  Int16 x, y;
  friend bool operator==(const Position&, const Position&) = default;
};

// Block k of the chain at phase phi, written out as the chain's formula reads.
Position chain_block(int k, double phi) {
  // h and v are rounded to whole numbers before the second multiplication, so the rounding order
  // is part of the formula. At phi 0.35 they are 31 and 75. Block 0 then gets round(31 *
  // sin(-0.35)) = -11, which gives x 149, and y is 75 + 80 = 155.
  const int h = round_half_away(std::sin(phi) * 90);
  const int v = round_half_away(std::cos(phi) * 80);
  const int x = round_half_away(static_cast<double>(h) * std::sin(k * 0.1 - phi)) + 160;
  // The phase is scaled by 0.01, so y changes slowly along the chain. At phi 0.7, v is 61: block 0
  // lies at 141, and block 30 at round(61 * cos(0.21)) + 80 = 140.
  const int y = round_half_away(static_cast<double>(v) * std::cos(k * (phi * 0.01))) + 80;
  return {wrap16(x), wrap16(y)};
}

TEST(BlockChainScene, FirstTwoFramesPlaceTheChainAndColourTheBackground) {
  SceneRig rig;
  // The script answers by query number: 6 on the first query lets the scene go on, 7 on the second
  // ends it, which gives the two frames asserted below.
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 2 ? 7 : 6; };
  run_block_chain_scene(rig.state, rig.machine);
  ASSERT_EQ(rig.display.frames.size(), 2u);

  EXPECT_EQ(chain_block(0, 0.35), (Position{149, 155}));
  EXPECT_EQ(chain_block(1, 0.35), (Position{152, 155}));
  EXPECT_EQ(chain_block(30, 0.35), (Position{175, 155}));
  EXPECT_EQ(chain_block(0, 0.7), (Position{123, 141}));
  EXPECT_EQ(chain_block(30, 0.7), (Position{203, 140}));
  ReferenceFrame reference;
  double phi = 0;
  for (int frame = 0; frame < 2; ++frame) {
    // The phase moves on before the drawing, so the first picture belongs to 0.35 and not to 0.
    // Adding step by step also gives the same double that the scene's running sum has.
    phi += 0.35;
    clear_buffer(*reference);
    // Both ends are included, which makes 31 blocks and matches the 30 expected in loop_i at the
    // end.
    for (int k = 0; k <= 30; ++k) {
      const Position p = chain_block(k, phi);
      brighten_block(*reference, p.x, p.y);
    }
    EXPECT_EQ(differing_pixels(rig.display.frames[frame], reference.picture()), 0) << frame;
  }
  EXPECT_EQ(rig.display.palettes[0][0], (Rgb6{42, 0, 60}));
  EXPECT_EQ(rig.display.palettes[1][0], (Rgb6{51, 0, 55}));
  EXPECT_DOUBLE_EQ(rig.state.phase_a, 0.35 + 0.35);
  EXPECT_EQ(rig.state.loop_i, 30);
}

TEST(BlockChainScene, PhaseGoesOnFromWhereItWas) {
  SceneRig rig;
  rig.state.phase_a = 0.35;  // one frame already drawn
  load_block_chain_palette(rig.state, rig.machine);
  // The frame adds 0.35 to the phase it finds, so this single frame is at 0.7 and must show the
  // background of the second frame in the test above. Loading the palette must not set the phase
  // back.
  block_chain_frame(rig.state, rig.machine);
  EXPECT_EQ(rig.display.palettes[0][0], (Rgb6{51, 0, 55}));
}

TEST(BlockChainScene, EachFrameCopiesWaitsOneMillisecondThenAsks) {
  SceneRig rig;
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 3 ? 7 : 8; };
  run_block_chain_scene(rig.state, rig.machine);
  CallLog tail;
  // Other log entries are dropped, so the comparison fixes just the order of copy, wait and query.
  // The third query answers 7, hence three rounds.
  for (const auto& entry : rig.log)
    if (entry == "copy_frame" || entry.starts_with("delay_ms") || entry == "music_order")
      tail.push_back(entry);
  const CallLog expected = {"copy_frame",  "delay_ms 1", "music_order", "copy_frame", "delay_ms 1",
                            "music_order", "copy_frame", "delay_ms 1",  "music_order"};
  EXPECT_EQ(tail, expected);
}

TEST(BlockChainScene, PaletteWrapsIntoSixBits) {
  SceneRig rig;
  load_block_chain_palette(rig.state, rig.machine);
  const Palette& p = rig.display.palette();
  EXPECT_EQ(p[55], (Rgb6{55, 0, 0}));
  // Stored components keep the low six bits: 64 leaves 0, and 255 leaves 63.
  EXPECT_EQ(p[64], (Rgb6{0, 0, 0}));
  EXPECT_EQ(p[127], (Rgb6{63, 0, 0}));
  EXPECT_EQ(p[128], (Rgb6{32, 0, 8}));
  EXPECT_EQ(p[255], (Rgb6{63, 63, 15}));
  // The byte sent and the value kept differ here: green goes out as 255 and is read back from
  // entry 255 as 63.
  const SentColour last = rig.display.sent.back();
  EXPECT_EQ(last.index, 255);
  EXPECT_EQ(last.red, 63);
  EXPECT_EQ(last.green, 255);
  EXPECT_EQ(last.blue, 15);
  EXPECT_EQ(rig.state.loop_i, 255);
}

// Dot (i, j) at frame t, written out as the lattice formula reads.
Position lattice_dot(const DemoState& s, int i, int j, int t) {
  // The time t enters just the doubled terms, with j in x and i in y; the plain terms stay fixed
  // from frame to frame. For dot (0, 0) at t 1 the sine terms add nothing and the cosine terms add
  // 75, which gives (160, 175).
  const int x = 160 + sine_lookup(s, wrap16(4 * i)) + 2 * sine_lookup(s, wrap16(4 * j - t));
  const int y = 100 + cosine_lookup(s, wrap16(4 * j)) + 2 * cosine_lookup(s, wrap16(4 * i - t));
  return {wrap16(x), wrap16(y)};
}

TEST(DotFieldScene, FramesMatchTheLatticeBlurredWithShiftFour) {
  SceneRig rig;
  rig.state.tick = 500;  // left by an earlier scene: reset on entry
  rig.kit.order_script = [](int n) -> std::uint8_t { return n == 3 ? 11 : 12; };
  run_dot_field_scene(rig.state, rig.machine);
  ASSERT_EQ(rig.display.frames.size(), 3u);

  ReferenceFrame reference;
  const DemoState& s = reference.state;
  EXPECT_EQ(lattice_dot(s, 0, 0, 1), (Position{160, 175}));
  EXPECT_EQ(lattice_dot(s, 10, 20, 1), (Position{149, 67}));
  EXPECT_EQ(lattice_dot(s, 20, 10, 1), (Position{188, 54}));
  EXPECT_EQ(lattice_dot(s, 0, 0, 2), (Position{158, 175}));
  EXPECT_EQ(lattice_dot(s, 10, 20, 2), (Position{151, 69}));
  EXPECT_EQ(lattice_dot(s, 20, 10, 2), (Position{190, 52}));
  // Counting starts at 1 because the scene raises its tick before it draws, so frame t is stored
  // at index t - 1.
  for (int t = 1; t <= 3; ++t) {
    clear_buffer(*reference);
    for (int j = 0; j <= 40; ++j)
      for (int i = 0; i <= 40; ++i) {
        const Position p = lattice_dot(s, i, j, t);
        stamp_dot(*reference, p.x, p.y, 255);
      }
    // The blur follows once all 41 by 41 dots are stamped. Its argument 40 is the value both loop
    // counters hold after the grid.
    box_blur(*reference, 40);
    EXPECT_EQ(differing_pixels(rig.display.frames[t - 1], reference.picture()), 0) << t;
  }
  EXPECT_EQ(rig.state.tick, 3);
  EXPECT_EQ(rig.state.loop_i, 40);
  EXPECT_EQ(rig.state.loop_j, 40);
}

TEST(DotFieldScene, PaletteRampsAndARandomBackgroundEveryFrame) {
  SceneRig rig;
  rig.display.write_palette(0, 7, 8, 9);  // what the block chain left in entry 0
  begin_dot_field(rig.state, rig.machine);
  const Palette& p = rig.display.palette();
  // Entry 0 must survive the palette load: the ramps start at entry 1, and the background is set
  // later by the frames.
  EXPECT_EQ(p[0], (Rgb6{7, 8, 9}));
  EXPECT_EQ(p[1], (Rgb6{0, 0, 0}));
  EXPECT_EQ(p[127], (Rgb6{63, 0, 0}));
  EXPECT_EQ(p[128], (Rgb6{63, 0, 0}));
  EXPECT_EQ(p[191], (Rgb6{63, 63, 0}));
  EXPECT_EQ(p[255], (Rgb6{63, 63, 0}));
  for (int frame = 0; frame < 200; ++frame) dot_field_frame(rig.state, rig.machine);
  int changes = 0;
  for (std::size_t n = 0; n < rig.display.palettes.size(); ++n) {
    const Rgb6 background = rig.display.palettes[n][0];
    // The limits are inclusive maxima, so a component drawn from below 50, 35 or 40 just fits.
    EXPECT_LE(background.red, 49);
    EXPECT_LE(background.green, 34);
    EXPECT_LE(background.blue, 39);
    if (n > 0) changes += !(background == rig.display.palettes[n - 1][0]);
  }
  // 200 frames give 199 neighbouring pairs. The margin allows up to eight of them to repeat a
  // colour by chance.
  EXPECT_GT(changes, 190);
}

}  // namespace
}  // namespace kakka::testing
