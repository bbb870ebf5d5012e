// The fourth scene: a chain of 31 brightening blocks swinging on a growing phase, the
// background colour following the same phase, until the song reaches order 7.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// Red ramp on all entries, then red-green-blue ramps on 128..255. Leaves loop_i at 255.
void load_block_chain_palette(DemoState& state, Machine& machine);
// One frame: drawing, copy and the 1 ms wait; phase_a grows by 0.35.
void block_chain_frame(DemoState& state, Machine& machine);
// The palette, then frames until the song stands at order 7.
void run_block_chain_scene(DemoState& state, Machine& machine);

}  // namespace kakka
