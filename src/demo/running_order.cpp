#include "demo/running_order.h"

#include <array>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "machine/program_exit.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/trig_tables.h"
#include "demo/scenes/block_chain_scene.h"
#include "demo/scenes/closing_words_scene.h"
#include "demo/scenes/dot_field_scene.h"
#include "demo/scenes/pattern_grid_scene.h"
#include "demo/scenes/strobe_scene.h"
#include "demo/scenes/wave_grid_scene.h"
#include "demo/scenes/word_sequence_scene.h"
#include "demo/sound_setup.h"

namespace kakka {

namespace {

// In the order of their numbers, kWordSequenceScene first.
using Scene = void (*)(DemoState&, Machine&);
constexpr std::array<Scene, kClosingWordsScene> kScenes = {
    run_word_sequence_scene, run_wave_grid_scene,    run_strobe_scene,       run_block_chain_scene,
    run_dot_field_scene,     run_pattern_grid_scene, run_closing_words_scene};

// Gives the frame store back on every way out of the show, those that unwind past the
// shutdown included (an exit that ends the program by unwinding, a refused allocation),
// so that no host has to.
class FrameStoreReturn {
 public:
  FrameStoreReturn(DemoState& state, Heap& heap) : state_(state), heap_(heap) {}
  ~FrameStoreReturn() {
    if (state_.frame_buffer != nullptr) free_frame_buffer(state_, heap_);
  }
  FrameStoreReturn(const FrameStoreReturn&) = delete;
  FrameStoreReturn& operator=(const FrameStoreReturn&) = delete;

 private:
  DemoState& state_;
  Heap& heap_;
};

// Frame store back first, then the sound, then text mode. The driver is released here,
// so the exit handler that the setup installed is replaced by none: it must not release
// it a second time when the program ends.
void shut_down(DemoState& state, Machine& machine) {
  if (state.frame_buffer != nullptr) free_frame_buffer(state, machine.heap);
  machine.kit.stop_output();
  machine.kit.unload_module();
  machine.kit.release_driver();
  machine.program_exit.install_exit_handler(nullptr);
  try {
    enter_text_mode(machine.display);
  } catch (const ShowInterrupted&) {
    // The viewer is leaving anyway (a window closed while the mode switches): the sound
    // is already down and nothing is left to do.
  }
}

}  // namespace

int run_show(DemoState& state, Machine& machine, const SceneBeginsObserver& scene_begins) {
  const FrameStoreReturn frame_store_return(state, machine.heap);
  try {
    setup_sound(state, machine);
  } catch (const ShowInterrupted& interrupted) {
    // Still in text mode: only the exit handler knows whether a driver is loaded.
    machine.program_exit.terminate(interrupted.exit_code);
  }

  int exit_code = 0;
  try {
    enter_graphics_mode(machine.display);
    if (!allocate_frame_buffer(state, machine.heap)) {
      // The display stays in graphics mode; the exit handler releases the driver.
      machine.program_exit.terminate(kHeapOverflowExitCode);
    }
    build_trig_tables(state);
    for (std::size_t scene = 0; scene < kScenes.size(); ++scene) {
      if (scene_begins) scene_begins(static_cast<int>(scene) + 1);
      kScenes[scene](state, machine);
    }
  } catch (const ShowInterrupted& interrupted) {
    exit_code = interrupted.exit_code;
  }
  shut_down(state, machine);
  return exit_code;
}

}  // namespace kakka
