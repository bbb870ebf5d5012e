// The rendering primitives against their plain literal form: one filter pass, and each
// stamp loop as its scene calls it in one frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "demo/demo_state.h"
#include "bench.h"
#include "support/literal_render.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/stamps.h"
#include "demo/render/trig_tables.h"

namespace kakka::bench {
namespace {

// Nanoseconds per call of `work`: the best of several timed batches, each long enough
// to swamp the clock's resolution.
double nanoseconds_per_call(const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  // Doubles the call count until one batch takes more than 20 ms. Work of 1 us stops at 32768
  // calls, about 33 ms, because 16384 calls take only about 16 ms.
  int calls = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    if (Clock::now() - start > std::chrono::milliseconds(20)) break;
    calls *= 2;
  }
  // Starts above any real time, so the first batch always replaces it. The minimum is kept because
  // interruptions can only make a batch slower.
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / calls);
  }
  return best;
}

// Times the two forms one after the other, not interleaved. The ratio is literal time over fast
// time, so 2.0x means the fast form takes half as long.
void report(const char* group, const char* name, const char* unit,
            const std::function<void()>& fast, const std::function<void()>& literal) {
  const double fast_ns = nanoseconds_per_call(fast);
  const double literal_ns = nanoseconds_per_call(literal);
  std::printf("%s %s: %.0f ns/%s\n", group, name, fast_ns, unit);
  std::printf("%s %s literal: %.0f ns/%s (ratio %.1fx)\n", group, name, literal_ns, unit,
              literal_ns / fast_ns);
}

// The fixed seed fills the store with the same bytes in every run; the cast keeps the low 8 bits
// of each 32-bit number.
std::unique_ptr<FrameBuffer> random_buffer() {
  auto buffer = std::make_unique<FrameBuffer>();
  std::mt19937 random(12345);
  for (auto& byte : buffer->store) byte = static_cast<std::uint8_t>(random());
  return buffer;
}

// The passes run on a picture that they keep smearing; their cost does not depend on it.
void filters() {
  auto buffer = random_buffer();
  FrameBuffer& b = *buffer;
  // Scene 1 passes displacements within -6..6 and shift source 255.
  report(
      "filter", "spread_filter_a", "pass", [&] { spread_filter_a(b, 3, -4, 255); },
      [&] { literal::spread_filter_a(b, 3, -4, 255); });
  // Scene 2 passes its frame counter, below 1222 for its first frames.
  report(
      "filter", "spread_filter_b", "pass", [&] { spread_filter_b(b, 100); },
      [&] { literal::spread_filter_b(b, 100); });
  // Scene 5 passes 40 (shift 4), scene 7 mostly 255 (shift 28).
  report(
      "filter", "box_blur", "pass", [&] { box_blur(b, 40); }, [&] { literal::box_blur(b, 40); });
  report(
      "filter", "box_blur shift 28", "pass", [&] { box_blur(b, 255); },
      [&] { literal::box_blur(b, 255); });
}

struct Position {
  Int16 x;
  Int16 y;
};

// The positions a scene stamps at in each of a few successive frames.
using Frames = std::vector<std::vector<Position>>;
// frame_of wraps at this count, so every position list must hold exactly this many frames.
constexpr int kFrames = 8;

// Rounds before narrowing; a bare cast to Int16 would cut the fraction off instead.
Int16 round16(double value) {
  return static_cast<Int16>(round_half_away(value));
}

// Gives 43 x 43 = 1849 positions a frame, by the same formula as literal_wave_grid in the scene
// benchmark. It reads the sine and cosine tables, so build_trig_tables must have run on the state.
// The frame number t counts from 1 and is stored at t - 1.
Frames reflect_positions(const DemoState& state) {
  Frames frames(kFrames);
  for (int t = 1; t <= kFrames; ++t)
    for (int j = 0; j <= 42; ++j)
      for (int i = 0; i <= 42; ++i)
        frames[t - 1].push_back(
            {static_cast<Int16>(160 + sine_lookup(state, 3 * i + t) +
                                sine_lookup(state, 3 * j + t) + cosine_lookup(state, 3 * i - t)),
             static_cast<Int16>(60 + cosine_lookup(state, 3 * i - t) +
                                cosine_lookup(state, 3 * j + t) +
                                cosine_lookup(state, 3 * i + t))});
  return frames;
}

// Gives 41 x 41 = 1681 positions a frame, by the formula of literal_dot_field. Here too the tables
// must be built first.
Frames dot_positions(const DemoState& state) {
  Frames frames(kFrames);
  for (int t = 1; t <= kFrames; ++t)
    for (int j = 0; j <= 40; ++j)
      for (int i = 0; i <= 40; ++i)
        frames[t - 1].push_back({static_cast<Int16>(160 + sine_lookup(state, 4 * i) +
                                                    2 * sine_lookup(state, 4 * j - t)),
                                 static_cast<Int16>(100 + cosine_lookup(state, 4 * j) +
                                                    2 * cosine_lookup(state, 4 * i - t))});
  return frames;
}

// Gives 21 x 21 = 441 positions a frame, by the formula of literal_pattern_grid. For n = 1, row 0,
// col 0 the wave is 20 * cos(-0.1) = 19.9, rounded to 20, so the block lands at (30, 60).
Frames lighten_positions() {
  Frames frames(kFrames);
  for (int n = 1; n <= kFrames; ++n)
    for (int row = 0; row <= 20; ++row)
      for (int col = 0; col <= 20; ++col)
        frames[n - 1].push_back({static_cast<Int16>(30 + 3 * row + 10 * col),
                                 static_cast<Int16>(40 + 4 * row +
                                                    round16(20 * std::cos(row * 0.1 - n * 0.1) *
                                                            std::cos(col * 0.2)))});
  return frames;
}

// Gives 31 positions a frame, as literal_block_chain does. The phase advances before use, so the
// first frame has phase 0.35, h = 31 and v = 75; its k = 0 block lands at (149, 155).
Frames brighten_positions() {
  Frames frames(kFrames);
  double phase = 0;
  for (int n = 0; n < kFrames; ++n) {
    phase += 0.35;
    for (int k = 0; k <= 30; ++k) {
      const Int16 h = round16(std::sin(phase) * 90);
      const Int16 v = round16(std::cos(phase) * 80);
      // h and v are already whole numbers here, and the product is rounded a second time. Rounding
      // just once could move a block by a pixel against the scene.
      frames[n].push_back({static_cast<Int16>(round16(h * std::sin(k * 0.1 - phase)) + 160),
                           static_cast<Int16>(round16(v * std::cos(k * (phase * 0.01))) + 80)});
    }
  }
  return frames;
}

// One frame's calls per run, a different frame each time.
template <typename Stamp>
std::function<void()> frame_of(const Frames& frames, Stamp stamp) {
  // Holds the frames by reference, so the list must outlive the returned function. The frame index
  // lives inside the lambda, so the fast and the literal run each start at frame 0. Batch sizes
  // are powers of two, so a batch of 8 calls or more covers all the frames equally often.
  return [&frames, stamp, frame = 0]() mutable {
    for (const Position& p : frames[static_cast<std::size_t>(frame)]) stamp(p);
    frame = (frame + 1) % kFrames;
  };
}

void stamps() {
  DemoState state;
  build_trig_tables(state);
  auto buffer = random_buffer();
  FrameBuffer& b = *buffer;
  // draw_pattern receives the state and no buffer, so the state must point at one. The unique_ptr
  // above remains the owner.
  state.frame_buffer = &b;
  // The positions are worked out ahead, which keeps the trigonometry out of the stamp timings.
  const Frames reflects = reflect_positions(state);
  const Frames dots = dot_positions(state);
  const Frames lightens = lighten_positions();
  const Frames brightens = brighten_positions();
  report("stamps", "reflect_block", "frame",
         frame_of(reflects, [&](Position p) { reflect_block(b, p.x, p.y); }),
         frame_of(reflects, [&](Position p) { literal::reflect_block(b, p.x, p.y); }));
  report("stamps", "stamp_dot", "frame",
         frame_of(dots, [&](Position p) { stamp_dot(b, p.x, p.y, 255); }),
         frame_of(dots, [&](Position p) { literal::stamp_dot(b, p.x, p.y, 255); }));
  report("stamps", "lighten_block", "frame",
         frame_of(lightens, [&](Position p) { lighten_block(b, p.x, p.y); }),
         frame_of(lightens, [&](Position p) { literal::lighten_block(b, p.x, p.y); }));
  report("stamps", "brighten_block", "frame",
         frame_of(brightens, [&](Position p) { brighten_block(b, p.x, p.y); }),
         frame_of(brightens, [&](Position p) { literal::brighten_block(b, p.x, p.y); }));
  // Cycles through 1 to 60: 0 gives 1, 59 gives 60, and 60 gives 1 again. Both lambdas share it,
  // so the literal run carries on from the value the fast run ended with.
  Int16 ramp_top = 0;
  report(
      "stamps", "draw_pattern", "frame",
      [&] { draw_pattern(state, ramp_top = static_cast<Int16>(ramp_top % 60 + 1)); },
      [&] { literal::draw_pattern(state, ramp_top = static_cast<Int16>(ramp_top % 60 + 1)); });
}

}  // namespace

KAKKA_BENCH_SECTION(10, "filters", filters);
KAKKA_BENCH_SECTION(11, "stamps", stamps);

}  // namespace kakka::bench
