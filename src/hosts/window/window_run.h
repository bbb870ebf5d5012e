// The show in a window, in real time, with the music on the host's audio device. The window
// opens first, in text mode: the menu, the status lines and any failure message appear on
// its text screen, and keys pressed in the window answer the menu. When the program runs in
// a terminal, the terminal shows the same text and its keys count too. The show switches
// the window to graphics mode; after the shutdown the text screen is back for a moment
// before the window closes. The program's end before the show (a failed setup) goes through
// the program exit given from outside, once the message has been read.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>
#include <optional>

#include "hosts/window/window_screenshot.h"
#include "machine/console.h"
#include "machine/program_exit.h"

namespace kakka {

struct WindowShowSettings {
  // Where the driver files and the song are looked for, each on its own, in this order.
  // Default: the current directory.
  std::vector<std::filesystem::path> data_directories{"."};
  // The song to play in place of the one found there (kakka.gdm); none when empty.
  std::filesystem::path song;
  // Frames per second of the emulated machine; 0 runs unpaced. Default: one per VGA
  // refresh.
  double frames_per_second = 70.0;
  // Scan the picture out through the gentle scanout: no more than three flashes a second.
  bool gentle = false;
  // The look of a VGA monitor, where the window is large enough (picture/crt_look.h).
  bool crt = false;
  // The kit's samples as they are (SDL converts them to the device); by default the
  // card's output stage at the device's rate.
  bool clean_sound = false;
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
  // The terminal the program runs in, if any: it follows the text screen along.
  Console* terminal = nullptr;
  // A key typed in the terminal within the time given: the key, kNoTerminalKey
  // (window_keys.h) or -1 when its input has ended; and the end of such a wait.
  std::function<int(std::chrono::milliseconds)> terminal_key;
  std::function<void()> terminal_key_wait_over;
  // Forgets what was typed in the terminal and not read yet.
  std::function<void()> terminal_drop_keys;
  // The menu's answer given on the command line (--card), instead of a key.
  std::optional<int> menu_key;
  // Makes the PNG files of F12's screenshots; without it F12 does nothing.
  IndexedPngEncoder encode_png;
  // The scene (1 to 7) the show starts at: the scenes before it run unseen and unheard
  // (show/scene_skip.h), then the show goes on in real time from there.
  int first_scene = 1;
  // At the end the program runs again with the menu's first answer, until the window is
  // closed or the show is ended otherwise.
  bool loop = false;
  // How long the text screen stays in the window after the show. Default: 0.7 s.
  std::chrono::milliseconds text_after_show{700};
};

// Runs the whole program once; returns its exit code. Without a display to show it on
// (none named, or no window opens) it says so before the menu and returns 1.
int run_window_show(ProgramExit& program_exit, const WindowShowSettings& settings);

}  // namespace kakka
