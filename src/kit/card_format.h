// The sound a card puts out: its rate, 8 or 16 bits, mono or stereo, and the bytes
// it takes (8-bit unsigned, 16-bit signed little-endian, channels interleaved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kakka {

struct CardOutput {
  std::uint32_t rate = 0;
  std::uint8_t bits = 16;
  std::uint8_t channels = 2;

  std::size_t bytes_per_frame() const { return std::size_t{bits} / 8 * channels; }
  // The byte that a silent 8-bit sample is; 16-bit silence is all zero bytes.
  std::uint8_t silence_byte() const { return bits == 8 ? 0x80 : 0x00; }
};

// Turns 16-bit signed samples (already interleaved as the card wants them) into the card's
// bytes: 8-bit cards keep the top 8 bits, offset to unsigned; 16-bit cards keep all.
// `out` takes samples.size() * bits / 8 bytes.
void quantise_for_card(std::span<const std::int16_t> samples, std::uint8_t bits, std::uint8_t* out);

}  // namespace kakka
