// Pacing in the window: 70 frames a second for 30 s of a cheap scene-like frame, the
// frame intervals as the demo's thread sees them and the CPU time of the whole process
// (frame loop and presentation thread); then as long again with the monitor's look
// (--crt), whose CPU time is set against the first's. Without a display it starts a private Xvfb;
// the same run by hand: xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kakka_bench window
// KAKKA_BENCH_WINDOW_SECONDS shortens or lengthens the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "demo/render/frame_buffer.h"
#include "hosts/window/real_clock.h"
#include "hosts/window/sdl_display.h"
#include "show/show_interruption.h"
#include "support/literal_render.h"

namespace kakka::bench {
namespace {

// A private X server for a machine without a display, ended with the run.
class PrivateXServer {
 public:
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Starts Xvfb and points DISPLAY at it; false when it does not come up within 10 s.
  bool start() {
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      return false;
    }
    std::string number;
    pollfd wait_for{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait_for, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }

 private:
  pid_t pid_ = -1;
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// About what a light scene does: clear, a few hundred stamped pixels, some palette writes.
void draw_frame(FrameBuffer& frame, Display& display, int n) {
  clear_buffer(frame);
  for (int i = 0; i < 400; ++i) {
    literal::put_pixel(frame, static_cast<Int16>((n * 3 + i * 7) % 320),
                       static_cast<Int16>((i * 13) % 200), static_cast<Int16>(i));
  }
  for (int i = 0; i < 16; ++i) {
    set_colour(display, static_cast<Int16>(i), static_cast<Int16>(n + i), 20, 40);
  }
  copy_frame(frame, display);
}

struct WindowRun {
  bool opened = false;
  double load = 0;  // per cent of one core
  PixelRect window;
  std::string renderer;
};

// One run of the window for `seconds`; with `report` its lines are printed.
WindowRun measure_window(double seconds, bool crt, bool report) {
  constexpr double kFps = 70.0;
  WindowRun result;
  ShowInterruption interruption;
  SteadyTimeSource time(interruption);
  SdlDisplay display(interruption, time, nullptr,
                     SdlDisplaySettings{.frames_per_second = kFps, .gentle = false, .crt = crt,
                                        .on_present = nullptr});
  try {
    display.set_mode(VideoMode::graphics_320x200);
  } catch (const ShowInterrupted&) {
    return result;
  }
  result.opened = true;
  auto frame = std::make_unique<FrameBuffer>();
  for (int n = 0; n < 35; ++n) draw_frame(*frame, display, n);  // the window settles

  using Clock = std::chrono::steady_clock;
  std::vector<double> intervals_ms;
  intervals_ms.reserve(static_cast<std::size_t>(seconds * kFps) + 16);
  const std::uint64_t presented_before = display.pictures_presented();
  const double cpu_start = process_cpu_seconds();
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  int n = 0;
  try {
    while (last - start < std::chrono::duration<double>(seconds)) {
      draw_frame(*frame, display, n++);
      const Clock::time_point now = Clock::now();
      intervals_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
  } catch (const ShowInterrupted&) {
    std::puts("window: the window was closed during the run");
  }
  const double wall = std::chrono::duration<double>(last - start).count();
  const double cpu = process_cpu_seconds() - cpu_start;
  const std::uint64_t presented = display.pictures_presented() - presented_before;
  const PixelRect window = display.window_rect();
  const std::string renderer = display.renderer_name();
  display.set_mode(VideoMode::text_80x25);
  result.load = 100.0 * cpu / wall;
  result.window = window;
  result.renderer = renderer;
  if (intervals_ms.size() < 2 || !report) return result;

  intervals_ms.erase(intervals_ms.begin());  // the first one runs from the warm-up
  std::sort(intervals_ms.begin(), intervals_ms.end());
  const auto at = [&](double q) {
    return intervals_ms[static_cast<std::size_t>(q * static_cast<double>(intervals_ms.size() - 1))];
  };
  const double target = 1000.0 / kFps;
  const double median = at(0.5);
  const double p99 = at(0.99);
  const double load = 100.0 * cpu / wall;
  std::printf(
      "window: %.0f fps for %.1f s, %zu frames, window %dx%d (%s renderer), %.1f pictures/s\n",
      kFps, wall, intervals_ms.size(), window.width, window.height, renderer.c_str(),
      static_cast<double>(presented) / wall);
  std::printf(
      "window: frame interval median %.3f ms (target %.2f +- 0.2: %s), p99 %.3f ms "
      "(within 2 ms: %s), min %.3f, max %.3f\n",
      median, target, std::abs(median - target) <= 0.2 ? "ok" : "MISSED", p99,
      std::abs(p99 - target) <= 2.0 ? "ok" : "MISSED", intervals_ms.front(), intervals_ms.back());
  std::printf("window: frame loop + presentation %.1f%% of one core (target < 15%%: %s)\n", load,
              load < 15.0 ? "ok" : "MISSED");
  return result;
}

void run_window() {
  PrivateXServer server;
  const bool have_display =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!have_display && !server.start()) {
    std::puts("window: skipped, no display and Xvfb did not start");
    return;
  }
  const char* seconds_text = std::getenv("KAKKA_BENCH_WINDOW_SECONDS");
  const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 30.0;
  const WindowRun sharp = measure_window(seconds, /*crt=*/false, /*report=*/true);
  if (!sharp.opened) {
    std::puts("window: skipped, no window could be opened");
    return;
  }
  const WindowRun crt = measure_window(seconds, /*crt=*/true, /*report=*/false);
  if (!crt.opened) return;
  const double ratio = crt.load / std::max(sharp.load, 1e-9);
  std::printf(
      "window: with --crt at %dx%d (%s renderer) %.1f%% of one core, %.2f times without "
      "(target within 1.5: %s)\n",
      crt.window.width, crt.window.height, crt.renderer.c_str(), crt.load, ratio,
      ratio <= 1.5 ? "ok" : "MISSED");
}

}  // namespace

KAKKA_BENCH_SECTION(900, "window", run_window);

}  // namespace kakka::bench
