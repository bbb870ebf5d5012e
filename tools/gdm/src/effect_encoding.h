// How each effect the writer offers becomes an effect byte and a parameter
// byte, and which parameters it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gdm/module.h"

namespace kakka::gdm {

struct EncodedEffect {
  std::uint8_t number;  // 0x00..0x1F
  std::uint8_t parameter;
};

inline constexpr std::uint8_t kSetVolumeNumber = 0x0C;

// The bytes of an effect, or nothing (and a reason in *why) when the parameter
// is one the two readers would play differently. order_count bounds a jump.
std::optional<EncodedEffect> encode_effect(const Effect& effect, int order_count, std::string* why);

}  // namespace kakka::gdm
