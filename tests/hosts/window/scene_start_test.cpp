// The window's show from a later scene: the clock and the sound sink while the skip lasts
// and at its hand-over.
#include "hosts/window/scene_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "hosts/window/show_clocks.h"
#include "kit/device/device_sink.h"

#include "kit/order_timeline.h"
#include "kit/song_stream.h"
#include "kit/virtual_time_sink.h"
#include "show/show_interruption.h"

namespace kakka {
namespace {

// The audio device as the sink sees it: what it was told, and where the stream stood.
class RecordingDevice final : public SoundSink {
 public:
  bool responds(const CardOutput&) override { return true; }
  void start(const SongOutput& song) override {
    started_at.push_back(song.stream != nullptr ? song.stream->frames_out() : 0);
  }
  void change_now(const std::function<void()>& change) override {
    ++changes;
    change();
  }
  std::uint64_t frame_heard() override { return 1234567; }
  void stop() override { ++stops; }
  void release() override {}

  std::vector<std::uint64_t> started_at;
  int changes = 0;
  int stops = 0;
};

class CountingClock : public Clock {
 public:
  void delay_ms(std::uint16_t milliseconds) override { waited += milliseconds; }
  int waited = 0;
};

constexpr CardOutput kCard{44100, 16, 2};

TEST(SkippingSoundSink, RendersUnheardOnTheSkipsClockThenStartsTheDeviceThere) {
  SceneSkip skip(4);
  auto owned = std::make_unique<RecordingDevice>();
  RecordingDevice& device = *owned;
  SkippingSoundSink sink(std::move(owned), skip);
  OrderTimeline timeline;
  SongStream stream(nullptr, kCard, timeline);
  sink.start(SongOutput{&stream, kCard, "SB 16", &timeline});
  EXPECT_TRUE(device.started_at.empty());  // the device stays shut while skipping

  skip.frame_copied();
  skip.waited(5);
  const std::int64_t at = VirtualClock::kUnitsPerRefresh + 5 * VirtualClock::kUnitsPerMillisecond;
  const std::uint64_t frame = VirtualTimeSink::frames_before(at, kCard.rate);
  EXPECT_EQ(sink.frame_heard(), frame);
  EXPECT_EQ(stream.frames_out(), frame);
  bool changed = false;
  skip.waited(10);
  sink.change_now([&] { changed = true; });
  EXPECT_TRUE(changed);
  EXPECT_EQ(device.changes, 0);
  // The change starts at the skip's present: what came before was handed out first.
  const std::int64_t later = at + 10 * VirtualClock::kUnitsPerMillisecond;
  EXPECT_EQ(stream.frames_out(), VirtualTimeSink::frames_before(later, kCard.rate));

  skip.scene_begins(4);
  ASSERT_EQ(device.started_at.size(), 1u);
  EXPECT_EQ(device.started_at[0], VirtualTimeSink::frames_before(later, kCard.rate));
  EXPECT_EQ(sink.frame_heard(), 1234567u);  // the device's from now on
  sink.change_now([] {});
  EXPECT_EQ(device.changes, 1);
  sink.stop();
  EXPECT_EQ(device.stops, 1);
}

TEST(SkippingSoundSink, WithoutASkipIsTheDeviceItself) {
  SceneSkip skip(1);
  auto owned = std::make_unique<RecordingDevice>();
  RecordingDevice& device = *owned;
  SkippingSoundSink sink(std::move(owned), skip);
  OrderTimeline timeline;
  SongStream stream(nullptr, kCard, timeline);
  sink.start(SongOutput{&stream, kCard, "SB 16", &timeline});
  EXPECT_EQ(device.started_at, std::vector<std::uint64_t>{0});
  EXPECT_EQ(sink.frame_heard(), 1234567u);
}

TEST(SkippingSoundSink, AShowEndedWhileSkippingNeverOpensTheDevice) {
  SceneSkip skip(7);
  auto owned = std::make_unique<RecordingDevice>();
  RecordingDevice& device = *owned;
  SkippingSoundSink sink(std::move(owned), skip);
  OrderTimeline timeline;
  SongStream stream(nullptr, kCard, timeline);
  sink.start(SongOutput{&stream, kCard, "SB 16", &timeline});
  sink.stop();
  skip.scene_begins(7);
  EXPECT_TRUE(device.started_at.empty());
  EXPECT_EQ(device.stops, 0);
}

TEST(SkippingClock, WaitsMoveTheSkipsClockUntilTheHandOverThenTheRealOnes) {
  SceneSkip skip(2);
  CountingClock real;
  ShowInterruption interruption(nullptr);
  SkippingClock clock(real, skip, interruption);
  clock.delay_ms(30);
  EXPECT_EQ(real.waited, 0);
  EXPECT_EQ(skip.time(), 30 * VirtualClock::kUnitsPerMillisecond);
  skip.scene_begins(2);
  clock.delay_ms(20);
  EXPECT_EQ(real.waited, 20);
  EXPECT_EQ(skip.time(), 30 * VirtualClock::kUnitsPerMillisecond);
}

// Time that moves only when the test says so.
class ManualTime : public TimeSource {
 public:
  Nanoseconds now() override { return now_; }
  void sleep_until(Nanoseconds deadline) override { now_ = std::max(now_, deadline); }
  void work(Nanoseconds duration) { now_ += duration; }

 private:
  Nanoseconds now_{std::chrono::seconds(5)};
};

// The skip, then real time that the pause holds: a pause key while the show skips changes
// nothing; from the hand-over on it holds the show's time and tells the sound, and a loop's
// next show skips again with nothing held.
TEST(ShowClocks, ThePauseHoldsRealTimeFromTheHandOverOn) {
  ManualTime host;
  ShowInterruption interruption(nullptr);
  ShowClocks clocks(host, interruption, 3);
  DeviceSink sound;
  clocks.sound = &sound;

  EXPECT_FALSE(clocks.toggle_pause());
  EXPECT_FALSE(clocks.time.paused());
  clocks.clock.delay_ms(400);  // the skip's clock, not the host's
  EXPECT_EQ(host.now(), std::chrono::seconds(5));
  EXPECT_EQ(clocks.skip.time(), 400 * VirtualClock::kUnitsPerMillisecond);

  clocks.skip.scene_begins(3);
  const auto shown_from = clocks.time.now();
  EXPECT_TRUE(clocks.toggle_pause());
  host.work(std::chrono::seconds(2));
  EXPECT_EQ(clocks.time.now(), shown_from);
  EXPECT_FALSE(clocks.toggle_pause());
  clocks.clock.delay_ms(250);  // real time now, less the pause
  EXPECT_EQ(clocks.time.now(), shown_from + std::chrono::milliseconds(250));
  EXPECT_EQ(clocks.skip.time(), 400 * VirtualClock::kUnitsPerMillisecond);

  EXPECT_TRUE(clocks.toggle_pause());
  clocks.show_over();
  clocks.start_again();
  EXPECT_FALSE(clocks.time.paused());
  EXPECT_FALSE(clocks.toggle_pause());
  EXPECT_EQ(clocks.skip.time(), 0);
}

// The audio device that cannot open, under the skip: the silent song goes on from the
// hand-over's frame, by the steady clock, and stands still while paused.
TEST(ShowClocks, ASilentSongGoesOnFromTheHandOverAndStandsStillWhilePaused) {
  setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
  ManualTime host;
  ShowInterruption interruption(nullptr);
  ShowClocks clocks(host, interruption, 2);
  auto owned = std::make_unique<DeviceSink>(DeviceSinkSettings{
      .quiet = true, .without_device = [](const std::string&) {}});
  clocks.sound = owned.get();
  SkippingSoundSink sink(std::move(owned), clocks.skip);
  ASSERT_TRUE(sink.responds(kCard));
  OrderTimeline timeline;
  SongStream stream(nullptr, kCard, timeline);
  sink.start(SongOutput{&stream, kCard, "SB 16", &timeline});
  clocks.clock.delay_ms(1000);
  const std::uint64_t base =
      VirtualTimeSink::frames_before(clocks.skip.time(), kCard.rate);

  const auto handed_over = std::chrono::steady_clock::now();
  clocks.skip.scene_begins(2);
  EXPECT_GE(sink.frame_heard(), base);
  EXPECT_TRUE(clocks.toggle_pause());
  const std::uint64_t paused_at = sink.frame_heard();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sink.frame_heard(), paused_at);
  EXPECT_FALSE(clocks.toggle_pause());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::uint64_t heard = sink.frame_heard();
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                     handed_over).count();
  EXPECT_GT(heard, paused_at);
  // Never more than the time since the hand-over less the pause.
  EXPECT_LE(heard - base, static_cast<std::uint64_t>((since - 0.3) * kCard.rate));
  EXPECT_GE(stream.frames_out(), heard);
  sink.stop();
  sink.release();
}

}  // namespace
}  // namespace kakka
