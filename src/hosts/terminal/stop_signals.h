// The signals that end a run from outside (Ctrl+C, Ctrl+\, kill, a closed terminal) and
// the ones that suspend it (Ctrl+Z, fg). Each handler only notes the signal in one atomic
// flag, which any thread may read, and wakes a key read that waits for it; the run then
// ends through its own shutdown.
#pragma once

namespace kakka {

// What a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) does. Either way the terminal's
// settings are restored first.
enum class InterruptMode {
  exit_at_once,  // the process ends at once with exit code 128 + the signal (the default)
  remember,      // nothing ends; interrupt_requested() answers true from then on
};

// Installs the handlers (once) and sets what a stop signal does; TerminalConsole installs
// them with exit_at_once if nothing has yet. SIGTSTP leaves the terminal's raw mode
// before the process stops, SIGCONT puts it back. Also makes std::exit restore the
// terminal.
void install_interrupt_handler(InterruptMode mode);
bool interrupt_handler_installed();
// True once a stop signal has arrived in remember mode.
bool interrupt_requested();
// 128 + the first stop signal that arrived, as shells report it; 0 before any.
int interrupt_exit_code();
// How many stop signals have arrived in remember mode (a second one may end what the
// first let finish).
int interrupt_count();

// Waits until `fd` has input or a stop signal has arrived (in remember mode): true for
// input, false for the signal. Errors count as input, for the read to report them.
bool wait_for_input(int fd);

}  // namespace kakka
