// The frame schedule: absolute, without drift, started again after a stall.
#include "show/frame_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace kakka {
namespace {

constexpr double kMs = 1000.0;  // the schedule here counts milliseconds

TEST(FrameSchedule, EachFrameIsDueAPeriodAfterTheOneBeforeFromTheFirst) {
  FrameSchedule schedule(50.0, kMs);  // 20 ms
  EXPECT_DOUBLE_EQ(schedule.next_due(1000.0), 1020.0);
  EXPECT_DOUBLE_EQ(schedule.next_due(1020.5), 1040.0);
  EXPECT_DOUBLE_EQ(schedule.next_due(1047.0), 1060.0);  // a little late: catches up
}

TEST(FrameSchedule, DueTimesStayOnTheScheduleWhateverTheFramesCost) {
  FrameSchedule schedule(70.0, 1e9);  // nanoseconds
  const double origin = 1e9;
  const double work[] = {1e6, 13e6, 0.0, 7e6};
  double now = origin;
  std::vector<double> due;
  for (int frame = 0; frame <= 7000; ++frame) {
    due.push_back(schedule.next_due(now));
    now = due.back() + 150'000 + work[frame % 4];  // every wake-up late, then the frame
  }
  // Frame n is due at origin + n / 70 s: no drift after 100 s.
  for (int n : {1, 2, 70, 6999, 7000, 7001}) EXPECT_NEAR(due[n - 1], origin + n * 1e9 / 70.0, 1.0);
}

TEST(FrameSchedule, AFrameMoreThanAPeriodLateStartsTheScheduleAgain) {
  struct Case {
    double late_ms;  // how far past the next frame's due time the call comes
    bool restarts;
  };
  for (const Case c : {Case{0.0, false}, Case{5.0, false}, Case{20.0, false},
                       Case{20.5, true}, Case{45.0, true}}) {
    FrameSchedule schedule(50.0, kMs);
    ASSERT_DOUBLE_EQ(schedule.next_due(0.0), 20.0);
    const double now = 40.0 + c.late_ms;  // the frame shown at 20 took long
    const double next = schedule.next_due(now);
    if (c.restarts) {
      EXPECT_DOUBLE_EQ(next, now) << c.late_ms;  // at once, no race through the missed ones
      EXPECT_DOUBLE_EQ(schedule.next_due(now), now + 20.0) << c.late_ms;
    } else {
      EXPECT_DOUBLE_EQ(next, 40.0) << c.late_ms;  // already past: shown at once, on schedule
      EXPECT_DOUBLE_EQ(schedule.next_due(now), 60.0) << c.late_ms;
    }
  }
}

TEST(FrameSchedule, ZeroFramesPerSecondIsDueAtOnceEveryTime) {
  for (const double rate : {0.0, -5.0}) {
    FrameSchedule schedule(rate, kMs);
    for (const double now : {0.0, 3.0, 3.5, 100.0}) EXPECT_DOUBLE_EQ(schedule.next_due(now), now);
  }
}

}  // namespace
}  // namespace kakka
