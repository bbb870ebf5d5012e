#include "sound/sample_rate_converter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "sound/iir_filter.h"
#include "sound/portable_math.h"

namespace kakka {

namespace {

constexpr int kBandLimitedHalfTaps = 40;  // on the slower side
constexpr double kBandLimitedCutoff = 0.48;  // of the slower rate: flat to 0.457, gone by 0.503
constexpr int kHeldHalfTaps = 32;  // output frames
constexpr double kHeldCutoff = 0.475;  // of the output rate: flat to 0.447, gone by 0.503
constexpr double kKaiserBeta = 5.65;  // about 60 dB in the stop band
// The analogue filter's impulse response is cut where it has fallen by e^-14 (-122 dB).
constexpr double kDecayTimeConstants = 14.0;

// The windowed sinc of cutoff `fc` (cycles per input frame) and half width `half_width`
// (input frames) at u = m / kPhases, m from -half_m to half_m.
std::vector<double> windowed_sinc(double fc, double half_width, long half_m) {
  const double p = ResamplingKernel::kPhases;
  const double window_norm = 1.0 / bessel_i0(kKaiserBeta);
  std::vector<double> s(static_cast<std::size_t>(2 * half_m + 1), 0.0);
  for (long m = -half_m; m <= half_m; ++m) {
    const double u = static_cast<double>(m) / p;
    const double r = u / half_width;
    if (r >= 1.0 || r <= -1.0) continue;
    const double x = 2.0 * fc * u;
    const double sinc = m == 0 ? 1.0 : portable_sin_pi(x) / (kPi * x);
    const double window = bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) * window_norm;
    s[static_cast<std::size_t>(m + half_m)] = 2.0 * fc * sinc * window;
  }
  return s;
}

// The sum over the taps of x[i] times the weight between phases a and b at t. Four
// running sums, each over every fourth tap and added up in a fixed order at the end: the
// additions do not wait on each other, and the order (so the result) is the same on every
// system, written out here rather than left to a compiler's reassociation.
double weighted_sum(const double* a, const double* b, double t, const double* x, int taps) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= taps; i += 4) {
    s0 += (a[i] + t * (b[i] - a[i])) * x[i];
    s1 += (a[i + 1] + t * (b[i + 1] - a[i + 1])) * x[i + 1];
    s2 += (a[i + 2] + t * (b[i + 2] - a[i + 2])) * x[i + 2];
    s3 += (a[i + 3] + t * (b[i + 3] - a[i + 3])) * x[i + 3];
  }
  for (; i < taps; ++i) s0 += (a[i] + t * (b[i] - a[i])) * x[i];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

ResamplingKernel ResamplingKernel::band_limited(std::uint32_t in_rate, std::uint32_t out_rate) {
  const double slower = std::min(in_rate, out_rate);
  const double fc = kBandLimitedCutoff * slower / in_rate;
  const double half_width = kBandLimitedHalfTaps * (in_rate / slower);
  const auto half_m = static_cast<long>(std::ceil(half_width * kPhases));
  return ResamplingKernel(windowed_sinc(fc, half_width, half_m), -half_m);
}

ResamplingKernel ResamplingKernel::held(std::uint32_t in_rate, std::uint32_t out_rate,
                                        AnalogueLowPass low_pass) {
  const double p = kPhases;
  const double fc = kHeldCutoff * out_rate / in_rate;
  const double half_width = kHeldHalfTaps * (static_cast<double>(in_rate) / out_rate);
  const auto half_m = static_cast<long>(std::ceil(half_width * p));
  const std::vector<double> s = windowed_sinc(fc, half_width, half_m);

  // The held sample: the band limit integrated over one input period [u - 1, u]
  // (trapezoids on the fine grid), from u = -half_width to half_width + 1.
  std::vector<double> prefix(s.size() + 1, 0.0);
  for (std::size_t i = 0; i < s.size(); ++i) prefix[i + 1] = prefix[i] + s[i];
  auto s_at = [&](long m) {  // m counted from -half_m
    return m < 0 || m >= static_cast<long>(s.size()) ? 0.0 : s[static_cast<std::size_t>(m)];
  };
  auto prefix_at = [&](long m) {  // sum of s[0..m]
    return prefix[static_cast<std::size_t>(std::clamp(m + 1, 0L, static_cast<long>(s.size())))];
  };
  double decay_frames = 0.0;
  if (low_pass.order > 0) {
    const double omega = 2.0 * kPi * low_pass.cutoff;
    const double sigma = low_pass.order == 2 ? omega / 1.4142135623730950488 : omega;
    decay_frames = kDecayTimeConstants * in_rate / sigma;
  }
  const long length = static_cast<long>(s.size()) + kPhases +
                      static_cast<long>(std::ceil(decay_frames * p));
  std::vector<double> held(static_cast<std::size_t>(length), 0.0);
  for (long m = 0; m < length; ++m) {
    const double sum = prefix_at(m) - prefix_at(m - kPhases - 1) -
                       0.5 * (s_at(m) + s_at(m - kPhases));
    held[static_cast<std::size_t>(m)] = sum / p;
  }
  if (low_pass.order > 0) {
    const double fine_rate = p * in_rate;
    IirFilter filter(low_pass.order == 2 ? butterworth_low_pass(low_pass.cutoff, fine_rate)
                                         : first_order_low_pass(low_pass.cutoff, fine_rate));
    for (double& value : held) value = filter.step(value);
  }
  return ResamplingKernel(held, -half_m);
}

ResamplingKernel::ResamplingKernel(const std::vector<double>& fine, long first_m) {
  const long last_m = first_m + static_cast<long>(fine.size()) - 1;
  // u = q / P - j lies in [first_m / P, last_m / P] for some q in [0, P] only for these j.
  first_tap_ = static_cast<int>(std::floor(-static_cast<double>(last_m) / kPhases));
  const int last_tap = static_cast<int>(std::ceil(1.0 - static_cast<double>(first_m) / kPhases));
  taps_ = last_tap - first_tap_ + 1;
  table_.assign(static_cast<std::size_t>(kPhases + 1) * taps_, 0.0);
  for (int q = 0; q <= kPhases; ++q) {
    double* row = table_.data() + static_cast<std::size_t>(q) * taps_;
    double sum = 0.0;
    for (int i = 0; i < taps_; ++i) {
      const long m = q - static_cast<long>(first_tap_ + i) * kPhases;
      if (m >= first_m && m <= last_m) row[i] = fine[static_cast<std::size_t>(m - first_m)];
      sum += row[i];
    }
    // Every phase passes a constant exactly: no ripple at the converter's beat.
    for (int i = 0; i < taps_; ++i) row[i] /= sum;
  }
}

SampleRateConverter::SampleRateConverter(ResamplingKernel kernel, std::uint32_t in_rate,
                                         std::uint32_t out_rate, int channels)
    : kernel_(std::move(kernel)), in_rate_(in_rate), out_rate_(out_rate), channels_(channels) {
  if (in_rate == 0 || out_rate == 0 || channels < 1 || channels > 8)
    throw std::invalid_argument("sample rate converter: rates above 0, 1 to 8 channels");
  lead_ = static_cast<std::uint64_t>(-kernel_.first_tap());
  history_.assign(static_cast<std::size_t>(channels), std::vector<double>(lead_, 0.0));
}

std::uint64_t SampleRateConverter::input_needed(std::uint64_t output_frames) const {
  if (output_frames == 0) return 0;
  const std::uint64_t last = pulled_ + output_frames - 1;
  const auto base = static_cast<std::int64_t>(last * in_rate_ / out_rate_);
  const std::int64_t need = base + kernel_.first_tap() + kernel_.taps();
  return need > static_cast<std::int64_t>(pushed_)
             ? static_cast<std::uint64_t>(need) - pushed_ : 0;
}

std::uint64_t SampleRateConverter::output_ready() const {
  // Output n is ready once floor(n * in / out) + first_tap + taps <= pushed.
  const std::int64_t last_base =
      static_cast<std::int64_t>(pushed_) - kernel_.first_tap() - kernel_.taps();
  if (last_base < 0) return 0;
  const std::uint64_t ready =
      ((static_cast<std::uint64_t>(last_base) + 1) * out_rate_ - 1) / in_rate_ + 1;
  return ready > pulled_ ? ready - pulled_ : 0;
}

void SampleRateConverter::push(const double* interleaved, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) push_frame(interleaved + f * channels_);
}

void SampleRateConverter::push_frame(const double* frame) {
  for (int c = 0; c < channels_; ++c) history_[static_cast<std::size_t>(c)].push_back(frame[c]);
  ++pushed_;
}

void SampleRateConverter::pull(double* interleaved, std::size_t frames) {
  if (input_needed(frames) != 0)
    throw std::logic_error("sample rate converter: pulled before its input was pushed");
  const int taps = kernel_.taps();
  const double phases = ResamplingKernel::kPhases;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint64_t position = pulled_ * in_rate_;
    const std::uint64_t base = position / out_rate_;
    const double fraction = static_cast<double>(position % out_rate_) / out_rate_;
    const double fine = fraction * phases;
    const int q = static_cast<int>(fine);
    const double t = fine - q;
    const double* a = kernel_.phase(q);
    const double* b = kernel_.phase(q + 1);
    // Input frame base + first_tap + i is history entry base + i - dropped_.
    const std::size_t start = static_cast<std::size_t>(base - dropped_);
    for (int c = 0; c < channels_; ++c)
      *interleaved++ = weighted_sum(a, b, t, history_[static_cast<std::size_t>(c)].data() + start,
                                    taps);
    ++pulled_;
  }
  // Forget what no later output reaches, in large steps.
  const std::uint64_t next_base = pulled_ * in_rate_ / out_rate_;
  if (next_base - dropped_ > 8192) {
    const std::uint64_t drop = next_base - dropped_;
    for (auto& channel : history_)
      channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped_ += drop;
  }
}

}  // namespace kakka
