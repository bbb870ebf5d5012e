// The window host: the SDL display, the real clock and the audio-device kit around the
// running order.
#include "hosts/window/window_run.h"

#include <SDL.h>

#include <cstdio>
#include <memory>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "hosts/window/real_clock.h"
#include "hosts/window/sdl_display.h"
#include "kit/device/device_output.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/show_interruption.h"

namespace kakka {

namespace {

int run_show_in_window(Console& console, ProgramExit& program_exit,
                        const WindowShowSettings& settings) {
  ShowInterruption interruption(settings.interrupt_seen);
  SteadyTimeSource time(interruption);
  RealClock clock(time, interruption);
  SdlSoundKit kit;
  SdlDisplay display(interruption, time, &console,
                     SdlDisplaySettings{.frames_per_second = settings.frames_per_second,
                                        .gentle = settings.gentle});
  SystemHeap heap;
  Machine machine{display, console, clock, heap, program_exit, kit};

  const auto scene_begins = [&](int scene) {
    if (scene == 1 && settings.show_begins) settings.show_begins();
  };
  auto state = std::make_unique<DemoState>();
  const int exit_code = run_show(*state, machine, scene_begins);
  if (settings.show_ended) settings.show_ended();
  std::fflush(stdout);
  return exit_code;
}

}  // namespace

int run_window_show(Console& console, ProgramExit& program_exit,
                    const WindowShowSettings& settings) {
  const int exit_code = run_show_in_window(console, program_exit, settings);
  // The window and the audio device are gone; this also ends what SDL set up for the
  // whole process (its desktop-bus connection).
  SDL_Quit();
  return exit_code;
}

}  // namespace kakka
