// A key pressed in the window as the console reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kakka {

// What a key pressed in the window gives the console: Enter, Escape, Backspace and Tab
// their control codes; a key that may type a character (the main block, the number pad,
// the letters beyond ASCII) kKeyTypesText, its character coming as the text typed (SDL's
// text input, so shift, Ctrl, Alt and NumLock give what they give on the keyboard: another
// character or none), as cp437_key reads it (show/cp437_key.h); any other key 0 (a key
// without a character); none for a modifier alone.
inline constexpr int kKeyTypesText = -1;
std::optional<int> console_key(std::int32_t sdl_keycode);

// The code points of UTF-8 text as SDL gives it; a broken sequence ends the text.
std::u32string code_points_of(const char* utf8);

}  // namespace kakka
