// The whole real song through the built program, on two cores as a CI machine has them:
// `kakkademo --video out.mp4` and `kakkademo --capture DIR`, each timed from start to end
// against the show's length. The same by hand, from a directory holding the driver files
// and kakka.gdm: time taskset -c 0,1 build/release/run/kakkademo --card 5 --video out.mp4
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "machine/virtual_clock.h"

extern char** environ;

namespace kakka::bench {
namespace {

namespace fs = std::filesystem;

// Runs the program in `directory` with its output to /dev/null; the exit code, or -1.
int run_in(const fs::path& directory, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

double timed_run(const fs::path& directory, const std::vector<std::string>& arguments,
                 int& exit_code) {
  const auto start = std::chrono::steady_clock::now();
  exit_code = run_in(directory, arguments);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  int capture_exit = -1;
  const double capture_wall =
      timed_run(dir, {program, "--card", "5", "--capture", "capture"}, capture_exit);
  const double show = show_seconds(dir / "capture" / "timeline.tsv");
  int video_exit = -1;
  const double video_wall =
      timed_run(dir, {program, "--card", "5", "--video", "show.mp4"}, video_exit);
  std::error_code ignored;
  const auto video_bytes = fs::file_size(dir / "show.mp4", ignored);
  fs::remove_all(dir, ignored);

  if (capture_exit != 0 || video_exit != 0 || show <= 0) {
    std::printf("video: FAILED (capture exit %d, video exit %d)\n", capture_exit, video_exit);
    return;
  }
  std::printf("video: the song's show lasts %.1f s; measured on %d cores\n", show, pinned.cores());
  std::printf("video: --video show.mp4: %.1f s, %.1fx real time (target 3x), %.0f MB\n", video_wall,
              show / video_wall, static_cast<double>(video_bytes) / 1e6);
  std::printf("video: --capture DIR: %.1f s, %.1fx real time (target 20x)\n", capture_wall,
              show / capture_wall);
}

}  // namespace

KAKKA_BENCH_SECTION(70, "video", bench_video);

}  // namespace kakka::bench
