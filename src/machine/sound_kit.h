// The sound kit as the program sees it: exactly the operations it calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kakka {

// The module's header as the kit fills it. The program reads only bytes 82 to 113:
// one pan entry per channel, 0xFF for a channel that is not used.
inline constexpr std::size_t kModuleHeaderBytes = 192;
inline constexpr std::size_t kModuleHeaderPanOffset = 82;
inline constexpr std::size_t kModuleHeaderPanEntries = 32;
struct ModuleHeader {
  std::array<std::uint8_t, kModuleHeaderBytes> bytes{};
};

class SoundKit {
 public:
  virtual ~SoundKit() = default;

  // Loads the driver file (code page 437 name) and sets the card up. A port of 0xFFFF,
  // an IRQ or DMA of 0xFF asks the driver to detect the value; it writes back what it
  // uses. Returns 0 on success, else a driver-load code.
  virtual std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                                    std::uint16_t buffer_size, std::uint16_t& base_port,
                                    std::uint8_t& irq, std::uint8_t& dma) = 0;
  virtual bool ems_present() = 0;
  // A file handle, or -1 when the file cannot be opened.
  virtual std::int16_t open_file(const std::string& file_name) = 0;
  // Returns 0 on success, else a module-load code.
  virtual std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                                    std::uint16_t& load_flags, ModuleHeader& header) = 0;
  virtual void close_file(std::int16_t handle) = 0;
  // Starts the output for `channels` channels; returns the sample rate it runs at.
  virtual std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) = 0;
  virtual void start_music() = 0;
  // With 0xFF: the song position now, leaving it unchanged.
  virtual std::uint8_t music_order(std::uint8_t order) = 0;
  virtual void stop_output() = 0;
  virtual void unload_module() = 0;
  virtual void release_driver() = 0;
};

}  // namespace kakka
