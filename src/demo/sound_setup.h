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
// The driver file that a menu key selects ("1" GUS.MSE ... "5" SB16.MSE); empty for any
// other key. A host that prepares its sound device before the setup asks (a browser, whose
// audio must start inside the viewer's own gesture) looks the choice up here.
std::string_view driver_file_for_key(int key);
// The rate that the setup wishes of load_driver, in kHz.
inline constexpr std::uint16_t kWishedRate = 45;
// Three upper-case hexadecimal digits of bits 11..0, then "h".
std::string format_hex_word(std::uint16_t value);
// An empty line, the message, the module file closed if open, exit code 0.
[[noreturn]] void fatal_exit(DemoState& state, Machine& machine, std::string_view message);

}  // namespace kakka
