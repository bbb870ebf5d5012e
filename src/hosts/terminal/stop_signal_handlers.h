// Between the stop signals' shared part (stop_signals.cpp) and each platform's handlers
// (stop_signals_posix.cpp, stop_signals_windows.cpp). Every function here is safe in a
// signal handler: lock-free atomics only.
#pragma once

namespace kakka {

// Whether a stop signal is only remembered (InterruptMode::remember) rather than the end
// of the process.
bool stop_signals_remembered();
// Notes a stop signal in remember mode: the first one's number, and one more in the count.
void note_stop_signal(int signal);

// The platform's handlers, installed once by install_interrupt_handler.
void install_platform_stop_handlers();

}  // namespace kakka
