/*
 * Sorts SDL key codes into control codes, keys whose character arrives as typed text, and keys
 * without a character, and splits that typed text into code points.
 */
#include "hosts/window/sdl_keys.h"

#include <SDL.h>

#include <string_view>

#include "show/cp437_key.h"

namespace kakka {

std::optional<int> console_key(std::int32_t sdl_keycode) {
  switch (sdl_keycode) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return std::nullopt;
    case SDLK_RETURN: case SDLK_KP_ENTER:
      return '\r';
    case SDLK_ESCAPE:
      return 0x1B;
    case SDLK_BACKSPACE:
      return '\b';
    case SDLK_TAB:
      return '\t';
    default:
      break;
  }
  if (sdl_keycode >= 0x20 && sdl_keycode < 0x7F) return kKeyTypesText;
  // Keypad Enter lies inside this range but has already been answered by the switch.
  if (sdl_keycode >= SDLK_KP_DIVIDE && sdl_keycode <= SDLK_KP_PERIOD) return kKeyTypesText;
  // The keys of letters beyond ASCII are their characters' code points.
  if ((sdl_keycode & SDLK_SCANCODE_MASK) == 0 && sdl_keycode >= 0x80) return kKeyTypesText;
  // Arrows and function keys end here, as does Delete, whose code 0x7F lies just past the ASCII
  // range above.
  return 0;
}

std::u32string code_points_of(const char* utf8) {
  std::u32string out;
  std::string_view rest(utf8);
  // Each step drops the bytes of one character: é takes two and gives 0xE9.
  while (const std::optional<Utf8Character> typed = first_utf8_character(rest)) {
    out.push_back(typed->code_point);
    rest.remove_prefix(typed->length);
  }
  return out;
}

}  // namespace kakka
