// A WAV file of the card's sound: 8-bit unsigned or 16-bit signed PCM, mono or stereo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "kit/card_format.h"

namespace kakka {

bool write_wav_file(const std::filesystem::path& path, const CardOutput& format,
                    std::span<const std::uint8_t> pcm);

}  // namespace kakka
