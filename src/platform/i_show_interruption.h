// The viewer's early end of the show (window closed, Ctrl+C), noted by whichever thread or
// signal handler sees it and acted on by the demo's thread inside its display and clock calls.
#pragma once

#include <atomic>

#include "platform/program_exit.h"

namespace kakka {

class ShowInterruption {
 public:
  // The first request wins; later ones keep its exit code. Safe in a signal handler.
  void request(int exit_code) noexcept {
    int none = kNone;
    code_.compare_exchange_strong(none, exit_code);
  }
  bool requested() const noexcept { return code_.load() != kNone; }

  // Throws ShowInterrupted with the requested exit code, once: the shutdown that follows
  // still reaches the display and must not be cut short again.
  void throw_if_requested() {
    const int code = code_.load();
    if (code == kNone || thrown_.exchange(true)) return;
    throw ShowInterrupted{code};
  }

 private:
  static constexpr int kNone = -1;
  std::atomic<int> code_{kNone};
  std::atomic<bool> thrown_{false};
  static_assert(std::atomic<int>::is_always_lock_free);
};

}  // namespace kakka
