// A WAV file of the card's sound: 8-bit unsigned or 16-bit signed PCM, mono or stereo.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kit/card_format.h"

namespace kakka {

bool write_wav_file(const std::string& path, const CardOutput& format,
                    std::span<const std::uint8_t> pcm);

}  // namespace kakka
