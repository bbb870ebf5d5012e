/*
 * Writes samples out byte by byte, so the result depends on neither the host's byte order nor
 * `out`'s alignment.
 */
#include "kit/card_format.h"

namespace kakka {

void quantise_for_card(std::span<const std::int16_t> samples, std::uint8_t bits,
                       std::uint8_t* out) {
  if (bits == 8) {
    // Arithmetic shift: -32768..32767 becomes -128..127, then 0..255 with 128 silent.
    for (const std::int16_t sample : samples)
      *out++ = static_cast<std::uint8_t>((sample >> 8) + 128);
    return;
  }
  // Every `bits` value except 8 lands here: -2 is 0xFFFE, written as 0xFE, 0xFF.
  for (const std::int16_t sample : samples) {
    const auto word = static_cast<std::uint16_t>(sample);
    *out++ = static_cast<std::uint8_t>(word & 0xFF);
    *out++ = static_cast<std::uint8_t>(word >> 8);
  }
}

}  // namespace kakka
