// The gentle scanout: its cost per scanout, and the whole show counted for flashes as it
// leaves the display, as drawn and through the gentle scanout.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bench.h"
#include "flash_counter.h"
#include "hosts/record/headless_show.h"
#include "hosts/record/video/sampler.h"
#include "picture/gentle_scanout.h"
#include "support/headless_kit.h"
#include "support/test_doubles.h"

namespace kakka::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Makes 42,000 palette_at calls on one GentleScanout, with times rising by 1/70 s, and divides the
// whole elapsed time by that count. With strobe, colour 0 gets a new red from 0 to 31 before each
// call, so drawing the random number is timed too; the fixed seed repeats the same colours on
// every run.
double nanoseconds_per_scanout(bool strobe) {
  Palette palette{};
  // Red stays within 0 to 63: entry 255 gives 255 / 4 = 63.
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i / 4), 10, 20};
  std::minstd_rand random(7);
  GentleScanout gentle;
  constexpr int kScanouts = 70 * 600;  // ten minutes at 70 a second
  std::uint32_t sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kScanouts; ++i) {
    if (strobe) palette[0] = {static_cast<std::uint8_t>(random() % 32), 5, 9};
    sink += gentle.palette_at(i / 70.0, palette)[0].red;
  }
  const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
  if (sink == 1) std::puts("");  // keeps the loop
  return spent.count() / kScanouts;
}

void whole_show(bool gentle_on) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The show runs with the run directory as working directory; the previous one is put back before
  // the result is printed.
  std::filesystem::current_path(KAKKA_BENCH_RUN_DIR);
  testing::ScriptedConsole console("5");
  HeadlessShow show(console);
  testing::HeadlessKit headless(show.clock());
  flash::FlashCounter counter;
  // The sampler hands each picture to the counter, which wants seconds: the frame number is
  // divided by the refresh rate as a double, so fractions of a second survive.
  VideoSampler sampler(
      show.display(),
      [&](std::int64_t frame, const DisplayMemory& memory, const Palette& palette) {
        counter.add(static_cast<double>(frame) / kRefreshesPerSecond, memory, palette);
      },
      SamplerSettings{.gentle = gentle_on});
  // Attaching has to come before run, which plays the show to its end on this clock.
  sampler.attach(show.clock());
  const auto start = Clock::now();
  const int code = show.run(headless.kit);
  const std::chrono::duration<double> spent = Clock::now() - start;
  std::filesystem::current_path(previous);
  std::printf("gentle show %s: exit %d, %.2f s with the counter; at most %.1f flashes and %.1f "
              "red flashes in any second\n",
              gentle_on ? "gentle" : "as drawn", code, spent.count(),
              counter.most_flashes_per_window(), counter.most_red_flashes_per_window());
}

void bench_gentle() {
  std::printf("gentle scanout: %.0f ns/scanout with a still palette\n",
              nanoseconds_per_scanout(false));
  std::printf("gentle scanout: %.0f ns/scanout with colour 0 flashing\n",
              nanoseconds_per_scanout(true));
  whole_show(false);
  whole_show(true);
}

}  // namespace

KAKKA_BENCH_SECTION(75, "gentle", bench_gentle);

}  // namespace kakka::bench
