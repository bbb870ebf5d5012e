// A file of the recording opened for writing by its path as the system names it: on
// Windows through the C runtime's wide names (its narrow ones are in its code page).
#pragma once

#include <cstdio>
#include <filesystem>

namespace kakka {

// Opened "wb" (created or emptied); null with errno set on failure.
std::FILE* open_for_writing(const std::filesystem::path& path);

}  // namespace kakka
