/*
 * Maps a key's character to one console byte, or to none.
 */
#include "output/console_key.h"

namespace kakka {

std::optional<std::uint8_t> cp437_key(char32_t code_point) {
  // Below 0x80 both codes agree, so the narrowing loses nothing.
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  switch (code_point) {
    case U'ä': return 0x84;
    case U'ö': return 0x94;
    case U'Ä': return 0x8E;
    default: return std::nullopt;
  }
}

}  // namespace kakka
