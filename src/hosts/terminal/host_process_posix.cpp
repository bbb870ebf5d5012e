/*
 * Takes the arguments from argv unchanged and the executable's path from Linux's /proc link.
 */
#include "hosts/terminal/host_process.h"

#include <system_error>

namespace kakka {

std::optional<std::vector<std::string>> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepare_standard_streams() {}

std::filesystem::path own_executable_path() {
  // Passing the error code makes a failed read return instead of throw.
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program;
}

}  // namespace kakka
