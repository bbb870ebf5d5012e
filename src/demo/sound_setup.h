// The sound setup in text mode: the card menu, driver and module loading, the output
// and music start, the status report, and the one fatal exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kakka {

struct DemoState;
struct Machine;

// Returns only with the music playing and the two status lines printed.
void setup_sound(DemoState& state, Machine& machine);
// Shows the menu, reads one key and returns the driver file name it selects.
std::string choose_sound_card(DemoState& state, Machine& machine);
std::string module_file_name();
// Three upper-case hexadecimal digits of bits 11..0, then "h".
std::string format_hex_word(std::uint16_t value);
// An empty line, the message, the module file closed if open, exit code 0.
[[noreturn]] void fatal_exit(DemoState& state, Machine& machine, std::string_view message);

}  // namespace kakka
