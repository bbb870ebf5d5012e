// The rendering primitives against their plain literal form: one filter pass, and each
// stamp loop as its scene calls it in one frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "app/demo_state.h"
#include "bench.h"
#include "literal_render.h"
#include "render/filters.h"
#include "render/frame_buffer.h"
#include "render/stamps.h"
#include "render/trig_tables.h"

namespace kakka::bench {
namespace {

// Nanoseconds per call of `work`: the best of several timed batches, each long enough
// to swamp the clock's resolution.
double nanoseconds_per_call(const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  int calls = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    if (Clock::now() - start > std::chrono::milliseconds(20)) break;
    calls *= 2;
  }
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / calls);
  }
  return best;
}

void report(const char* group, const char* name, const char* unit,
            const std::function<void()>& fast, const std::function<void()>& literal) {
  const double fast_ns = nanoseconds_per_call(fast);
  const double literal_ns = nanoseconds_per_call(literal);
  std::printf("%s %s: %.0f ns/%s\n", group, name, fast_ns, unit);
  std::printf("%s %s literal: %.0f ns/%s (ratio %.1fx)\n", group, name, literal_ns, unit,
              literal_ns / fast_ns);
}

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

}  // namespace

KAKKA_BENCH_SECTION(10, "filters", filters);

}  // namespace kakka::bench
