/*
 * Shows a list of words one after another, smeared by a filter whose offsets circle with tick; the
 * length is counted in frames, not taken from the song.
 */
#include "demo/scenes/word_sequence_scene.h"

#include <cmath>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "demo/render/big_font.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"

namespace kakka {

namespace {
constexpr int kWordFrames = 7;  // frames per word
// 82 div 7 is 11, the index of the last of twelve words; a tick of 84 would index past them.
constexpr Int16 kLastTick = 82;
}  // namespace

void load_word_sequence_palette(DemoState& state, Machine& machine) {
  for (int i = 0; i <= 255; ++i) {
    state.loop_i = wrap16(i);
    const Int16 q = wrap16(div_trunc(state.loop_i, 4));
    set_colour(machine.display, state.loop_i, wrap16(q - 170), q, q);
  }
}

void word_sequence_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  clear_buffer(buffer);
  const auto word = static_cast<std::size_t>(div_trunc(state.tick, kWordFrames));
  draw_text(buffer, 50, 50, kWordList[word]);
  state.tick = increment16(state.tick);
  const double angle = static_cast<double>(state.tick) * 0.4;
  // tick has already risen here, so a frame entered at tick 0 uses angle 0.4: offsets 2 and 6.
  state.offset_a = wrap16(round_half_away(std::sin(angle) * 6));
  state.offset_b = wrap16(round_half_away(std::cos(angle) * 6));
  // loop_i holds 255 from the palette load, so the filter writes with no extra shift.
  spread_filter_a(buffer, state.offset_a, state.offset_b, state.loop_i);
  load_word_sequence_palette(state, machine);
  copy_frame(buffer, machine.display);
}

void run_word_sequence_scene(DemoState& state, Machine& machine) {
  // The first frame's filter reads loop_i before that frame loads the palette, so this load must
  // come first.
  load_word_sequence_palette(state, machine);
  do {
    word_sequence_frame(state, machine);
  } while (state.tick <= kLastTick);
}

}  // namespace kakka
