#include "hosts/web/web_display.h"

#include <algorithm>
#include <span>

#include "hosts/web/page.h"
#include "machine/cp437.h"
#include "machine/program_exit.h"

namespace kakka {

namespace {
// One VGA refresh: how often a gentle fade under way is drawn again.
constexpr double kRefreshMs = 1000.0 / kVgaRefreshHz;
// Wake-ups come this much after a blink, so that the page's clock, read back, is past it.
constexpr double kWakeMarginMs = 0.1;
// How long a wait for the viewer's input sleeps at most when nothing on the screen
// changes by itself; the input's event ends it at once.
constexpr double kInputSliceMs = 60000.0;
// How far out of sight the program may fall behind the page's clock and still catch up
// (a browser wakes a page in the background once a second, later once a minute).
constexpr double kMostBehindMs = 5000.0;
}  // namespace

WebDisplay::WebDisplay(double frames_per_second)
    : frame_schedule_(frames_per_second, 1000.0),
      started_ms_(page::now_ms()),
      text_since_ms_(started_ms_),
      program_ms_(started_ms_),
      text_pixels_(kTextPixelCount) {}

void WebDisplay::present() {
  present_at(page::now_ms());
}

void WebDisplay::present_at(double now_ms) {
  palette_changed_ = false;
  if (mode() == VideoMode::graphics_320x200) {
    present_graphics(now_ms);
  } else {
    present_text(now_ms);
  }
}

void WebDisplay::present_text(double now_ms) {
  // Kept so that refresh can compare it with the blink of a later instant and draw only on a
  // difference.
  blink_shown_ = text_blink_at_seconds((now_ms - text_since_ms_) / 1000.0);
  render_text(text_screen(), blink_shown_,
              std::span<std::uint8_t, kTextPixelCount>(text_pixels_.data(), kTextPixelCount));
  page::show_picture(kTextPixelWidth, kTextPixelHeight, text_pixels_.data(), kVgaTextPalette.data(),
                     static_cast<int>(kVgaTextPalette.size()));
}

void WebDisplay::present_blink(double now_ms) {
  const TextBlink blink = text_blink_at_seconds((now_ms - text_since_ms_) / 1000.0);
  const std::span<std::uint8_t, kTextPixelCount> pixels(text_pixels_.data(), kTextPixelCount);
  blink_shown_ = blink;
  for (int row = 0; row < kTextRows; ++row) {
    if (!blink_changes_row(text_screen().cells(), text_screen().cursor(), row)) continue;
    render_text_row(text_screen().cells(), text_screen().cursor(), blink, row, pixels);
    page::show_picture(kTextPixelWidth, kTextPixelHeight, text_pixels_.data(),
                       kVgaTextPalette.data(), static_cast<int>(kVgaTextPalette.size()),
                       row * kTextCellHeight, kTextCellHeight);
  }
}

void WebDisplay::present_graphics(double now_ms) {
  const double seconds = (now_ms - started_ms_) / 1000.0;
  const Palette* shown = &palette();
  if (page::gentle_wanted()) {
    if (!gentle_) {
      gentle_.emplace();
      gentle_began_ = true;
    }
    shown = &gentle_->palette_at(seconds, palette());
  } else {
    gentle_.reset();
  }
  colours_ = colours_of(*shown);
  page::show_picture(kPictureWidth, kPictureHeight, memory().data(), colours_.data(),
                     static_cast<int>(colours_.size()));
  if (gentle_ && page::scanouts_watched())
    page::tell_scanout(seconds, gentle_began_, palette(), colours_.data());
  gentle_began_ = false;
  picture_shown_ms_ = now_ms;
}

void WebDisplay::present_if_changed() {
  if (palette_changed_) present();
}

std::optional<double> WebDisplay::next_change_ms(double now_ms) const {
  if (mode() == VideoMode::text_80x25) {
    // The page's clock, read back at the wake-up, must be past the blink.
    return text_since_ms_ + next_text_blink_change((now_ms - text_since_ms_) / 1000.0) * 1000.0 +
           kWakeMarginMs;
  }
  if (gentle_ && !gentle_->settled()) return picture_shown_ms_ + kRefreshMs;
  return std::nullopt;
}

void WebDisplay::refresh(double now_ms) {
  if (mode() == VideoMode::text_80x25) {
    if (text_blink_at_seconds((now_ms - text_since_ms_) / 1000.0) != blink_shown_)
      present_blink(now_ms);
    return;
  }
  if (gentle_ && !gentle_->settled() && now_ms >= picture_shown_ms_ + kRefreshMs - kWakeMarginMs)
    present_at(now_ms);
}

double WebDisplay::program_now() {
  const double now = page::now_ms();
  if (!page::hidden() || now - program_ms_ > kMostBehindMs || now < program_ms_) program_ms_ = now;
  return program_ms_;
}

void WebDisplay::wait_until(double due_ms, bool or_input) {
  // Out of sight and behind: the wait is over before it begins (see program_now).
  if (!or_input && page::hidden() && due_ms <= page::now_ms()) {
    program_ms_ = std::max(program_ms_, due_ms);
    return;
  }
  wait_on_the_page(due_ms, or_input);
  program_ms_ = page::hidden() && !or_input ? due_ms : page::now_ms();
}

void WebDisplay::wait_on_the_page(double due_ms, bool or_input) {
  for (;;) {
    const double now = page::now_ms();
    refresh(now);
    const std::optional<double> next = next_change_ms(now);
    const bool last = !next || *next >= due_ms;
    page::sleep_until(last ? due_ms : *next, or_input);
    const double woken = page::now_ms();
    // Woken before its time: the input came.
    if (last || (or_input && woken < *next)) {
      refresh(woken);
      return;
    }
  }
}

void WebDisplay::hold_until_asked_again() {
  while (!page::take_run_again()) wait_until(page::now_ms() + kInputSliceMs, true);
}

void WebDisplay::mirror_text() {
  std::string rows;
  // In graphics mode rows stays empty, so leaving a text screen that was mirrored clears the
  // page's copy once.
  if (mode() == VideoMode::text_80x25) {
    for (int row = 0; row < kTextRows; ++row) {
      if (row > 0) rows += '\n';
      rows += cp437_to_utf8(text_screen().row_text(row));
    }
  }
  if (rows != mirrored_) {
    mirrored_ = rows;
    page::mirror_text(rows);
  }
}

void WebDisplay::on_mode_set() {
  const double now = page::now_ms();
  // Set before the drawing, which counts the blink from this instant.
  if (mode() == VideoMode::text_80x25) text_since_ms_ = now;
  present_at(now);
  mirror_text();
}

void WebDisplay::on_text_changed() {
  if (mode() == VideoMode::text_80x25) {
    present();
    mirror_text();
  }
}

void WebDisplay::on_palette_written(std::uint8_t /*index*/) {
  palette_changed_ = true;
}

void WebDisplay::leave_if_asked() {
  if (page::leave_asked()) throw ShowInterrupted{0};
}

void WebDisplay::on_frame_copied() {
  leave_if_asked();
  if (skip_ != nullptr && skip_->skipping()) {
    skip_->frame_copied();
    page::set_frame(frames_copied());
    return;
  }
  const double now = program_now();
  present_at(now);
  page::set_frame(frames_copied());
  wait_until(frame_schedule_.next_due(now));
}

int wait_for_page_key(WebDisplay& display) {
  page::set_state("menu");
  for (;;) {
    if (const std::optional<int> key = page::take_key()) return *key;
    display.wait_until(page::now_ms() + kInputSliceMs, true);
  }
}

void WebClock::delay_ms(std::uint16_t milliseconds) {
  display_.leave_if_asked();
  if (SceneSkip* skip = display_.skip(); skip != nullptr && skip->skipping()) {
    skip->waited(milliseconds);
    return;
  }
  display_.present_if_changed();
  display_.wait_until(display_.program_now() + milliseconds);
}

}  // namespace kakka
