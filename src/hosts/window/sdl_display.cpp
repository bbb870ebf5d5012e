/*
 * Turns the emulated display's events into publications to a presenter that exists only while the
 * window is open. Setting graphics mode opens the window if it is not open yet; after that, frame
 * copies, palette writes and text changes publish the current state, and frame copies also pace
 * the demo. While a scene skip runs, copies and palette writes publish nothing, and
 * show_as_it_stands can bring the window up to date afterwards. An interruption leaves through an
 * exception thrown from these hooks.
 */
#include "hosts/window/sdl_display.h"

#include <utility>

#include "hosts/window/window_system.h"
#include "machine/console.h"
#include "show/show_interruption.h"

namespace kakka {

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
  // Kept local until the start succeeds, so a failed open leaves presenter_ empty and can be tried
  // again. The first picture is published before the start, so the presenter has something to show
  // from the beginning.
  auto presenter = std::make_shared<WindowPresenter>(settings_.gentle, settings_.on_present,
                                                      settings_.controls, settings_.crt);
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
    tell_window_failure(error);
    // The failure is made into an interruption, so that the check below throws out of the mode set
    // instead of letting the demo run on without a window.
    interruption_.request(1);
    interruption_.throw_if_requested();
  }
}

void SdlDisplay::close() {
  close_window();
}

void SdlDisplay::close_window() {
  // A second call does nothing, so the destructor may follow an explicit close.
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

void SdlDisplay::drop_keys_once_shown() {
  // At most a second for the picture, and a quarter of one after it for keys on their way.
  if (presenter_)
    presenter_->drop_keys_once_shown(std::chrono::seconds(1), std::chrono::milliseconds(250));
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
    // Opening has already published this state; the call matters for a window opened earlier, in
    // text mode.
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

void SdlDisplay::show_as_it_stands() {
  if (presenter_ && mode() == VideoMode::graphics_320x200) presenter_->publish(memory(), palette());
}

void SdlDisplay::on_palette_written(std::uint8_t index) {
  if (settings_.skip != nullptr && settings_.skip->skipping()) {
    interruption_.throw_if_requested();
    return;
  }
  if (!presenter_) return;
  presenter_->publish_palette_entry(index, palette()[index]);
  // Checked here too, so that a stretch of palette writes without frame copies can be ended.
  interruption_.throw_if_requested();
}

void SdlDisplay::end_controls() {
  if (presenter_) presenter_->end_controls();
}

void SdlDisplay::begin_controls() {
  frames_copied_ = 0;  // a screenshot's frame number counts from the run's start
  if (presenter_) presenter_->begin_controls();
}

void SdlDisplay::on_frame_copied() {
  // Counted while it skips too, so that a screenshot's frame number is the whole run's.
  ++frames_copied_;
  if (settings_.skip != nullptr && settings_.skip->skipping()) {
    settings_.skip->frame_copied();
    interruption_.throw_if_requested();
    return;
  }
  if (presenter_) {
    presenter_->publish_show_place(scene_, frames_copied_);
    presenter_->publish_memory(memory());
  }
  // Pacing applies without a window as well. The interruption is checked after the wait, because
  // one may have cut the wait short.
  pacer_.wait_for_next_frame();
  if (!presenter_) return;
  interruption_.throw_if_requested();
}

}  // namespace kakka
