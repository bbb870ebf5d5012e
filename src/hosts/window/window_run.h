// The show in a window, in real time, with the music on the host's audio device. The menu
// and the status lines go to the console given from outside (the terminal, as main sees
// to), which the window also clears when the show returns to text mode; the program's end
// before the show (a failed setup) goes through the program exit given from outside.
#pragma once

#include <functional>

#include "machine/console.h"
#include "machine/program_exit.h"

namespace kakka {

struct WindowShowSettings {
  // Frames per second of the emulated machine; 0 runs unpaced. Default: one per VGA
  // refresh.
  double frames_per_second = 70.0;
  // Asked at every display and clock call whether the viewer asked from outside (Ctrl+C,
  // kill) to end the show: the exit code to end with (128 + the signal), or 0. A code ends
  // the show through the normal shutdown. Never asked when empty.
  int (*interrupt_seen)() = nullptr;
  // The audio system's own messages on standard error (default: kept off it).
  bool verbose = false;
  // Told when the show has begun (the setup is over) and when it has ended normally or
  // early.
  std::function<void()> show_begins;
  std::function<void()> show_ended;
};

// Runs the whole program once; returns its exit code. Without a display to show it on it
// says so before the menu and returns 1.
int run_window_show(Console& console, ProgramExit& program_exit,
                    const WindowShowSettings& settings);

}  // namespace kakka
