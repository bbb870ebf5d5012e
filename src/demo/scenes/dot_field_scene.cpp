/*
 * Sets the colour ramps and the tick once, then in each frame recolours entry 0, stamps the
 * lattice, blurs it and copies it out. The tick sways the lattice, while the random draws touch
 * the background colour alone. The lattice loop also hands its last index to the blur through the
 * demo state, so the two must keep their order.
 */
#include "demo/scenes/dot_field_scene.h"

#include <array>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/stamps.h"
#include "demo/render/trig_tables.h"
#include "demo/scenes/random_below.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr int kLatticeSize = 41;
constexpr Int16 kDotColour = 255;
}  // namespace

void begin_dot_field(DemoState& state, Machine& machine) {
  // Red reaches 63 at entry 127 (127 div 2), so the next ramp, which holds red at 63, joins
  // without a step.
  for (int i = 1; i <= 127; ++i)
    set_colour(machine.display, wrap16(i), wrap16(div_trunc(i, 2)), 0, 0);
  for (int i = 128; i <= 255; ++i) set_colour(machine.display, wrap16(i), 63, wrap16(i), 0);
  state.tick = 0;
}

void dot_field_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  clear_buffer(buffer);
  state.tick = increment16(state.tick);
  const Int16 t = state.tick;
  // Drawn one after another in this order; the entry shows at once, over the last frame.
  const auto red = static_cast<Int16>(random_below(state, 50));
  const auto green = static_cast<Int16>(random_below(state, 35));
  const auto blue = static_cast<Int16>(random_below(state, 40));
  // The draws are not written as arguments here because C++ leaves the order of evaluating
  // arguments open, and the same numbers could then land in other channels.
  set_colour(machine.display, 0, red, green, blue);

  // Each lookup depends on one lattice index only, so each is looked up once per frame.
  std::array<Int16, kLatticeSize> sine_still{}, cosine_still{}, sine_moving{}, cosine_moving{};
  for (int n = 0; n < kLatticeSize; ++n) {
    sine_still[n] = sine_lookup(state, wrap16(4 * n));
    cosine_still[n] = cosine_lookup(state, wrap16(4 * n));
    // Index n + 1 takes the angle that n had four frames earlier, so the wave travels along the
    // lattice: n = 2 at t = 1 and n = 3 at t = 5 both give 7.
    sine_moving[n] = sine_lookup(state, wrap16(4 * n - t));
    cosine_moving[n] = cosine_lookup(state, wrap16(4 * n - t));
  }
  for (int j = 0; j < kLatticeSize; ++j) {
    state.loop_j = wrap16(j);
    for (int i = 0; i < kLatticeSize; ++i) {
      state.loop_i = wrap16(i);
      const Int16 x = wrap16(160 + sine_still[i] + 2 * sine_moving[j]);
      const Int16 y = wrap16(100 + cosine_still[j] + 2 * cosine_moving[i]);
      stamp_dot(buffer, x, y, kDotColour);
    }
  }
  box_blur(buffer, state.loop_i);  // loop_i holds 40 from the lattice: shift 4
  copy_frame(buffer, machine.display);
}

void run_dot_field_scene(DemoState& state, Machine& machine) {
  begin_dot_field(state, machine);
  do {
    dot_field_frame(state, machine);
  } while (!song_reached(machine, scene_end_order(kDotFieldScene)));
}

}  // namespace kakka
