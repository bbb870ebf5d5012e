#include "hosts/record/video/sampler.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "machine/display.h"
#include "machine/virtual_clock.h"

namespace kakka {
namespace {

// One step of a scripted show: colour 0 gets `red`, then the clock moves by `units`.
struct Step {
  std::uint8_t red;
  std::int64_t units;
};

struct SamplingCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const SamplingCase& c, std::ostream* os) {
  *os << c.name;
}

// What a monitor would show at each refresh instant: the red of the step that covers it.
std::vector<std::uint8_t> expected_reds(const std::vector<Step>& steps) {
  std::vector<std::uint8_t> reds;
  std::int64_t start = 0;
  for (const Step& step : steps) {
    const std::int64_t end = start + step.units;
    for (std::int64_t t = 0; t < end; t += VirtualClock::kUnitsPerRefresh) {
      if (t >= start) reds.push_back(step.red);
    }
    start = end;
  }
  return reds;
}

class VideoSamplerTest : public ::testing::TestWithParam<SamplingCase> {};

TEST_P(VideoSamplerTest, SamplesEveryRefreshOnceWithTheColoursOfThatInstant) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  VirtualClock clock;
  std::vector<std::int64_t> refreshes;
  std::vector<std::uint8_t> reds;
  VideoSampler sampler(display,
                       [&](std::int64_t refresh, const DisplayMemory&, const Palette& palette) {
                         refreshes.push_back(refresh);
                         reds.push_back(palette[0].red);
                       });
  sampler.attach(clock);

  std::int64_t end = 0;
  for (const Step& step : GetParam().steps) {
    display.write_palette(0, step.red, 0, 0);
    clock.advance(step.units);
    end += step.units;
  }

  const std::vector<std::uint8_t> expected = expected_reds(GetParam().steps);
  EXPECT_EQ(reds, expected);
  ASSERT_EQ(static_cast<std::int64_t>(refreshes.size()), refreshes_before(end));
  for (std::size_t i = 0; i < refreshes.size(); ++i) {
    EXPECT_EQ(refreshes[i], static_cast<std::int64_t>(i));  // none dropped, none doubled
  }
  EXPECT_EQ(sampler.frames_sampled(), refreshes_before(end));
}

INSTANTIATE_TEST_SUITE_P(
    Shows, VideoSamplerTest,
    ::testing::Values(
        // One copy per refresh: each frame is seen exactly once.
        SamplingCase{"copies", {{1, 1000}, {2, 1000}, {3, 1000}}},
        // The strobe's two colour changes with 5 ms (350 units) waits: only the colour
        // that stands at each refresh instant shows, the others fall between.
        SamplingCase{"strobe",
                     {{10, 350}, {20, 350}, {30, 350}, {40, 350}, {50, 350}, {60, 350}, {11, 350}}},
        // A copy followed by a 1 ms wait: the refresh instants drift across the frames.
        SamplingCase{"copy_and_wait", {{1, 1070}, {2, 1070}, {3, 1070}, {4, 1070}}},
        // A long wait shows the same picture for several refreshes.
        SamplingCase{"long_wait", {{5, 2500}, {6, 1}, {7, 499}}},
        // A show ending off a refresh instant still shows its last partial refresh.
        SamplingCase{"odd_end", {{9, 70}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What two samplers of one show saw: one at every refresh, one at a lower rate.
struct TwoRates {
  std::vector<std::uint8_t> every_refresh;
  std::vector<std::int64_t> frames;
  std::vector<std::uint8_t> reds;
  std::int64_t end = 0;
};

TwoRates sample_at(int frames_per_second, const std::vector<Step>& steps) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  VirtualClock clock;
  TwoRates seen;
  VideoSampler every(display, [&](std::int64_t, const DisplayMemory&, const Palette& palette) {
    seen.every_refresh.push_back(palette[0].red);
  });
  VideoSampler lower(
      display,
      [&](std::int64_t frame, const DisplayMemory&, const Palette& palette) {
        seen.frames.push_back(frame);
        seen.reds.push_back(palette[0].red);
      },
      SamplerSettings{.frames_per_second = frames_per_second});
  every.attach(clock);
  lower.attach(clock);
  for (const Step& step : steps) {
    display.write_palette(0, step.red, 0, 0);
    clock.advance(step.units);
    seen.end += step.units;
  }
  return seen;
}

TEST(VideoSampler, AtLowerRatesEachFrameIsTheRefreshAtOrBeforeItsInstant) {
  // Ten seconds of copies with a 1 ms wait after each, and a strobe in the middle.
  std::vector<Step> steps;
  for (int i = 0; i < 300; ++i) steps.push_back({static_cast<std::uint8_t>(i % 64), 1070});
  for (int i = 0; i < 100; ++i) steps.push_back({static_cast<std::uint8_t>(i % 2 ? 0 : 40), 350});
  for (int i = 0; i < 300; ++i) steps.push_back({static_cast<std::uint8_t>(i % 60), 1000});
  for (const int rate : {70, 60, 50, 25, 1}) {
    SCOPED_TRACE(rate);
    const TwoRates seen = sample_at(rate, steps);
    ASSERT_EQ(static_cast<std::int64_t>(seen.reds.size()), video_frames_before(seen.end, rate));
    const double duration = static_cast<double>(seen.end) / VirtualClock::kUnitsPerSecond;
    EXPECT_NEAR(static_cast<double>(seen.reds.size()), duration * rate, 1.0);
    for (std::size_t k = 0; k < seen.reds.size(); ++k) {
      EXPECT_EQ(seen.frames[k], static_cast<std::int64_t>(k));
      const std::size_t refresh = k * kRefreshesPerSecond / static_cast<std::size_t>(rate);
      ASSERT_LT(refresh, seen.every_refresh.size());
      EXPECT_EQ(seen.reds[k], seen.every_refresh[refresh]) << "frame " << k;
    }
  }
}

TEST(VideoSampler, GentleScansEachRefreshOutThroughTheGentleScanout) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  VirtualClock clock;
  std::vector<Palette> plain, gentle, gentle_at_60;
  VideoSampler plain_sampler(display, [&](std::int64_t, const DisplayMemory&, const Palette& p) {
    plain.push_back(p);
  });
  VideoSampler gentle_sampler(
      display, [&](std::int64_t, const DisplayMemory&, const Palette& p) { gentle.push_back(p); },
      SamplerSettings{.gentle = true});
  VideoSampler gentle_60(
      display,
      [&](std::int64_t, const DisplayMemory&, const Palette& p) { gentle_at_60.push_back(p); },
      SamplerSettings{.frames_per_second = 60, .gentle = true});
  for (VideoSampler* sampler : {&plain_sampler, &gentle_sampler, &gentle_60}) {
    sampler->attach(clock);
  }
  // Three seconds of the strobe's 5 ms halves.
  for (int half = 0; half < 600; ++half) {
    display.write_palette(0, half % 2 ? 0 : static_cast<std::uint8_t>(half % 31),
                          half % 2 ? 0 : 50, 0);
    clock.advance(350);
  }
  GentleScanout reference;
  ASSERT_EQ(gentle.size(), plain.size());
  bool differs = false;
  for (std::size_t j = 0; j < plain.size(); ++j) {
    EXPECT_EQ(gentle[j], reference.palette_at(static_cast<double>(j) / 70, plain[j])) << j;
    differs = differs || !(gentle[j] == plain[j]);
  }
  EXPECT_TRUE(differs);
  for (std::size_t k = 0; k < gentle_at_60.size(); ++k) {
    EXPECT_EQ(gentle_at_60[k], gentle[k * 70 / 60]) << k;
  }
}

TEST(VideoSampler, SeesThePictureOfTheMomentNotALaterOne) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  VirtualClock clock;
  std::vector<std::uint8_t> first_pixels;
  VideoSampler sampler(display, [&](std::int64_t, const DisplayMemory& memory, const Palette&) {
    first_pixels.push_back(memory[0]);
  });
  sampler.attach(clock);
  std::array<std::uint8_t, kDisplayMemoryBytes> picture{};
  for (std::uint8_t frame = 1; frame <= 3; ++frame) {
    picture[0] = frame;
    display.write_memory(picture.data(), picture.size());
    clock.advance_refresh();
  }
  EXPECT_EQ(first_pixels, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(PictureToBgr0, LooksEachPixelUpInThePalette) {
  DisplayMemory memory{};
  Palette palette{};
  palette[7] = Rgb6{63, 0, 32};
  palette[200] = Rgb6{1, 2, 3};
  memory[0] = 7;
  memory[319] = 200;                    // end of the first row
  memory[kDisplayMemoryBytes - 1] = 7;  // last pixel
  std::vector<std::uint8_t> bgr0(kBgr0PictureBytes, 0xAA);
  picture_to_bgr0(memory, palette, std::span<std::uint8_t, kBgr0PictureBytes>(bgr0));
  auto pixel = [&](std::size_t index) {
    return std::vector<std::uint8_t>(bgr0.begin() + index * 4, bgr0.begin() + index * 4 + 4);
  };
  EXPECT_EQ(pixel(0), (std::vector<std::uint8_t>{130, 0, 255, 0}));
  EXPECT_EQ(pixel(1), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(319), (std::vector<std::uint8_t>{12, 8, 4, 0}));
  EXPECT_EQ(pixel(kDisplayMemoryBytes - 1), (std::vector<std::uint8_t>{130, 0, 255, 0}));
}

// A video from a later moment: held, nothing is sampled; from its origin on, frame k is the
// refresh at origin + k refreshes, numbered from 0, with the colours of that instant.
TEST(VideoSamplerStart, SamplesNothingBeforeItsOriginAndCountsFromThere) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  VirtualClock clock;
  std::vector<std::int64_t> frames;
  std::vector<std::uint8_t> reds;
  VideoSampler sampler(display,
                       [&](std::int64_t frame, const DisplayMemory&, const Palette& palette) {
                         frames.push_back(frame);
                         reds.push_back(palette[0].red);
                       });
  sampler.attach(clock);
  sampler.hold_start();
  display.write_palette(0, 1, 0, 0);
  clock.advance(2500);
  EXPECT_TRUE(frames.empty());
  sampler.start_at(3000);
  clock.advance(600);  // to 3100: the origin's refresh, with the colour standing there
  display.write_palette(0, 2, 0, 0);
  clock.advance(1900);  // to 5000: two refreshes more
  EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(reds, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(sampler.frames_sampled(), 2);
}

}  // namespace
}  // namespace kakka
