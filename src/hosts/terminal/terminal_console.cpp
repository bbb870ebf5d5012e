#include "hosts/terminal/terminal_console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "machine/cp437.h"

namespace kakka {

namespace {

constexpr int kInterruptExitCode = 130;  // 128 + SIGINT, as shells report it
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kEndOfTransmission = 0x04;  // Ctrl+D

// The terminal settings that raw mode replaced. Written before g_raw_on is set, read by
// restore_terminal, which the signal handler may run at any moment.
termios g_saved_settings{};
int g_saved_fd = -1;
volatile std::sig_atomic_t g_raw_on = 0;
volatile std::sig_atomic_t g_remember_interrupts = 0;
volatile std::sig_atomic_t g_interrupted = 0;
bool g_handler_installed = false;

extern "C" void on_interrupt(int /*signal*/) {
  restore_terminal();
  if (!g_remember_interrupts) _exit(kInterruptExitCode);
  g_interrupted = 1;
}

void restore_terminal_at_exit() {
  restore_terminal();
}

void ensure_restore_at_exit() {
  static const bool registered = std::atexit(restore_terminal_at_exit) == 0;
  (void)registered;
}

void write_utf8(std::FILE* output, std::string_view cp437_text) {
  const std::string text = cp437_to_utf8(cp437_text);
  std::fwrite(text.data(), 1, text.size(), output);
}

// Reads what is there, at least one byte: the count, 0 at end of input, -1 on an error.
// A read cut by Ctrl+C in remember mode ends the program here, since the menu cannot go
// on without its key.
ssize_t read_some(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = read(fd, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
    if (interrupt_requested()) {
      restore_terminal();
      std::exit(kInterruptExitCode);
    }
  }
}

// Length of the UTF-8 sequence that starts with `lead`, 0 if it starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

char32_t decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  char32_t code_point = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i)
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return code_point;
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
  const std::size_t length = utf8_length(first);
  if (length == 0 || bytes.size() < length) {
    bytes.clear();
    return 0;
  }
  const auto byte = cp437_from_code_point(decode_utf8(std::string_view(bytes).substr(0, length)));
  bytes.erase(0, length);
  return byte ? *byte : 0;
}

}  // namespace

void restore_terminal() {
  if (g_raw_on) {
    g_raw_on = 0;
    tcsetattr(g_saved_fd, TCSANOW, &g_saved_settings);
  }
}

void install_interrupt_handler(InterruptMode mode) {
  g_remember_interrupts = mode == InterruptMode::remember ? 1 : 0;
  ensure_restore_at_exit();
  if (g_handler_installed) return;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked key read returns and sees the interrupt
  sigaction(SIGINT, &action, nullptr);
  g_handler_installed = true;
}

bool interrupt_requested() {
  return g_interrupted != 0;
}

TerminalRawMode::TerminalRawMode(int terminal_fd) {
  termios settings{};
  if (!isatty(terminal_fd) || tcgetattr(terminal_fd, &settings) != 0) return;
  ensure_restore_at_exit();
  g_saved_settings = settings;
  g_saved_fd = terminal_fd;
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl+C interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw_on = 1;  // before the switch, so that an interrupt right after it restores
  if (tcsetattr(terminal_fd, TCSANOW, &raw) != 0) {
    g_raw_on = 0;
    return;
  }
  active_ = true;
}

TerminalRawMode::~TerminalRawMode() {
  if (active_) restore_terminal();
}

TerminalConsole::TerminalConsole(int input_fd, std::FILE* output)
    : input_fd_(input_fd),
      output_(output),
      input_is_terminal_(isatty(input_fd) != 0),
      output_is_terminal_(isatty(fileno(output)) != 0) {
  if (!g_handler_installed) install_interrupt_handler(InterruptMode::exit_at_once);
}

void TerminalConsole::clear_screen() {
  // Only a terminal has a screen; in a file or pipe the text simply follows.
  if (output_is_terminal_) std::fputs("\x1b[H\x1b[2J", output_);
  std::fflush(output_);
}

void TerminalConsole::write(std::string_view cp437_text) {
  write_utf8(output_, cp437_text);
}

void TerminalConsole::write_line_end() {
  std::fputc('\n', output_);
  std::fflush(output_);
}

int TerminalConsole::read_key() {
  std::fflush(output_);
  if (!pending_.empty()) return take_key(pending_);
  if (input_is_terminal_) return read_terminal_key();
  unsigned char byte = 0;
  return read_some(input_fd_, &byte, 1) == 1 ? byte : -1;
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

FixedKeyConsole::FixedKeyConsole(int key, std::FILE* output) : key_(key), output_(output) {}

void FixedKeyConsole::write(std::string_view cp437_text) {
  write_utf8(output_, cp437_text);
}

void FixedKeyConsole::write_line_end() {
  std::fputc('\n', output_);
  std::fflush(output_);
}

int FixedKeyConsole::read_key() {
  return std::exchange(key_, -1);
}

std::unique_ptr<Console> make_console(std::optional<int> card) {
  if (card) return std::make_unique<FixedKeyConsole>('0' + *card);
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
