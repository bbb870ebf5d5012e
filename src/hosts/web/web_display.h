// The display and the clock of the show in a browser: picture memory and palette drawn on
// the page's canvas, the frames paced to the page's clock, every wait a turn for the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/web/page.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/display.h"

namespace kakka {

// One frame per period on an absolute schedule (origin + n / fps on performance.now()),
// so that late wake-ups never add up to drift; 0 frames per second runs unpaced, with
// only a turn for the page at each frame.
class PageFramePacer {
 public:
  explicit PageFramePacer(double frames_per_second) : frames_per_second_(frames_per_second) {}
  void wait_for_next_frame();

 private:
  double frames_per_second_;
  bool started_ = false;
  double origin_ms_ = 0.0;
  std::int64_t frame_ = 0;
};

// The text screen of the menu and the status lines: 80 x 25 characters of code page 437
// with a cursor, written as DOS writes text (line feed, carriage return, scrolling).
class TextGrid {
 public:
  static constexpr int kColumns = page::kTextColumns;
  static constexpr int kRows = page::kTextRows;

  void clear();
  void write(std::string_view cp437_text);
  const std::uint8_t* characters() const { return cells_.data(); }
  // The characters of one row, trailing blanks removed (for tests).
  std::string row(int index) const;

 private:
  void put(std::uint8_t byte);
  void new_line();

  std::array<std::uint8_t, kColumns * kRows> cells_{};
  int column_ = 0;
  int row_ = 0;
};

// What the page shows: the text grid in text mode, the picture in graphics mode. Setting
// the text mode clears the grid, as it clears the text screen.
class WebDisplay : public MemoryDisplay {
 public:
  WebDisplay(TextGrid& text, PageFramePacer& pacer) : text_(text), pacer_(pacer) {}

  // Draws what the screen shows now (text or picture) on the canvas.
  void present();
  // Draws the picture again if a palette write came after the last drawing.
  void present_if_changed();

 protected:
  void on_mode_set() override;
  void on_palette_written(std::uint8_t index) override;
  void on_frame_copied() override;

 private:
  TextGrid& text_;
  PageFramePacer& pacer_;
  bool palette_changed_ = false;
};

// The console: the text grid on the page, the keys of the page's key events.
class WebConsole : public Console {
 public:
  WebConsole(TextGrid& text, WebDisplay& display) : text_(text), display_(display) {}
  void clear_screen() override;
  void write(std::string_view cp437_text) override;
  void write_line_end() override;
  // Waits, the page running, for a key; never ends by itself (a page has no end of input).
  int read_key() override;

 private:
  void shown();

  TextGrid& text_;
  WebDisplay& display_;
};

// The demo's waits, for real on the page's clock; a palette changed before a wait shows.
class WebClock : public Clock {
 public:
  explicit WebClock(WebDisplay& display) : display_(display) {}
  void delay_ms(std::uint16_t milliseconds) override;

 private:
  WebDisplay& display_;
};

}  // namespace kakka
