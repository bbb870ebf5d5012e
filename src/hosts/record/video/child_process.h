// A child program started with an argument vector (no shell), optionally fed through a
// pipe on its standard input and through a second pipe on descriptor 3.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kakka {

// The full path of an executable `name` in one of the PATH directories, if any.
std::optional<std::string> find_program_on_path(std::string_view name);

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
  // descriptor 3. Empty on failure.
  static std::optional<ChildProcess> start(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           bool feed_stdin, bool feed_extra = false);

  // False when the child has stopped reading (it ended or failed).
  bool write_all(const void* data, std::size_t bytes, Input input = Input::standard);
  // Closes the pipe: the child sees the end of that input.
  void close_input(Input input = Input::standard);
  // Closes the pipes, waits for the child and returns its exit code (-1 when it did not
  // exit normally).
  int finish();

 private:
  int& input_fd(Input input) { return input == Input::standard ? stdin_fd_ : extra_fd_; }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int extra_fd_ = -1;
};

}  // namespace kakka
