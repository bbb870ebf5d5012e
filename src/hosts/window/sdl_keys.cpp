#include "hosts/window/sdl_keys.h"

#include <SDL.h>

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
  if (sdl_keycode >= SDLK_KP_DIVIDE && sdl_keycode <= SDLK_KP_PERIOD) return kKeyTypesText;
  // The keys of letters beyond ASCII are their characters' code points.
  if ((sdl_keycode & SDLK_SCANCODE_MASK) == 0 && sdl_keycode >= 0x80) return kKeyTypesText;
  return 0;
}

std::u32string code_points_of(const char* utf8) {
  std::u32string out;
  const auto* byte = reinterpret_cast<const unsigned char*>(utf8);
  while (*byte != 0) {
    const int length = *byte < 0x80 ? 1 : (*byte >> 5) == 0x6 ? 2 : (*byte >> 4) == 0xE ? 3
                                                                : (*byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0) break;
    char32_t code_point = length == 1 ? *byte : *byte & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      if ((byte[i] & 0xC0) != 0x80) return out;
      code_point = (code_point << 6) | (byte[i] & 0x3F);
    }
    out.push_back(code_point);
    byte += length;
  }
  return out;
}

}  // namespace kakka
