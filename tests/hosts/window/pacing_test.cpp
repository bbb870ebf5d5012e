// Frame pacing on the steady clock and the real delay, which the show's end cuts short.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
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
    if (woken) woken(now_);
  }
  void work(Nanoseconds duration) { now_ += duration; }
  std::vector<Nanoseconds> sleeps;
  Nanoseconds oversleep{0};
  // What happens meanwhile (the viewer's keys), told the time at each wake-up.
  std::function<void(Nanoseconds)> woken;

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

// The viewer pauses the show from another thread at host times; here at the wake-ups
// around them.
struct PauseAt {
  nanoseconds pause;
  nanoseconds resume;
};

void pause_between(ManualTime& host, PausableTimeSource& time, PauseAt when) {
  host.woken = [&time, when, origin = host.now()](nanoseconds now) {
    if (now - origin >= when.pause && now - origin < when.resume && !time.paused())
      time.toggle_pause();
    if (now - origin >= when.resume && time.paused()) time.resume();
  };
}

TEST(PausableTimeSource, ADelayWaitsOutAPauseWithinIt) {
  ManualTime host;
  ShowInterruption interruption;
  PausableTimeSource time(host, interruption);
  RealClock clock(time, interruption);
  const nanoseconds origin = host.now();
  const nanoseconds show_origin = time.now();
  pause_between(host, time, {milliseconds(20), milliseconds(220)});
  clock.delay_ms(50);
  // 50 ms of the show's time, and the 200 ms paused on top, to the wake-up slice.
  EXPECT_GE(host.now() - origin, milliseconds(250));
  EXPECT_LT(host.now() - origin, milliseconds(250) + kLookAgainInterval);
  EXPECT_GE(time.now() - show_origin, milliseconds(50));
  EXPECT_LT(time.now() - show_origin, milliseconds(50) + kLookAgainInterval);
}

TEST(PausableTimeSource, FramesKeepTheirScheduleInShowTimeAcrossAPause) {
  ManualTime host;
  ShowInterruption interruption;
  PausableTimeSource time(host, interruption);
  FramePacer pacer(time, 50.0);  // 20 ms
  const nanoseconds origin = host.now();
  const nanoseconds show_origin = time.now();
  pacer.wait_for_next_frame();
  pause_between(host, time, {milliseconds(5), milliseconds(1005)});
  for (int frame = 1; frame <= 10; ++frame) pacer.wait_for_next_frame();
  // Eleven frames of 20 ms each on the show's clock, exactly: the pause took none.
  EXPECT_EQ(time.now() - show_origin, milliseconds(220));
  EXPECT_GE(host.now() - origin, milliseconds(1220));
  EXPECT_FALSE(time.paused());
}

TEST(PausableTimeSource, AnUnpacedShowStillStopsWhilePaused) {
  ManualTime host;
  ShowInterruption interruption;
  PausableTimeSource time(host, interruption);
  FramePacer unpaced(time, 0.0);
  const nanoseconds origin = host.now();
  time.toggle_pause();
  host.woken = [&time, origin](nanoseconds now) {
    if (now - origin >= milliseconds(300)) time.resume();
  };
  unpaced.wait_for_next_frame();
  EXPECT_GE(host.now() - origin, milliseconds(300));
  EXPECT_FALSE(time.paused());
}

TEST(PausableTimeSource, AnInterruptionEndsAPausedWait) {
  ManualTime host;
  ShowInterruption interruption;
  PausableTimeSource time(host, interruption);
  RealClock clock(time, interruption);
  time.toggle_pause();
  host.woken = [&interruption, origin = host.now()](nanoseconds now) {
    if (now - origin >= std::chrono::seconds(1)) interruption.request(0);
  };
  EXPECT_THROW(clock.delay_ms(10), ShowInterrupted);
  EXPECT_TRUE(time.paused());
}

}  // namespace
}  // namespace kakka
