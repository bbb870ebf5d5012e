// A key from any host (the window, the terminal, the page) as the console reads it: its
// code page 437 code. Each host gives the key's character as a Unicode code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kakka {

// ASCII (0x00 to 0x7F) as it is; the letters of the program's own Finnish texts as code
// page 437 has them: ä 0x84, ö 0x94, Ä 0x8E. None for any other key beyond ASCII, which
// the console then does not see.
std::optional<std::uint8_t> cp437_key(char32_t code_point);

// The first character of UTF-8 text (as a terminal or a window's text input gives the keys
// typed): its code point and how many bytes it takes. None when the text is empty or starts
// with a sequence that is broken or not whole yet.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;
};
std::optional<Utf8Character> first_utf8_character(std::string_view text);

}  // namespace kakka
