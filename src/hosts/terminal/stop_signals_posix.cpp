#include "hosts/terminal/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "hosts/terminal/stop_signal_handlers.h"
#include "hosts/terminal/terminal_console.h"

namespace kakka {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A pipe that a handler writes a byte into, so that a key read waiting in poll wakes
// whichever thread the signal landed on.
int g_wake_read = -1;
int g_wake_write = -1;

extern "C" void on_stop_signal(int signal) {
  const int saved_errno = errno;
  restore_terminal();
  if (!stop_signals_remembered()) _exit(128 + signal);
  note_stop_signal(signal);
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

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  action.sa_flags = 0;  // no restart: a blocked wait returns and looks at the flag
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_platform_stop_handlers() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  for (const int stop : kStopSignals) handle(stop, on_stop_signal);
  handle(SIGTSTP, on_suspend);
  handle(SIGCONT, on_continue);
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
