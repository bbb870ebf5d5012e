// What the process has of its system before the show: its arguments, its standard
// streams and where its own executable lies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kakka {

// Makes standard input, output and error usable for the console's text. On Linux they are
// as the program was started. A Windows program of the GUI subsystem (which opens no
// console window of its own when started by a double-click) gets none: started from a
// console, it takes that console's for those that were not redirected.
void prepare_standard_streams();

// The program's arguments as UTF-8 text, the program's name first. On Linux they are argv
// as given, byte for byte. On Windows they are the command line as the system keeps it,
// in UTF-16 (the C runtime's argv would be in its code page), split as the system splits
// it and converted; none when an argument is not valid UTF-16 (a lone surrogate), which
// no UTF-8 can carry.
std::optional<std::vector<std::string>> program_arguments(int argc, char** argv);

// The path of the running executable; empty when the system cannot tell.
std::filesystem::path own_executable_path();

}  // namespace kakka
