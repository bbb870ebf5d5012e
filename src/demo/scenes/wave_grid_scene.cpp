#include "demo/scenes/wave_grid_scene.h"

#include <array>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/stamps.h"
#include "demo/render/trig_tables.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr int kGridSize = 43;
}  // namespace

void wave_grid_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  clear_buffer(buffer);
  state.tick = increment16(state.tick);
  const Int16 t = state.tick;

  // The six lookups of a block use only three angles per index (3i + t, 3i - t and
  // 3j + t, the last the same as the first for j), so each is looked up once per frame.
  std::array<Int16, kGridSize> sine_plus{}, cosine_plus{}, cosine_minus{};
  for (int n = 0; n < kGridSize; ++n) {
    sine_plus[n] = sine_lookup(state, wrap16(3 * n + t));
    cosine_plus[n] = cosine_lookup(state, wrap16(3 * n + t));
    cosine_minus[n] = cosine_lookup(state, wrap16(3 * n - t));
  }
  for (int j = 0; j < kGridSize; ++j) {
    state.loop_j = wrap16(j);
    for (int i = 0; i < kGridSize; ++i) {
      state.loop_i = wrap16(i);
      const Int16 x = wrap16(160 + sine_plus[i] + sine_plus[j] + cosine_minus[i]);
      const Int16 y = wrap16(60 + cosine_minus[i] + cosine_plus[j] + cosine_plus[i]);
      reflect_block(buffer, x, y);  // row by row: later blocks read what earlier ones wrote
    }
  }
  spread_filter_b(buffer, state.tick);
  copy_frame(buffer, machine.display);
}

void run_wave_grid_scene(DemoState& state, Machine& machine) {
  state.tick = 0;
  do {
    wave_grid_frame(state, machine);
  } while (!song_reached(machine, scene_end_order(kWaveGridScene)));
}

}  // namespace kakka
