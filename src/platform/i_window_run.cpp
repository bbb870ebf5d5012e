// kakkademo without --capture or --video: the menu and the status lines in the terminal,
// the show in a window in real time, the music on the host's audio device.
#include <SDL.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/demo_state.h"
#include "app/machine.h"
#include "app/options.h"
#include "app/running_order.h"
#include "platform/heap.h"
#include "platform/i_program_exit.h"
#include "platform/i_real_clock.h"
#include "platform/i_sdl_display.h"
#include "platform/i_show_interruption.h"
#include "platform/i_sound_kit_sdl.h"
#include "platform/i_terminal_console.h"

namespace kakka {

namespace {

int run_show_in_window(const Options& options) {
  // Ctrl+C in the menu ends the program there (the console sees to it); from then on it
  // is only noted, and the show's next display or clock call ends the show through the
  // normal shutdown with exit code 130.
  install_interrupt_handler(InterruptMode::remember);
  ShowInterruption interruption(&interrupt_requested);

  std::unique_ptr<Console> console = make_console(options.card);
  SteadyTimeSource time(interruption);
  RealClock clock(time, interruption);
  SdlSoundKit kit;
  SdlDisplay display(interruption, time, console.get(),
                     SdlDisplaySettings{options.fps, /*keep_presented_picture=*/false});
  SystemHeap heap;
  ProcessExit program_exit;
  Machine machine{display, *console, clock, heap, program_exit, kit};

  // During the show keys do nothing: the terminal neither echoes them nor keeps them for
  // the shell that comes after.
  std::unique_ptr<TerminalRawMode> quiet_keys;
  const auto scene_begins = [&](int scene) {
    if (scene == 1 && isatty(STDIN_FILENO) != 0)
      quiet_keys = std::make_unique<TerminalRawMode>(STDIN_FILENO);
  };
  auto state = std::make_unique<DemoState>();
  const int exit_code = run_show(*state, machine, scene_begins);
  if (quiet_keys) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    quiet_keys.reset();
  }
  std::fflush(stdout);
  return exit_code;
}

}  // namespace

int run_in_window(const Options& options) {
  const int exit_code = run_show_in_window(options);
  // The window and the audio device are gone; this also ends what SDL set up for the
  // whole process (its desktop-bus connection).
  SDL_Quit();
  return exit_code;
}

}  // namespace kakka
