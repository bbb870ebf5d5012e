// The demo in a browser page: the running order with the page's canvas, clock, keys and
// audio. The page (site/page.js) loads the driver files and the song into the files of
// the current directory before this runs, and passes the frame rate as the only
// argument ("70" by default, "0" unpaced). The console writes into the display's text
// memory, as on the PC; the program never returns, its screen staying on the page until
// the viewer asks to run it again, and then it runs anew from its menu.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "hosts/web/page.h"
#include "hosts/web/web_display.h"
#include "hosts/web/worklet_parts.h"
#include "kit/kit.h"
#include "show/forwarding_sound_kit.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/program_exit.h"
#include "show/unwinding_program_exit.h"
#include "show/screen_console.h"

namespace {

// The frame rate the page passes, as --fps takes it: 0 (unpaced) or 1 to 10000 frames a
// second (below 1 the picture would stand still); anything else (the page refuses it
// first) keeps the 70 of the VGA's refresh.
double frames_per_second_given(int argc, char** argv) {
  constexpr double kDefault = 70.0;
  constexpr double kLeast = 1.0;
  constexpr double kMost = 10000.0;
  if (argc < 2) return kDefault;
  char* end = nullptr;
  const double value = std::strtod(argv[1], &end);
  if (end == argv[1] || *end != '\0' || !std::isfinite(value) || value < 0.0 ||
      (value != 0.0 && value < kLeast) || value > kMost)
    return kDefault;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const double frames_per_second = frames_per_second_given(argc, argv);
  // Each run of the program starts anew, as a process of its own would, from its menu: the
  // first when the page has loaded, each other when the viewer asks for it after the end.
  for (;;) {
    kakka::WebDisplay display(frames_per_second);
    kakka::ScreenConsole console(display,
                                 [&display] { return kakka::wait_for_page_key(display); });
    kakka::WebClock clock(display);
    kakka::Kit web_kit(std::make_unique<kakka::WorkletSong>(),
                       std::make_unique<kakka::WorkletSink>());
    // The kit as the demo reaches it, with every answer about the song's position also
    // shown in the status object.
    kakka::ForwardingSoundKit kit(web_kit,
                                  [](std::uint8_t heard) { kakka::page::set_order(heard); });
    kakka::SystemHeap heap;
    // The end of the program on a page: the exit handler runs and main goes on to hold the
    // screen, which stays with what it shows.
    kakka::UnwindingProgramExit program_exit;
    kakka::Machine machine{display, console, clock, heap, program_exit, kit};
    display.present();

    auto state = std::make_unique<kakka::DemoState>();
    int exit_code = 0;
    try {
      exit_code = kakka::run_show(*state, machine, [](int scene) {
        if (scene == 1) kakka::page::set_state("show");
        kakka::page::set_scene(scene);
      });
      program_exit.run_exit_handler();
    } catch (const kakka::ProgramEnded& ended) {
      exit_code = ended.exit_code;
    }
    state.reset();
    kakka::page::set_exit_code(exit_code);
    kakka::page::set_state("ended");
    // A page does not close: what the screen shows (the text screen after the show, or the
    // message of a failed setup) stays, as it stayed on the PC's screen, until the viewer
    // asks for another run.
    display.hold_until_asked_again();
  }
}
