// The picture as a VGA monitor shows it: the adapter scans DisplayMemory out through the
// palette once per refresh (70 a second), whatever the program does in between. Sampling
// the display at every refresh instant of virtual time gives a video with no dropped or
// doubled frame, in which palette changes between two copies (the strobe) still show.
// Sampled at 60 or 50 instants a second instead, the video is what a monitor of that rate
// would have shown: each frame the picture on the display at its own instant. With the
// gentle scanout, the palette of each frame is the one that scanout shows at that instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "machine/display.h"
#include "machine/gentle_scanout.h"
#include "machine/virtual_clock.h"

namespace kakka {

inline constexpr std::size_t kRgbPictureBytes = std::size_t{kPictureWidth} * kPictureHeight * 3;

// DisplayMemory seen through the palette: 320 x 200 pixels of red, green, blue bytes.
void picture_to_rgb24(const DisplayMemory& memory, const Palette& palette,
                      std::span<std::uint8_t, kRgbPictureBytes> rgb);

// Frame k of a video of `frames_per_second` shows the display at k / frames_per_second
// seconds of virtual time.
// How many of those instants lie in [0, end): the frame count of a show that ends at `end`.
constexpr std::int64_t samples_before(std::int64_t end, int frames_per_second) {
  if (end <= 0 || frames_per_second <= 0) return 0;
  const std::int64_t scaled = end * frames_per_second;
  return (scaled + VirtualClock::kUnitsPerSecond - 1) / VirtualClock::kUnitsPerSecond;
}
// The same at one frame per refresh.
constexpr std::int64_t refreshes_before(std::int64_t end) {
  return samples_before(end, static_cast<int>(VirtualClock::kUnitsPerSecond /
                                               VirtualClock::kUnitsPerRefresh));
}

struct SamplerSettings {
  int frames_per_second = 70;  // default: one frame per VGA refresh
  bool gentle = false;         // scan out through the gentle scanout
};

class VideoSampler {
 public:
  // Receives each frame: its number from 0 and the screen as it stands at its instant.
  using FrameSink = std::function<void(std::int64_t frame, const DisplayMemory& memory,
                                       const Palette& palette)>;

  VideoSampler(const MemoryDisplay& display, FrameSink sink, SamplerSettings settings = {});

  // Samples every frame instant the clock passes from now on.
  void attach(VirtualClock& clock);
  // The clock is about to move from `from` to `to`; the display still shows the picture
  // of `from`, so every frame instant in [from, to) sees it.
  void on_time_passes(std::int64_t from, std::int64_t to);

  std::int64_t frames_sampled() const { return frames_sampled_; }

 private:
  const MemoryDisplay& display_;
  FrameSink sink_;
  SamplerSettings settings_;
  std::optional<GentleScanout> gentle_;
  std::int64_t frames_sampled_ = 0;
};

}  // namespace kakka
