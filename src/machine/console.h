// The text screen and the keyboard of the setup. Texts are code page 437 bytes.
#pragma once

#include <string_view>

namespace kakka {

class Console {
 public:
  virtual ~Console() = default;
  virtual void clear_screen() = 0;
  virtual void write(std::string_view cp437_text) = 0;
  virtual void write_line_end() = 0;
  // One key, read without echo: its character code 0..255, or -1 when input has ended.
  virtual int read_key() = 0;
};

}  // namespace kakka
