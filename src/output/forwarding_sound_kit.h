// A sound kit that passes every call to another kit. Hosts and tests that want to watch
// one operation (most often the song-position query) derive from it and override only
// that one, calling the base to reach the kit behind.
#pragma once

#include <cstdint>
#include <string>

#include "machine/sound_kit.h"

namespace kakka {

class ForwardingSoundKit : public SoundKit {
 public:
  explicit ForwardingSoundKit(SoundKit& kit) : kit_(kit) {}

  std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t buffer_size, std::uint16_t& base_port,
                            std::uint8_t& irq, std::uint8_t& dma) override {
    return kit_.load_driver(driver_file, over_rate, buffer_size, base_port, irq, dma);
  }
  bool ems_present() override { return kit_.ems_present(); }
  std::int16_t open_file(const std::string& file_name) override {
    return kit_.open_file(file_name);
  }
  std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& load_flags, ModuleHeader& header) override {
    return kit_.load_module(handle, file_offset, load_flags, header);
  }
  void close_file(std::int16_t handle) override { kit_.close_file(handle); }
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override {
    return kit_.start_output(channels, options);
  }
  void start_music() override { kit_.start_music(); }
  std::uint8_t music_order(std::uint8_t order) override { return kit_.music_order(order); }
  void stop_output() override { kit_.stop_output(); }
  void unload_module() override { kit_.unload_module(); }
  void release_driver() override { kit_.release_driver(); }

 private:
  SoundKit& kit_;
};

}  // namespace kakka
