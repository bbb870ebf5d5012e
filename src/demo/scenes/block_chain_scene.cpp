/*
 * Draws a moving chain of 31 blocks frame by frame until the song reaches the scene's end
 * position. The palette is loaded once; each frame then clears the store, advances the phase,
 * stamps the blocks and copies the picture out. The phase lives in the state and carries over
 * between frames.
 */
#include "demo/scenes/block_chain_scene.h"

#include <cmath>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/stamps.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr int kBlocks = 31;
constexpr double kPhaseStep = 0.35;
constexpr std::uint16_t kFrameWaitMs = 1;
}  // namespace

void load_block_chain_palette(DemoState& state, Machine& machine) {
  for (int i = 0; i <= 255; ++i) {
    state.loop_i = wrap16(i);
    set_colour(machine.display, state.loop_i, state.loop_i, 0, 0);
  }
  // Replaces the upper half of the red ramp: index 200 becomes 50, 200, 12.
  for (int i = 128; i <= 255; ++i) {
    state.loop_i = wrap16(i);
    set_colour(machine.display, state.loop_i, wrap16(div_trunc(i, 4)), state.loop_i,
               wrap16(div_trunc(i, 16)));
  }
}

void block_chain_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  clear_buffer(buffer);
  state.phase_a += kPhaseStep;  // by repeated addition, never reset
  const double phase = state.phase_a;
  // H, V and the background colour depend on the phase alone: the same for every block.
  const double swing = round_half_away(std::sin(phase) * 90);
  const double sway = round_half_away(std::cos(phase) * 80);
  // Red and blue stay in 0..62, within the palette's 6 bits.
  const Int16 red = wrap16(round_half_away(std::sin(phase) * 31) + 31);
  const Int16 blue = wrap16(round_half_away(std::cos(phase) * 31) + 31);
  for (int k = 0; k < kBlocks; ++k) {
    state.loop_i = wrap16(k);
    const double kd = static_cast<double>(k);
    // x stays in 70..250 and y in 0..160, so the 11 x 11 block lies inside the picture.
    const Int16 x = wrap16(round_half_away(swing * std::sin(kd * 0.1 - phase)) + 160);
    const Int16 y = wrap16(round_half_away(sway * std::cos(kd * (phase * 0.01))) + 80);
    // Each covering block adds 5 to a cleared pixel: three give 15, eleven or more hold at 55.
    brighten_block(buffer, x, y);
    set_colour(machine.display, 0, red, 0, blue);
  }
  copy_frame(buffer, machine.display);
  machine.clock.delay_ms(kFrameWaitMs);
}

void run_block_chain_scene(DemoState& state, Machine& machine) {
  load_block_chain_palette(state, machine);
  do {
    block_chain_frame(state, machine);
  } while (!song_reached(machine, scene_end_order(kBlockChainScene)));
}

}  // namespace kakka
