// A sound kit that plays nothing: every load succeeds, and after the music starts its
// song position rises by one order per step of virtual time, from 0 up to 16, the last
// order the show waits for. It stands in for the real kit in headless runs of tests and
// benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "machine/sound_kit.h"
#include "machine/virtual_clock.h"

namespace kakka::testing {

class SilentKit : public SoundKit {
 public:
  static constexpr std::int64_t kDefaultOrderStep = 2 * VirtualClock::kUnitsPerSecond;
  static constexpr std::uint8_t kLastOrder = 16;

  explicit SilentKit(const VirtualClock& clock, std::int64_t order_step = kDefaultOrderStep)
      : clock_(clock), order_step_(order_step > 0 ? order_step : kDefaultOrderStep) {}

  DriverLoad load_driver(const std::string& driver_file, std::uint16_t /*over_rate*/,
                         std::uint16_t /*buffer_size*/, std::uint16_t& base_port, std::uint8_t& irq,
                         std::uint8_t& dma) override {
    // No card chosen (the menu's input ended): no driver file to read, as a real kit finds.
    if (driver_file.empty()) return DriverLoad::driver_file_read_failure;
    // Asked to detect, it "finds" a card at the usual settings.
    if (base_port == 0xFFFF) base_port = 0x220;
    if (irq == 0xFF) irq = 7;
    if (dma == 0xFF) dma = 1;
    return DriverLoad::ok;
  }
  bool ems_present() override { return false; }
  std::int16_t open_file(const std::string& /*file_name*/) override { return 1; }
  // A module of eight channels.
  ModuleLoad load_module(std::int16_t /*handle*/, std::uint32_t /*file_offset*/,
                         std::uint16_t& /*load_flags*/, ModuleHeader& header) override {
    header = ModuleHeader{};
    for (std::size_t i = 0; i < kModuleHeaderPanEntries; ++i)
      header.bytes[kModuleHeaderPanOffset + i] = i < 8 ? static_cast<std::uint8_t>(i % 16) : 0xFF;
    return ModuleLoad::ok;
  }
  void close_file(std::int16_t /*handle*/) override {}
  std::uint16_t start_output(std::uint8_t /*channels*/, std::uint8_t /*options*/) override {
    return 44100;
  }
  void start_music() override {
    music_start_ = clock_.now();
    playing_ = true;
  }
  std::uint8_t music_order(std::uint8_t /*order*/) override {
    if (!playing_) return 0;
    const std::int64_t steps = (clock_.now() - music_start_) / order_step_;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(steps, kLastOrder));
  }
  void stop_output() override { playing_ = false; }
  void unload_module() override {}
  void release_driver() override { ++drivers_released_; }

  int drivers_released() const { return drivers_released_; }

 private:
  const VirtualClock& clock_;
  std::int64_t order_step_;
  std::int64_t music_start_ = 0;
  bool playing_ = false;
  int drivers_released_ = 0;
};

}  // namespace kakka::testing
