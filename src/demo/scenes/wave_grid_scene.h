// The second scene: a rippling grid of 43 x 43 mirrored blocks under the spread filter,
// shown with the opening palette until the song reaches order 2.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// One frame, up to and including its copy; tick rises by one.
void wave_grid_frame(DemoState& state, Machine& machine);
// tick from 0, then frames until the song stands at order 2.
void run_wave_grid_scene(DemoState& state, Machine& machine);

}  // namespace kakka
