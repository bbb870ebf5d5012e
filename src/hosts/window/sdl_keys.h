// A key pressed in the window as the console reads it.
#pragma once

#include <cstdint>
#include <optional>

namespace kakka {

// The character that a key pressed in the window gives the console: printable ASCII as it
// is, the number pad's digits as digits, Enter, Escape, Backspace and Tab as their control
// codes, the letters beyond ASCII as cp437_key gives them (output/console_key.h), any other
// key 0 (a key without a character); none for a modifier alone.
std::optional<int> console_key(std::int32_t sdl_keycode);

}  // namespace kakka
