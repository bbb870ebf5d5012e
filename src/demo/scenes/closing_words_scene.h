// The last scene: three words in grey, blurred into trails of fading copies, until the
// song reaches order 16.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// One frame, up to and including its copy. The blur's shift comes from loop_i as the
// previous step left it (20 from the pattern grid on the first frame, 255 afterwards).
void closing_words_frame(DemoState& state, Machine& machine);
// Frames until the song stands at order 16.
void run_closing_words_scene(DemoState& state, Machine& machine);

}  // namespace kakka
