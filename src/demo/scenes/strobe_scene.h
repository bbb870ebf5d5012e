// The third scene: colour 0 flashes a random colour and black, 5 ms each, over the
// last picture of the wave grid, until the song reaches order 3. It draws nothing.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// One flash and one black half (three random draws, two colour writes, two waits).
void strobe_cycle(DemoState& state, Machine& machine);
// Cycles until the song stands at order 3.
void run_strobe_scene(DemoState& state, Machine& machine);

}  // namespace kakka
