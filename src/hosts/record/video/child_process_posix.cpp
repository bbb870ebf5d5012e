#include "hosts/record/video/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <utility>

extern char** environ;

namespace kakka {

namespace {

constexpr int kPipeBytes = 1 << 20;

// A pipe whose both ends close on exec, its writing end made roomy: writer and reader then
// each run a few frames ahead of the other instead of taking turns (the system's default
// size is kept where it refuses). False on failure.
bool open_input_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  return true;
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace

std::optional<std::string> find_program_on_path(std::string_view name,
                                                const std::filesystem::path& /*program_directory*/) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry stands for the current directory.
    std::filesystem::path candidate = dir.empty() ? std::filesystem::path(".") : dir;
    candidate /= name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                bool feed_stdin, bool feed_extra,
                                                int error_fd) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int stdin_pipe[2] = {-1, -1};
  int extra_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int* fd : {&stdin_pipe[0], &stdin_pipe[1], &extra_pipe[0], &extra_pipe[1]}) {
      close_if_open(*fd);
    }
  };
  if ((feed_stdin && !open_input_pipe(stdin_pipe)) ||
      (feed_extra && !open_input_pipe(extra_pipe))) {
    close_pipes();
    return std::nullopt;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends carry close-on-exec; the copies on the child's descriptors do not.
  if (feed_stdin) posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
  if (feed_extra) posix_spawn_file_actions_adddup2(&actions, extra_pipe[0], kExtraInputDescriptor);
  if (error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  // A process group of its own: Ctrl+C at the terminal reaches this program alone, which
  // then ends the child's input in good order, instead of cutting the child off mid-file.
  // Every signal at its default and none blocked: this program ignores SIGPIPE and
  // handles the stop signals, which is nothing the child should inherit.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  ChildProcess child;
  const int error =
      ::posix_spawn(&child.pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close_if_open(stdin_pipe[0]);
  close_if_open(extra_pipe[0]);
  if (error != 0) {
    child.pid_ = -1;
    close_pipes();
    return std::nullopt;
  }
  child.stdin_fd_ = std::exchange(stdin_pipe[1], -1);
  child.extra_fd_ = std::exchange(extra_pipe[1], -1);
  return child;
}

bool ChildProcess::write_all(const void* data, std::size_t bytes, Input input) {
  const int fd = input_fd(input);
  if (fd < 0) return false;
  const auto* next = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(fd, next, bytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE: the child has gone (SIGPIPE is ignored while encoding)
    }
    next += written;
    bytes -= static_cast<std::size_t>(written);
    bytes_taken_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

void ChildProcess::close_input(Input input) {
  close_if_open(input_fd(input));
}

void ChildProcess::wait_until_ended() {
  if (pid_ < 0) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void ChildProcess::kill() {
  if (pid_ >= 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::finish() {
  close_input(Input::standard);
  close_input(Input::extra);
  if (pid_ < 0) return -1;
  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kakka
