#include "hosts/record/video/sampler.h"

#include <array>
#include <utility>

namespace kakka {

void picture_to_rgb24(const DisplayMemory& memory, const Palette& palette,
                      std::span<std::uint8_t, kRgbPictureBytes> rgb) {
  std::array<std::array<std::uint8_t, 3>, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {expand_component(palette[i].red), expand_component(palette[i].green),
                  expand_component(palette[i].blue)};
  }
  std::uint8_t* out = rgb.data();
  for (const std::uint8_t index : memory) {
    const auto& colour = colours[index];
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
    out += 3;
  }
}

VideoSampler::VideoSampler(const MemoryDisplay& display, FrameSink sink)
    : display_(display), sink_(std::move(sink)) {}

void VideoSampler::attach(VirtualClock& clock) {
  clock.add_listener([this](std::int64_t from, std::int64_t to) { on_time_passes(from, to); });
}

void VideoSampler::on_time_passes(std::int64_t from, std::int64_t to) {
  // The first refresh instant at or after `from`, then one per refresh before `to`.
  for (std::int64_t refresh = refreshes_before(from); refresh * VirtualClock::kUnitsPerRefresh < to;
       ++refresh) {
    sink_(refresh, display_.memory(), display_.palette());
    ++frames_sampled_;
  }
}

}  // namespace kakka
