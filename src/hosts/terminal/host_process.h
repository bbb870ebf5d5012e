// What the process has of its system before the show: its standard streams and where its
// own executable lies.
#pragma once

#include <filesystem>

namespace kakka {

// Makes standard input, output and error usable for the console's text. On Linux they are
// as the program was started. A Windows program of the GUI subsystem (which opens no
// console window of its own when started by a double-click) gets none: started from a
// console, it takes that console's for those that were not redirected.
void prepare_standard_streams();

// The path of the running executable; empty when the system cannot tell.
std::filesystem::path own_executable_path();

}  // namespace kakka
