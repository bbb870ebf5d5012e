// The text screen and keyboard on the host: a terminal (or pipes), and a console that
// answers the menu with a fixed key for headless runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "hosts/terminal/stop_signals.h"
#include "hosts/terminal/text_output.h"
#include "machine/console.h"

namespace kakka {

class TerminalRawMode;

// Writes code page 437 text as UTF-8 to `output` (a failed write is told once and the
// rest dropped: TextOutput) and reads keys from `input_fd`.
// On a terminal the screen is cleared with ANSI sequences and a key is read in raw mode
// without echo (the terminal's own settings are back as soon as the key is read, and
// also on Ctrl+C and on every exit through std::exit). When input is not a terminal,
// every key is one byte of it.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(int input_fd = 0, std::FILE* output = stdout);
  ~TerminalConsole() override;
  void clear_screen() override;
  void write(std::string_view cp437_text) override;
  void write_line_end() override;
  // A terminal key that sends no character (an arrow, a function key) reads as 0, and a
  // typed character outside ASCII as its code page 437 byte (0 if it has none). Ctrl+D
  // on a terminal ends input (-1), as it does in a shell.
  int read_key() override;

  // For a key that may also come from elsewhere: waits at most `timeout` for a key typed in
  // the terminal and returns it as read_key does, or kNoKey when none came (or the wait was
  // cut by a signal). The terminal stays in raw mode from the first call until a key is
  // returned or end_key_wait() is called, so that no key is echoed between two calls.
  // When input is not a terminal, input counts as ended (-1).
  static constexpr int kNoKey = -2;
  int poll_key(std::chrono::milliseconds timeout);
  void end_key_wait();
  // Forgets the keys typed so far and not read yet (typed ahead of a message that must be
  // read first).
  void drop_typed_keys();

 private:
  int read_terminal_key();
  int input_fd_;
  TextOutput output_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  std::string pending_;  // bytes of a terminal read beyond the key returned
  std::unique_ptr<TerminalRawMode> raw_;  // while poll_key waits
};

// Writes like TerminalConsole (without clearing: there is no screen) and answers the
// first read_key with `key`; every later read finds the input ended.
class FixedKeyConsole : public Console {
 public:
  explicit FixedKeyConsole(int key, std::FILE* output = stdout);
  void clear_screen() override {}
  void write(std::string_view cp437_text) override;
  void write_line_end() override;
  int read_key() override;

 private:
  int key_;
  TextOutput output_;
};

// The console of a run: with `card` (the menu number 1..5, as --card gives it) one that
// answers the menu with that key, else the terminal on standard input and output.
std::unique_ptr<Console> make_console(std::optional<int> card);
// The terminal on standard input and output, or none when standard input is no terminal
// (a program started from a desktop, or with its input from a file or the null device).
std::unique_ptr<TerminalConsole> terminal_on_standard_input();

// Puts a terminal in raw mode (no line editing, no echo; Ctrl+C still interrupts) for
// the lifetime of the object. The settings are restored by the destructor, by the stop
// handler and by std::exit, whichever comes first.
class TerminalRawMode {
 public:
  explicit TerminalRawMode(int terminal_fd);
  ~TerminalRawMode();
  TerminalRawMode(const TerminalRawMode&) = delete;
  TerminalRawMode& operator=(const TerminalRawMode&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// During the show keys do nothing: from begin() to end(), a terminal on `fd` neither
// echoes them nor keeps them for the shell that comes after (end() drops what was typed).
// Nothing happens when `fd` is not a terminal.
class QuietKeys {
 public:
  explicit QuietKeys(int fd = 0) : fd_(fd) {}
  ~QuietKeys() { end(); }
  QuietKeys(const QuietKeys&) = delete;
  QuietKeys& operator=(const QuietKeys&) = delete;
  void begin();
  void end();

 private:
  int fd_;
  std::unique_ptr<TerminalRawMode> raw_;
};

// Puts back the settings that the raw mode replaced, if it is on (true then); safe in a
// signal handler.
bool restore_terminal();
// Puts the raw mode back after restore_terminal while a TerminalRawMode still wants it
// (the process continues after Ctrl+Z); safe in a signal handler.
void resume_raw_mode();

}  // namespace kakka
