// The small recursive filters of the cards' analogue output: a second-order section
// (direct form I) and the designs that the output stage uses, each the bilinear transform
// of its analogue prototype with the cutoff prewarped, so that the digital filter has the
// analogue one's -3 dB point exactly. Coefficients come from portable_math, so a filter
// designed for the same rates has the same bits natively and in the browser.
#pragma once

namespace kakka {

struct IirCoefficients {
  // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Second-order Butterworth low-pass (Q = 1/sqrt 2), -3 dB at `cutoff` Hz.
IirCoefficients butterworth_low_pass(double cutoff, double rate);
// First-order low-pass (one real pole), -3 dB at `cutoff` Hz.
IirCoefficients first_order_low_pass(double cutoff, double rate);
// First-order high-pass (a coupling capacitor), -3 dB at `cutoff` Hz.
IirCoefficients first_order_high_pass(double cutoff, double rate);

class IirFilter {
 public:
  IirFilter() = default;
  explicit IirFilter(const IirCoefficients& coefficients) : c_(coefficients) {}

  double step(double x) {
    double y = c_.b0 * x + c_.b1 * x1_ + c_.b2 * x2_ - c_.a1 * y1_ - c_.a2 * y2_;
    // A decaying tail stops at zero before it reaches the slow subnormal numbers.
    if (y < 1e-30 && y > -1e-30) y = 0.0;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }
  void reset() { x1_ = x2_ = y1_ = y2_ = 0.0; }
  const IirCoefficients& coefficients() const { return c_; }

 private:
  IirCoefficients c_;
  double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

}  // namespace kakka
