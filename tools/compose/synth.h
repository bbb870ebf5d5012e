// Small sound-making helpers: waveforms, envelopes, deterministic noise, and the
// step from floating-point sound to 8-bit unsigned sample data.
#pragma once

#include <cstdint>
#include <vector>

namespace kakka::compose {

using Wave = std::vector<double>;

// The rate at which every instrument is made: C-4 of a 64-sample cycle is
// 16726 / 64 = 261.3 Hz, the classic 8363 Hz rate at twice the resolution.
inline constexpr int kSampleRate = 16726;
inline constexpr int kCycle = 64;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kBaseFrequency = static_cast<double>(kSampleRate) / kCycle;

// A fixed-seed generator, so that every build makes the same noise.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next();  // -1 .. 1

 private:
  std::uint32_t state_;
};

// One cycle of a band-limited sawtooth-like wave with harmonic amplitudes
// 1/k^tilt, up to the given harmonic, sampled at `length` points.
Wave harmonic_cycle(int length, int harmonics, double tilt);

// One cycle of a pulse wave with the given duty (0..1), edges softened over
// `soft` samples to tame the top end.
Wave pulse_cycle(int length, double duty, int soft);

// Scales so that the largest magnitude is `peak` (of 1.0).
void normalise(Wave& wave, double peak);

// Signed -1..1 to unsigned 8-bit, 0x80 = silence, rounded to nearest.
std::vector<std::uint8_t> to_unsigned8(const Wave& wave);

// The number of samples in `seconds` at kSampleRate.
int samples_for(double seconds);

}  // namespace kakka::compose
