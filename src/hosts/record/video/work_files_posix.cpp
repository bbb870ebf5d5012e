/*
 * Makes the work files with POSIX calls and puts the finished one in the output's place by rename.
 * The two makers of unique names fill a template buffer, let the system pick the name and create
 * the entry in one call, then read the path back from that buffer. Errors are told as the text of
 * errno.
 */
#include "hosts/record/video/work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kakka {

namespace {

// mkdtemp and mkstemps write the chosen letters over the six X's, so they need a writable,
// null-terminated array. Prefix "a" and suffix ".b" give "aXXXXXX.b" in the parent.
std::vector<char> pattern_buffer(const std::filesystem::path& parent, std::string_view prefix,
                                 std::string_view suffix) {
  const std::string pattern = (parent / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return buffer;
}

}  // namespace

std::optional<std::filesystem::path> make_unique_directory(const std::filesystem::path& parent,
                                                           std::string_view prefix,
                                                           std::string& reason) {
  std::vector<char> buffer = pattern_buffer(parent, prefix, "");
  if (::mkdtemp(buffer.data()) == nullptr) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  return std::filesystem::path(buffer.data());
}

std::optional<std::filesystem::path> make_unique_file(const std::filesystem::path& parent,
                                                      std::string_view prefix,
                                                      std::string_view suffix,
                                                      std::string& reason) {
  std::vector<char> buffer = pattern_buffer(parent, prefix, suffix);
  // The suffix length tells mkstemps where the X's end. The call also opens the file, but only the
  // name is wanted, so the descriptor is closed again.
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  ::close(fd);
  return std::filesystem::path(buffer.data());
}

std::string output_refusal(const std::string& output) {
  struct stat existing {};
  // A path that stat cannot look up counts as free to use.
  if (::stat(output.c_str(), &existing) != 0) return {};
  if (S_ISDIR(existing.st_mode)) return "it is a directory";
  if (::access(output.c_str(), W_OK) != 0) return std::strerror(errno);
  return {};
}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
  // The video gets the mode the output had, or that a new file would get.
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(to.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    // umask can only be read by setting it, hence the second call that puts it back. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::chmod(from.c_str(), mode);
  // rename replaces the target in one step, but only within one file system, so `from` has to lie
  // on the output's.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

std::FILE* open_work_file(const std::filesystem::path& path, std::string& reason) {
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) reason = std::strerror(errno);
  return file;
}

std::FILE* open_scratch_file() {
  return std::tmpfile();
}

bool is_terminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}

int descriptor_of(std::FILE* file) {
  return ::fileno(file);
}

std::uint64_t file_size_or_zero(const std::string& path) {
  struct stat written {};
  // A missing file and an empty one both give 0.
  return ::stat(path.c_str(), &written) == 0 ? static_cast<std::uint64_t>(written.st_size)
                                              : std::uint64_t{0};
}

}  // namespace kakka
