/*
 * Hands the path's native wide string to _wfopen without conversion.
 */
#include "hosts/record/output_file.h"

#include <stdio.h>

namespace kakka {

std::FILE* open_for_writing(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

}  // namespace kakka
