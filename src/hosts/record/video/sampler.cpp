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

VideoSampler::VideoSampler(const MemoryDisplay& display, FrameSink sink,
                           SamplerSettings settings)
    : display_(display), sink_(std::move(sink)), settings_(settings) {
  if (settings_.gentle) gentle_.emplace();
}

void VideoSampler::attach(VirtualClock& clock) {
  clock.add_listener([this](std::int64_t from, std::int64_t to) { on_time_passes(from, to); });
}

void VideoSampler::on_time_passes(std::int64_t from, std::int64_t to) {
  // The first refresh instant at or after `from`, then one per refresh before `to`; each
  // gives the frames k of the video with floor(k * 70 / fps) equal to it (one or none).
  const std::int64_t fps = settings_.frames_per_second;
  for (std::int64_t refresh = refreshes_before(from); refresh * VirtualClock::kUnitsPerRefresh < to;
       ++refresh) {
    const Palette& palette =
        gentle_ ? gentle_->palette_at(static_cast<double>(refresh) / kRefreshesPerSecond,
                                      display_.palette())
                : display_.palette();
    for (std::int64_t frame = (refresh * fps + kRefreshesPerSecond - 1) / kRefreshesPerSecond;
         frame * kRefreshesPerSecond < (refresh + 1) * fps; ++frame) {
      sink_(frame, display_.memory(), palette);
      ++frames_sampled_;
    }
  }
}

}  // namespace kakka
