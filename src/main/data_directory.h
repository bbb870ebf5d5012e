// Where the program's data lives: the five driver files and the song, which the program
// opened from the current directory on its PC. So that it runs from any working directory,
// each file is looked for on its own in a list of places, the current directory first.
#pragma once

#include <filesystem>
#include <vector>

#include "main/options.h"

namespace kakka {

// The places looked in, in order: the current directory (a song or a driver file dropped
// in there is taken instead), the program's own directory (the build tree), then
// ../share/kakkademo from it (an installed program). Each file is taken from the first
// place that holds it, so a song in the current directory plays with the drivers of the
// installation.
std::vector<std::filesystem::path> data_directories(const std::filesystem::path& current,
                                                    const std::filesystem::path& program_dir);

// Sets where the data is looked for, and the program's own directory.
void enter_data_directory(Options& options);

}  // namespace kakka
