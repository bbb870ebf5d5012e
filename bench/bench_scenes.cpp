// Scene frames as the show computes them (each frame drawn in full into the frame store
// and copied; no pictures written, no pacing) against the same frames drawn with the
// plain literal primitives and per-block lookups, and the whole headless capture
// against real time.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "bench.h"
#include "support/literal_render.h"
#include "machine/display.h"
#include "hosts/record/capture_run.h"
#include "support/silent_kit.h"
#include "support/test_doubles.h"
#include "demo/render/big_font.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/trig_tables.h"
#include "demo/scenes/block_chain_scene.h"
#include "demo/scenes/closing_words_scene.h"
#include "demo/scenes/dot_field_scene.h"
#include "demo/scenes/pattern_grid_scene.h"
#include "demo/scenes/random_below.h"
#include "demo/scenes/wave_grid_scene.h"
#include "demo/scenes/word_sequence_scene.h"

namespace kakka::bench {
namespace {

// Returns from every delay at once, so a frame's timing holds its computing and not its waits.
class NoWait : public Clock {
 public:
  void delay_ms(std::uint16_t) override {}
};
class NoConsole : public Console {
 public:
  void clear_screen() override {}
  void write(std::string_view) override {}
  void write_line_end() override {}
  int read_key() override { return -1; }
};
// Drops the exit handler, but terminate does end the whole benchmark process through std::exit.
class NoExit : public ProgramExit {
 public:
  void install_exit_handler(std::function<void()>) override {}
  [[noreturn]] void terminate(int code) override { std::exit(code); }
};
// Answers every request with success and leaves the reference arguments untouched, so a caller
// keeps whatever it put in port, irq, dma and header.
class NoKit : public SoundKit {
 public:
  DriverLoad load_driver(const std::string&, std::uint16_t, std::uint16_t, std::uint16_t&,
                         std::uint8_t&, std::uint8_t&) override {
    return DriverLoad::ok;
  }
  bool ems_present() override { return false; }
  std::int16_t open_file(const std::string&) override { return 1; }
  ModuleLoad load_module(std::int16_t, std::uint32_t, std::uint16_t&, ModuleHeader&) override {
    return ModuleLoad::ok;
  }
  void close_file(std::int16_t) override {}
  std::uint16_t start_output(std::uint8_t, std::uint8_t) override { return 44100; }
  void start_music() override {}
  std::uint8_t music_order(std::uint8_t) override { return 0; }
  void stop_output() override {}
  void unload_module() override {}
  void release_driver() override {}
};

// Everything a scene frame needs, built once and shared by all the scenes measured. Members are
// initialised in the order declared, so the parts handed to machine must stand above it. The
// destructor's body runs before any member is destroyed, so state and heap still exist when the
// frame buffer is freed.
struct Bench {
  MemoryDisplay display;
  NoConsole console;
  NoWait clock;
  SystemHeap heap;
  NoExit program_exit;
  NoKit kit;
  Machine machine{display, console, clock, heap, program_exit, kit};
  std::unique_ptr<DemoState> state = std::make_unique<DemoState>();
  Bench() {
    enter_graphics_mode(display);
    allocate_frame_buffer(*state, heap);
    build_trig_tables(*state);
  }
  ~Bench() { free_frame_buffer(*state, heap); }
};

// Nanoseconds per call of `frame`, over at least 0.25 s after a short warm-up.
double ns_per_frame(const std::function<void()>& frame) {
  using Clock = std::chrono::steady_clock;
  // These five calls are the warm-up and are not counted.
  for (int i = 0; i < 5; ++i) frame();
  long frames = 0;
  const auto start = Clock::now();
  auto now = start;
  // The clock is read once per ten frames to keep its own cost out of the result. The last reading
  // follows a whole batch, so the time and the frame count cover the same calls even when the
  // batch overruns 250 ms.
  while (now - start < std::chrono::milliseconds(250)) {
    for (int i = 0; i < 10; ++i) frame();
    frames += 10;
    now = Clock::now();
  }
  return std::chrono::duration<double, std::nano>(now - start).count() /
         static_cast<double>(frames);
}

// Times shown first, then literal, on the same state, so the second starts from the counters the
// first left. The ratio is literal over shown: 200 ns against 100 ns prints 2.00x.
void report(int scene, const std::function<void()>& shown, const std::function<void()>& literal) {
  const double fast = ns_per_frame(shown);
  const double plain = ns_per_frame(literal);
  std::printf("scene %d: %.0f ns/frame (literal %.0f ns/frame, %.2fx)\n", scene, fast, plain,
              plain / fast);
}

// --- The literal frames: every lookup, cosine and primitive as the scene text reads ---

void literal_word_sequence(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  literal::clear_buffer(b);
  // Each word stays for seven ticks: ticks 0 to 6 give index 0, and tick 82 gives 82 / 7 = 11. The
  // word is chosen before tick advances, the offsets below after it.
  literal::draw_text(b, 50, 50, kWordList[static_cast<std::size_t>(s.tick / 7)]);
  s.tick = increment16(s.tick);
  // The two offsets trace a circle of radius 6, at 0.4 radians a tick, or nearly 16 frames a turn.
  s.offset_a = wrap16(round_half_away(std::sin(s.tick * 0.4) * 6));
  s.offset_b = wrap16(round_half_away(std::cos(s.tick * 0.4) * 6));
  // loop_i is read before the palette loop below sets it again, so from the second literal frame
  // on it comes in as 255, the value that loop left.
  literal::spread_filter_a(b, s.offset_a, s.offset_b, s.loop_i);
  for (int i = 0; i <= 255; ++i) {
    s.loop_i = wrap16(i);
    set_colour(m.display, s.loop_i, wrap16(i / 4 - 170), wrap16(i / 4), wrap16(i / 4));
  }
  literal::copy_frame(b, m.display);
}

void literal_wave_grid(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  literal::clear_buffer(b);
  s.tick = increment16(s.tick);
  const int t = s.tick;
  // The counters are the state's own fields, not locals, and both ends are included: 43 x 43 =
  // 1849 blocks a frame.
  for (s.loop_j = 0; s.loop_j <= 42; ++s.loop_j)
    for (s.loop_i = 0; s.loop_i <= 42; ++s.loop_i) {
      const int i = s.loop_i, j = s.loop_j;
      const int x = 160 + sine_lookup(s, wrap16(3 * i + t)) + sine_lookup(s, wrap16(3 * j + t)) +
                    cosine_lookup(s, wrap16(3 * i - t));
      const int y = 60 + cosine_lookup(s, wrap16(3 * i - t)) + cosine_lookup(s, wrap16(3 * j + t)) +
                    cosine_lookup(s, wrap16(3 * i + t));
      literal::reflect_block(b, wrap16(x), wrap16(y));
    }
  literal::spread_filter_b(b, s.tick);
  literal::copy_frame(b, m.display);
}

void literal_block_chain(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  literal::clear_buffer(b);
  // The phase grows by 0.35 a frame and cannot be reduced to one turn without changing the
  // picture, because y also uses phi * 0.01 as a factor of k.
  s.phase_a += 0.35;
  const double phi = s.phase_a;
  for (int k = 0; k <= 30; ++k) {
    s.loop_i = wrap16(k);
    // h, v and colour 0 depend on phi alone, yet are worked out again for all 31 blocks; that
    // repetition is part of the literal cost. h is rounded before it is multiplied, which affects
    // the final pixel: at phi 0.35, h is 31, and block 0 gets x = 160 - 11 = 149.
    const int h = round_half_away(std::sin(phi) * 90);
    const int x = round_half_away(h * std::sin(k * 0.1 - phi)) + 160;
    const int v = round_half_away(std::cos(phi) * 80);
    const int y = round_half_away(v * std::cos(k * (phi * 0.01))) + 80;
    literal::brighten_block(b, wrap16(x), wrap16(y));
    // Sine and cosine are moved from -31..31 to 0..62; at phi 0.35 red is 11 + 31 = 42 and blue 29
    // + 31 = 60.
    set_colour(m.display, 0, wrap16(round_half_away(std::sin(phi) * 31) + 31), 0,
               wrap16(round_half_away(std::cos(phi) * 31) + 31));
  }
  literal::copy_frame(b, m.display);
  m.clock.delay_ms(1);
}

void literal_dot_field(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  literal::clear_buffer(b);
  s.tick = increment16(s.tick);
  // Three separate statements fix the order of the draws; as arguments of one call they could be
  // evaluated in any order, and the colours could swap their random numbers.
  const auto red = static_cast<Int16>(random_below(s, 50));
  const auto green = static_cast<Int16>(random_below(s, 35));
  const auto blue = static_cast<Int16>(random_below(s, 40));
  set_colour(m.display, 0, red, green, blue);
  // Draws 41 x 41 = 1681 dots. The for loops end with both counters at 41, which is why they are
  // set back to 40 before box_blur reads loop_i.
  for (s.loop_j = 0; s.loop_j <= 40; ++s.loop_j)
    for (s.loop_i = 0; s.loop_i <= 40; ++s.loop_i) {
      const int i = s.loop_i, j = s.loop_j;
      const int x =
          160 + sine_lookup(s, wrap16(4 * i)) + 2 * sine_lookup(s, wrap16(4 * j - s.tick));
      const int y =
          100 + cosine_lookup(s, wrap16(4 * j)) + 2 * cosine_lookup(s, wrap16(4 * i - s.tick));
      literal::stamp_dot(b, wrap16(x), wrap16(y), 255);
    }
  s.loop_i = 40;  // the loop's last index, as the scene's loop leaves it
  s.loop_j = 40;
  literal::box_blur(b, s.loop_i);
  literal::copy_frame(b, m.display);
}

void literal_pattern_grid(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  // Here loop_j is the frame counter and has to survive from frame to frame, so the grid below
  // loops over locals and only mirrors them into offset_a and loop_i.
  s.loop_j = increment16(s.loop_j);
  const int n = s.loop_j;
  literal::clear_buffer(b);
  literal::draw_pattern(s, s.loop_j);
  for (int row = 0; row <= 20; ++row) {
    s.offset_a = wrap16(row);
    for (int col = 0; col <= 20; ++col) {
      s.loop_i = wrap16(col);
      // The wave lifts or lowers a block by at most 20. At n = 0 the block of row 0, column 0 has
      // d = 20 and lands at x 30, y 60.
      const int d = round_half_away(20 * std::cos(row * 0.1 - n * 0.1) * std::cos(col * 0.2));
      literal::lighten_block(b, wrap16(30 + 3 * row + 10 * col), wrap16(40 + 4 * row + d));
    }
  }
  literal::copy_frame(b, m.display);
}

void literal_closing_words(DemoState& s, Machine& m) {
  FrameBuffer& b = *s.frame_buffer;
  literal::clear_buffer(b);
  literal::draw_text(b, 10, 5, "jeess");
  literal::draw_text(b, 10, 55, "t\x84\x84\x84");
  literal::draw_text(b, 10, 105, "loppuuu");
  // The blur takes loop_i as the previous frame left it, 255 after a literal frame, so it has to
  // stay ahead of the palette loop.
  literal::box_blur(b, s.loop_i);
  for (int i = 0; i <= 255; ++i) {
    s.loop_i = wrap16(i);
    set_colour(m.display, s.loop_i, wrap16(i / 4), wrap16(i / 4), wrap16(i / 4));
  }
  literal::copy_frame(b, m.display);
}

// All scenes share one DemoState, so the order matters: each palette load or begin call comes just
// before the report that relies on it.
void bench_scenes() {
  Bench bench;
  DemoState& s = *bench.state;
  Machine& m = bench.machine;
  // The opening scene has words for 83 frames only: start it again before it runs out.
  const auto opening = [&](void (*frame)(DemoState&, Machine&)) {
    // frame is captured by value because the returned function outlives this call; s and m are
    // references to objects that last for the whole benchmark.
    return [&s, &m, frame] {
      if (s.tick > 82) s.tick = 0;
      frame(s, m);
    };
  };
  load_word_sequence_palette(s, m);
  report(1, opening(word_sequence_frame), opening(literal_word_sequence));
  // The opening scene leaves its own count in tick; the wave grid starts from 0 instead.
  s.tick = 0;
  report(
      2, [&] { wave_grid_frame(s, m); }, [&] { literal_wave_grid(s, m); });
  load_block_chain_palette(s, m);
  report(
      4, [&] { block_chain_frame(s, m); }, [&] { literal_block_chain(s, m); });
  begin_dot_field(s, m);
  report(
      5, [&] { dot_field_frame(s, m); }, [&] { literal_dot_field(s, m); });
  begin_pattern_grid(s, m);
  report(
      6, [&] { pattern_grid_frame(s, m); }, [&] { literal_pattern_grid(s, m); });
  report(
      7, [&] { closing_words_frame(s, m); }, [&] { literal_closing_words(s, m); });
}

// The whole show with the silent kit into a scratch directory, PNG files included.
void bench_capture() {
  // The process id keeps benchmarks running at the same time in separate directories; the removal
  // below clears what an earlier process with the same id may have left.
  const auto directory =
      std::filesystem::temp_directory_path() / ("kakka_bench_capture_" + std::to_string(getpid()));
  std::filesystem::remove_all(directory);
  CaptureSettings settings;
  settings.directory = directory;
  // settings holds only a pointer to this console, so it is declared here to live until
  // capture_show has returned.
  testing::ScriptedConsole console("1");
  settings.console = &console;
  // The kit is built on the virtual clock passed in, so kit and show share one time.
  settings.make_kit = [](VirtualClock& clock) {
    return ShowKit{std::make_unique<testing::SilentKit>(clock)};
  };
  const auto start = std::chrono::steady_clock::now();
  const int exit_code = capture_show(settings);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The show's length in virtual time: the last frame's time plus its refresh.
  std::ifstream timeline(directory / "timeline.tsv");
  std::string line, last;
  // Starting at -1 leaves the heading line out of the count: a heading and three rows give 3. A
  // timeline that cannot be opened leaves -1.
  long frames = -1;
  while (std::getline(timeline, line)) {
    last = line;
    ++frames;
  }
  double show_ms = 0;
  // Without a row there is nothing to parse, and show_ms stays 0.
  if (frames > 0) {
    std::istringstream fields(last);
    long frame = 0, scene = 0, scene_frame = 0;
    // The time in milliseconds is the fourth column; the three before it are read only to get past
    // them.
    fields >> frame >> scene >> scene_frame >> show_ms;
  }
  const double show_seconds = show_ms / 1000.0 + 1.0 / 70.0;
  std::printf("capture: %.3f s for %.1f s of show, %ld frames, %.1fx real time (exit %d)\n",
              seconds, show_seconds, frames, show_seconds / seconds, exit_code);
  std::filesystem::remove_all(directory);
}

}  // namespace

// The orders 40 and 50 put the scenes before the capture, whatever order the files are linked in.
KAKKA_BENCH_SECTION(40, "scenes", bench_scenes);
KAKKA_BENCH_SECTION(50, "capture", bench_capture);

}  // namespace kakka::bench
