/*
 * Hands the path's native narrow string to fopen unchanged.
 */
#include "hosts/record/output_file.h"

namespace kakka {

std::FILE* open_for_writing(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

}  // namespace kakka
