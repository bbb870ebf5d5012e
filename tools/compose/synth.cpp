/*
 * Builds looped wave cycles and noise as floating-point samples and converts them to 8-bit data.
 * The cycle builders do not limit their peaks to 1, so normalise has to run before to_unsigned8 if
 * clipping is to be avoided. Only Noise keeps state between calls.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace kakka::compose {

// Dropping the low 8 bits, the least random ones in such a generator, leaves 24, so results run
// from -1 to just under 1.
double Noise::next() {
  state_ = state_ * 1664525u + 1013904223u;
  return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
}

Wave harmonic_cycle(int length, int harmonics, double tilt) {
  Wave wave(static_cast<std::size_t>(length), 0.0);
  for (int i = 0; i < length; ++i) {
    const double phase = 2.0 * kPi * i / length;
    double v = 0.0;
    for (int k = 1; k <= harmonics; ++k) v += std::sin(k * phase) / std::pow(k, tilt);
    wave[static_cast<std::size_t>(i)] = v;
  }
  return wave;
}

Wave pulse_cycle(int length, double duty, int soft) {
  Wave wave(static_cast<std::size_t>(length), 0.0);
  const int high = static_cast<int>(std::lround(duty * length));
  for (int i = 0; i < length; ++i) wave[static_cast<std::size_t>(i)] = i < high ? 1.0 : -1.0;
  // A short circular moving average softens the two edges.
  Wave soft_wave(wave.size(), 0.0);
  const int width = std::max(1, soft);
  for (int i = 0; i < length; ++i) {
    double sum = 0.0;
    for (int k = 0; k < width; ++k) sum += wave[static_cast<std::size_t>((i + k) % length)];
    soft_wave[static_cast<std::size_t>(i)] = sum / width;
  }
  // Remove the offset an uneven duty leaves, so the loop sits around silence.
  double mean = 0.0;
  for (double v : soft_wave) mean += v;
  mean /= length;
  // With duty 0.25 the mean is -0.5, so the levels become 1.5 and -0.5.
  for (double& v : soft_wave) v -= mean;
  return soft_wave;
}

void normalise(Wave& wave, double peak) {
  double largest = 0.0;
  for (double v : wave) largest = std::max(largest, std::fabs(v));
  // A silent or empty wave stays as it is; scaling would divide by zero.
  if (largest <= 0.0) return;
  for (double& v : wave) v *= peak / largest;
}

std::vector<std::uint8_t> to_unsigned8(const Wave& wave) {
  std::vector<std::uint8_t> out;
  out.reserve(wave.size());
  for (double v : wave) {
    // Scaling by 127 gives bytes 1 to 255, symmetrical about 128.
    const long level = std::lround(std::clamp(v, -1.0, 1.0) * 127.0);
    out.push_back(static_cast<std::uint8_t>(128 + level));
  }
  return out;
}

int samples_for(double seconds) {
  return static_cast<int>(std::lround(seconds * kSampleRate));
}

}  // namespace kakka::compose
