// The viewer's early end of the show (window closed, Ctrl+C, kill, a recording that cannot
// go on), noted by whichever thread or signal handler sees it and acted on by the demo's
// thread inside its display and clock calls. Every host ends a show this one way.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "machine/program_exit.h"

namespace kakka {

// How long a wait sleeps at most before it looks again at what can end it or answer it
// (the interruption, a key): short enough that nobody notices the delay.
inline constexpr std::chrono::milliseconds kLookAgainInterval{10};

class ShowInterruption {
 public:
  // `signalled`, when given, is asked at every look whether something outside (Ctrl+C,
  // kill, a failed recording) has asked for the end: it answers the exit code to end
  // with, or 0. It runs on the thread that looks.
  explicit ShowInterruption(std::function<int()> signalled = nullptr)
      : signalled_(std::move(signalled)) {}

  // The first request wins; later ones keep its exit code. Safe in a signal handler.
  void request(int exit_code) noexcept {
    int none = kNone;
    code_.compare_exchange_strong(none, exit_code);
  }
  bool requested() noexcept {
    if (code_.load() == kNone && signalled_) {
      if (const int exit_code = signalled_(); exit_code != 0) request(exit_code);
    }
    if (code_.load() == kNone && watched_) {
      if (const int exit_code = watched_->load(); exit_code != kNone) request(exit_code);
    }
    return code_.load() != kNone;
  }

  // A cell that another thread writes its request into (an exit code; -1 for none), read
  // at every look from now on. Shared, so that the writer may outlive this object (a
  // window's thread left to a window system that does not answer). Set on the thread that
  // looks.
  using RequestCell = std::atomic<int>;
  static std::shared_ptr<RequestCell> make_cell() { return std::make_shared<RequestCell>(kNone); }
  void watch(std::shared_ptr<const RequestCell> cell) noexcept { watched_ = std::move(cell); }

  // Throws ShowInterrupted with the requested exit code, once: the shutdown that follows
  // still reaches the display and must not be cut short again.
  void throw_if_requested() {
    if (!requested() || thrown_.exchange(true)) return;
    throw ShowInterrupted{code_.load()};
  }

 private:
  static constexpr int kNone = -1;
  std::function<int()> signalled_;
  std::shared_ptr<const RequestCell> watched_;
  std::atomic<int> code_{kNone};
  std::atomic<bool> thrown_{false};
  static_assert(std::atomic<int>::is_always_lock_free);
};

}  // namespace kakka
