// The end of the program for a host that must finish its own work when the demo ends it
// (the headless run's files, the page's screen that stays): where a process would end,
// the exit handler runs and ProgramEnded unwinds the demo's stack to the host's catch.
#pragma once

#include <functional>
#include <utility>

#include "machine/program_exit.h"

namespace kakka {

// Thrown by UnwindingProgramExit::terminate with the exit code asked for.
struct ProgramEnded {
  int exit_code = 0;
};

class UnwindingProgramExit : public ProgramExit {
 public:
  void install_exit_handler(std::function<void()> handler) override {
    handler_ = std::move(handler);
  }
  // Runs the exit handler (once) and throws ProgramEnded.
  [[noreturn]] void terminate(int exit_code) override {
    run_exit_handler();
    throw ProgramEnded{exit_code};
  }
  // Runs the exit handler, if one is still installed, as the process's end would.
  void run_exit_handler() {
    // Taken out before it runs, so that it runs only once.
    if (std::function<void()> handler = std::exchange(handler_, nullptr)) handler();
  }

 private:
  std::function<void()> handler_;
};

}  // namespace kakka
