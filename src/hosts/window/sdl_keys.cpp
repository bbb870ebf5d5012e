#include "hosts/window/sdl_keys.h"

#include <SDL.h>

#include "output/console_key.h"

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
    case SDLK_KP_0: return '0';
    case SDLK_KP_1: return '1';
    case SDLK_KP_2: return '2';
    case SDLK_KP_3: return '3';
    case SDLK_KP_4: return '4';
    case SDLK_KP_5: return '5';
    case SDLK_KP_6: return '6';
    case SDLK_KP_7: return '7';
    case SDLK_KP_8: return '8';
    case SDLK_KP_9: return '9';
    default:
      break;
  }
  if (sdl_keycode >= 0x20 && sdl_keycode < 0x7F) return sdl_keycode;
  // The keys of letters beyond ASCII are their characters' code points.
  if ((sdl_keycode & SDLK_SCANCODE_MASK) == 0 && sdl_keycode >= 0x80) {
    if (const std::optional<std::uint8_t> code = cp437_key(static_cast<char32_t>(sdl_keycode)))
      return *code;
  }
  return 0;
}

}  // namespace kakka
