// Ending the process: the exit handler runs once, then the process exits.
#pragma once

#include <functional>

#include "machine/program_exit.h"

namespace kakka {

class ProcessExit : public ProgramExit {
 public:
  void install_exit_handler(std::function<void()> handler) override;
  [[noreturn]] void terminate(int exit_code) override;
};

}  // namespace kakka
