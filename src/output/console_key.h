// A key from any host (the window, the terminal, the page) as the console reads it: its
// code page 437 code. Each host gives the key's character as a Unicode code point.
#pragma once

#include <cstdint>
#include <optional>

namespace kakka {

// ASCII (0x00 to 0x7F) as it is; the letters of the program's own Finnish texts as code
// page 437 has them: ä 0x84, ö 0x94, Ä 0x8E. None for any other key beyond ASCII, which
// the console then does not see.
std::optional<std::uint8_t> cp437_key(char32_t code_point);

}  // namespace kakka
