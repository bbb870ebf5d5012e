#include "hosts/terminal/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "hosts/terminal/terminal_console.h"

namespace kakka {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written by the handlers, read by any thread: lock-free atomics, safe in both.
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_stop_count{0};
std::atomic<bool> g_remember{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// A pipe that a handler writes a byte into, so that a key read waiting in poll wakes
// whichever thread the signal landed on.
int g_wake_read = -1;
int g_wake_write = -1;
bool g_installed = false;

extern "C" void on_stop_signal(int signal) {
  const int saved_errno = errno;
  restore_terminal();
  if (!g_remember.load()) _exit(128 + signal);
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal);
  ++g_stop_count;
  if (g_wake_write >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_wake_write, &byte, 1);
  }
  errno = saved_errno;
}

// Ctrl+Z: the shell gets its terminal back as it was, then the process stops as it would
// by default; on continuing the key read finds raw mode again.
extern "C" void on_suspend(int /*signal*/) {
  const int saved_errno = errno;
  const bool was_raw = restore_terminal();
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &defaults, &ours);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);  // stops here; an orphaned process group is not stopped and goes on
  sigaction(SIGTSTP, &ours, nullptr);
  if (was_raw) resume_raw_mode();
  errno = saved_errno;
}

// A continue after any stop (SIGSTOP too): the raw mode, if it was on, comes back.
extern "C" void on_continue(int /*signal*/) {
  const int saved_errno = errno;
  resume_raw_mode();
  errno = saved_errno;
}

void restore_terminal_at_exit() {
  restore_terminal();
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  action.sa_flags = 0;  // no restart: a blocked wait returns and looks at the flag
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_interrupt_handler(InterruptMode mode) {
  g_remember = mode == InterruptMode::remember;
  static const bool registered = std::atexit(restore_terminal_at_exit) == 0;
  (void)registered;
  if (g_installed) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  for (const int stop : kStopSignals) handle(stop, on_stop_signal);
  handle(SIGTSTP, on_suspend);
  handle(SIGCONT, on_continue);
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

bool wait_for_input(int fd) {
  for (;;) {
    if (interrupt_requested()) return false;
    pollfd waits[2] = {{fd, POLLIN, 0}, {g_wake_read, POLLIN, 0}};
    const int ready = poll(waits, g_wake_read >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return true;
    if (interrupt_requested()) return false;
    if (ready > 0 && waits[0].revents != 0) return true;
  }
}

}  // namespace kakka
