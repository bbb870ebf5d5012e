// The frame schedule that every host paces the demo's frames by: one frame per period on
// an absolute schedule from the first frame, so that rounding and late wake-ups never add
// up to drift, started again from now when a frame comes more than a whole period late (the
// machine stalled, a page in the background), as a monitor would simply show the next
// refresh, rather than racing through the missed frames.
#pragma once

#include <cstdint>

namespace kakka {

class FrameSchedule {
 public:
  // Times are in any unit the host's clock has, `units_per_second` of them a second.
  // 0 frames per second (or less) runs unpaced: every frame is due at once.
  FrameSchedule(double frames_per_second, double units_per_second);

  // Called as a frame is shown at `now`: when the next frame is due. The first call starts
  // the schedule at `now` (the next frame is due a period later); a frame more than a
  // whole period behind its time starts it again from `now`, and the next frame is due at
  // once.
  double next_due(double now);

 private:
  double due(std::int64_t frame) const;

  double frames_per_second_;
  double units_per_second_;
  bool started_ = false;
  double origin_ = 0.0;
  std::int64_t frame_ = 0;
};

}  // namespace kakka
