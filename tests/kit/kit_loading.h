// Readying a kit the way the setup does, for tests that need it loaded.
#pragma once

#include <cstdint>
#include <string>

#include "machine/sound_kit.h"
#include "support/load_codes.h"

namespace kakka::testing {

// load_driver with the port, IRQ and DMA left to detection and the setup's 45 and 4096;
// the driver's code.
inline DriverLoad load_card(SoundKit& kit, const std::string& driver_file) {
  std::uint16_t port = 0xFFFF;
  std::uint8_t irq = 0xFF, dma = 0xFF;
  return kit.load_driver(driver_file, 45, 4096, port, irq, dma);
}

// Opens, loads and closes a module file as the setup does; the load_module code.
inline ModuleLoad load_module_file(SoundKit& kit, const std::string& file_name,
                                   ModuleHeader& header) {
  const std::int16_t handle = kit.open_file(file_name);
  std::uint16_t flags = 0;
  const ModuleLoad code = kit.load_module(handle, 0, flags, header);
  kit.close_file(handle);
  return code;
}

inline ModuleLoad load_module_file(SoundKit& kit, const std::string& file_name) {
  ModuleHeader header;
  return load_module_file(kit, file_name, header);
}

}  // namespace kakka::testing
