#include "hosts/record/video/sampler.h"

#include <algorithm>
#include <array>
#include <utility>

#include "picture/colours.h"

namespace kakka {

void picture_to_bgr0(const DisplayMemory& memory, const Palette& palette,
                     std::span<std::uint8_t, kBgr0PictureBytes> bgr0) {
  const Colours colours = colours_of(palette);
  std::uint8_t* out = bgr0.data();
  for (const std::uint8_t index : memory) {
    const Rgb8 colour = colours[index];
    out[0] = colour.blue;
    out[1] = colour.green;
    out[2] = colour.red;
    out[3] = 0;
    out += 4;
  }
}

VideoSampler::VideoSampler(const MemoryDisplay& display, FrameSink sink,
                           SamplerSettings settings)
    : display_(display), sink_(std::move(sink)), settings_(settings) {
  if (settings_.gentle) gentle_.emplace(GentleSettings{.red_margin = settings_.red_margin});
}

void VideoSampler::attach(VirtualClock& clock) {
  clock.add_listener([this](std::int64_t from, std::int64_t to) { on_time_passes(from, to); });
}

void VideoSampler::scan_out(std::int64_t refresh) {
  refresh_palette_ =
      gentle_ ? gentle_->palette_at(static_cast<double>(refresh) / kRefreshesPerSecond,
                                    display_.palette())
              : display_.palette();
  refresh_memory_ = display_.memory();
  next_refresh_ = refresh + 1;
}

void VideoSampler::on_time_passes(std::int64_t from, std::int64_t to) {
  if (!origin_ || to <= *origin_) return;
  from = std::max(from, *origin_) - *origin_;
  to -= *origin_;
  const std::int64_t fps = settings_.frames_per_second;
  if (fps != kRefreshesPerSecond) {
    next_refresh_ = std::max(next_refresh_, refreshes_before(from));  // none before `from`
    // Frame k at k / fps seconds, compared in whole units: k * 70000 in [from, to) * fps.
    // Before each, the refreshes up to its instant are scanned out, in time order.
    for (std::int64_t frame = video_frames_before(from, settings_.frames_per_second);
         frame * VirtualClock::kUnitsPerSecond < to * fps; ++frame) {
      const std::int64_t refresh = frame * kRefreshesPerSecond / fps;  // at or before it
      while (next_refresh_ <= refresh) scan_out(next_refresh_);
      sink_(frame, refresh_memory_, refresh_palette_);
      ++frames_sampled_;
    }
    while (next_refresh_ * VirtualClock::kUnitsPerRefresh < to) scan_out(next_refresh_);
    return;
  }

  // One frame per refresh: the first refresh instant at or after `from`, then every one
  // before `to`, straight from the display.
  for (std::int64_t refresh = refreshes_before(from); refresh * VirtualClock::kUnitsPerRefresh < to;
       ++refresh) {
    const Palette& palette =
        gentle_ ? gentle_->palette_at(static_cast<double>(refresh) / kRefreshesPerSecond,
                                      display_.palette())
                : display_.palette();
    sink_(refresh, display_.memory(), palette);
    ++frames_sampled_;
  }
}

}  // namespace kakka
