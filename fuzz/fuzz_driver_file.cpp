// Feeds arbitrary bytes to the driver-file reader and checks what it promises: a code of
// 0, 1, 2, 4, 10 or 11 with a line and a reason, and on success a profile within a real
// card's limits whose output rate is never 0.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kit/driver_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kakka::DriverParseResult result = kakka::parse_driver_file(std::span(data, size));
  if (!result.ok()) {
    using kakka::DriverLoad;
    if (result.code != DriverLoad::invalid_driver_file &&
        result.code != DriverLoad::driver_file_read_failure &&
        result.code != DriverLoad::port_detection_failed &&
        result.code != DriverLoad::irq_detection_failed &&
        result.code != DriverLoad::dma_not_supported)
      std::abort();
    if (result.line == 0 || result.reason.empty()) std::abort();
    return 0;
  }
  const kakka::DriverProfile& profile = result.profile;
  if (profile.bits != 8 && profile.bits != 16) std::abort();
  if (profile.output_channels < 1 || profile.output_channels > 2) std::abort();
  if (profile.irq > 15 || profile.dma > 7 || profile.min_rate > profile.max_rate) std::abort();
  if (profile.min_rate < 4000 || profile.max_rate > 48000) std::abort();
  for (int voices = 0; voices <= 255; voices += 17) {
    for (std::uint16_t over_rate : {0, 1, 45, 999, 1000, 44100, 65535}) {
      const std::uint16_t rate =
          kakka::output_rate(profile, over_rate, static_cast<std::uint8_t>(voices));
      if (rate > profile.max_rate || rate == 0) std::abort();
    }
  }
  return 0;
}
