#include "platform/i_ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

extern char** environ;

namespace kakka {

namespace {
constexpr int kPipeBytes = 1 << 20;
}  // namespace

std::optional<std::string> find_program_on_path(std::string_view name) {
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

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    finish();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  finish();
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                bool feed_stdin) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (feed_stdin && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  // A roomy pipe lets writer and reader each run a few frames ahead of the other instead
  // of taking turns; the system's default size is kept where it refuses.
  if (feed_stdin) ::fcntl(pipe_fds[1], F_SETPIPE_SZ, kPipeBytes);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends carry close-on-exec; the copy on descriptor 0 does not.
  if (feed_stdin) posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  // A process group of its own: Ctrl+C at the terminal reaches this program alone, which
  // then ends the child's input in good order, instead of cutting the child off mid-file.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  ChildProcess child;
  const int error =
      ::posix_spawn(&child.pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (feed_stdin) ::close(pipe_fds[0]);
  if (error != 0) {
    child.pid_ = -1;
    if (feed_stdin) ::close(pipe_fds[1]);
    return std::nullopt;
  }
  child.stdin_fd_ = feed_stdin ? pipe_fds[1] : -1;
  return child;
}

bool ChildProcess::write_all(const void* data, std::size_t bytes) {
  if (stdin_fd_ < 0) return false;
  const auto* next = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(stdin_fd_, next, bytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE: the child has gone (SIGPIPE is ignored while encoding)
    }
    next += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

void ChildProcess::close_input() {
  if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
}

int ChildProcess::finish() {
  close_input();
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
