/*
 * Redraws the three words from a cleared buffer each frame, blurs them and writes a grey ramp
 * before the copy, so no separate palette set-up is needed.
 */
#include "demo/scenes/closing_words_scene.h"

#include <string_view>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "demo/render/big_font.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"
#include "demo/scenes/scene_steps.h"

namespace kakka {

namespace {
constexpr std::string_view kFirstWord = "jeess";
constexpr std::string_view kSecondWord = "t\x84\x84\x84";  // code page 437
constexpr std::string_view kThirdWord = "loppuuu";
}  // namespace

void closing_words_frame(DemoState& state, Machine& machine) {
  FrameBuffer& buffer = *state.frame_buffer;
  clear_buffer(buffer);
  draw_text(buffer, 10, 5, kFirstWord);
  draw_text(buffer, 10, 55, kSecondWord);
  draw_text(buffer, 10, 105, kThirdWord);
  // Must stay ahead of the palette loop, which overwrites loop_i and would give the first frame
  // the same shift as the later ones.
  box_blur(buffer, state.loop_i);
  for (int i = 0; i <= 255; ++i) {
    state.loop_i = wrap16(i);
    // Runs from 0 to 63, four entries to a grey: 252 to 255 all give 63.
    const Int16 grey = wrap16(div_trunc(i, 4));
    set_colour(machine.display, state.loop_i, grey, grey, grey);
  }
  copy_frame(buffer, machine.display);
}

void run_closing_words_scene(DemoState& state, Machine& machine) {
  do {
    closing_words_frame(state, machine);
  } while (!song_reached(machine, scene_end_order(kClosingWordsScene)));
}

}  // namespace kakka
