// The opening scene: the twelve words in the big font, smeared by the swinging spread
// filter, 83 frames long whatever the music does.
#pragma once

namespace kakka {

struct DemoState;
struct Machine;

// The opening palette: entry i (q = i div 4) gets red q - 170 (as a byte), green and blue q.
// Leaves loop_i at 255.
void load_word_sequence_palette(DemoState& state, Machine& machine);
// One frame, up to and including its copy; tick rises by one.
void word_sequence_frame(DemoState& state, Machine& machine);
// The palette, then frames until tick passes 82.
void run_word_sequence_scene(DemoState& state, Machine& machine);

}  // namespace kakka
