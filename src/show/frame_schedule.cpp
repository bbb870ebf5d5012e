#include "show/frame_schedule.h"

namespace kakka {

FrameSchedule::FrameSchedule(double frames_per_second, double units_per_second)
    : frames_per_second_(frames_per_second), units_per_second_(units_per_second) {}

double FrameSchedule::due(std::int64_t frame) const {
  // Worked out from the origin each time: no period is ever added up.
  return origin_ + static_cast<double>(frame) * units_per_second_ / frames_per_second_;
}

double FrameSchedule::next_due(double now) {
  if (!(frames_per_second_ > 0.0)) return now;
  if (!started_) {
    started_ = true;
    origin_ = now;
    frame_ = 0;
  }
  ++frame_;
  if (now > due(frame_ + 1)) {
    origin_ = now;
    frame_ = 0;
    return now;
  }
  return due(frame_);
}

}  // namespace kakka
