#include "instruments.h"

#include <cmath>
#include <string>
#include <utility>

#include "synth.h"

namespace kakka::compose {
namespace {

constexpr double kPeak = 0.95;

gdm::Sample make_sample(std::string name, Wave wave, std::optional<std::size_t> loop_start,
                        int volume) {
  normalise(wave, kPeak);
  gdm::Sample s;
  s.name = std::move(name);
  s.data = to_unsigned8(wave);
  s.loop_start = loop_start;
  s.c4_rate = kSampleRate;
  s.volume = volume;
  return s;
}

// Several single cycles back to back, looped from the first.
gdm::Sample looped_cycle(std::string name, const Wave& cycle, int repeats, int volume) {
  Wave wave;
  for (int i = 0; i < repeats; ++i) wave.insert(wave.end(), cycle.begin(), cycle.end());
  return make_sample(std::move(name), std::move(wave), 0, volume);
}

gdm::Sample bell() {
  // Frequency modulation at an inharmonic 3.5 ratio, the index falling faster
  // than the level: a bright strike that mellows as it rings.
  const int length = samples_for(1.6);
  Wave wave(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double index = 2.2 * std::exp(-t / 0.25) + 0.3;
    const double level = std::exp(-t / 0.45) * std::min(1.0, t / 0.002);
    const double modulator = std::sin(2.0 * kPi * 3.5 * kBaseFrequency * t);
    const double carrier = std::sin(2.0 * kPi * kBaseFrequency * t + index * modulator);
    const double shimmer =
        0.25 * std::sin(2.0 * kPi * 2.0 * kBaseFrequency * t) * std::exp(-t / 0.2);
    wave[static_cast<std::size_t>(i)] = level * (carrier + shimmer);
  }
  return make_sample("bell", std::move(wave), std::nullopt, 48);
}

// A triad whose notes and their slightly sharp twins all complete whole cycles
// within one loop, so the chorus beats on without a click. Thirds and fifths
// are just (5:4 or 6:5, 3:2), which keeps the loop short.
gdm::Sample pad(std::string name, int third_cycles) {
  constexpr int kLoop = kCycle * 160;  // root: 160 cycles per loop
  const int cycles[] = {160, third_cycles, 240};
  Wave loop(kLoop, 0.0);
  for (int i = 0; i < kLoop; ++i) {
    const double x = 2.0 * kPi * i / kLoop;
    double v = 0.0;
    for (int c : cycles) {
      for (int twin = 0; twin < 2; ++twin) {
        const int n = c + twin;
        for (int k = 1; k <= 5; ++k) v += std::sin(k * n * x) / (k * k);
      }
    }
    loop[static_cast<std::size_t>(i)] = v;
  }
  // The attack: the loop's last quarter, faded in, in front of the loop, so
  // that the wave runs on without a break into the looped part.
  constexpr int kAttack = kLoop / 4;
  Wave wave;
  for (int i = 0; i < kAttack; ++i) {
    const double ramp = static_cast<double>(i) / kAttack;
    wave.push_back(loop[static_cast<std::size_t>(kLoop - kAttack + i)] * ramp);
  }
  wave.insert(wave.end(), loop.begin(), loop.end());
  return make_sample(std::move(name), std::move(wave), kAttack, 40);
}

gdm::Sample kick() {
  const int length = samples_for(0.32);
  Wave wave(static_cast<std::size_t>(length));
  double phase = 0.0;
  Noise noise(0x4B49434Bu);
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double frequency = 48.0 + 140.0 * std::exp(-t / 0.035);
    phase += 2.0 * kPi * frequency / kSampleRate;
    const double body = std::sin(phase) * std::exp(-t / 0.12);
    const double click = noise.next() * std::exp(-t / 0.003) * 0.4;
    wave[static_cast<std::size_t>(i)] = body + click;
  }
  return make_sample("kick", std::move(wave), std::nullopt, 64);
}

gdm::Sample snare() {
  const int length = samples_for(0.26);
  Wave wave(static_cast<std::size_t>(length));
  Noise noise(0x534E4152u);
  double previous = 0.0;
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double n = noise.next();
    const double bright = n - 0.6 * previous;  // tilt the noise upward
    previous = n;
    const double tone = std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.04);
    wave[static_cast<std::size_t>(i)] = 0.7 * tone + 0.8 * bright * std::exp(-t / 0.07);
  }
  return make_sample("snare", std::move(wave), std::nullopt, 52);
}

gdm::Sample metal(std::string name, double seconds, double decay, std::uint32_t seed, int volume) {
  const int length = samples_for(seconds);
  Wave wave(static_cast<std::size_t>(length));
  Noise noise(seed);
  double a = 0.0;
  double b = 0.0;
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double n = noise.next();
    const double high = n - a;  // two first differences: only the hiss is left
    a = n;
    const double higher = high - b;
    b = high;
    wave[static_cast<std::size_t>(i)] = higher * std::exp(-t / decay);
  }
  return make_sample(std::move(name), std::move(wave), std::nullopt, volume);
}

}  // namespace

std::vector<gdm::Sample> make_instruments() {
  std::vector<gdm::Sample> samples;
  samples.push_back(looped_cycle("pulse lead", pulse_cycle(kCycle, 0.25, 3), 4, 44));
  samples.push_back(bell());
  samples.push_back(looped_cycle("bass", harmonic_cycle(kCycle, 9, 1.3), 4, 56));
  samples.push_back(pad("pad major", 200));
  samples.push_back(pad("pad minor", 192));
  samples.push_back(looped_cycle("chip square", pulse_cycle(kCycle, 0.5, 4), 4, 30));
  {
    Wave flute(static_cast<std::size_t>(kCycle));
    for (int i = 0; i < kCycle; ++i) {
      const double x = 2.0 * kPi * i / kCycle;
      flute[static_cast<std::size_t>(i)] =
          std::sin(x) + 0.22 * std::sin(2 * x) + 0.08 * std::sin(3 * x);
    }
    samples.push_back(looped_cycle("flute", flute, 4, 48));
  }
  samples.push_back(kick());
  samples.push_back(snare());
  samples.push_back(metal("hat", 0.07, 0.018, 0x48415421u, 34));
  samples.push_back(metal("crash", 1.2, 0.4, 0x43524153u, 30));
  return samples;
}

}  // namespace kakka::compose
