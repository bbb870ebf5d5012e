#include "hosts/window/window_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kakka {

namespace {

// Whether the current OpenGL context draws on the processor (Xvfb, most virtual machines).
// There a GPU is emulated pixel by pixel, and writing the window's pixels directly costs a
// fraction of it.
bool software_rasteriser() {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr || SDL_GL_GetCurrentContext() == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (renderer.find(soft) != std::string::npos) return true;
  }
  return false;
}

// A streaming texture of the picture's size and one of the text screen's, both scaled by
// nearest neighbour and drawn with `blend`; false when SDL cannot make them.
bool make_screen_textures(SDL_Renderer* renderer, SDL_BlendMode blend, SDL_Texture*& picture,
                          SDL_Texture*& text) {
  picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              kPictureWidth, kPictureHeight);
  text = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                           kTextPixelWidth, kTextPixelHeight);
  if (picture == nullptr || text == nullptr) return false;
  for (SDL_Texture* texture : {picture, text}) {
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture, blend);
  }
  return true;
}

}  // namespace

SDL_Window* WindowScreen::create_window(const PixelRect& size) {
  return SDL_CreateWindow("kakkademo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                          size.height,
                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
}

bool WindowScreen::open(WindowOpening& result) {
  // Ctrl+C belongs to the terminal, not to the window system's event queue.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    result.error = SDL_GetError();
    return false;
  }
  // With no desktop to reach, SDL falls back to a driver whose windows nobody sees; the
  // show would play unseen. Such a driver counts only when asked for by name.
  const std::string driver =
      SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  const char* asked_driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((driver == "offscreen" || driver == "dummy") &&
      (asked_driver == nullptr || driver != asked_driver)) {
    result.error = "no display found; neither DISPLAY nor WAYLAND_DISPLAY leads to one";
    return false;
  }
  SDL_Rect usable{0, 0, 1600, 1200};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1600, 1200};
  result.window = initial_window_rect(usable.w, usable.h);
  window_ = create_window(result.window);
  if (window_ == nullptr) {
    result.error = SDL_GetError();
    return false;
  }
  bool direct = false;
  if (!open_renderer(result, direct)) return false;
  if (direct && !open_direct(result)) return false;
  SDL_SetWindowMinimumSize(window_, kPictureWidth / 2, kShownHeight / 2);
  SDL_ShowWindow(window_);
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    refresh_period_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
  result.open = true;
  return true;
}

bool WindowScreen::open_renderer(WindowOpening& result, bool& direct) {
  // A renderer named by the viewer (SDL_RENDER_DRIVER) is taken as it is; "software" means
  // the direct path.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const std::string asked_for = asked != nullptr ? asked : "";
  direct = asked_for == "software";
  if (direct) return true;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  SDL_RendererInfo info{};
  if (renderer_ != nullptr) SDL_GetRendererInfo(renderer_, &info);
  const std::string name = info.name != nullptr ? info.name : "";
  direct = renderer_ == nullptr || name == "software" ||
           (asked_for.empty() && name.rfind("opengl", 0) == 0 && software_rasteriser());
  if (direct) return true;
  result.renderer = name;
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  // No alpha in the pictures' textures, so that no renderer blends what it only has to
  // copy; the CRT look's bloom is added on top of them.
  if (!make_screen_textures(renderer_, SDL_BLENDMODE_NONE, texture_, text_texture_) ||
      (crt_ && !make_screen_textures(renderer_, SDL_BLENDMODE_ADD, bloom_texture_,
                                     text_bloom_texture_))) {
    result.error = SDL_GetError();
    return false;
  }
  return true;
}

bool WindowScreen::open_direct(WindowOpening& result) {
  // The window's own pixels, scaled here: a fresh window without OpenGL, whose surface is
  // the window system's shared memory and not another emulated texture.
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  SDL_DestroyWindow(window_);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = create_window(result.window);
  if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
    result.error = SDL_GetError();
    return false;
  }
  result.renderer = "direct";
  return true;
}

// How long a window lingers, hidden, before it is destroyed, after SDL's own wake-ups. SDL
// wakes a thread waiting for X11's events by sending its window a message over a second
// connection to the X server, which the server may take after this connection's request to
// destroy the window: the message then names a window that is gone, and Xlib ends the
// program for it. A wake-up sent before the last wait ended has long arrived by then.
constexpr Uint32 kWakeLingerMs = 100;

void WindowScreen::close(bool after_sdl_wakeups) {
  if (window_ != nullptr && after_sdl_wakeups) {
    SDL_HideWindow(window_);
    SDL_Delay(kWakeLingerMs);
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  for (SDL_Texture* texture : {crt_texture_, bloom_texture_, text_bloom_texture_}) {
    if (texture != nullptr) SDL_DestroyTexture(texture);
  }
  crt_texture_ = nullptr;
  bloom_texture_ = nullptr;
  text_bloom_texture_ = nullptr;
  if (text_texture_ != nullptr) SDL_DestroyTexture(text_texture_);
  text_texture_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_TLSCleanup();  // SDL's per-thread data (its error text) of this thread, which ends now
}

void WindowScreen::toggle_fullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  whole_ = true;
}

bool WindowScreen::fullscreen() const {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void WindowScreen::present(const std::uint32_t* picture, int width, int height) {
  if (crt_) {
    // Lit at the picture's size, so that only the mask is left for the output's pixels.
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    crt_beam_.resize(size);
    crt_bloom_.resize(size);
    crt_light(picture, width, height, crt_beam_.data(), crt_bloom_.data());
  }
  if (renderer_ == nullptr) {
    present_direct(picture, width, height);
  } else {
    present_with_renderer(width == kPictureWidth ? texture_ : text_texture_, picture, width);
  }
}

bool WindowScreen::crt_drawn(const PixelRect& rect) {
  if (!crt_) return false;
  const bool fits = crt_look_fits(rect.height);
  if (fits != crt_fits_ && !fits) {
    std::fprintf(stderr,
                 "kakkademo: the CRT look needs the picture %d pixels high or more (%d a VGA "
                 "line); at %d x %d it is shown sharp\n",
                 kCrtScanLines * kCrtLeastPixelsPerLine, kCrtLeastPixelsPerLine, rect.width,
                 rect.height);
  }
  crt_fits_ = fits;
  if (!fits) return false;
  if (crt_mask_.width() != rect.width || crt_mask_.height() != rect.height) {
    crt_mask_ = CrtMask(rect.width, rect.height);
    crt_texture_current_ = false;
  }
  return true;
}

void WindowScreen::present_with_renderer(SDL_Texture* texture,
                                                  const std::uint32_t* picture, int width) {
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const PixelRect rect = picture_rect(output_width, output_height);
  const bool crt = crt_drawn(rect);
  if (crt && !crt_texture_current_) {
    if (crt_texture_ != nullptr) SDL_DestroyTexture(crt_texture_);
    crt_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STATIC, rect.width, rect.height);
    if (crt_texture_ != nullptr) {
      SDL_SetTextureScaleMode(crt_texture_, SDL_ScaleModeNearest);
      SDL_SetTextureBlendMode(crt_texture_, SDL_BLENDMODE_MOD);
      SDL_UpdateTexture(crt_texture_, nullptr, crt_mask_.pixels().data(), rect.width * 4);
    }
    crt_texture_current_ = true;
  }
  SDL_UpdateTexture(texture, nullptr, crt ? crt_beam_.data() : picture, width * 4);
  SDL_Texture* const bloom = width == kPictureWidth ? bloom_texture_ : text_bloom_texture_;
  if (crt) SDL_UpdateTexture(bloom, nullptr, crt_bloom_.data(), width * 4);
  if (rect.width < output_width || rect.height < output_height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
  SDL_RenderCopy(renderer_, texture, nullptr, &destination);
  if (crt && crt_texture_ != nullptr) {
    SDL_RenderCopy(renderer_, crt_texture_, nullptr, &destination);
    SDL_RenderCopy(renderer_, bloom, nullptr, &destination);
  }
  SDL_RenderPresent(renderer_);
}

void WindowScreen::scale_crt(std::uint32_t* output, int pitch, int output_width,
                             int output_height, const PixelRect& rect, int width, int height,
                             RowSpan rows) {
  const int first = std::max(rows.begin, 0);
  const int end = std::min(rows.end, output_height);
  auto* const bytes = reinterpret_cast<std::uint8_t*>(output);
  const auto black = [&](int y, int from, int to) {
    auto* row = reinterpret_cast<std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(y) * pitch);
    std::fill(row + from, row + to, 0xFF000000u);
  };
  // The bars as scale_picture draws them, the 4:3 area by the monitor's look.
  for (int y = first; y < end; ++y) {
    if (y < rect.y || y >= rect.y + rect.height) {
      black(y, 0, output_width);
    } else {
      black(y, 0, rect.x);
      black(y, rect.x + rect.width, output_width);
    }
  }
  compose_crt(crt_mask_, crt_beam_.data(), crt_bloom_.data(), width, height,
              reinterpret_cast<std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(rect.y) * pitch +
                                               static_cast<std::ptrdiff_t>(rect.x) * 4),
              pitch, first - rect.y, end - rect.y);
}

void WindowScreen::present_direct(const std::uint32_t* picture, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // renewed after a resize
  if (surface == nullptr) return;
  const SDL_PixelFormatEnum format = static_cast<SDL_PixelFormatEnum>(surface->format->format);
  const PixelRect rect = picture_rect(surface->w, surface->h);
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    const bool crt = crt_drawn(rect);
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    RowSpan rows;          // all of them
    RowSpan changed{0, height};
    if (!whole_ && last_width_ == width && last_picture_.size() == count) {
      changed = changed_rows(last_picture_.data(), picture, width, height);
      if (changed.empty()) return;
      rows = output_rows_showing(changed, rect, height);
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (crt) {
      scale_crt(static_cast<std::uint32_t*>(surface->pixels), surface->pitch, surface->w,
                surface->h, rect, width, height, rows);
    } else {
      scale_picture(picture, static_cast<std::uint32_t*>(surface->pixels), surface->pitch,
                    surface->w, surface->h, rect, width, height, rows);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    last_picture_.resize(count);
    const auto row_start = static_cast<std::ptrdiff_t>(changed.begin) * width;
    std::copy(picture + row_start, picture + static_cast<std::ptrdiff_t>(changed.end) * width,
              last_picture_.begin() + row_start);
    last_width_ = width;
    whole_ = false;
    if (rows != RowSpan{}) {
      const SDL_Rect band{0, rows.begin, surface->w, rows.end - rows.begin};
      SDL_UpdateWindowSurfaceRects(window_, &band, 1);
      return;
    }
  } else {
    // An unusual window format: let SDL convert while it scales.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(picture), width, height, 32, width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
    SDL_BlitScaled(source, nullptr, surface, &destination);
    SDL_FreeSurface(source);
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace kakka
