#include "hosts/window/real_clock.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "show/show_interruption.h"

namespace kakka {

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
        std::min<TimeSource::Nanoseconds>(deadline, now_ns + kLookAgainInterval);
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(wake)));
  }
}

FramePacer::FramePacer(TimeSource& time, double frames_per_second)
    : time_(time), schedule_(frames_per_second, 1e9) {}

void FramePacer::wait_for_next_frame() {
  const TimeSource::Nanoseconds now = time_.now();
  const double due = schedule_.next_due(static_cast<double>(now.count()));
  const TimeSource::Nanoseconds deadline(std::llround(due));
  if (deadline > now) time_.sleep_until(deadline);
}

RealClock::RealClock(TimeSource& time, ShowInterruption& interruption)
    : time_(time), interruption_(interruption) {}

void RealClock::delay_ms(std::uint16_t milliseconds) {
  interruption_.throw_if_requested();
  time_.sleep_until(time_.now() + std::chrono::milliseconds(milliseconds));
  interruption_.throw_if_requested();
}

}  // namespace kakka
