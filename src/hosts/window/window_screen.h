// The window itself: SDL's window, the renderer chosen for it, and one picture presented
// at the monitor's 4:3 shape, sharp, with black bars. Every call comes on the presentation
// thread, which initialised SDL's video.
//
// Where OpenGL is only a software rasteriser (Xvfb, most virtual machines) a GPU is
// emulated pixel by pixel; the window's own pixels, written here (`scale_picture`), cost a
// fraction of it. SDL_RENDER_DRIVER picks a renderer by hand ("software": the direct path).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/window/window_geometry.h"
#include "picture/crt_look.h"
#include "picture/text_picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kakka {

struct WindowOpening {
  bool open = false;
  std::string error;     // why not, when not
  std::string renderer;  // SDL's name of the renderer, or "direct"
  PixelRect window;      // its size in pixels when it opened
};

class WindowScreen {
 public:
  WindowScreen() = default;
  // close() before the end, on the presentation thread.
  ~WindowScreen() = default;
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  // Starts SDL's video and opens the window; false with the reason in `opening.error`.
  bool open(WindowOpening& opening);
  // Closes the window and ends SDL's video (and its data) on this thread. With
  // `after_sdl_wakeups` (the thread waited in SDL's event wait, which other threads wake)
  // the window lingers hidden for a moment first.
  void close(bool after_sdl_wakeups = true);

  // Shows a `width` x `height` picture of 0xFFRRGGBB pixels (320 x 200 or 720 x 400).
  void present(const std::uint32_t* picture, int width, int height);
  // With the look of a VGA monitor where the picture is large enough for it; asked before
  // the window opens.
  void set_crt(bool crt) { crt_ = crt; }
  void toggle_fullscreen();
  // The window's pixels may be lost (resized, uncovered): the next present draws them all.
  void invalidate() { whole_ = true; }
  bool fullscreen() const;
  // Whether a present waits for the monitor's refresh, and how long one refresh lasts.
  bool vsync() const { return vsync_; }
  SDL_Window* window() const { return window_; }
  std::chrono::steady_clock::duration refresh_period() const { return refresh_period_; }

 private:
  SDL_Window* create_window(const PixelRect& size);
  // The renderer and its textures, or `direct` where the window's own pixels are to be
  // written instead; false with the error where SDL fails.
  bool open_renderer(WindowOpening& result, bool& direct);
  // The window made anew for its own pixels.
  bool open_direct(WindowOpening& result);
  void present_with_renderer(SDL_Texture* texture, const std::uint32_t* picture, int width);
  void present_direct(const std::uint32_t* picture, int width, int height);
  // The window's own pixels with the monitor's look, as scale_picture draws them sharp.
  void scale_crt(std::uint32_t* output, int pitch, int output_width, int output_height,
                 const PixelRect& rect, int width, int height, RowSpan rows);
  // Whether the look is drawn into `rect` now (saying so on standard error when it stops
  // fitting), with the mask made for its size.
  bool crt_drawn(const PixelRect& rect);

  // Without a renderer the picture goes straight into the window's pixels.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;       // 320 x 200
  SDL_Texture* text_texture_ = nullptr;  // 720 x 400
  bool vsync_ = false;
  // The monitor's look: the picture's beam and bloom, and the mask of the picture's
  // rectangle (on the GPU the beam goes in the picture's texture, the mask in a texture
  // that multiplies what is under it, the bloom in one added over it).
  bool crt_ = false;
  bool crt_fits_ = true;
  std::vector<std::uint32_t> crt_beam_;
  std::vector<std::uint32_t> crt_bloom_;
  CrtMask crt_mask_;
  SDL_Texture* crt_texture_ = nullptr;
  bool crt_texture_current_ = false;
  SDL_Texture* bloom_texture_ = nullptr;       // 320 x 200
  SDL_Texture* text_bloom_texture_ = nullptr;  // 720 x 400
  // The direct path writes only the rows that changed since its last picture (a blink of
  // the cursor is two of its lines), unless the window's pixels must all be drawn anew.
  std::vector<std::uint32_t> last_picture_;
  int last_width_ = 0;
  bool whole_ = true;
  std::chrono::steady_clock::duration refresh_period_ = std::chrono::microseconds(16667);
};

}  // namespace kakka
