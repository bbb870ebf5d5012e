#include "main/data_directory.h"

#include <system_error>

#include "hosts/terminal/host_process.h"

namespace kakka {

namespace {

constexpr const char* kSongFile = "kakka.gdm";

bool holds_song(const std::filesystem::path& dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / kSongFile, error);
}

}  // namespace

std::optional<std::filesystem::path> find_data_directory(const std::filesystem::path& current,
                                                         const std::filesystem::path& program_dir) {
  for (const std::filesystem::path& dir :
       {current, program_dir, program_dir / ".." / "share" / "kakkademo"}) {
    if (!dir.empty() && holds_song(dir)) return dir.lexically_normal();
  }
  return std::nullopt;
}

void enter_data_directory(Options& options) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return;
  if (options.capture_dir) options.capture_dir = (current / *options.capture_dir).string();
  if (options.video_file) options.video_file = (current / *options.video_file).string();
  const std::filesystem::path program = own_executable_path();
  const std::optional<std::filesystem::path> data = find_data_directory(current, program.parent_path());
  if (data && *data != current) std::filesystem::current_path(*data, error);
}

}  // namespace kakka
