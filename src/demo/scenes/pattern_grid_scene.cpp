#include "demo/scenes/pattern_grid_scene.h"

#include <array>
#include <cmath>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/stamps.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr int kLatticeSize = 21;

// cos(col * 0.2) for every lattice column: the same in every frame.
const std::array<double, kLatticeSize>& column_cosines() {
  static const std::array<double, kLatticeSize> cosines = [] {
    std::array<double, kLatticeSize> c{};
    for (int col = 0; col < kLatticeSize; ++col) c[col] = std::cos(static_cast<double>(col) * 0.2);
    return c;
  }();
  return cosines;
}
}  // namespace

void begin_pattern_grid(DemoState& state, Machine& machine) {
  Display& display = machine.display;
  for (int i = 0; i <= 63; ++i) set_colour(display, wrap16(i), 0, 0, wrap16(i));
  for (int i = 64; i <= 127; ++i) set_colour(display, wrap16(i), 0, wrap16(i), wrap16(63 - i));
  for (int i = 128; i <= 191; ++i)
    set_colour(display, wrap16(i), wrap16(div_trunc(i, 2)), wrap16(63 - i), 0);
  for (int i = 192; i <= 255; ++i)
    set_colour(display, wrap16(i), wrap16(div_trunc(i, 2) + 63), wrap16(i), wrap16(i));
  state.loop_j = 0;
}

void pattern_grid_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  state.loop_j = increment16(state.loop_j);
  const Int16 n = state.loop_j;
  clear_buffer(buffer);
  // After 65535 frames the counter comes round to -1, where the pattern's divisor
  // (ramp_top + 1) would be 0. That one frame goes without the pattern: it shows the
  // squares over black, and the counter carries on to 0, 1, ... as before.
  if (n != -1) draw_pattern(state, n);

  const auto& column_cosine = column_cosines();
  const double frame_angle = static_cast<double>(n) * 0.1;
  for (int row = 0; row < kLatticeSize; ++row) {
    state.offset_a = wrap16(row);
    // The row's wave factor, 20 * cos(row * 0.1 - n * 0.1), multiplied in the same order
    // as written out per square, so the rounded offsets are the same.
    const double row_wave = 20 * std::cos(static_cast<double>(row) * 0.1 - frame_angle);
    for (int col = 0; col < kLatticeSize; ++col) {
      state.loop_i = wrap16(col);
      const Int16 x = wrap16(30 + 3 * row + 10 * col);
      const std::int32_t d = round_half_away(row_wave * column_cosine[col]);
      const Int16 y = wrap16(40 + 4 * row + d);
      lighten_block(buffer, x, y);
    }
  }
  copy_frame(buffer, machine.display);
}

void run_pattern_grid_scene(DemoState& state, Machine& machine) {
  begin_pattern_grid(state, machine);
  do {
    pattern_grid_frame(state, machine);
  } while (!song_reached(machine, scene_end_order(kPatternGridScene)));
}

}  // namespace kakka
