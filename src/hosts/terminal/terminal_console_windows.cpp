// The terminal on Windows is the console window the program was started from. Its text is
// written as UTF-8 and its screen cleared with escape sequences (the console's output code
// page and mode are switched for the run and put back after it). Without a window
// (--capture, --video) a key is one key press read from its input, without echo; beside a
// window the keys come from the window alone.
#include "hosts/terminal/terminal_console.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <utility>

#include "hosts/terminal/stop_signals.h"
#include "machine/cp437.h"
#include "machine/program_exit.h"
#include "show/cp437_key.h"

namespace kakka {

namespace {

constexpr wchar_t kEndOfTransmission = 0x04;  // Ctrl+D, as on Linux
constexpr wchar_t kEndOfFile = 0x1A;          // Ctrl+Z, as Windows' own programs take it

// The console's settings that a run changed, for restore_terminal, which the console's
// control handler may run at any moment on a thread of its own.
HANDLE g_input = nullptr;
DWORD g_saved_input_mode = 0;
DWORD g_raw_input_mode = 0;
std::atomic<bool> g_raw_wanted{false};
std::atomic<bool> g_raw_applied{false};
std::atomic<UINT> g_saved_output_code_page{0};  // 0: not changed
HANDLE g_output = nullptr;
DWORD g_saved_output_mode = 0;
std::atomic<bool> g_output_mode_changed{false};

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// A console shows UTF-8 once its output code page says so.
void switch_to_utf8() {
  UINT none = 0;
  const UINT current = GetConsoleOutputCP();
  if (current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    // Put back at the end: restore_terminal runs at exit and on the console's events.
    if (!interrupt_handler_installed()) install_interrupt_handler(InterruptMode::exit_at_once);
    g_saved_output_code_page.compare_exchange_strong(none, current);
  }
}

// Escape sequences clear the console where it understands them. True when it does. A
// console switched to them is put back by restore_terminal, as the code page is.
bool prepare_console_output(HANDLE output) {
  switch_to_utf8();
  DWORD mode = 0;
  GetConsoleMode(output, &mode);
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (!SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!g_output_mode_changed.load()) {
    g_output = output;
    g_saved_output_mode = mode;
    g_output_mode_changed = true;
  }
  return true;
}

// The key of one console input event, or kNoKey for an event that is no key press (a key
// released, a modifier alone, the mouse, a change of size). A key that types no character
// reads as 0, a character outside ASCII as its code page 437 byte (0 if it has none).
int key_of(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
    return TerminalConsole::kNoKey;
  }
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
      return TerminalConsole::kNoKey;
    default:
      break;
  }
  const wchar_t character = key.uChar.UnicodeChar;
  if (character == kEndOfTransmission || character == kEndOfFile) return -1;
  if (character < 0x80) return character;
  if (character >= 0xD800 && character <= 0xDFFF) return 0;  // half of a pair: none in 437
  const auto byte = cp437_key(static_cast<char32_t>(character));
  return byte ? *byte : 0;
}

// Takes the console's pending input events up to the first key press: the key, or kNoKey
// when none was among them.
int take_console_key(HANDLE input) {
  DWORD pending = 0;
  while (GetNumberOfConsoleInputEvents(input, &pending) && pending > 0) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return -1;
    const int key = key_of(record);
    if (key != TerminalConsole::kNoKey) return key;
  }
  return TerminalConsole::kNoKey;
}

}  // namespace

void show_utf8_on(std::FILE* stream) {
  if (is_console(handle_of(_fileno(stream)))) switch_to_utf8();
}

bool restore_terminal() {
  const UINT code_page = g_saved_output_code_page.exchange(0);
  if (code_page != 0) SetConsoleOutputCP(code_page);
  if (g_output_mode_changed.exchange(false)) SetConsoleMode(g_output, g_saved_output_mode);
  if (!g_raw_applied.exchange(false)) return false;
  SetConsoleMode(g_input, g_saved_input_mode);
  return true;
}

void resume_raw_mode() {
  if (!g_raw_wanted.load() || g_raw_applied.exchange(true)) return;
  SetConsoleMode(g_input, g_raw_input_mode);
}

TerminalRawMode::TerminalRawMode(int terminal_fd) {
  const HANDLE input = handle_of(terminal_fd);
  DWORD mode = 0;
  if (!is_console(input) || !GetConsoleMode(input, &mode)) return;
  if (!interrupt_handler_installed()) install_interrupt_handler(InterruptMode::exit_at_once);
  g_input = input;
  g_saved_input_mode = mode;
  // Ctrl+C stays a control event (processed input); keys come one by one, unechoed.
  g_raw_input_mode = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  g_raw_wanted = true;
  g_raw_applied = true;
  if (!SetConsoleMode(input, g_raw_input_mode)) {
    g_raw_applied = false;
    g_raw_wanted = false;
    return;
  }
  active_ = true;
}

TerminalRawMode::~TerminalRawMode() {
  if (!active_) return;
  g_raw_wanted = false;
  if (g_raw_applied.exchange(false)) SetConsoleMode(g_input, g_saved_input_mode);
}

TerminalConsole::TerminalConsole(int input_fd, std::FILE* output)
    : input_fd_(input_fd),
      output_(output),
      input_is_terminal_(is_console(handle_of(input_fd))),
      output_is_terminal_(false) {
  if (!interrupt_handler_installed()) install_interrupt_handler(InterruptMode::exit_at_once);
  const HANDLE output_handle = handle_of(_fileno(output));
  // Only a console whose escape sequences work has a screen to clear.
  if (is_console(output_handle)) output_is_terminal_ = prepare_console_output(output_handle);
}

int TerminalConsole::read_key() {
  output_.flush();
  if (input_is_terminal_) return read_terminal_key();
  // Not a console: every key is one byte of the input.
  for (;;) {
    if (!wait_for_input(input_fd_)) throw ShowInterrupted{interrupt_exit_code()};
    unsigned char byte = 0;
    const int count = _read(input_fd_, &byte, 1);
    return count == 1 ? byte : -1;
  }
}

// Beside a window, the keys come from the window alone. A program of the GUI subsystem does
// not hold its console: the shell it was started from reads that console's keys at the
// same time (unless started with "start /wait"), and neither would get every key.
int TerminalConsole::poll_key(std::chrono::milliseconds timeout) {
  output_.flush();
  if (!input_is_terminal_) return -1;
  Sleep(static_cast<DWORD>(timeout.count()));
  return kNoKey;
}

void TerminalConsole::drop_typed_keys() {
  pending_.clear();
  if (input_is_terminal_) FlushConsoleInputBuffer(handle_of(input_fd_));
}

void TerminalConsole::end_key_wait() {
  raw_.reset();
}

int TerminalConsole::read_terminal_key() {
  const TerminalRawMode raw(input_fd_);
  const HANDLE input = handle_of(input_fd_);
  for (;;) {
    if (!wait_for_input(input_fd_)) throw ShowInterrupted{interrupt_exit_code()};
    const int key = take_console_key(input);
    if (key != kNoKey) return key;
  }
}

std::unique_ptr<TerminalConsole> terminal_on_standard_input() {
  // The console the program was started from, for its text.
  if (!is_console(handle_of(0)) && !is_console(handle_of(1))) return nullptr;
  return std::make_unique<TerminalConsole>();
}

// The console's keys are not the show's (see poll_key): they stay the shell's.
void QuietKeys::begin() {}

void QuietKeys::end() {}

}  // namespace kakka
