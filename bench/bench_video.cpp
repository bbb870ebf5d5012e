// The whole real song through the built program, on two cores as a CI machine has them:
// `kakkademo --video out.mp4` and `kakkademo --capture DIR`, each timed from start to end
// against the show's length. The same by hand, from a directory holding the driver files
// and kakka.gdm: time taskset -c 0,1 build/release/run/kakkademo --card 5 --video out.mp4
//
// Then what each video costs, beside the pipeline a user would otherwise run (--capture,
// then ffmpeg on the frames and the sound), in the same run: the time from start to end,
// the peak memory of the whole process tree (the program and the ffmpeg it starts), the
// file's size, and the RGB PSNR of its decoded frames against the pictures it holds.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "hosts/record/headless_show.h"
#include "hosts/record/video/child_process.h"
#include "hosts/record/video/sampler.h"
#include "machine/virtual_clock.h"
#include "picture/colours.h"
#include "support/headless_kit.h"
#include "support/test_doubles.h"

extern char** environ;

namespace kakka::bench {
namespace {

namespace fs = std::filesystem;

std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts `arguments` (argv[0] a path) in `directory`, standard input from /dev/null,
// standard output to /dev/null or, with `output_fd`, to that descriptor; the pid or -1.
pid_t spawn_in(const fs::path& directory, const std::vector<std::string>& arguments,
               int output_fd = -1) {
  std::vector<char*> argv = argv_of(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The resident memory of a process and of all its descendants now, in bytes.
std::uint64_t tree_resident_bytes(pid_t root) {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t total = 0;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (statm >> size >> resident) total += resident * page;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      pid_t child = 0;
      while (children >> child) pending.push_back(child);
    }
  }
  return total;
}

struct Run {
  int exit_code = -1;
  double seconds = 0;
  std::uint64_t peak_bytes = 0;  // of the whole process tree
};

// Runs the program and watches its process tree's memory every few milliseconds; the
// process's own peak, as the system counted it, is a floor for the tree's.
Run measured_run(const fs::path& directory, const std::vector<std::string>& arguments) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_in(directory, arguments);
  if (pid < 0) return run;
  std::atomic<bool> ended{false};
  std::atomic<std::uint64_t> peak{0};
  std::thread watcher([&] {
    while (!ended.load()) {
      peak.store(std::max(peak.load(), tree_resident_bytes(pid)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int status = 0;
  rusage usage{};
  const pid_t waited = wait4(pid, &status, 0, &usage);
  ended.store(true);
  watcher.join();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (waited == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.peak_bytes = std::max(peak.load(), static_cast<std::uint64_t>(usage.ru_maxrss) * 1024);
  return run;
}

// The show's length: its last copy in the timeline, plus the refresh that copy takes.
double show_seconds(const fs::path& timeline_file) {
  std::ifstream timeline(timeline_file);
  std::string line, last;
  while (std::getline(timeline, line)) {
    if (!line.empty()) last = line;
  }
  double frame = 0, scene = 0, scene_frame = 0, time_ms = 0;
  if (std::sscanf(last.c_str(), "%lf %lf %lf %lf", &frame, &scene, &scene_frame, &time_ms) != 4) {
    return 0;
  }
  return time_ms / 1000.0 + 1.0 / 70.0;
}

// Pins this process, and so the programs it starts, to its first two allowed cores.
class TwoCores {
 public:
  TwoCores() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
    cores_ = taken;
  }
  ~TwoCores() { sched_setaffinity(0, sizeof saved_, &saved_); }
  int cores() const { return cores_; }

 private:
  cpu_set_t saved_{};
  int cores_ = 0;
};

// Which pictures a video holds: the display at every refresh (the program's videos), or
// the frame copies one after another (the frames of the capture).
enum class Pictures { refreshes, copies };

struct Psnr {
  std::int64_t frames = 0;
  double squared_error = 0;   // summed over every sample of every frame
  double samples = 0;
  bool frames_match = false;  // the video holds as many frames as the show
  double decibels() const { return 10.0 * std::log10(255.0 * 255.0 * samples / squared_error); }
};

std::string ffmpeg() {
  return find_program_on_path("ffmpeg").value_or("/usr/bin/ffmpeg");
}

// Decodes the video with ffmpeg into RGB (as `colour_matrix` says its YUV is, when it is
// YUV) and compares each frame, widened 5 x 6 where the video is 1600 x 1200, with the
// show's picture run again here.
Psnr rgb_psnr(const fs::path& directory, const fs::path& video, int width, int height,
              const char* colour_matrix, Pictures pictures) {
  std::vector<std::string> arguments = {ffmpeg(), "-nostdin", "-v", "error", "-threads",
                                        "2", "-i", video.string(), "-map", "0:v"};
  if (colour_matrix != nullptr) {
    arguments.insert(arguments.end(),
                     {"-vf", std::string("scale=in_color_matrix=") + colour_matrix + ":in_range=tv"});
  }
  arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  int pipe_fds[2];
  Psnr psnr;
  if (pipe(pipe_fds) != 0) return psnr;
  fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
  const pid_t decoder = spawn_in(directory, arguments, pipe_fds[1]);
  close(pipe_fds[1]);
  std::FILE* const decoded = fdopen(pipe_fds[0], "rb");

  const int widen_x = width / kPictureWidth;
  const int widen_y = height / kPictureHeight;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
  bool short_of_frames = false;
  auto compare = [&](const DisplayMemory& memory, const Palette& palette) {
    if (short_of_frames || std::fread(frame.data(), 1, frame.size(), decoded) != frame.size()) {
      short_of_frames = true;
      return;
    }
    const Colours colours = colours_of(palette);
    std::uint64_t error = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* const pixels = memory.data() + std::size_t{kPictureWidth} * (y / widen_y);
      const std::uint8_t* got = frame.data() + static_cast<std::size_t>(y) * width * 3;
      for (int x = 0; x < width; ++x, got += 3) {
        const Rgb8 wanted = colours[pixels[x / widen_x]];
        const int red = got[0] - wanted.red;
        const int green = got[1] - wanted.green;
        const int blue = got[2] - wanted.blue;
        error += static_cast<std::uint64_t>(red * red + green * green + blue * blue);
      }
    }
    psnr.squared_error += static_cast<double>(error);
    psnr.samples += static_cast<double>(frame.size());
    ++psnr.frames;
  };

  struct Copies : ShowSink {
    std::function<void(const DisplayMemory&, const Palette&)> each;
    void frame_shown(const FrameRecord&, const DisplayMemory& picture,
                     const Palette& palette) override {
      each(picture, palette);
    }
  } copies;
  copies.each = compare;
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  testing::ScriptedConsole console("5");
  HeadlessShow show(console);
  testing::HeadlessKit headless(show.clock());
  std::optional<VideoSampler> sampler;
  if (pictures == Pictures::refreshes) {
    sampler.emplace(show.display(), [&](std::int64_t, const DisplayMemory& memory,
                                        const Palette& palette) { compare(memory, palette); });
    sampler->attach(show.clock());
  } else {
    show.add_sink(copies);
  }
  show.run(headless.kit);
  fs::current_path(previous);
  // Whatever the decoder has left is a frame too many.
  const bool more = std::fread(frame.data(), 1, 1, decoded) == 1;
  std::fclose(decoded);
  kill(decoder, SIGKILL);
  waitpid(decoder, nullptr, 0);
  psnr.frames_match = !short_of_frames && !more && psnr.frames > 0;
  return psnr;
}

std::string psnr_text(const Psnr& psnr) {
  char text[96];
  if (!psnr.frames_match) {
    std::snprintf(text, sizeof text, "RGB PSNR unknown (the frames do not match the show's)");
  } else if (psnr.squared_error == 0) {
    std::snprintf(text, sizeof text, "lossless over %lld frames",
                  static_cast<long long>(psnr.frames));
  } else {
    std::snprintf(text, sizeof text, "RGB PSNR %.2f dB over %lld frames", psnr.decibels(),
                  static_cast<long long>(psnr.frames));
  }
  return text;
}

struct Cost {
  double seconds = 0;
  double peak_megabytes = 0;
  double megabytes = 0;
  Psnr psnr;
};

void print_cost(const char* what, const Cost& cost) {
  std::printf("video cost: %s: %.1f s, peak memory %.0f MB, %.1f MB, %s\n", what, cost.seconds,
              cost.peak_megabytes, cost.megabytes, psnr_text(cost.psnr).c_str());
}

double megabytes_of(const fs::path& file) {
  std::error_code ignored;
  return static_cast<double>(fs::file_size(file, ignored)) / 1e6;
}

// The pipeline a user would otherwise run on the capture: ffmpeg widens the frames and
// encodes them beside the sound, with `x264` its settings.
Cost peer_cost(const fs::path& capture, const Run& capturing, const std::vector<std::string>& x264,
               const std::string& output) {
  std::vector<std::string> arguments = {ffmpeg(),          "-nostdin", "-v",     "error",
                                        "-y",              "-framerate", "70",    "-i",
                                        "frames/%06d.png", "-i",         "audio.wav", "-vf",
                                        "scale=1600:1200:flags=neighbor", "-c:v", "libx264"};
  arguments.insert(arguments.end(), x264.begin(), x264.end());
  arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac", output});
  const Run encoding = measured_run(capture, arguments);
  Cost cost;
  if (encoding.exit_code != 0) return cost;
  cost.seconds = capturing.seconds + encoding.seconds;
  // One after the other: the pipeline's peak is the larger of the two.
  cost.peak_megabytes =
      static_cast<double>(std::max(capturing.peak_bytes, encoding.peak_bytes)) / 1e6;
  cost.megabytes = megabytes_of(capture / output);
  // ffmpeg made its YUV from the RGB frames as BT.601 and says nothing of it.
  cost.psnr = rgb_psnr(capture.parent_path(), capture / output, 1600, 1200, "bt601",
                       Pictures::copies);
  return cost;
}

void bench_video() {
  const fs::path run_dir = KAKKA_BENCH_RUN_DIR;
  const std::string program = (run_dir / "kakkademo").string();
  const fs::path dir =
      fs::temp_directory_path() / ("kakka_bench_video_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(run_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".MSE" || name == "kakka.gdm") {
      fs::copy_file(entry.path(), dir / name, fs::copy_options::overwrite_existing);
    }
  }

  const TwoCores pinned;
  const Run capturing = measured_run(dir, {program, "--card", "5", "--capture", "capture"});
  const double show = show_seconds(dir / "capture" / "timeline.tsv");
  const Run mp4 = measured_run(dir, {program, "--card", "5", "--video", "show.mp4"});
  const auto video_bytes = megabytes_of(dir / "show.mp4") * 1e6;

  if (capturing.exit_code != 0 || mp4.exit_code != 0 || show <= 0) {
    std::printf("video: FAILED (capture exit %d, video exit %d)\n", capturing.exit_code,
                mp4.exit_code);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return;
  }
  std::printf("video: the song's show lasts %.1f s; measured on %d cores\n", show, pinned.cores());
  std::printf("video: --video show.mp4: %.1f s, %.1fx real time (target 3x), %.0f MB\n",
              mp4.seconds, show / mp4.seconds, video_bytes / 1e6);
  std::printf("video: --capture DIR: %.1f s, %.1fx real time (target 20x)\n", capturing.seconds,
              show / capturing.seconds);
  std::fflush(stdout);

  Cost ours_mp4{mp4.seconds, static_cast<double>(mp4.peak_bytes) / 1e6, video_bytes / 1e6, {}};
  ours_mp4.psnr = rgb_psnr(dir, dir / "show.mp4", 1600, 1200, "bt709", Pictures::refreshes);
  print_cost(".mp4 (--video show.mp4)", ours_mp4);
  std::fflush(stdout);

  const Run mkv = measured_run(dir, {program, "--card", "5", "--video", "show.mkv"});
  Cost ours_mkv{mkv.seconds, static_cast<double>(mkv.peak_bytes) / 1e6,
                megabytes_of(dir / "show.mkv"), {}};
  if (mkv.exit_code == 0) {
    ours_mkv.psnr = rgb_psnr(dir, dir / "show.mkv", 320, 200, nullptr, Pictures::refreshes);
  }
  print_cost(".mkv (--video show.mkv)", ours_mkv);
  std::fflush(stdout);

  const Cost fast = peer_cost(dir / "capture", capturing,
                              {"-preset", "ultrafast", "-qp", "24"}, "ultrafast.mp4");
  print_cost("peer (--capture, then ffmpeg libx264 -preset ultrafast -qp 24)", fast);
  std::fflush(stdout);
  const Cost common = peer_cost(dir / "capture", capturing,
                                {"-preset", "veryfast", "-crf", "18"}, "veryfast.mp4");
  print_cost("peer (--capture, then ffmpeg libx264 -preset veryfast -crf 18)", common);

  if (fast.seconds > 0 && common.seconds > 0 && ours_mp4.psnr.frames_match &&
      common.psnr.frames_match) {
    std::printf(
        "video cost: .mp4 against the peers: %.2fx the time and %.2fx the peak memory of "
        "ultrafast's, %.2fx the size of veryfast's at %+.2f dB; .mkv %.2fx the time of the "
        ".mp4\n",
        ours_mp4.seconds / fast.seconds, ours_mp4.peak_megabytes / fast.peak_megabytes,
        ours_mp4.megabytes / common.megabytes,
        ours_mp4.psnr.decibels() - common.psnr.decibels(), ours_mkv.seconds / ours_mp4.seconds);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace

KAKKA_BENCH_SECTION(70, "video", bench_video);

}  // namespace kakka::bench
