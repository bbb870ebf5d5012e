// A sound kit that plays nothing: every load succeeds, and after the music starts its
// song position rises by one order per step of virtual time, from 0 up to 16, the last
// order the show waits for. It stands in for the real kit in headless runs.
#pragma once

#include <cstdint>

#include "machine/virtual_clock.h"
#include "machine/sound_kit.h"

namespace kakka {

class SilentKit : public SoundKit {
 public:
  static constexpr std::int64_t kDefaultOrderStep = 2 * VirtualClock::kUnitsPerSecond;
  static constexpr std::uint8_t kLastOrder = 16;

  explicit SilentKit(const VirtualClock& clock, std::int64_t order_step = kDefaultOrderStep)
      : clock_(clock), order_step_(order_step > 0 ? order_step : kDefaultOrderStep) {}

  std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                            std::uint8_t& dma) override;
  bool ems_present() override { return false; }
  std::int16_t open_file(const std::string& file_name) override;
  std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& load_flags, ModuleHeader& header) override;
  void close_file(std::int16_t /*handle*/) override {}
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override;
  void start_music() override;
  std::uint8_t music_order(std::uint8_t order) override;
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

}  // namespace kakka
