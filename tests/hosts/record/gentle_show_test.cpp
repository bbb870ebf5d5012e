// The whole show with the real song, counted for flashes as its pictures leave the display:
// the sampled pictures of the video, without and with the gentle scanout, at 70 and at 60
// frames a second. One run of the show feeds every sampler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "flash_counter.h"
#include "hosts/record/headless_show.h"
#include "hosts/record/video/sampler.h"
#include "kit/gdm_fixture.h"
#include "support/headless_kit.h"
#include "support/test_doubles.h"

namespace kakka {
namespace {

// Where the strobe runs: after scene 2's last copy and before scene 4's first (it makes
// no copy of its own).
class StrobeSpan : public ShowSink {
 public:
  void frame_shown(const FrameRecord& record, const DisplayMemory&, const Palette&) override {
    const double seconds = static_cast<double>(record.time) / VirtualClock::kUnitsPerSecond;
    if (record.scene == 2) begins = seconds + 1.0 / kRefreshesPerSecond;
    if (record.scene == 4 && ends < 0) ends = seconds;
  }
  double begins = -1;
  double ends = -1;
};

// A counter fed by its own sampler.
struct CountedSampler {
  CountedSampler(const MemoryDisplay& display, SamplerSettings settings)
      : rate(settings.frames_per_second),
        sampler(
            display,
            [this](std::int64_t frame, const DisplayMemory& memory, const Palette& palette) {
              counter.add(static_cast<double>(frame) / rate, memory, palette);
            },
            settings) {}
  int rate;
  flash::FlashCounter counter;
  VideoSampler sampler;
};

int most_transitions_within(const std::vector<double>& times, double begins, double ends) {
  flash::WindowCount count(1.0);
  for (const double time : times) {
    if (time >= begins && time <= ends) count.add(time);
  }
  return count.most();
}

TEST(GentleShow, KeepsEverySecondOfTheShowUnderThreeFlashes) {
  testing::KitDirectory dir;
  std::filesystem::copy_file(KAKKA_SONG_PATH, "kakka.gdm");
  testing::ScriptedConsole console("5");
  HeadlessShow show(console);
  testing::HeadlessKit headless(show.clock());
  StrobeSpan strobe;
  show.add_sink(strobe);
  CountedSampler plain(show.display(), {});
  CountedSampler gentle(show.display(), {.gentle = true});
  CountedSampler gentle_at_60(show.display(), {.frames_per_second = 60, .gentle = true});
  for (CountedSampler* counted : {&plain, &gentle, &gentle_at_60}) {
    counted->sampler.attach(show.clock());
  }
  ASSERT_EQ(show.run(headless.kit), 0);
  ASSERT_GT(strobe.begins, 0);
  ASSERT_GT(strobe.ends, strobe.begins);

  // As drawn, the counter finds the strobe far above the threshold.
  const flash::FlashCounter& drawn = plain.counter;
  EXPECT_FALSE(drawn.within_thresholds());
  const int strobe_transitions =
      most_transitions_within(drawn.transition_times(), strobe.begins, strobe.ends);
  EXPECT_GT(strobe_transitions, 6);
  std::printf("as drawn: at most %d transitions (%.1f flashes) in a second, %d in the strobe "
              "(%.2f s to %.2f s); %d red transitions\n",
              drawn.most_transitions_per_window(), drawn.most_flashes_per_window(),
              strobe_transitions, strobe.begins, strobe.ends,
              drawn.most_red_transitions_per_window());

  for (const CountedSampler* counted : {&gentle, &gentle_at_60}) {
    SCOPED_TRACE(counted->rate);
    const flash::FlashCounter& shown = counted->counter;
    EXPECT_LE(shown.most_transitions_per_window(), 6)
        << "the fullest second ends at " << shown.fullest_window_end() << " s";
    EXPECT_TRUE(shown.within_thresholds());
    EXPECT_TRUE(shown.no_red_flash());
    std::printf("gentle at %d: at most %d transitions (%.1f flashes) in a second, at most %d "
                "red transitions in a second\n",
                counted->rate, shown.most_transitions_per_window(),
                shown.most_flashes_per_window(), shown.most_red_transitions_per_window());
  }
  EXPECT_EQ(gentle_at_60.sampler.frames_sampled(),
            video_frames_before(show.clock().now(), 60));
}

}  // namespace
}  // namespace kakka
