// The display in a window: what a VGA in the 320 x 200, 256-colour mode would show,
// display memory seen through the palette as it stands, at the 4:3 shape of its monitor.
//
// Presentation runs on a thread of its own, which owns the window, the renderer and the
// window's events. The demo's thread only publishes: each frame copy and each palette
// write lands in a shared picture under a short lock, and the presenter shows the latest
// state at most once per monitor refresh (with vsync where the renderer has it). So the
// frame loop never waits for the monitor, and palette writes without a frame copy (colour
// 0 flashing over a still picture) show as they happen. The pacing of the emulated
// machine happens in the demo's thread, at each frame copy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/display.h"
#include "hosts/window/real_clock.h"

namespace kakka {

class Console;
class ShowInterruption;

// The monitor drew the 320 x 200 picture across a 4:3 screen: pixels 1.2 times taller
// than wide, as if it were 320 x 240 square pixels.
inline constexpr int kShownHeight = 240;

// Palette entries as 0xAARRGGBB.
std::array<std::uint32_t, 256> argb_palette(const Palette& palette);
// Display memory through the palette into a 320 x 200 picture, `pitch` bytes per row.
void convert_picture(const DisplayMemory& memory, const Palette& palette, std::uint32_t* argb,
                     int pitch);

struct PixelRect;

// The 320 x 200 picture (320 pixels a row) scaled by nearest neighbour into `rect` of an
// output of `output_width` x `output_height` pixels, `output_pitch` bytes a row; the rest of
// the output black.
void scale_picture(const std::uint32_t* picture, std::uint32_t* output, int output_pitch,
                   int output_width, int output_height, const PixelRect& rect);

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the picture goes in an output of this size: the largest whole multiple of
// 320 x 240 that fits, centred with black bars; in an output smaller than 320 x 240 the
// largest 4:3 rectangle that fits.
PixelRect picture_rect(int output_width, int output_height);
// The window's first size: 1600 x 1200 (five times 320 x 240), or the largest whole
// multiple of 320 x 240 that fits in the usable part of the screen.
PixelRect initial_window_rect(int usable_width, int usable_height);

struct SdlDisplaySettings {
  // Frames per second of the emulated machine; 0 runs unpaced.
  double frames_per_second = 70.0;
};

// Whether a window's thread was left behind, still waiting for a window system that never
// answered; SDL must then stay up until the process ends.
bool window_thread_abandoned();

class SdlDisplay : public MemoryDisplay {
 public:
  // `text_screen` is the terminal that shows the text mode: it is cleared when the show
  // leaves the window for text mode, as the mode switch clears the screen.
  SdlDisplay(ShowInterruption& interruption, TimeSource& time, Console* text_screen,
             SdlDisplaySettings settings = {});
  ~SdlDisplay() override;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  bool window_open() const;
  bool fullscreen() const;
  // How many pictures have gone to the window so far.
  std::uint64_t pictures_presented() const;
  // The last picture that went to the window, before its scaling, 0xAARRGGBB.
  using Picture = std::array<std::uint32_t, kPictureWidth * kPictureHeight>;
  Picture presented_picture() const;
  // The renderer SDL chose, and the window's size in pixels when it opened.
  std::string renderer_name() const;
  PixelRect window_rect() const;

 protected:
  void on_mode_set() override;
  void on_palette_written(std::uint8_t index) override;
  void on_frame_copied() override;

 private:
  class Presenter;
  void open_window();
  void close_window();

  ShowInterruption& interruption_;
  Console* text_screen_;
  SdlDisplaySettings settings_;
  FramePacer pacer_;
  std::shared_ptr<Presenter> presenter_;
};

}  // namespace kakka
