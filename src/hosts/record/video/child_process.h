// A child program started with an argument vector (no shell), optionally fed through a
// pipe on its standard input and through a second pipe on descriptor 3 (on Windows, the C
// runtime's descriptor 3 of the child, handed over as the runtime hands descriptors on).
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

namespace kakka {

// The full path of an executable `name` in one of the PATH directories, if any. On Windows
// the program is `name`.exe, and `program_directory` (this program's own, when given) is
// looked at first; elsewhere programs are installed on PATH, and it is not looked at.
std::optional<std::string> find_program_on_path(std::string_view name,
                                                const std::filesystem::path& program_directory = {});

class ChildProcess {
 public:
  // The child's inputs that can be pipes: its standard input, and descriptor 3 (which
  // ffmpeg, say, reads as "pipe:3").
  enum class Input { standard, extra };
  static constexpr int kExtraInputDescriptor = 3;

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // Waits for a child that is still running, so that none is left behind.
  ~ChildProcess();

  // Starts `program` (a path) with `arguments` (argv[0] included). With `feed_stdin`,
  // its standard input is a pipe that `write_all` fills; with `feed_extra`, so is its
  // descriptor 3. Its standard error goes to `error_fd` when that is not -1. The child
  // starts with every signal at its default and none blocked, whatever this process
  // ignores or blocks. Empty on failure.
  static std::optional<ChildProcess> start(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           bool feed_stdin, bool feed_extra = false,
                                           int error_fd = -1);

  // False when the child has stopped reading (it ended or failed).
  bool write_all(const void* data, std::size_t bytes, Input input = Input::standard);
  // Closes the pipe: the child sees the end of that input.
  void close_input(Input input = Input::standard);
  // Closes the pipes, waits for the child and returns its exit code (-1 when it did not
  // exit normally).
  int finish();
  // Waits until the child has ended, without collecting it (finish does that), so that
  // kill() stays safe until then.
  void wait_until_ended();
  // Ends the child at once (SIGKILL); its pipes break, and whoever writes to them stops
  // waiting. Safe from another thread until finish() collects the child.
  void kill();
  // Bytes that the child has taken through its pipes so far; any thread may ask.
  std::uint64_t bytes_taken() const { return bytes_taken_.load(); }

 private:
  int& input_fd(Input input) { return input == Input::standard ? stdin_fd_ : extra_fd_; }

#ifdef _WIN32
  using ProcessId = std::intptr_t;  // the process's handle
#else
  using ProcessId = pid_t;
#endif
  ProcessId pid_ = -1;
  int stdin_fd_ = -1;
  int extra_fd_ = -1;
  std::atomic<std::uint64_t> bytes_taken_{0};
};

// Watches children that are being finished, from a thread of its own: when `give_up`
// answers true (checked a few times a second), or when `stall` passes without any of
// them taking a byte, it kills them all, so that a finish that cannot complete still ends.
// A child fed through no pipe shows its progress otherwise: `progress`, when given, is
// asked as well (the size of the file it writes, say), and a change counts as progress.
// Stop it (destroy it) before the children are collected.
class ChildWatch {
 public:
  ChildWatch(std::vector<ChildProcess*> children, std::function<bool()> give_up,
             std::chrono::milliseconds stall, std::function<std::uint64_t()> progress = {});
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;
  // Whether it had to kill them.
  bool fired() const { return fired_.load(); }

 private:
  void watch();

  std::vector<ChildProcess*> children_;
  std::function<bool()> give_up_;
  std::chrono::milliseconds stall_;
  std::function<std::uint64_t()> progress_;
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace kakka
