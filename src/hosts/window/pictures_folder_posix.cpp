/*
 * Asks the xdg-user-dir program for the pictures folder and falls back to the current directory.
 * The child's standard output comes back through a pipe, which is read to its end before the child
 * is waited for. The answer counts only if it is an absolute path to a directory that exists or
 * can be made.
 */
#include "hosts/window/pictures_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

extern char** environ;

namespace kakka {

namespace {

// What `xdg-user-dir PICTURES` prints, without its line end; empty when it cannot run or
// fails. It runs as a program of its own, found on PATH, never through a shell.
std::string xdg_pictures_folder() {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its standard
  // output lacks that flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char program[] = "xdg-user-dir";
  char which[] = "PICTURES";
  char* arguments[] = {program, which, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop, or read would never report the end of the
  // output.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[512];
    for (;;) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(out[0]);
  if (spawned != 0) return {};
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::filesystem::path pictures_folder() {
  const std::filesystem::path folder = xdg_pictures_folder();
  std::error_code failure;
  // An empty answer is not absolute, so a failed query ends at the current directory.
  if (folder.is_absolute()) {
    std::filesystem::create_directories(folder, failure);
    if (std::filesystem::is_directory(folder, failure)) return folder;
  }
  std::filesystem::path here = std::filesystem::current_path(failure);
  return failure ? std::filesystem::path(".") : here;
}

}  // namespace kakka
