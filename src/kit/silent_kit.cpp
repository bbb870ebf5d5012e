#include "kit/silent_kit.h"

#include <algorithm>

namespace kakka {

namespace {
constexpr std::uint16_t kDetectedPort = 0x220;
constexpr std::uint8_t kDetectedIrq = 7;
constexpr std::uint8_t kDetectedDma = 1;
constexpr int kModuleChannels = 8;
constexpr std::uint16_t kOutputRate = 44100;
constexpr std::uint16_t kDriverReadFailure = 11;
}  // namespace

std::uint16_t SilentKit::load_driver(const std::string& driver_file, std::uint16_t /*over_rate*/,
                                     std::uint16_t /*buffer_size*/, std::uint16_t& base_port,
                                     std::uint8_t& irq, std::uint8_t& dma) {
  // No card chosen (the menu's input ended): no driver file to read, as a real kit finds.
  if (driver_file.empty()) return kDriverReadFailure;
  // Asked to detect, it "finds" a card at the usual settings.
  if (base_port == 0xFFFF) base_port = kDetectedPort;
  if (irq == 0xFF) irq = kDetectedIrq;
  if (dma == 0xFF) dma = kDetectedDma;
  return 0;
}

std::int16_t SilentKit::open_file(const std::string& /*file_name*/) {
  return 1;
}

std::uint16_t SilentKit::load_module(std::int16_t /*handle*/, std::uint32_t /*file_offset*/,
                                     std::uint16_t& /*load_flags*/, ModuleHeader& header) {
  header = ModuleHeader{};
  for (std::size_t i = 0; i < kModuleHeaderPanEntries; ++i)
    header.bytes[kModuleHeaderPanOffset + i] =
        i < kModuleChannels ? static_cast<std::uint8_t>(i % 16) : 0xFF;
  return 0;
}

std::uint16_t SilentKit::start_output(std::uint8_t /*channels*/, std::uint8_t /*options*/) {
  return kOutputRate;
}

void SilentKit::start_music() {
  music_start_ = clock_.now();
  playing_ = true;
}

std::uint8_t SilentKit::music_order(std::uint8_t /*order*/) {
  if (!playing_) return 0;
  const std::int64_t steps = (clock_.now() - music_start_) / order_step_;
  return static_cast<std::uint8_t>(std::min<std::int64_t>(steps, kLastOrder));
}

}  // namespace kakka
