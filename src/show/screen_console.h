// The console as DOS had it: what the program writes goes into the display's text memory
// (a line end is CR LF), and keys come from the keyboard given. Another console can follow
// along (a terminal that shows the same text), but keys are read from the keyboard alone.
#pragma once

#include <functional>
#include <utility>
#include <string_view>

#include "machine/console.h"
#include "machine/display.h"

namespace kakka {

class ScreenConsole : public Console {
 public:
  // `read_key` gives one key as Console::read_key does (0..255, or -1 when input has ended).
  ScreenConsole(MemoryDisplay& display, std::function<int()> read_key, Console* mirror = nullptr)
      : display_(display), read_key_(std::move(read_key)), mirror_(mirror) {}

  void clear_screen() override {
    display_.clear_text();
    if (mirror_ != nullptr) mirror_->clear_screen();
  }
  void write(std::string_view cp437_text) override {
    display_.write_text(cp437_text);
    if (mirror_ != nullptr) mirror_->write(cp437_text);
  }
  void write_line_end() override {
    display_.write_text("\r\n");
    if (mirror_ != nullptr) mirror_->write_line_end();
  }
  int read_key() override { return read_key_(); }

 private:
  MemoryDisplay& display_;
  std::function<int()> read_key_;
  Console* mirror_;
};

}  // namespace kakka
