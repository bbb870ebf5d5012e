// The frame rate of the emulated machine, as the window's --fps and the page's ?fps= take
// it: 0 runs unpaced, as fast as the machine draws; else 1 to 10000 frames a second (below
// one the picture would stand still and the scenes no longer follow the music). It is
// written in decimal digits, whole or with a fraction: no exponent, no hexadecimal,
// nothing before or after the number.
#pragma once

#include <string>
#include <string_view>

namespace kakka {

// One frame per VGA refresh.
inline constexpr double kDefaultFramesPerSecond = 70.0;
inline constexpr double kLeastPacedFramesPerSecond = 1.0;
inline constexpr double kMostFramesPerSecond = 10000.0;

enum class FrameRateVerdict { rate, not_a_number, out_of_range };

struct FrameRateReading {
  FrameRateVerdict verdict = FrameRateVerdict::rate;
  // The rate read; kDefaultFramesPerSecond when the text is refused.
  double frames_per_second = kDefaultFramesPerSecond;
};

FrameRateReading read_frame_rate(std::string_view text);

// What a rate may be, in words: "0 (unpaced) or a number from 1 to 10000".
std::string frame_rate_rule();

}  // namespace kakka
