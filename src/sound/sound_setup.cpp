// Stand-in until the menu and the loading are built: it only starts the kit.
#include "sound/sound_setup.h"

#include "app/demo_state.h"
#include "app/machine.h"

namespace kakka {

void setup_sound(DemoState& state, Machine& machine) {
  state.sound.sample_rate = machine.kit.start_output(8, 0);
  machine.kit.start_music();
}

std::string choose_sound_card(DemoState&, Machine&) { return {}; }
std::string module_file_name() { return "kakka.gdm"; }
std::string format_hex_word(std::uint16_t) { return {}; }
void fatal_exit(DemoState&, Machine& machine, std::string_view) {
  machine.program_exit.terminate(0);
}

}  // namespace kakka
