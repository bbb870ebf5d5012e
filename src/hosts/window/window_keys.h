// The keyboard of a program in a window: keys from the window and, when the program runs
// in a terminal, from the terminal too, whichever comes first; and the program's end after
// a failure, which leaves the message on the screen until a key is pressed or the window
// is closed, as the message stayed on the PC's screen.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "machine/program_exit.h"
#include "show/show_interruption.h"

namespace kakka {

struct KeySources {
  // The menu's answer given on the command line (--card): the first key read.
  std::optional<int> first_key;
  // A key pressed in the window, waiting at most the time given; none if none came.
  std::function<std::optional<int>(std::chrono::milliseconds)> window_key;
  // A key typed in the terminal, waiting at most the time given: the key, kNoTerminalKey,
  // or -1 when the terminal's input has ended. Empty when there is no terminal.
  std::function<int(std::chrono::milliseconds)> terminal_key;
  // Told when a wait for a key is over, however it ended (the terminal leaves raw mode).
  std::function<void()> key_wait_over;
  // Forgets the keys pressed so far and not read yet, once what the program wrote is on
  // the screen. Nothing when empty.
  std::function<void()> drop_keys_before_now;
};
inline constexpr int kNoTerminalKey = -2;

class WindowKeyboard {
 public:
  WindowKeyboard(KeySources sources, ShowInterruption& interruption)
      : sources_(std::move(sources)), interruption_(interruption) {}

  // The next key, 0..255 (0 for a key without a character). Throws ShowInterrupted when the
  // viewer ends the program while it waits (the window closed, Ctrl+C).
  int read_key();
  // Forgets the keys pressed before what the screen now shows was on it (the menu's
  // answer from the command line stays).
  void drop_keys_pressed_before() {
    if (sources_.drop_keys_before_now) sources_.drop_keys_before_now();
  }

 private:
  KeySources sources_;
  ShowInterruption& interruption_;
  bool terminal_open_ = true;
};

class KeyWaitingExit : public ProgramExit {
 public:
  // `message_on_screen` says whether the text screen shows what the program wrote (so not
  // after a failure in graphics mode); `before_exit` closes the window.
  KeyWaitingExit(ProgramExit& program_exit, WindowKeyboard& keyboard,
                 ShowInterruption& interruption, std::function<bool()> message_on_screen,
                 std::function<void()> before_exit)
      : program_exit_(program_exit),
        keyboard_(keyboard),
        interruption_(interruption),
        message_on_screen_(std::move(message_on_screen)),
        before_exit_(std::move(before_exit)) {}

  void install_exit_handler(std::function<void()> handler) override;
  // Runs the exit handler first (the sound is released at once), then waits for a key
  // pressed once the message is on the screen (one typed ahead, with the menu's key,
  // would end the wait before anyone could read it) or the window's close, then ends the
  // program with
  // `exit_code` (130 if Ctrl+C ended the wait).
  [[noreturn]] void terminate(int exit_code) override;

 private:
  ProgramExit& program_exit_;
  WindowKeyboard& keyboard_;
  ShowInterruption& interruption_;
  std::function<bool()> message_on_screen_;
  std::function<void()> before_exit_;
  std::function<void()> handler_;
};

}  // namespace kakka
