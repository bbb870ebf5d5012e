// Real time for the show in the window: the demo's delays and the frame pacing.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "machine/clock.h"
#include "show/frame_schedule.h"
#include "show/show_time.h"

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
  // Returns once the time runs (at once where it always does), or the show is interrupted.
  virtual void hold_while_paused() {}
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

// The show's time on another time source, held still while the viewer pauses the show
// (show/show_time.h): the demo's delays and frames wait out a pause without knowing of it.
// Paused and resumed from any thread.
class PausableTimeSource : public TimeSource {
 public:
  PausableTimeSource(TimeSource& host, ShowInterruption& interruption);
  Nanoseconds now() override;
  void sleep_until(Nanoseconds deadline) override;
  void hold_while_paused() override;
  // Pauses a running show or resumes a paused one; whether it is paused now.
  bool toggle_pause();
  void resume();
  bool paused() const;

 private:
  TimeSource& host_;
  ShowInterruption& interruption_;
  mutable std::mutex mutex_;
  ShowTime time_;
};

// The frame schedule (show/frame_schedule.h) on a time source, in nanoseconds.
class FramePacer {
 public:
  // 0 frames per second runs unpaced.
  FramePacer(TimeSource& time, double frames_per_second);
  // Called once per frame as the frame is shown; waits until the next frame is due, and
  // while the time is paused, unpaced too.
  void wait_for_next_frame();

 private:
  TimeSource& time_;
  FrameSchedule schedule_;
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
