#include "hosts/terminal/terminal_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "hosts/terminal/stop_signals.h"
#include "machine/cp437.h"
#include "machine/program_exit.h"
#include "show/cp437_key.h"

namespace kakka {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kEndOfTransmission = 0x04;  // Ctrl+D

// The terminal settings that raw mode replaced, and the raw ones. Written before
// g_raw_wanted is set, read by restore_terminal and resume_raw_mode, which the signal
// handlers may run at any moment on any thread: the flags are lock-free atomics.
termios g_saved_settings{};
termios g_raw_settings{};
int g_saved_fd = -1;
std::atomic<bool> g_raw_wanted{false};   // a TerminalRawMode is alive
std::atomic<bool> g_raw_applied{false};  // and the terminal is in raw mode now
static_assert(std::atomic<bool>::is_always_lock_free);


// Reads what is there, at least one byte: the count, 0 at end of input, -1 on an error.
// A stop signal in remember mode (Ctrl+C, kill) ends the wait for the key as it ends the
// show: through the run's own shutdown, with 128 + the signal.
ssize_t read_some(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    if (!wait_for_input(fd)) throw ShowInterrupted{interrupt_exit_code()};
    const ssize_t count = read(fd, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

// Takes one key from the front of what the terminal sent.
int take_key(std::string& bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEndOfTransmission) {
    bytes.clear();
    return -1;
  }
  if (first == kEscape && bytes.size() > 1) {
    bytes.clear();  // an escape sequence arrives in one piece: a key with no character
    return 0;
  }
  if (first < 0x80) {
    bytes.erase(0, 1);
    return first;
  }
  const std::optional<Utf8Character> typed = first_utf8_character(bytes);
  if (!typed) {
    bytes.clear();
    return 0;
  }
  bytes.erase(0, typed->length);
  const std::optional<std::uint8_t> code = cp437_key(typed->code_point);
  return code ? *code : 0;
}

}  // namespace

void show_utf8_on(std::FILE* /*stream*/) {}

bool restore_terminal() {
  if (!g_raw_applied.exchange(false)) return false;
  tcsetattr(g_saved_fd, TCSANOW, &g_saved_settings);
  return true;
}

void resume_raw_mode() {
  if (!g_raw_wanted.load() || g_raw_applied.exchange(true)) return;
  tcsetattr(g_saved_fd, TCSANOW, &g_raw_settings);
}

TerminalRawMode::TerminalRawMode(int terminal_fd) {
  termios settings{};
  if (!isatty(terminal_fd) || tcgetattr(terminal_fd, &settings) != 0) return;
  if (!interrupt_handler_installed()) install_interrupt_handler(InterruptMode::exit_at_once);
  g_saved_settings = settings;
  g_saved_fd = terminal_fd;
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw_settings = raw;
  // Marked before the switch, so that a signal right after it restores.
  g_raw_wanted = true;
  g_raw_applied = true;
  if (tcsetattr(terminal_fd, TCSANOW, &raw) != 0) {
    g_raw_applied = false;
    g_raw_wanted = false;
    return;
  }
  active_ = true;
}

TerminalRawMode::~TerminalRawMode() {
  if (!active_) return;
  g_raw_wanted = false;
  restore_terminal();
}

TerminalConsole::TerminalConsole(int input_fd, std::FILE* output)
    : input_fd_(input_fd),
      output_(output),
      input_is_terminal_(isatty(input_fd) != 0),
      output_is_terminal_(isatty(fileno(output)) != 0) {
  if (!interrupt_handler_installed()) install_interrupt_handler(InterruptMode::exit_at_once);
}

int TerminalConsole::read_key() {
  output_.flush();
  if (!pending_.empty()) return take_key(pending_);
  if (input_is_terminal_) return read_terminal_key();
  unsigned char byte = 0;
  return read_some(input_fd_, &byte, 1) == 1 ? byte : -1;
}

int TerminalConsole::poll_key(std::chrono::milliseconds timeout) {
  output_.flush();
  if (!pending_.empty()) return take_key(pending_);
  if (!input_is_terminal_) return -1;
  if (!raw_) raw_ = std::make_unique<TerminalRawMode>(input_fd_);
  pollfd wanted{input_fd_, POLLIN, 0};
  if (poll(&wanted, 1, static_cast<int>(timeout.count())) <= 0) return kNoKey;
  unsigned char buffer[32];
  const ssize_t count = read(input_fd_, buffer, sizeof buffer);
  if (count < 0 && errno == EINTR) return kNoKey;
  raw_.reset();
  if (count <= 0) return -1;
  pending_.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  return take_key(pending_);
}

void TerminalConsole::drop_typed_keys() {
  pending_.clear();
  if (input_is_terminal_) ::tcflush(input_fd_, TCIFLUSH);
}

void TerminalConsole::end_key_wait() {
  raw_.reset();
}

int TerminalConsole::read_terminal_key() {
  unsigned char buffer[32];
  ssize_t count = 0;
  {
    const TerminalRawMode raw(input_fd_);
    count = read_some(input_fd_, buffer, sizeof buffer);
  }
  if (count <= 0) return -1;
  pending_.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  return take_key(pending_);
}

std::unique_ptr<TerminalConsole> terminal_on_standard_input() {
  if (isatty(STDIN_FILENO) == 0) return nullptr;
  return std::make_unique<TerminalConsole>();
}

void QuietKeys::begin() {
  if (!raw_ && isatty(fd_) != 0) raw_ = std::make_unique<TerminalRawMode>(fd_);
}

void QuietKeys::end() {
  if (!raw_) return;
  tcflush(fd_, TCIFLUSH);
  raw_.reset();
}

}  // namespace kakka
