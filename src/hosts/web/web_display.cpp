#include "hosts/web/web_display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hosts/web/page.h"

namespace kakka {

void PageFramePacer::wait_for_next_frame() {
  if (frames_per_second_ <= 0.0) {
    page::wait_until(page::now_ms());
    return;
  }
  const double period_ms = 1000.0 / frames_per_second_;
  if (!started_) {
    started_ = true;
    origin_ms_ = page::now_ms();
    frame_ = 0;
  }
  ++frame_;
  double due = origin_ms_ + static_cast<double>(frame_) * period_ms;
  const double now = page::now_ms();
  if (now > due + period_ms) {
    // Far behind (a tab in the background, a long stall): start a new schedule from now
    // instead of racing through the missed frames.
    origin_ms_ = now;
    frame_ = 0;
    due = now;
  }
  page::wait_until(due);
}

void TextGrid::clear() {
  cells_.fill(' ');
  column_ = 0;
  row_ = 0;
}

void TextGrid::new_line() {
  column_ = 0;
  if (++row_ < kRows) return;
  // Scrolls up by one row, as the text screen does.
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), std::uint8_t{' '});
  row_ = kRows - 1;
}

void TextGrid::put(std::uint8_t byte) {
  switch (byte) {
    case '\n':
      new_line();
      return;
    case '\r':
      column_ = 0;
      return;
    default:
      break;
  }
  cells_[static_cast<std::size_t>(row_ * kColumns + column_)] = byte == 0 ? ' ' : byte;
  if (++column_ == kColumns) new_line();
}

void TextGrid::write(std::string_view cp437_text) {
  for (const char c : cp437_text) put(static_cast<std::uint8_t>(c));
}

std::string TextGrid::row(int index) const {
  const auto* begin = cells_.data() + index * kColumns;
  std::string text(begin, begin + kColumns);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void WebDisplay::present() {
  palette_changed_ = false;
  if (mode() == VideoMode::graphics_320x200) {
    page::show_graphics(memory(), palette());
  } else {
    page::show_text(text_.characters());
  }
}

void WebDisplay::present_if_changed() {
  if (palette_changed_) present();
}

void WebDisplay::on_mode_set() {
  if (mode() == VideoMode::text_80x25) text_.clear();
  present();
}

void WebDisplay::on_palette_written(std::uint8_t /*index*/) {
  palette_changed_ = true;
}

void WebDisplay::on_frame_copied() {
  present();
  page::set_frame(frames_copied());
  pacer_.wait_for_next_frame();
}

void WebConsole::shown() {
  if (display_.mode() == VideoMode::text_80x25) display_.present();
}

void WebConsole::clear_screen() {
  text_.clear();
  shown();
}

void WebConsole::write(std::string_view cp437_text) {
  text_.write(cp437_text);
  shown();
}

void WebConsole::write_line_end() {
  text_.write("\r\n");
  shown();
}

int WebConsole::read_key() {
  page::set_state("menu");
  // The page keeps the keys; polled at a rate that a key press never notices.
  constexpr double kPollMs = 10.0;
  for (;;) {
    if (const std::optional<int> key = page::take_key()) return *key;
    page::wait_until(page::now_ms() + kPollMs);
  }
}

void WebClock::delay_ms(std::uint16_t milliseconds) {
  display_.present_if_changed();
  page::wait_until(page::now_ms() + milliseconds);
}

}  // namespace kakka
