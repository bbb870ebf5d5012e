/*
 * Flashes by rewriting palette entry 0 alone, with no frame copied; its draws also advance the
 * generator that the dot field reads later, so the number of cycles run shifts that scene's
 * colours.
 */
#include "demo/scenes/strobe_scene.h"

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/frame_buffer.h"
#include "demo/scenes/random_below.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr std::uint16_t kHalfCycleMs = 5;
}  // namespace

void strobe_cycle(DemoState& state, Machine& machine) {
  // Drawn one after another in this order; green and blue stay below full intensity.
  const auto red = static_cast<Int16>(random_below(state, 32));
  const auto green = static_cast<Int16>(random_below(state, 63));
  const auto blue = static_cast<Int16>(random_below(state, 63));
  set_colour(machine.display, 0, red, green, blue);
  machine.clock.delay_ms(kHalfCycleMs);
  // Black comes second, so the scene, which ends only between whole cycles, leaves entry 0 black.
  set_colour(machine.display, 0, 0, 0, 0);
  machine.clock.delay_ms(kHalfCycleMs);
}

void run_strobe_scene(DemoState& state, Machine& machine) {
  do {
    strobe_cycle(state, machine);
  } while (!song_reached(machine, scene_end_order(kStrobeScene)));
}

}  // namespace kakka
