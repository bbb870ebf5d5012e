// A child program started with an argument vector (no shell), optionally fed through a
// pipe on its standard input.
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
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // Waits for a child that is still running, so that none is left behind.
  ~ChildProcess();

  // Starts `program` (a path) with `arguments` (argv[0] included). With `feed_stdin`,
  // its standard input is a pipe that `write_all` fills. Empty on failure.
  static std::optional<ChildProcess> start(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           bool feed_stdin);

  // False when the child has stopped reading (it ended or failed).
  bool write_all(const void* data, std::size_t bytes);
  // Closes the pipe, waits for the child and returns its exit code (-1 when it did not
  // exit normally).
  int finish();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace kakka
