// The command line of the program, parsed into the options of a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/options.h"

namespace kakka {

// What main() does after parsing: run, or end at once with an exit code
// (--help, --version, a bad option).
struct ParsedCommandLine {
  Options options;
  std::optional<int> exit_now;
};

// `arguments` are UTF-8 text, the program's name first (program_arguments of
// hosts/terminal/host_process.h); the paths in the options are made of them as such.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kakka
