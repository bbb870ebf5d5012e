// The presentation thread's side of the viewer: the window's events, its keys for the
// console, and the controls of the show (the pause, the screenshot) with the window's title.
#include "hosts/window/window_presenter.h"

#include <SDL.h>

#include <string>
#include <utility>

#include "hosts/window/sdl_keys.h"
#include "hosts/window/window_picture.h"
#include "picture/colours.h"
#include "show/cp437_key.h"

namespace kakka {

namespace {

// How long a screenshot's line stays on the window's title.
constexpr std::chrono::seconds kTitleNoteLength{3};

}  // namespace

std::optional<int> WindowPresenter::take_key(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!key_arrived_.wait_for(lock, timeout, [this] { return !keys_.empty() || stop_; }) ||
      keys_.empty())
    return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void WindowPresenter::drop_keys_once_shown(std::chrono::milliseconds longest,
                                           std::chrono::milliseconds settle) {
  std::unique_lock lock(mutex_);
  // A change not presented yet is on the screen after the next picture.
  const std::uint64_t wanted = presented_count_ + (dirty_ ? 1 : 0);
  presented_cv_.wait_for(lock, longest, [&] { return stop_ || presented_count_ >= wanted; });
  // Keys typed together with the one that led here can reach the window a moment after
  // the picture (a busy display server hands them over late); nobody reads that fast.
  presented_cv_.wait_for(lock, settle, [&] { return stop_; });
  keys_.clear();
}

void WindowPresenter::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      end_asked_->store(0);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) end_asked_->store(0);
      redraw_ = true;
      screen_.invalidate();
      break;
    case SDL_KEYDOWN: {
      // Keys do nothing during the show, apart from the fullscreen toggle.
      if (event.key.repeat != 0) break;
      const SDL_Keycode key = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
        screen_.toggle_fullscreen();
        fullscreen_ = screen_.fullscreen();
        redraw_ = true;
        break;
      }
      if (key == SDLK_F12) {
        take_screenshot();
        break;
      }
      const bool plain = (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
      if (plain && (key == SDLK_SPACE || key == SDLK_p)) {
        // In text mode they are keys like any other, for the menu or a failure message.
        if (toggle_pause()) break;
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

bool WindowPresenter::toggle_pause() {
  {
    // Under the lock, so that the show's end (end_controls) waits for a toggle under way.
    std::lock_guard lock(mutex_);
    if (text_mode_ || controls_ended_ || !controls_.toggle_pause) return false;
    paused_ = controls_.toggle_pause();
  }
  show_title();
  return true;
}

ScreenPicture WindowPresenter::screen_picture() const {
  ScreenPicture picture;
  std::lock_guard lock(mutex_);
  picture.frame = frame_;
  if (text_mode_) {
    picture.width = kTextPixelWidth;
    picture.height = kTextPixelHeight;
    picture.indices.resize(kTextPixelCount);
    render_text(text_cells_, text_cursor_, blink_at(SteadyClock::now()),
                std::span<std::uint8_t, kTextPixelCount>(picture.indices.data(), kTextPixelCount));
    picture.colours.assign(kVgaTextPalette.begin(), kVgaTextPalette.end());
    return picture;
  }
  picture.scene = scene_;
  picture.width = kPictureWidth;
  picture.height = kPictureHeight;
  picture.indices.assign(memory_.begin(), memory_.begin() + kPictureWidth * kPictureHeight);
  const Colours colours = colours_of(palette_);
  picture.colours.assign(colours.begin(), colours.end());
  return picture;
}

void WindowPresenter::take_screenshot() {
  if (!controls_.save_screenshot) return;
  const std::string name = controls_.save_screenshot(screen_picture());
  if (name.empty()) return;
  title_note_ = "saved " + name;
  title_note_until_ = SteadyClock::now() + kTitleNoteLength;
  show_title();
}

void WindowPresenter::show_title() {
  std::string title = "kakkademo";
  if (paused_) title += " (paused)";
  if (!title_note_.empty()) title += ": " + title_note_;
  SDL_SetWindowTitle(screen_.window(), title.c_str());
}

void WindowPresenter::push_key(int character) {
  std::lock_guard lock(mutex_);
  if (!text_mode_) return;
  keys_.push_back(character);
  key_arrived_.notify_all();
}

void WindowPresenter::end_key_without_text() {
  if (std::exchange(key_awaits_text_, false)) push_key(0);
}

}  // namespace kakka
