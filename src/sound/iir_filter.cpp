#include "sound/iir_filter.h"

#include "sound/portable_math.h"

namespace kakka {

// The prewarped analogue cutoff k = tan(pi fc / fs) of the bilinear transform
// s = (1 - z^-1) / (1 + z^-1), in which the analogue cutoff is 1.

IirCoefficients butterworth_low_pass(double cutoff, double rate) {
  const double k = portable_tan_pi(cutoff / rate);
  const double k2 = k * k;
  const double sqrt2 = 1.4142135623730950488;
  const double norm = 1.0 / (1.0 + sqrt2 * k + k2);
  IirCoefficients c;
  c.b0 = k2 * norm;
  c.b1 = 2.0 * c.b0;
  c.b2 = c.b0;
  c.a1 = 2.0 * (k2 - 1.0) * norm;
  c.a2 = (1.0 - sqrt2 * k + k2) * norm;
  return c;
}

IirCoefficients first_order_low_pass(double cutoff, double rate) {
  const double k = portable_tan_pi(cutoff / rate);
  IirCoefficients c;
  c.b0 = k / (1.0 + k);
  c.b1 = c.b0;
  c.a1 = (k - 1.0) / (k + 1.0);
  return c;
}

IirCoefficients first_order_high_pass(double cutoff, double rate) {
  const double k = portable_tan_pi(cutoff / rate);
  IirCoefficients c;
  c.b0 = 1.0 / (1.0 + k);
  c.b1 = -c.b0;
  c.a1 = (k - 1.0) / (k + 1.0);
  return c;
}

}  // namespace kakka
