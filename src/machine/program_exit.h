// Ending the program: one exit handler, run as the program ends.
#pragma once

#include <functional>

namespace kakka {

class ProgramExit {
 public:
  virtual ~ProgramExit() = default;
  // Installs the one exit handler; it runs when `terminate` ends the program.
  virtual void install_exit_handler(std::function<void()> handler) = 0;
  // Runs the exit handler (if one is installed) and ends the program with `exit_code`.
  [[noreturn]] virtual void terminate(int exit_code) = 0;
};

// Thrown by a platform layer from inside a display or clock call when the viewer ends
// the show early (window closed, Ctrl+C); the running order catches it and shuts down.
struct ShowInterrupted {
  int exit_code = 0;
};

}  // namespace kakka
