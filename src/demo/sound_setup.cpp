// The sound setup: menu, driver, exit handler, module, output, music and status lines.
// Every text here is code page 437 (0x84 a-umlaut, 0x94 o-umlaut, 0x8E A-umlaut).
#include "demo/sound_setup.h"

#include <cstdlib>
#include <optional>

#include "demo/demo_state.h"
#include "machine/machine.h"

namespace kakka {

namespace {

constexpr std::string_view kMenuLines[] = {
    " Valitse "
    "\x84\x84"
    "nik"
    "\x94"
    "rtti:",
    "   1 ... GUS",
    "   2 ... SB 1.0",
    "   3 ... SB 2.0",
    "   4 ... SB Pro",
    "   5 ... SB 16",
};

struct CardChoice {
  int key;
  std::string_view driver_file;
};
constexpr CardChoice kCardChoices[] = {
    {'1', "GUS.MSE"}, {'2', "SB1X.MSE"}, {'3', "SB2X.MSE"}, {'4', "SBPRO.MSE"}, {'5', "SB16.MSE"},
};

// What load_driver passes on besides the wished rate: the mixing buffer size.
constexpr std::uint16_t kBufferSize = 4096;
constexpr std::uint16_t kDetectPort = 0xFFFF;
constexpr std::uint8_t kDetectIrqOrDma = 0xFF;
constexpr std::uint8_t kUnusedChannel = 0xFF;

constexpr std::string_view kModuleMissing = "Modulefile puuttuu tai on virheellinen";

// The driver-load codes that end the setup; any other lets it go on.
std::optional<std::string_view> driver_load_message(DriverLoad code) {
  switch (code) {
    case DriverLoad::port_detection_failed:
      return "Base I/O address autodetection failure";
    case DriverLoad::irq_detection_failed:
      return "IRQ level autodetection failure";
    case DriverLoad::dma_detection_failed:
      return "DMA channel autodetection failure";
    case DriverLoad::dma_not_supported:
      return "DMA channel not supported";
    case DriverLoad::device_does_not_respond:
      return "Sound device does not respond";
    case DriverLoad::memory_blocks_destroyed:
      return "Memory control blocks destroyed";
    case DriverLoad::no_memory_for_mixing_buffers:
      return "Insufficient memory for mixing buffers";
    case DriverLoad::no_memory_for_driver_file:
      return "Insufficient memory for MSE file";
    case DriverLoad::invalid_driver_file:
      return "MSE has invalid identification string";
    case DriverLoad::driver_file_read_failure:
      return "MSE disk read failure";
    case DriverLoad::mixer_driver_not_loaded:
      return "MVSOUND.SYS not loaded";
    default:
      return std::nullopt;
  }
}

// The module-load codes that end the setup; any other lets it go on.
std::optional<std::string_view> module_load_message(ModuleLoad code) {
  switch (code) {
    case ModuleLoad::unreadable:
      return "VIRHEE!!! ";
    case ModuleLoad::not_gdm:
      return "Virhe.";
    case ModuleLoad::unsupported:
      return "Ohhoh. T"
             "\x8E"
             "ss"
             "\x84"
             " on joku virhe.";
    case ModuleLoad::out_of_memory:
      return "Liian v"
             "\x84"
             "h"
             "\x84"
             " muistia modulin lataamiseen.";
    case ModuleLoad::bad_pattern_data:
    case ModuleLoad::bad_sample_data:
      return "Oho. T"
             "\x84"
             "ss"
             "\x84"
             " on ny joku virhe.";
    default:
      return std::nullopt;
  }
}

std::uint16_t count_channels(const ModuleHeader& header) {
  std::uint16_t count = 0;
  for (std::size_t i = 0; i < kModuleHeaderPanEntries; ++i)
    if (header.bytes[kModuleHeaderPanOffset + i] != kUnusedChannel) ++count;
  return count;
}

void write_line(Console& console, std::string_view text) {
  console.write(text);
  console.write_line_end();
}

}  // namespace

std::string module_file_name() {
  return "kakka.gdm";
}

std::string format_hex_word(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (int shift = 8; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  text += 'h';
  return text;
}

std::string choose_sound_card(DemoState& /*state*/, Machine& machine) {
  Console& console = machine.console;
  console.clear_screen();
  console.write_line_end();
  for (std::string_view line : kMenuLines) write_line(console, line);

  // Keys that select no card are passed over and the menu waits for the next one; when
  // input ends first, no name is chosen and loading the driver fails on its own.
  for (;;) {
    const int key = console.read_key();
    if (key < 0) return {};
    const std::string_view driver_file = driver_file_for_key(key);
    if (!driver_file.empty()) return std::string(driver_file);
  }
}

std::string_view driver_file_for_key(int key) {
  for (const CardChoice& choice : kCardChoices)
    if (choice.key == key) return choice.driver_file;
  return {};
}

void fatal_exit(DemoState& state, Machine& machine, std::string_view message) {
  machine.console.write_line_end();
  write_line(machine.console, message);
  if (state.sound.module_handle != -1) machine.kit.close_file(state.sound.module_handle);
  machine.program_exit.terminate(0);
  std::abort();  // terminate does not return; this keeps the promise visible to the compiler
}

void setup_sound(DemoState& state, Machine& machine) {
  SoundSettings& sound = state.sound;
  SoundKit& kit = machine.kit;

  sound.module_handle = -1;
  sound.driver_file = choose_sound_card(state, machine);

  sound.base_port = kDetectPort;
  sound.irq = kDetectIrqOrDma;
  sound.dma = kDetectIrqOrDma;
  sound.sample_rate = kWishedRate;
  sound.buffer_size = kBufferSize;
  const DriverLoad driver_code =
      kit.load_driver(sound.driver_file, sound.sample_rate, sound.buffer_size, sound.base_port,
                      sound.irq, sound.dma);
  if (const auto message = driver_load_message(driver_code)) fatal_exit(state, machine, *message);

  // The kit's release_driver releases only a driver that is still loaded, so the handler
  // does nothing more when it runs after the shutdown has released the driver itself.
  machine.program_exit.install_exit_handler([&kit] { kit.release_driver(); });

  sound.load_flags = kit.ems_present() ? 1 : 0;

  sound.module_handle = kit.open_file(module_file_name());
  if (sound.module_handle == -1) fatal_exit(state, machine, kModuleMissing);

  const ModuleLoad module_code =
      kit.load_module(sound.module_handle, 0, sound.load_flags, sound.module_header);
  if (const auto message = module_load_message(module_code)) fatal_exit(state, machine, *message);
  kit.close_file(sound.module_handle);

  sound.channel_count = count_channels(sound.module_header);
  sound.sample_rate = kit.start_output(static_cast<std::uint8_t>(sound.channel_count), 0);
  kit.start_music();

  Console& console = machine.console;
  console.write("portti" + format_hex_word(sound.base_port) + "  irq:" + std::to_string(sound.irq) +
                "  dma:" + std::to_string(sound.dma));
  console.write_line_end();
  console.write("samplerate: " + std::to_string(sound.sample_rate));
  console.write_line_end();
}

}  // namespace kakka
