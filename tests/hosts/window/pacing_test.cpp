// Frame pacing on the steady clock and the real delay, which the show's end cuts short.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "hosts/window/real_clock.h"
#include "show/show_interruption.h"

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

TEST(FramePacer, SleepsUntilEachFrameIsDueToTheNanosecond) {
  ManualTime time;
  time.oversleep = nanoseconds(150'000);  // every wake-up is late
  FramePacer pacer(time, 70.0);
  const nanoseconds origin = time.now();
  const nanoseconds work[] = {milliseconds(1), milliseconds(13), nanoseconds(0), milliseconds(7)};
  for (int frame = 0; frame <= 7000; ++frame) {
    pacer.wait_for_next_frame();  // the first frame sets the schedule
    time.work(work[frame % 4]);
  }
  ASSERT_EQ(time.sleeps.size(), 7001u);
  for (int n : {1, 2, 70, 6999, 7000, 7001}) {
    const auto expected = origin + nanoseconds(std::llround(n * 1e9 / 70.0));
    EXPECT_EQ(time.sleeps[n - 1], expected) << "frame " << n;
  }
}

TEST(FramePacer, NeitherAStallNorZeroFramesPerSecondWaits) {
  ManualTime time;
  FramePacer stalled(time, 50.0);  // 20 ms
  stalled.wait_for_next_frame();
  ASSERT_EQ(time.sleeps.size(), 1u);
  time.work(milliseconds(65));  // more than two periods late
  stalled.wait_for_next_frame();
  EXPECT_EQ(time.sleeps.size(), 1u);
  FramePacer unpaced(time, 0.0);
  for (int i = 0; i < 100; ++i) unpaced.wait_for_next_frame();
  EXPECT_EQ(time.sleeps.size(), 1u);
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
