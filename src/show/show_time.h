// The show's time as the host moves it, not the demo: the host's own time (the steady
// clock, the page's clock) less the time the viewer held the show paused. The demo never
// sees a pause; its clock only stands still meanwhile. A plain value: a host whose threads
// share it keeps it under a lock of its own.
#pragma once

#include <chrono>

namespace kakka {

class ShowTime {
 public:
  using Nanoseconds = std::chrono::nanoseconds;

  // The show's time at host time `host`: it stands still while paused.
  Nanoseconds at(Nanoseconds host) const { return (paused_ ? paused_at_ : host) - held_; }
  // The host time at which the show's time reaches `show`, if it runs on from now.
  Nanoseconds host_time_of(Nanoseconds show) const { return show + held_; }
  // How long the show has been held paused so far, the pause under way up to `host`
  // included.
  Nanoseconds held(Nanoseconds host) const {
    return held_ + (paused_ ? host - paused_at_ : Nanoseconds{});
  }

  bool paused() const { return paused_; }
  // Pausing a paused show or resuming a running one changes nothing.
  void pause(Nanoseconds host) {
    if (paused_) return;
    paused_ = true;
    paused_at_ = host;
  }
  void resume(Nanoseconds host) {
    if (!paused_) return;
    paused_ = false;
    held_ += host - paused_at_;
  }
  // Pauses a running show, resumes a paused one; whether it is paused now.
  bool toggle(Nanoseconds host) {
    if (paused_) {
      resume(host);
    } else {
      pause(host);
    }
    return paused_;
  }

 private:
  bool paused_ = false;
  Nanoseconds paused_at_{};
  Nanoseconds held_{};
};

}  // namespace kakka
