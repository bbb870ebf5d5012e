// What the stop signals do on every platform; the handlers themselves are the platform's.
#include "hosts/terminal/stop_signals.h"

#include <atomic>
#include <cstdlib>

#include "hosts/terminal/stop_signal_handlers.h"
#include "hosts/terminal/terminal_console.h"

namespace kakka {

namespace {

// Written by the handlers, read by any thread: lock-free atomics, safe in both.
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_stop_count{0};
std::atomic<bool> g_remember{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
bool g_installed = false;

void restore_terminal_at_exit() {
  restore_terminal();
}

}  // namespace

bool stop_signals_remembered() {
  return g_remember.load();
}

void note_stop_signal(int signal) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal);
  ++g_stop_count;
}

void install_interrupt_handler(InterruptMode mode) {
  g_remember = mode == InterruptMode::remember;
  static const bool registered = std::atexit(restore_terminal_at_exit) == 0;
  (void)registered;
  if (g_installed) return;
  install_platform_stop_handlers();
  g_installed = true;
}

bool interrupt_handler_installed() {
  return g_installed;
}

bool interrupt_requested() {
  return g_stop_signal.load() != 0;
}

int interrupt_exit_code() {
  const int signal = g_stop_signal.load();
  return signal == 0 ? 0 : 128 + signal;
}

int interrupt_count() {
  return g_stop_count.load();
}

}  // namespace kakka
