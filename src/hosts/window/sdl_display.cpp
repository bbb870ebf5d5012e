#include "hosts/window/sdl_display.h"

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "machine/console.h"
#include "output/colours.h"
#include "output/console_key.h"
#include "output/gentle_scanout.h"
#include "output/show_interruption.h"

namespace kakka {

std::array<std::uint32_t, 256> argb_palette(const Palette& palette) {
  const Colours colours = colours_of(palette);
  std::array<std::uint32_t, 256> pixels{};
  for (std::size_t i = 0; i < colours.size(); ++i) pixels[i] = argb(colours[i]);
  return pixels;
}

void convert_picture(const DisplayMemory& memory, const Palette& palette, std::uint32_t* pixels,
                     int pitch) {
  const std::array<std::uint32_t, 256> colours = argb_palette(palette);
  auto* row_start = reinterpret_cast<std::uint8_t*>(pixels);
  for (int y = 0; y < kPictureHeight; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(row_start + static_cast<std::ptrdiff_t>(y) * pitch);
    const std::uint8_t* source = memory.data() + y * kPictureWidth;
    for (int x = 0; x < kPictureWidth; ++x) row[x] = colours[source[x]];
  }
}

PixelRect picture_rect(int output_width, int output_height) {
  const int scale = std::min(output_width / kPictureWidth, output_height / kShownHeight);
  int width = kPictureWidth * scale;
  int height = kShownHeight * scale;
  if (scale < 1) {
    // Smaller than one picture: the largest 4:3 rectangle, no longer a whole multiple.
    const bool wide = output_width * 3 >= output_height * 4;
    width = wide ? output_height * 4 / 3 : output_width;
    height = wide ? output_height : output_width * 3 / 4;
  }
  return PixelRect{(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void scale_picture(const std::uint32_t* picture, std::uint32_t* output, int output_pitch,
                   int output_width, int output_height, const PixelRect& rect,
                   int picture_width, int picture_height) {
  auto row_at = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(output) +
                                            static_cast<std::ptrdiff_t>(y) * output_pitch);
  };
  const auto width = static_cast<std::size_t>(output_width);
  for (int y = 0; y < rect.y; ++y) std::fill_n(row_at(y), width, 0xFF000000u);
  int built_from = -1;  // the picture row that the previous output row shows
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    std::uint32_t* row = row_at(y);
    // Nearest neighbour: output row y shows the picture row under its top edge.
    const int source_y =
        static_cast<int>(std::int64_t{y - rect.y} * picture_height / rect.height);
    if (source_y == built_from) {
      std::memcpy(row, row_at(y - 1), width * 4);
      continue;
    }
    built_from = source_y;
    const std::uint32_t* source = picture + static_cast<std::ptrdiff_t>(source_y) * picture_width;
    std::fill_n(row, rect.x, 0xFF000000u);
    // Column x shows picture column x * picture_width / width, stepped without a division
    // per pixel.
    int source_x = 0;
    int remainder = 0;
    for (int x = 0; x < rect.width; ++x) {
      row[rect.x + x] = source[source_x];
      remainder += picture_width;
      while (remainder >= rect.width) {
        remainder -= rect.width;
        ++source_x;
      }
    }
    std::fill(row + rect.x + rect.width, row + output_width, 0xFF000000u);
  }
  for (int y = rect.y + rect.height; y < output_height; ++y)
    std::fill_n(row_at(y), width, 0xFF000000u);
}

void convert_text_picture(const TextCells& cells, TextCursor cursor, TextBlink blink,
                          std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> indices(kTextPixelCount);
  render_text(cells, cursor, blink, std::span<std::uint8_t, kTextPixelCount>(indices.data(), kTextPixelCount));
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = argb(kVgaTextPalette[i]);
  pixels.resize(kTextPixelCount);
  for (std::size_t i = 0; i < kTextPixelCount; ++i) pixels[i] = colours[indices[i]];
}

std::optional<int> console_key(std::int32_t sdl_keycode) {
  switch (sdl_keycode) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return std::nullopt;
    case SDLK_RETURN: case SDLK_KP_ENTER:
      return '\r';
    case SDLK_ESCAPE:
      return 0x1B;
    case SDLK_BACKSPACE:
      return '\b';
    case SDLK_TAB:
      return '\t';
    default:
      break;
  }
  if (sdl_keycode >= 0x20 && sdl_keycode < 0x7F) return kKeyTypesText;
  if (sdl_keycode >= SDLK_KP_DIVIDE && sdl_keycode <= SDLK_KP_PERIOD) return kKeyTypesText;
  // The keys of letters beyond ASCII are their characters' code points.
  if ((sdl_keycode & SDLK_SCANCODE_MASK) == 0 && sdl_keycode >= 0x80) return kKeyTypesText;
  return 0;
}

PixelRect initial_window_rect(int usable_width, int usable_height) {
  constexpr int kComfortableScale = 5;  // 1600 x 1200
  const int scale = std::clamp(std::min(usable_width / kPictureWidth, usable_height / kShownHeight),
                               1, kComfortableScale);
  return PixelRect{0, 0, kPictureWidth * scale, kShownHeight * scale};
}

namespace {

// The code points of UTF-8 text as SDL gives it; a broken sequence ends the text.
std::u32string code_points_of(const char* utf8) {
  std::u32string out;
  const auto* byte = reinterpret_cast<const unsigned char*>(utf8);
  while (*byte != 0) {
    const int length = *byte < 0x80 ? 1 : (*byte >> 5) == 0x6 ? 2 : (*byte >> 4) == 0xE ? 3
                                                                : (*byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0) break;
    char32_t code_point = length == 1 ? *byte : *byte & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      if ((byte[i] & 0xC0) != 0x80) return out;
      code_point = (code_point << 6) | (byte[i] & 0x3F);
    }
    out.push_back(code_point);
    byte += length;
  }
  return out;
}


using SteadyClock = std::chrono::steady_clock;
// How often the presenter looks at the window's events while nothing new is to be shown.
constexpr std::chrono::milliseconds kEventSlice{10};
// Niceness of the presentation thread, relative to the process's own 0.
constexpr int kPresenterNiceness = 5;
// Set once a presentation thread was left to a window system that did not answer.
std::atomic<bool> g_window_thread_abandoned{false};
// How long opening the window may take before the show gives up on it.
constexpr std::chrono::seconds kOpenTimeout{10};

struct OpenResult {
  bool open = false;
  std::string error;
  std::string renderer;
  PixelRect window;
};

}  // namespace

// The presentation thread and the picture it shares with the demo's thread.
class SdlDisplay::Presenter : public std::enable_shared_from_this<SdlDisplay::Presenter> {
 public:
  explicit Presenter(bool gentle) : gentle_(gentle) {}

  // Starts the thread and waits until the window is open; false with the reason if not.
  bool start(std::string& error) {
    std::promise<OpenResult> opened;
    std::future<OpenResult> result = opened.get_future();
    thread_ = std::thread([self = shared_from_this(), promise = std::move(opened)]() mutable {
      // Nothing leaves the thread: a failure there ends the show with exit code 1. Memory
      // may be what ran out, so the failure is told without allocating.
      try {
        self->run(promise);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "kakkademo: the window stopped: %s\n", error.what());
        self->end_asked_->store(1);
        self->tell_failure(promise);
      }
    });
    if (result.wait_for(kOpenTimeout) != std::future_status::ready) {
      // A window system that never answers: leave the thread to it (it holds its own
      // reference and touches nothing else) and go on without a window; SDL must then
      // not be shut down under it.
      stop_requested();
      thread_.detach();
      g_window_thread_abandoned = true;
      error = "the window system did not answer";
      return false;
    }
    OpenResult open = result.get();
    if (!open.open) {
      thread_.join();
      error = open.error.empty() ? "the window stopped" : open.error;
      return false;
    }
    renderer_ = open.renderer;
    window_ = open.window;
    return true;
  }

  // The window's opening failed with an exception, or the window stopped after it: the
  // opening thread, if it still waits, is told so (an empty reason; stderr has it).
  static void tell_failure(std::promise<OpenResult>& promise) noexcept {
    try {
      promise.set_value(OpenResult{});
    } catch (const std::exception&) {
      // The window had opened, and the show sees end_asked_ instead.
    }
  }

  void stop() {
    stop_requested();
    if (thread_.joinable()) thread_.join();
  }

  void publish(const DisplayMemory& memory, const Palette& palette) {
    std::lock_guard lock(mutex_);
    memory_ = memory;
    palette_ = palette;
    text_mode_ = false;
    keys_.clear();  // keys do nothing during the show
    mark_dirty();
  }
  // The text mode set anew: its blink starts over.
  void publish_text_mode(const TextScreen& screen) {
    std::lock_guard lock(mutex_);
    text_mode_ = true;
    text_since_ = SteadyClock::now();
    text_cells_ = screen.cells();
    text_cursor_ = screen.cursor();
    mark_dirty();
  }
  void publish_text(const TextScreen& screen) {
    std::lock_guard lock(mutex_);
    text_cells_ = screen.cells();
    text_cursor_ = screen.cursor();
    if (text_mode_) mark_dirty();
  }
  void drop_keys_once_shown(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex_);
    // A change not presented yet is on the screen after the next picture.
    const std::uint64_t wanted = presented_count_ + (dirty_ ? 1 : 0);
    presented_cv_.wait_for(lock, longest, [&] { return stop_ || presented_count_ >= wanted; });
    keys_.clear();
  }
  std::optional<int> take_key(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!key_arrived_.wait_for(lock, timeout, [this] { return !keys_.empty() || stop_; }) ||
        keys_.empty())
      return std::nullopt;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void publish_memory(const DisplayMemory& memory) {
    std::lock_guard lock(mutex_);
    memory_ = memory;
    mark_dirty();
  }
  void publish_palette_entry(std::uint8_t index, Rgb6 colour) {
    std::lock_guard lock(mutex_);
    palette_[index] = colour;
    mark_dirty();
  }

  std::uint64_t presented() const {
    std::lock_guard lock(mutex_);
    return presented_count_;
  }
  Picture presented_picture() const {
    std::lock_guard lock(mutex_);
    return *presented_picture_;
  }
  std::vector<std::uint32_t> presented_text_picture() const {
    std::lock_guard lock(mutex_);
    return presented_text_;
  }
  const std::string& renderer() const { return renderer_; }
  std::shared_ptr<const ShowInterruption::RequestCell> end_asked() const { return end_asked_; }
  bool fullscreen() const { return fullscreen_; }
  PixelRect window() const { return window_; }

 private:
  // Only the change from clean to dirty wakes the presenter: a palette load of 256 writes
  // costs one wake-up, not 256.
  void mark_dirty() {
    if (!dirty_) {
      dirty_ = true;
      wake_.notify_one();
    }
  }
  void stop_requested() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_one();
    key_arrived_.notify_all();
  }

  // What one present shows, taken from the shared state under the lock.
  struct Shown {
    bool text_mode = true;
    DisplayMemory memory{};
    Palette palette{};
    TextCells cells{};
    TextCursor cursor{};
    TextBlink blink{};
  };
  TextBlink blink_now(SteadyClock::time_point now) const {
    return text_blink_at_seconds(std::chrono::duration<double>(now - text_since_).count());
  }

  void run(std::promise<OpenResult>& opened);
  bool open_window(OpenResult& result);
  void close_window();
  void handle(const SDL_Event& event);
  void push_key(int character);
  void end_key_without_text();
  void toggle_fullscreen();
  SDL_Window* create_window(const PixelRect& size);
  void present(const Shown& shown);
  void present_with_renderer(SDL_Texture* texture, const std::uint32_t* picture, int width);
  void present_direct(const std::uint32_t* picture, int width, int height);

  // The exit code the window asks the show to end with: 0 when the viewer closed it, 1
  // when it failed, -1 before either. The show's interruption watches it; the thread
  // holds its own share, as it may outlive the show.
  const std::shared_ptr<ShowInterruption::RequestCell> end_asked_ =
      ShowInterruption::make_cell();
  const bool gentle_;
  std::thread thread_;
  std::atomic<bool> fullscreen_{false};
  std::string renderer_;
  PixelRect window_;

  // Shared with the demo's thread, under the lock.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  DisplayMemory memory_{};
  Palette palette_{};
  bool text_mode_ = true;  // the PC starts in text mode
  TextCells text_cells_{};
  TextCursor text_cursor_{};
  SteadyClock::time_point text_since_ = SteadyClock::now();
  bool key_awaits_text_ = false;  // a key pressed whose text, if any, has not come yet
  bool key_text_refused_ = false;  // and its text is none, whatever comes
  std::deque<int> keys_;  // pressed in the window in text mode, not read yet
  std::condition_variable key_arrived_;
  std::vector<std::uint32_t> presented_text_;
  bool dirty_ = false;
  bool stop_ = false;
  std::uint64_t presented_count_ = 0;
  std::condition_variable presented_cv_;  // told at each picture presented
  // The picture last shown; it trades places with converted_ after each present.
  std::unique_ptr<Picture> presented_picture_ = std::make_unique<Picture>();

  // The presenter thread's own. Without a renderer the presenter writes the window's
  // pixels itself.
  SDL_Window* sdl_window_ = nullptr;
  SDL_Renderer* sdl_renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* text_texture_ = nullptr;
  bool vsync_ = false;
  bool redraw_ = true;  // the window was resized or uncovered
  SteadyClock::duration refresh_period_ = std::chrono::microseconds(16667);
  std::unique_ptr<Picture> converted_ = std::make_unique<Picture>();
  std::vector<std::uint32_t> converted_text_;
};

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

}  // namespace

SDL_Window* SdlDisplay::Presenter::create_window(const PixelRect& size) {
  return SDL_CreateWindow("kakkademo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                          size.height,
                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
}

bool SdlDisplay::Presenter::open_window(OpenResult& result) {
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
  sdl_window_ = create_window(result.window);
  if (sdl_window_ == nullptr) {
    result.error = SDL_GetError();
    return false;
  }
  // The menu reads the characters typed, not the keys' names.
  SDL_StartTextInput();
  // A renderer named by the viewer (SDL_RENDER_DRIVER) is taken as it is; "software" means
  // the direct path below.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const std::string asked_for = asked != nullptr ? asked : "";
  bool direct = asked_for == "software";
  if (!direct) {
    sdl_renderer_ = SDL_CreateRenderer(sdl_window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (sdl_renderer_ == nullptr) sdl_renderer_ = SDL_CreateRenderer(sdl_window_, -1, 0);
    SDL_RendererInfo info{};
    if (sdl_renderer_ != nullptr) SDL_GetRendererInfo(sdl_renderer_, &info);
    const std::string name = info.name != nullptr ? info.name : "";
    direct = sdl_renderer_ == nullptr || name == "software" ||
             (asked_for.empty() && name.rfind("opengl", 0) == 0 && software_rasteriser());
    if (!direct) {
      result.renderer = name;
      vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
      // No alpha in the texture, so that no renderer blends what it only has to copy.
      texture_ = SDL_CreateTexture(sdl_renderer_, SDL_PIXELFORMAT_RGB888,
                                   SDL_TEXTUREACCESS_STREAMING, kPictureWidth, kPictureHeight);
      text_texture_ = SDL_CreateTexture(sdl_renderer_, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, kTextPixelWidth,
                                        kTextPixelHeight);
      if (texture_ == nullptr || text_texture_ == nullptr) {
        result.error = SDL_GetError();
        return false;
      }
      for (SDL_Texture* texture : {texture_, text_texture_}) {
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
      }
    }
  }
  if (direct) {
    // The window's own pixels, scaled here: a fresh window without OpenGL, whose surface is
    // the window system's shared memory and not another emulated texture.
    if (sdl_renderer_ != nullptr) SDL_DestroyRenderer(sdl_renderer_);
    sdl_renderer_ = nullptr;
    SDL_DestroyWindow(sdl_window_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl_window_ = create_window(result.window);
    if (sdl_window_ == nullptr || SDL_GetWindowSurface(sdl_window_) == nullptr) {
      result.error = SDL_GetError();
      return false;
    }
    result.renderer = "direct";
  }
  SDL_SetWindowMinimumSize(sdl_window_, kPictureWidth / 2, kShownHeight / 2);
  SDL_ShowWindow(sdl_window_);
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(sdl_window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    refresh_period_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
  result.open = true;
  return true;
}

void SdlDisplay::Presenter::close_window() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (text_texture_ != nullptr) SDL_DestroyTexture(text_texture_);
  text_texture_ = nullptr;
  if (sdl_renderer_ != nullptr) SDL_DestroyRenderer(sdl_renderer_);
  if (sdl_window_ != nullptr) SDL_DestroyWindow(sdl_window_);
  texture_ = nullptr;
  sdl_renderer_ = nullptr;
  sdl_window_ = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_TLSCleanup();  // SDL's per-thread data (its error text) of this thread, which ends now
}

void SdlDisplay::Presenter::toggle_fullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(sdl_window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  fullscreen_ = (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_FULLSCREEN) != 0;
  redraw_ = true;
}

void SdlDisplay::Presenter::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      end_asked_->store(0);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) end_asked_->store(0);
      redraw_ = true;
      break;
    case SDL_KEYDOWN: {
      // Keys do nothing during the show, apart from the fullscreen toggle.
      if (event.key.repeat != 0) break;
      const SDL_Keycode key = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
        toggle_fullscreen();
        break;
      }
      // In text mode the console may be waiting for it.
      const std::optional<int> character = console_key(key);
      if (!character) break;
      end_key_without_text();
      if (*character == kKeyTypesText) {
        key_awaits_text_ = true;
        // Ctrl and the left Alt make no character, though the window system may still
        // send one (Alt+5 as "5"); the right Alt is AltGr on many keyboards, which does.
        key_text_refused_ = (event.key.keysym.mod & (KMOD_CTRL | KMOD_LALT | KMOD_GUI)) != 0;
      } else {
        push_key(*character);
      }
      break;
    }
    case SDL_TEXTINPUT: {
      // The characters as typed, as the console reads them (a character it does not
      // read is no key to it).
      if (std::exchange(key_text_refused_, false)) break;  // end_key_without_text tells it
      key_awaits_text_ = false;
      for (const char32_t code_point : code_points_of(event.text.text)) {
        if (const std::optional<std::uint8_t> code = cp437_key(code_point)) push_key(*code);
      }
      break;
    }
    default:
      break;
  }
}

void SdlDisplay::Presenter::push_key(int character) {
  std::lock_guard lock(mutex_);
  if (!text_mode_) return;
  keys_.push_back(character);
  key_arrived_.notify_all();
}

// A key whose press typed nothing (Ctrl+3, the number pad without NumLock) is still a
// key: the text typed comes with the press, in the same batch of events.
void SdlDisplay::Presenter::end_key_without_text() {
  if (std::exchange(key_awaits_text_, false)) push_key(0);
}

void SdlDisplay::Presenter::present(const Shown& shown) {
  if (shown.text_mode) {
    convert_text_picture(shown.cells, shown.cursor, shown.blink, converted_text_);
    if (sdl_renderer_ == nullptr) {
      present_direct(converted_text_.data(), kTextPixelWidth, kTextPixelHeight);
    } else {
      present_with_renderer(text_texture_, converted_text_.data(), kTextPixelWidth);
    }
    std::lock_guard lock(mutex_);
    ++presented_count_;
    presented_text_ = converted_text_;
    presented_cv_.notify_all();
    return;
  }
  convert_picture(shown.memory, shown.palette, converted_->data(), kPictureWidth * 4);
  if (sdl_renderer_ == nullptr) {
    present_direct(converted_->data(), kPictureWidth, kPictureHeight);
  } else {
    present_with_renderer(texture_, converted_->data(), kPictureWidth);
  }
  std::lock_guard lock(mutex_);
  ++presented_count_;
  std::swap(converted_, presented_picture_);
  presented_cv_.notify_all();
}

void SdlDisplay::Presenter::present_with_renderer(SDL_Texture* texture,
                                                  const std::uint32_t* picture, int width) {
  SDL_UpdateTexture(texture, nullptr, picture, width * 4);
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(sdl_renderer_, &output_width, &output_height);
  const PixelRect rect = picture_rect(output_width, output_height);
  if (rect.width < output_width || rect.height < output_height) {
    SDL_SetRenderDrawColor(sdl_renderer_, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer_);
  }
  const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
  SDL_RenderCopy(sdl_renderer_, texture, nullptr, &destination);
  SDL_RenderPresent(sdl_renderer_);
}

void SdlDisplay::Presenter::present_direct(const std::uint32_t* picture, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(sdl_window_);  // renewed after a resize
  if (surface == nullptr) return;
  const SDL_PixelFormatEnum format = static_cast<SDL_PixelFormatEnum>(surface->format->format);
  const PixelRect rect = picture_rect(surface->w, surface->h);
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    scale_picture(picture, static_cast<std::uint32_t*>(surface->pixels), surface->pitch,
                  surface->w, surface->h, rect, width, height);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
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
  SDL_UpdateWindowSurface(sdl_window_);
}

void SdlDisplay::Presenter::run(std::promise<OpenResult>& opened) {
  // A little below the demo's thread: when both want one processor, the demo's thread,
  // waking for its next frame, takes it at once, and its frames stay on time; the
  // presenter shows whatever is latest a moment later.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kPresenterNiceness);
  OpenResult result;
  if (!open_window(result)) {
    close_window();
    opened.set_value(std::move(result));
    return;
  }
  opened.set_value(std::move(result));

  auto shown = std::make_unique<Shown>();
  // The gentle scanout keeps its own time from the window's opening; while it fades, the
  // picture is shown again at every refresh though the demo writes nothing. The text
  // screen does not flash and goes out as it is.
  std::optional<GentleScanout> gentle;
  if (gentle_) gentle.emplace();
  const SteadyClock::time_point opened_at = SteadyClock::now();
  SteadyClock::time_point earliest = opened_at;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle(event);
    end_key_without_text();
    std::unique_lock lock(mutex_);
    if (stop_) break;
    const SteadyClock::time_point now = SteadyClock::now();
    // In text mode the cursor's blink changes the picture by itself.
    const bool blinked = text_mode_ && shown->text_mode && blink_now(now) != shown->blink;
    const bool to_show = dirty_ || redraw_ || blinked;
    if (to_show && now >= earliest) {
      shown->text_mode = text_mode_;
      if (text_mode_) {
        shown->cells = text_cells_;
        shown->cursor = text_cursor_;
        shown->blink = blink_now(now);
      } else {
        shown->memory = memory_;
        shown->palette = palette_;
      }
      dirty_ = false;
      lock.unlock();
      redraw_ = false;
      if (gentle && !shown->text_mode) {
        const std::chrono::duration<double> since = SteadyClock::now() - opened_at;
        shown->palette = gentle->palette_at(since.count(), shown->palette);
        redraw_ = !gentle->settled();
      }
      present(*shown);
      // At most one picture per monitor refresh. With vsync the present has waited for
      // the refresh already; the guard only keeps a renderer whose vsync does not wait
      // from presenting faster than the monitor.
      earliest = vsync_ ? SteadyClock::now() + refresh_period_ * 3 / 4 : now + refresh_period_;
      continue;
    }
    if (to_show) {
      wake_.wait_until(lock, std::min(now + kEventSlice, earliest), [this] { return stop_; });
    } else {
      wake_.wait_until(lock, now + kEventSlice, [this] { return stop_ || dirty_; });
    }
  }
  close_window();
}

SdlDisplay::SdlDisplay(ShowInterruption& interruption, TimeSource& time, Console* text_screen,
                       SdlDisplaySettings settings)
    : interruption_(interruption),
      text_screen_(text_screen),
      settings_(settings),
      pacer_(time, settings.frames_per_second) {}

SdlDisplay::~SdlDisplay() {
  close_window();
}

bool SdlDisplay::open(std::string& error) {
  if (presenter_) return true;
  auto presenter = std::make_shared<Presenter>(settings_.gentle);
  if (mode() == VideoMode::graphics_320x200) {
    presenter->publish(memory(), palette());
  } else {
    presenter->publish_text_mode(text_screen());
  }
  if (!presenter->start(error)) return false;
  interruption_.watch(presenter->end_asked());
  presenter_ = std::move(presenter);
  return true;
}

void SdlDisplay::open_window() {
  std::string error;
  if (!open(error)) {
    std::fprintf(stderr,
                 "kakkademo: cannot open a window for the show (%s).\n"
                 "Run it on a desktop, or record it without a window: kakkademo --capture DIR\n",
                 error.c_str());
    interruption_.request(1);
    interruption_.throw_if_requested();
  }
}

void SdlDisplay::close() {
  close_window();
}

void SdlDisplay::close_window() {
  if (!presenter_) return;
  presenter_->stop();
  presenter_.reset();
}

bool SdlDisplay::window_open() const {
  return presenter_ != nullptr;
}

bool SdlDisplay::fullscreen() const {
  return presenter_ && presenter_->fullscreen();
}

std::uint64_t SdlDisplay::pictures_presented() const {
  return presenter_ ? presenter_->presented() : 0;
}

SdlDisplay::Picture SdlDisplay::presented_picture() const {
  return presenter_ ? presenter_->presented_picture() : Picture{};
}

std::vector<std::uint32_t> SdlDisplay::presented_text_picture() const {
  return presenter_ ? presenter_->presented_text_picture() : std::vector<std::uint32_t>{};
}

void SdlDisplay::drop_keys_once_shown() {
  if (presenter_) presenter_->drop_keys_once_shown(std::chrono::seconds(1));
}

std::optional<int> SdlDisplay::take_key(std::chrono::milliseconds timeout) {
  if (!presenter_) return std::nullopt;
  return presenter_->take_key(timeout);
}

std::string SdlDisplay::renderer_name() const {
  return presenter_ ? presenter_->renderer() : std::string();
}

PixelRect SdlDisplay::window_rect() const {
  return presenter_ ? presenter_->window() : PixelRect{};
}

void SdlDisplay::on_mode_set() {
  if (mode() == VideoMode::graphics_320x200) {
    if (!presenter_) open_window();
    if (presenter_) presenter_->publish(memory(), palette());
    return;
  }
  // Text mode: the window shows the cleared text screen, and the terminal that follows
  // the text along is cleared as well.
  if (!presenter_) return;
  presenter_->publish_text_mode(text_screen());
  if (text_screen_ != nullptr) text_screen_->clear_screen();
}

void SdlDisplay::on_text_changed() {
  if (presenter_) presenter_->publish_text(text_screen());
}

void SdlDisplay::on_palette_written(std::uint8_t index) {
  if (!presenter_) return;
  presenter_->publish_palette_entry(index, palette()[index]);
  interruption_.throw_if_requested();
}

void SdlDisplay::on_frame_copied() {
  if (presenter_) presenter_->publish_memory(memory());
  pacer_.wait_for_next_frame();
  if (!presenter_) return;
  interruption_.throw_if_requested();
}

bool window_thread_abandoned() {
  return g_window_thread_abandoned;
}

}  // namespace kakka
