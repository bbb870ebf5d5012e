// The picture as a VGA monitor shows it: the adapter scans DisplayMemory out through the
// palette once per refresh (70 a second), whatever the program does in between. Sampling
// the display at every refresh instant of virtual time gives a video with no dropped or
// doubled frame, in which palette changes between two copies (the strobe) still show.
// At 60 or 50 frames a second instead, the video is what a monitor of that rate would have
// shown of the adapter's 70 Hz picture: frame k, at k / N seconds, is the refresh at or
// before that instant. With the gentle scanout, each refresh is scanned out through it, at
// its own instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "machine/display.h"
#include "machine/virtual_clock.h"
#include "picture/gentle_scanout.h"

namespace kakka {

inline constexpr std::size_t kBgr0PictureBytes = std::size_t{kPictureWidth} * kPictureHeight * 4;

// DisplayMemory seen through the palette: 320 x 200 pixels of blue, green, red and a zero
// byte, the layout the lossless encoder keeps, so that ffmpeg converts nothing.
void picture_to_bgr0(const DisplayMemory& memory, const Palette& palette,
                     std::span<std::uint8_t, kBgr0PictureBytes> bgr0);

inline constexpr int kRefreshesPerSecond =
    static_cast<int>(VirtualClock::kUnitsPerSecond / VirtualClock::kUnitsPerRefresh);

// How many refreshes lie in [0, end): the frame count of a show that ends at `end`.
constexpr std::int64_t refreshes_before(std::int64_t end) {
  if (end <= 0) return 0;
  return (end + VirtualClock::kUnitsPerRefresh - 1) / VirtualClock::kUnitsPerRefresh;
}

// How many frame instants of a video of N frames a second lie in [0, end).
constexpr std::int64_t video_frames_before(std::int64_t end, int frames_per_second) {
  if (end <= 0) return 0;
  const std::int64_t scaled = end * frames_per_second;
  return (scaled + VirtualClock::kUnitsPerSecond - 1) / VirtualClock::kUnitsPerSecond;
}

struct SamplerSettings {
  int frames_per_second = kRefreshesPerSecond;  // 1 to 70; default one frame per refresh
  bool gentle = false;         // scan out through the gentle scanout
  double red_margin = 0;       // and its margin below saturated red (GentleSettings)
};

class VideoSampler {
 public:
  // Receives each frame: its number from 0 and the screen as its refresh showed it.
  using FrameSink = std::function<void(std::int64_t frame, const DisplayMemory& memory,
                                       const Palette& palette)>;

  VideoSampler(const MemoryDisplay& display, FrameSink sink, SamplerSettings settings = {});

  // Samples every refresh instant the clock passes from now on.
  void attach(VirtualClock& clock);
  // The video starts at virtual time `origin` (by default 0): frame k is then at
  // origin + k / N seconds, and nothing before the origin is sampled. Until start_at is
  // told, after hold_start, nothing is sampled at all.
  void hold_start() { origin_.reset(); }
  void start_at(std::int64_t origin) { origin_ = origin; }
  // The clock is about to move from `from` to `to`; the display still shows the picture
  // of `from`, so every refresh instant in [from, to) sees it, and every frame instant in
  // [from, to) shows the last refresh at or before it.
  void on_time_passes(std::int64_t from, std::int64_t to);

  std::int64_t frames_sampled() const { return frames_sampled_; }

 private:
  const MemoryDisplay& display_;
  FrameSink sink_;
  SamplerSettings settings_;
  void scan_out(std::int64_t refresh);

  std::optional<GentleScanout> gentle_;
  std::int64_t next_refresh_ = 0;  // the first refresh not yet scanned out
  // The last refresh as it was scanned out, for the frames that come after it.
  DisplayMemory refresh_memory_{};
  Palette refresh_palette_{};
  std::int64_t frames_sampled_ = 0;
  std::optional<std::int64_t> origin_ = 0;
};

}  // namespace kakka
