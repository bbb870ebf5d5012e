// The fifth scene: a swaying 41 x 41 lattice of yellow dots, blurred and pushed along,
// over a random background colour, until the song reaches order 11.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// Red ramp on 1..127, red to yellow on 128..255 (entry 0 is left alone); tick from 0.
void begin_dot_field(DemoState& state, Machine& machine);
// One frame, up to and including its copy; three random draws.
void dot_field_frame(DemoState& state, Machine& machine);
// The set-up, then frames until the song stands at order 11.
void run_dot_field_scene(DemoState& state, Machine& machine);

}  // namespace kakka
