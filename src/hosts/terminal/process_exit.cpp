#include "hosts/terminal/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kakka {

namespace {
std::function<void()>& exit_handler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

void ProcessExit::install_exit_handler(std::function<void()> handler) {
  exit_handler() = std::move(handler);
}

void ProcessExit::terminate(int exit_code) {
  // Taken out before it runs, so that it can run only once.
  std::function<void()> handler = std::exchange(exit_handler(), nullptr);
  if (handler) handler();
  std::fflush(stdout);
  std::exit(exit_code);  // atexit work (terminal restore) follows
}

}  // namespace kakka
