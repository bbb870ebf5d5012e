// The demo in a browser page: the running order with the page's canvas, clock, keys and
// audio. The page (site/page.js) loads the driver files and the song into the files of
// the current directory before this runs, and passes the address's ?fps= as the only
// argument when it has one. The console writes into the display's text
// memory, as on the PC; the program never returns, its screen staying on the page until
// the viewer asks to run it again, and then it runs anew from its menu.
#include <functional>
#include <memory>
#include <string>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "hosts/web/page.h"
#include "hosts/web/web_display.h"
#include "hosts/web/web_screenshot.h"
#include "hosts/web/worklet_parts.h"
#include "kit/kit.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/program_exit.h"
#include "show/forwarding_sound_kit.h"
#include "show/frame_rate.h"
#include "show/scene_skip.h"
#include "show/screen_console.h"
#include "show/unwinding_program_exit.h"

namespace {

// The page's ?fps=, when the address has one, as --fps takes it; a rate it refuses keeps
// the VGA's 70 a second, and the page says so at every run.
struct PageFrameRate {
  double frames_per_second = kakka::kDefaultFramesPerSecond;
  std::string refusal;  // the page's line about a refused rate; empty when none
};

PageFrameRate page_frame_rate(int argc, char** argv) {
  if (argc < 2) return {};
  const std::string given = argv[1];
  const kakka::FrameRateReading reading = kakka::read_frame_rate(given);
  if (reading.verdict == kakka::FrameRateVerdict::rate) return {reading.frames_per_second, {}};
  return {reading.frames_per_second,
          "?fps=" + given + " is not a frame rate: give " + kakka::frame_rate_rule() +
              ". The show runs at " +
              std::to_string(static_cast<int>(kakka::kDefaultFramesPerSecond)) +
              " frames a second."};
}

}  // namespace

int main(int argc, char** argv) {
  const PageFrameRate frame_rate = page_frame_rate(argc, argv);
  const double frames_per_second = frame_rate.frames_per_second;
  // Each run of the program starts anew, as a process of its own would, from its menu: the
  // first when the page has loaded, each other when the viewer asks for it after the end.
  for (;;) {
    kakka::page::set_frames_per_second(frames_per_second);
    if (!frame_rate.refusal.empty()) kakka::page::say(frame_rate.refusal);
    // The scene the run starts at: the ones before it run unseen and unheard.
    kakka::SceneSkip skip(kakka::page::start_scene());
    kakka::WebDisplay display(frames_per_second);
    kakka::set_screenshot_display(&display);
    display.set_skip(&skip);
    skip.on_handover([&display](std::int64_t) { display.present(); });
    kakka::ScreenConsole console(display,
                                 [&display] { return kakka::wait_for_page_key(display); });
    kakka::WebClock clock(display);
    kakka::Kit web_kit(std::make_unique<kakka::WorkletSong>(),
                       std::make_unique<kakka::WorkletSink>(&skip));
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
      exit_code = kakka::run_show(*state, machine, [&display, &skip](int scene) {
        if (scene == 1) kakka::page::set_state("show");
        display.scene_begins(scene);
        skip.scene_begins(scene);
        // The scenes run through unseen are not the page's to show.
        if (!skip.skipping()) kakka::page::set_scene(scene);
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
    kakka::set_screenshot_display(nullptr);
  }
}
