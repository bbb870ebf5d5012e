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

// What load_driver answers. The setup ends with its message on each code named here but
// ok; any other (5, 13 and above) lets it go on.
enum class DriverLoad : std::uint16_t {
  ok = 0,
  port_detection_failed = 1,
  irq_detection_failed = 2,
  dma_detection_failed = 3,
  dma_not_supported = 4,
  device_does_not_respond = 6,
  memory_blocks_destroyed = 7,
  no_memory_for_mixing_buffers = 8,
  no_memory_for_driver_file = 9,
  invalid_driver_file = 10,
  driver_file_read_failure = 11,
  mixer_driver_not_loaded = 12,
};

// What load_module answers (when each comes: kit/gdm_check.h). The setup ends with its
// message on each code named here but ok; any other (7 and above) lets it go on.
enum class ModuleLoad : std::uint16_t {
  ok = 0,
  unreadable = 1,
  not_gdm = 2,
  unsupported = 3,
  out_of_memory = 4,
  bad_pattern_data = 5,
  bad_sample_data = 6,
};

class SoundKit {
 public:
  virtual ~SoundKit() = default;

  // Loads the driver file (code page 437 name) and sets the card up. A port of 0xFFFF,
  // an IRQ or DMA of 0xFF asks the driver to detect the value; it writes back what it
  // uses.
  virtual DriverLoad load_driver(const std::string& driver_file, std::uint16_t over_rate,
                                 std::uint16_t buffer_size, std::uint16_t& base_port,
                                 std::uint8_t& irq, std::uint8_t& dma) = 0;
  virtual bool ems_present() = 0;
  // A file handle, or -1 when the file cannot be opened.
  virtual std::int16_t open_file(const std::string& file_name) = 0;
  virtual ModuleLoad load_module(std::int16_t handle, std::uint32_t file_offset,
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
