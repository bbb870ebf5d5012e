// The sixth scene: the remainder-and-xor dot pattern under a waving lattice of 21 x 21
// lightening squares, until the song reaches order 15.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// Blue, blue-green, green-red and red-white ramps on the four quarters; loop_j from 0.
void begin_pattern_grid(DemoState& state, Machine& machine);
// One frame, up to and including its copy; loop_j counts the frame.
void pattern_grid_frame(DemoState& state, Machine& machine);
// The set-up, then frames until the song stands at order 15.
void run_pattern_grid_scene(DemoState& state, Machine& machine);

}  // namespace kakka
