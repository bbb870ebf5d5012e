#include "main/data_directory.h"

#include <system_error>

#include "hosts/terminal/host_process.h"

namespace kakka {

std::vector<std::filesystem::path> data_directories(const std::filesystem::path& current,
                                                    const std::filesystem::path& program_dir) {
  std::vector<std::filesystem::path> places;
  if (!current.empty()) places.push_back(current.lexically_normal());
  if (!program_dir.empty()) {
    places.push_back(program_dir.lexically_normal());
    // For /usr/bin this gives /usr/share/kakkademo; the normalising removes the "..".
    places.push_back((program_dir / ".." / "share" / "kakkademo").lexically_normal());
  }
  return places;
}

void enter_data_directory(Options& options) {
  options.program_directory = own_executable_path().parent_path();
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  // Without a current directory the list keeps its default, ".".
  if (error) return;
  // The program stays where it was started, so the paths of --capture and --video stay as
  // given, and the messages name them so.
  options.data_directories = data_directories(current, options.program_directory);
}

}  // namespace kakka
