// What turns the kit's samples at the card's rate into samples at the rate at which the
// sound leaves the program (the audio device's, the video's, the browser's). A
// polyphase FIR converter: each output sample is a weighted sum of the input samples
// around its instant, the weights read from a kernel table (256 phases per input sample,
// linearly interpolated between them), so any pair of rates works, in exact step (the
// position of output n is n * in_rate / out_rate, computed in whole numbers).
//
// Two kernels:
// - band_limited: a Kaiser-windowed sinc (80 taps on the slower side, beta 5.65, about
//   60 dB against images and aliases), flat to 0.45 of the slower rate and down at its
//   half. It is the "clean" conversion, and how a card that filters at half its rate
//   sounds.
// - held: each input sample held for its whole period (the staircase of a card's
//   converter), seen through an analogue low-pass of first or second order (or none),
//   then band-limited to the output's half rate only, so that the staircase's mirror
//   images above the card's half rate stay as loud as holding makes them, up to the
//   output's band. The analogue filter is applied to the held kernel itself on a fine
//   time grid, so its response is the analogue one at every frequency, not the bilinear
//   transform's, which bends near the output's half rate.
//
// Silence (zeros) comes before the first input. Arithmetic in double, coefficients from
// portable_math: the same bits natively and in wasm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kakka {

// An analogue low-pass in front of the line output: order 0 (none), 1 or 2 (Butterworth).
struct AnalogueLowPass {
  int order = 0;
  double cutoff = 0.0;  // Hz, -3 dB
};

class ResamplingKernel {
 public:
  static constexpr int kPhases = 256;

  static ResamplingKernel band_limited(std::uint32_t in_rate, std::uint32_t out_rate);
  static ResamplingKernel held(std::uint32_t in_rate, std::uint32_t out_rate,
                               AnalogueLowPass low_pass);

  // Output at position k + f (input frame k, fraction f in [0, 1)) weighs input frames
  // k + first_tap() ... k + first_tap() + taps() - 1.
  int first_tap() const { return first_tap_; }
  int taps() const { return taps_; }
  // The weights for phase q (0..kPhases), tap i: kernel(q / kPhases - (first_tap + i)).
  const double* phase(int q) const { return table_.data() + static_cast<std::size_t>(q) * taps_; }

 private:
  // `fine` holds the kernel at u = m / kPhases input frames, m from first_m.
  ResamplingKernel(const std::vector<double>& fine, long first_m);

  int first_tap_ = 0;
  int taps_ = 0;
  std::vector<double> table_;
};

class SampleRateConverter {
 public:
  SampleRateConverter(ResamplingKernel kernel, std::uint32_t in_rate, std::uint32_t out_rate,
                      int channels);

  std::uint32_t in_rate() const { return in_rate_; }
  std::uint32_t out_rate() const { return out_rate_; }
  int channels() const { return channels_; }

  // Input frames still to push before `output_frames` more can be pulled.
  std::uint64_t input_needed(std::uint64_t output_frames) const;
  // Output frames that the input pushed so far makes ready to pull.
  std::uint64_t output_ready() const;
  // Appends input frames (channels interleaved).
  void push(const double* interleaved, std::size_t frames);
  void push_frame(const double* frame);
  // The next output frames (channels interleaved); input_needed(frames) must be 0.
  void pull(double* interleaved, std::size_t frames);

  std::uint64_t frames_pushed() const { return pushed_; }
  std::uint64_t frames_pulled() const { return pulled_; }

 private:
  ResamplingKernel kernel_;
  std::uint32_t in_rate_;
  std::uint32_t out_rate_;
  int channels_;
  std::uint64_t pushed_ = 0;
  std::uint64_t pulled_ = 0;
  // Planar input history per channel; entry e is input frame e + dropped_ - lead_.
  std::vector<std::vector<double>> history_;
  std::uint64_t dropped_ = 0;
  std::uint64_t lead_ = 0;  // zeros in front of input frame 0
};

}  // namespace kakka
