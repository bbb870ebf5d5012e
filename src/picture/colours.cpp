/*
 * Widens a whole palette to 8-bit colours, each entry keeping its index.
 */
#include "picture/colours.h"

namespace kakka {

Colours colours_of(const Palette& palette) {
  Colours colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = colour_of(palette[i]);
  return colours;
}

}  // namespace kakka
