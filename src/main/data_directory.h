// Where the program's data lives: the five driver files and the song, which the sound kit
// opens from the current directory, as the program did on its PC. So that the program runs
// from any working directory, it moves there first.
#pragma once

#include <filesystem>
#include <optional>

#include "main/options.h"

namespace kakka {

// The directory to run in: the current one when it holds the song (a song dropped in
// there plays instead), else the program's own directory when the song is there (the
// build tree), else ../share/kakkademo from it (an installed program); none if none has it.
std::optional<std::filesystem::path> find_data_directory(const std::filesystem::path& current,
                                                         const std::filesystem::path& program_dir);

// Makes the paths of the options absolute and moves to the data directory, if one is found.
void enter_data_directory(Options& options);

}  // namespace kakka
