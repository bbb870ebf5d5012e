#include "hosts/window/real_clock.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "machine/show_interruption.h"

namespace kakka {

namespace {
// How long a wait sleeps at most before it looks at the interruption again.
constexpr std::chrono::milliseconds kWakeSlice{10};
}  // namespace

SteadyTimeSource::SteadyTimeSource(ShowInterruption& interruption) : interruption_(interruption) {}

TimeSource::Nanoseconds SteadyTimeSource::now() {
  return std::chrono::duration_cast<Nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyTimeSource::sleep_until(TimeSource::Nanoseconds deadline) {
  while (!interruption_.requested()) {
    const TimeSource::Nanoseconds now_ns = now();
    if (now_ns >= deadline) return;
    const TimeSource::Nanoseconds wake =
        std::min<TimeSource::Nanoseconds>(deadline, now_ns + kWakeSlice);
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(wake)));
  }
}

FramePacer::FramePacer(TimeSource& time, double frames_per_second)
    : time_(time), frames_per_second_(frames_per_second) {}

TimeSource::Nanoseconds FramePacer::due(std::int64_t frame) const {
  return origin_ + TimeSource::Nanoseconds(
                       std::llround(static_cast<double>(frame) * 1e9 / frames_per_second_));
}

void FramePacer::wait_for_next_frame() {
  if (frames_per_second_ <= 0.0) return;
  const TimeSource::Nanoseconds now = time_.now();
  if (!started_) {
    // The first frame shows at once and sets the schedule.
    started_ = true;
    origin_ = now;
    frame_ = 0;
    return;
  }
  ++frame_;
  // A frame more than a whole period late (the machine was stalled) starts the schedule
  // again from now, as a display would simply show the next refresh, rather than racing
  // through the missed frames.
  if (now > due(frame_ + 1)) {
    origin_ = now;
    frame_ = 0;
    return;
  }
  time_.sleep_until(due(frame_));
}

RealClock::RealClock(TimeSource& time, ShowInterruption& interruption)
    : time_(time), interruption_(interruption) {}

void RealClock::delay_ms(std::uint16_t milliseconds) {
  interruption_.throw_if_requested();
  time_.sleep_until(time_.now() + std::chrono::milliseconds(milliseconds));
  interruption_.throw_if_requested();
}

}  // namespace kakka
