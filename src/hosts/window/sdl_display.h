// The display in a window: what a VGA would show, at the 4:3 shape of its monitor. In the
// 320 x 200, 256-colour mode that is display memory seen through the palette as it stands;
// in text mode the 720 x 400 picture of text memory with its blinking cursor, on the same
// part of the window. Keys pressed in the window while the text mode is on are kept for the
// console to read.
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
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/display.h"
#include "output/text_picture.h"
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

// A picture of `picture_width` x `picture_height` pixels (320 x 200 by default; the text
// mode's is 720 x 400) scaled by nearest neighbour into `rect` of an output of
// `output_width` x `output_height` pixels, `output_pitch` bytes a row; the rest of the
// output black.
void scale_picture(const std::uint32_t* picture, std::uint32_t* output, int output_pitch,
                   int output_width, int output_height, const PixelRect& rect,
                   int picture_width = kPictureWidth, int picture_height = kPictureHeight);

// The text mode's picture in the 16 text colours as 0xAARRGGBB, 720 pixels a row.
void convert_text_picture(const TextCells& cells, TextCursor cursor, TextBlink blink,
                          std::vector<std::uint32_t>& argb);

// What a key pressed in the window gives the console: Enter, Escape, Backspace and Tab
// their control codes; a key that may type a character (the main block, the number pad,
// the letters beyond ASCII) kKeyTypesText, its character coming as the text typed (SDL's
// text input, so shift, Ctrl, Alt and NumLock give what they give on the keyboard: another
// character or none), as cp437_key reads it (output/console_key.h); any other key 0 (a key
// without a character); none for a modifier alone.
inline constexpr int kKeyTypesText = -1;
std::optional<int> console_key(std::int32_t sdl_keycode);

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
  // Scan the picture out through the gentle scanout (output/gentle_scanout.h). Default:
  // the palette as the demo wrote it.
  bool gentle = false;
};

// Whether a window's thread was left behind, still waiting for a window system that never
// answered; SDL must then stay up until the process ends.
bool window_thread_abandoned();

class SdlDisplay : public MemoryDisplay {
 public:
  // `text_screen`, when given, is the terminal that follows the text screen along: it is
  // cleared when the text mode is set, as the mode switch clears the screen.
  SdlDisplay(ShowInterruption& interruption, TimeSource& time, Console* text_screen,
             SdlDisplaySettings settings = {});
  ~SdlDisplay() override;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  // Opens the window now, in whatever mode the display is; false, with the reason, when
  // there is no window to be had. Setting the graphics mode opens it too.
  bool open(std::string& error);
  // Closes the window now (the destructor does too).
  void close();
  bool window_open() const;
  // A key pressed in the window while the text mode was on, waiting at most `timeout`.
  std::optional<int> take_key(std::chrono::milliseconds timeout);
  // Waits until the window shows the text screen as it stands (at most a second), then
  // forgets the keys pressed until then.
  void drop_keys_once_shown();
  bool fullscreen() const;
  // How many pictures have gone to the window so far.
  std::uint64_t pictures_presented() const;
  // The last picture that went to the window, before its scaling, 0xAARRGGBB.
  using Picture = std::array<std::uint32_t, kPictureWidth * kPictureHeight>;
  Picture presented_picture() const;
  // The last text-mode picture that went to the window, 720 x 400, 0xAARRGGBB; empty if none.
  std::vector<std::uint32_t> presented_text_picture() const;
  // The renderer SDL chose, and the window's size in pixels when it opened.
  std::string renderer_name() const;
  PixelRect window_rect() const;

 protected:
  void on_mode_set() override;
  void on_palette_written(std::uint8_t index) override;
  void on_frame_copied() override;
  void on_text_changed() override;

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
