/*
 * Supplies time and waiting: a steady clock, a pausable view of another time source, a frame pacer
 * and a millisecond delay. Sleeps are cut into slices of at most kLookAgainInterval, so that an
 * interruption or a pause is noticed soon. An interrupted sleep simply returns early, and
 * RealClock::delay_ms turns the request into an exception. The mutex guards the pause state and is
 * released before each sleep, so that another thread can pause or resume meanwhile.
 */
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

PausableTimeSource::PausableTimeSource(TimeSource& host, ShowInterruption& interruption)
    : host_(host), interruption_(interruption) {}

TimeSource::Nanoseconds PausableTimeSource::now() {
  const Nanoseconds host_now = host_.now();
  const std::lock_guard lock(mutex_);
  return time_.at(host_now);
}

void PausableTimeSource::sleep_until(Nanoseconds deadline) {
  // In slices, so that a pause or a resume meanwhile moves the deadline in host time.
  while (!interruption_.requested()) {
    const Nanoseconds host_now = host_.now();
    Nanoseconds wake = host_now + kLookAgainInterval;
    {
      const std::lock_guard lock(mutex_);
      // While paused the deadline is not looked at, so the wait goes on slice by slice until a
      // resume or an interruption.
      if (!time_.paused()) {
        const Nanoseconds host_deadline = time_.host_time_of(deadline);
        if (host_now >= host_deadline) return;
        wake = std::min(wake, host_deadline);
      }
    }
    host_.sleep_until(wake);
  }
}

void PausableTimeSource::hold_while_paused() {
  while (paused() && !interruption_.requested())
    host_.sleep_until(host_.now() + kLookAgainInterval);
}

bool PausableTimeSource::toggle_pause() {
  const Nanoseconds host_now = host_.now();
  const std::lock_guard lock(mutex_);
  return time_.toggle(host_now);
}

void PausableTimeSource::resume() {
  const Nanoseconds host_now = host_.now();
  const std::lock_guard lock(mutex_);
  time_.resume(host_now);
}

bool PausableTimeSource::paused() const {
  const std::lock_guard lock(mutex_);
  return time_.paused();
}

// 1e9 is the number of clock units in a second, so due times come out in nanoseconds.
FramePacer::FramePacer(TimeSource& time, double frames_per_second)
    : time_(time), schedule_(frames_per_second, 1e9) {}

void FramePacer::wait_for_next_frame() {
  const TimeSource::Nanoseconds now = time_.now();
  const double due = schedule_.next_due(static_cast<double>(now.count()));
  const TimeSource::Nanoseconds deadline(std::llround(due));
  if (deadline > now) time_.sleep_until(deadline);
  // Needed even without a sleep: a frame already due skips sleep_until and would otherwise get
  // through during a pause.
  time_.hold_while_paused();
}

RealClock::RealClock(TimeSource& time, ShowInterruption& interruption)
    : time_(time), interruption_(interruption) {}

void RealClock::delay_ms(std::uint16_t milliseconds) {
  // Checked before and after: a pending request skips the sleep, and one that cuts it short does
  // not pass for a finished delay.
  interruption_.throw_if_requested();
  time_.sleep_until(time_.now() + std::chrono::milliseconds(milliseconds));
  interruption_.throw_if_requested();
}

}  // namespace kakka
