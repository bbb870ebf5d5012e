// A sound kit that passes every call to another kit and tells `on_order` each answer to a
// song-position query: for hosts and tests that watch the song's position as the demo
// hears it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "machine/sound_kit.h"

namespace kakka {

class ForwardingSoundKit final : public SoundKit {
 public:
  ForwardingSoundKit(SoundKit& kit, std::function<void(std::uint8_t order)> on_order)
      : kit_(kit), on_order_(std::move(on_order)) {}

  DriverLoad load_driver(const std::string& driver_file, std::uint16_t over_rate,
                         std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                         std::uint8_t& dma) override {
    return kit_.load_driver(driver_file, over_rate, buffer_size, base_port, irq, dma);
  }
  bool ems_present() override { return kit_.ems_present(); }
  std::int16_t open_file(const std::string& file_name) override {
    return kit_.open_file(file_name);
  }
  ModuleLoad load_module(std::int16_t handle, std::uint32_t file_offset, std::uint16_t& load_flags,
                         ModuleHeader& header) override {
    return kit_.load_module(handle, file_offset, load_flags, header);
  }
  void close_file(std::int16_t handle) override { kit_.close_file(handle); }
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override {
    return kit_.start_output(channels, options);
  }
  void start_music() override { kit_.start_music(); }
  std::uint8_t music_order(std::uint8_t order) override {
    const std::uint8_t answer = kit_.music_order(order);
    if (on_order_) on_order_(answer);
    return answer;
  }
  void stop_output() override { kit_.stop_output(); }
  void unload_module() override { kit_.unload_module(); }
  void release_driver() override { kit_.release_driver(); }

 private:
  SoundKit& kit_;
  std::function<void(std::uint8_t order)> on_order_;
};

}  // namespace kakka
