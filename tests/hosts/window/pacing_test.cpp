// Frame pacing on an absolute schedule, the real delay, and the early end of the show.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "hosts/window/real_clock.h"
#include "machine/show_interruption.h"

namespace kakka {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time that moves only when the test says so or when a wait asks it to.
class ManualTime : public TimeSource {
 public:
  Nanoseconds now() override { return now_; }
  void sleep_until(Nanoseconds deadline) override {
    sleeps.push_back(deadline);
    if (deadline > now_) now_ = deadline + oversleep;
  }
  void work(Nanoseconds duration) { now_ += duration; }
  std::vector<Nanoseconds> sleeps;
  Nanoseconds oversleep{0};

 private:
  Nanoseconds now_{1'000'000'000};
};

TEST(FramePacer, DeadlinesStayOnTheScheduleWhateverTheFramesCost) {
  ManualTime time;
  time.oversleep = nanoseconds(150'000);  // every wake-up is late
  FramePacer pacer(time, 70.0);
  const nanoseconds origin = time.now();
  const nanoseconds work[] = {milliseconds(1), milliseconds(13), nanoseconds(0), milliseconds(7)};
  pacer.wait_for_next_frame();  // the first frame sets the schedule
  for (int frame = 1; frame <= 7000; ++frame) {
    time.work(work[frame % 4]);
    pacer.wait_for_next_frame();
  }
  ASSERT_EQ(time.sleeps.size(), 7000u);
  // Frame n is due at origin + n / 70 s exactly, to the nanosecond: no drift after 100 s.
  for (int n : {1, 2, 70, 6999, 7000}) {
    const auto expected = origin + nanoseconds(std::llround(n * 1e9 / 70.0));
    EXPECT_EQ(time.sleeps[n - 1], expected) << "frame " << n;
  }
}

TEST(FramePacer, AStallStartsTheScheduleAgainInsteadOfRacing) {
  ManualTime time;
  FramePacer pacer(time, 50.0);  // 20 ms
  pacer.wait_for_next_frame();
  pacer.wait_for_next_frame();
  ASSERT_EQ(time.sleeps.size(), 1u);
  time.work(milliseconds(65));  // more than two periods late
  const nanoseconds stalled_at = time.now();
  pacer.wait_for_next_frame();  // shown at once, no wait
  EXPECT_EQ(time.sleeps.size(), 1u);
  pacer.wait_for_next_frame();
  ASSERT_EQ(time.sleeps.size(), 2u);
  EXPECT_EQ(time.sleeps[1], stalled_at + milliseconds(20));
}

TEST(FramePacer, ALittleLateFrameCatchesUpWithTheSchedule) {
  ManualTime time;
  FramePacer pacer(time, 50.0);
  const nanoseconds origin = time.now();
  pacer.wait_for_next_frame();
  time.work(milliseconds(30));  // frame 1 was due at 20 ms, frame 2 is due at 40 ms
  pacer.wait_for_next_frame();
  pacer.wait_for_next_frame();
  ASSERT_EQ(time.sleeps.size(), 2u);
  EXPECT_EQ(time.sleeps[1], origin + milliseconds(40));
}

TEST(FramePacer, ZeroFramesPerSecondNeverWaits) {
  ManualTime time;
  FramePacer pacer(time, 0.0);
  for (int i = 0; i < 100; ++i) pacer.wait_for_next_frame();
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(ShowInterruption, TheFirstRequestWinsAndThrowsOnce) {
  ShowInterruption interruption;
  EXPECT_NO_THROW(interruption.throw_if_requested());
  interruption.request(0);    // window closed
  interruption.request(130);  // Ctrl+C afterwards changes nothing
  try {
    interruption.throw_if_requested();
    FAIL() << "no ShowInterrupted";
  } catch (const ShowInterrupted& interrupted) {
    EXPECT_EQ(interrupted.exit_code, 0);
  }
  // The shutdown that follows runs through the same calls undisturbed.
  EXPECT_NO_THROW(interruption.throw_if_requested());
  EXPECT_TRUE(interruption.requested());
}

TEST(RealClock, WaitsAtLeastTheDelay) {
  ShowInterruption interruption;
  SteadyTimeSource time(interruption);
  RealClock clock(time, interruption);
  const auto start = std::chrono::steady_clock::now();
  clock.delay_ms(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(5));
}

TEST(RealClock, AnInterruptionEndsTheDelayAtOnce) {
  ShowInterruption interruption;
  SteadyTimeSource time(interruption);
  RealClock clock(time, interruption);
  interruption.request(130);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(
      {
        try {
          clock.delay_ms(60000);
        } catch (const ShowInterrupted& interrupted) {
          EXPECT_EQ(interrupted.exit_code, 130);
          throw;
        }
      },
      ShowInterrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kakka
