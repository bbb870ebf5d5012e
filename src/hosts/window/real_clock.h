// Real time for the show in the window: the demo's delays and the frame pacing.
#pragma once

#include <chrono>
#include <cstdint>

#include "machine/clock.h"

namespace kakka {

class ShowInterruption;

// Where pacing reads the time and waits. Tests drive a manual one.
class TimeSource {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  virtual ~TimeSource() = default;
  // Monotonic time since an arbitrary origin.
  virtual Nanoseconds now() = 0;
  // Waits until `deadline`; may return earlier when the show is interrupted.
  virtual void sleep_until(Nanoseconds deadline) = 0;
};

// The monotonic system clock. A wait wakes in short slices to notice an interruption at once.
class SteadyTimeSource : public TimeSource {
 public:
  explicit SteadyTimeSource(ShowInterruption& interruption);
  Nanoseconds now() override;
  void sleep_until(Nanoseconds deadline) override;

 private:
  ShowInterruption& interruption_;
};

// One frame per period, on an absolute schedule: the n-th frame after the origin is due at
// origin + n / fps, so rounding and late wake-ups never add up to drift.
class FramePacer {
 public:
  // 0 frames per second runs unpaced.
  FramePacer(TimeSource& time, double frames_per_second);
  // Called once per frame as the frame is shown; waits until the next frame is due.
  void wait_for_next_frame();

 private:
  TimeSource::Nanoseconds due(std::int64_t frame) const;

  TimeSource& time_;
  double frames_per_second_;
  bool started_ = false;
  TimeSource::Nanoseconds origin_{};
  std::int64_t frame_ = 0;
};

// delay_ms waits for real; an interruption ends the wait by throwing ShowInterrupted.
class RealClock : public Clock {
 public:
  RealClock(TimeSource& time, ShowInterruption& interruption);
  void delay_ms(std::uint16_t milliseconds) override;

 private:
  TimeSource& time_;
  ShowInterruption& interruption_;
};

}  // namespace kakka
