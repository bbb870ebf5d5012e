#include "hosts/window/window_keys.h"

#include <cstdlib>
#include <utility>

namespace kakka {

namespace {

// How long one look at a source waits before the other one's turn.
constexpr std::chrono::milliseconds kSlice = kLookAgainInterval;

class WaitOver {
 public:
  explicit WaitOver(const std::function<void()>& over) : over_(over) {}
  ~WaitOver() {
    if (over_) over_();
  }
  WaitOver(const WaitOver&) = delete;
  WaitOver& operator=(const WaitOver&) = delete;

 private:
  const std::function<void()>& over_;
};

}  // namespace

int WindowKeyboard::read_key() {
  if (sources_.first_key) return *std::exchange(sources_.first_key, std::nullopt);
  const WaitOver over(sources_.key_wait_over);
  for (;;) {
    interruption_.throw_if_requested();
    const bool terminal = sources_.terminal_key && terminal_open_;
    if (sources_.window_key) {
      if (const std::optional<int> key = sources_.window_key(terminal ? std::chrono::milliseconds{0} : kSlice))
        return *key;
    }
    if (terminal) {
      const int key = sources_.terminal_key(kSlice);
      if (key >= 0) return key;
      if (key == -1) terminal_open_ = false;  // the window's keys still count
    }
  }
}

void KeyWaitingExit::install_exit_handler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void KeyWaitingExit::terminate(int exit_code) {
  // Taken out before it runs, so that it can run only once.
  if (std::function<void()> handler = std::exchange(handler_, nullptr)) handler();
  if (!interruption_.requested() && message_on_screen_ && message_on_screen_()) {
    try {
      keyboard_.drop_keys_pressed_before();
      keyboard_.read_key();
    } catch (const ShowInterrupted& ended) {
      if (ended.exit_code != 0) exit_code = ended.exit_code;
    }
  }
  if (before_exit_) before_exit_();
  program_exit_.terminate(exit_code);
  std::abort();  // terminate does not return; this keeps the promise visible to the compiler
}

}  // namespace kakka
