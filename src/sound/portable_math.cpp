#include "sound/portable_math.h"

#include <cmath>

namespace kakka {

namespace {

// sin(pi * r) for |r| <= 0.25, by its Taylor series (the terms fall below 1e-17).
double sin_pi_near_zero(double r) {
  const double a = kPi * r;
  const double a2 = a * a;
  double term = a;
  double sum = a;
  for (int k = 1; k <= 11; ++k) {
    term = -term * a2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// cos(pi * r) for |r| <= 0.25.
double cos_pi_near_zero(double r) {
  const double a = kPi * r;
  const double a2 = a * a;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 11; ++k) {
    term = -term * a2 / static_cast<double>((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

double portable_sin_pi(double x) {
  // x = 2m + 0.5q + r with |r| <= 0.25; floor and the subtractions are exact here.
  const double two = x - 2.0 * std::floor(x * 0.5);  // [0, 2)
  const double quarter = std::floor(two * 2.0 + 0.5);  // 0..4
  const double r = two - quarter * 0.5;
  switch (static_cast<int>(quarter)) {
    case 0:
    case 4: return sin_pi_near_zero(r);
    case 1: return cos_pi_near_zero(r);
    case 2: return -sin_pi_near_zero(r);
    default: return -cos_pi_near_zero(r);
  }
}

double portable_cos_pi(double x) {
  return portable_sin_pi(x + 0.5);
}

double portable_tan_pi(double x) {
  return portable_sin_pi(x) / portable_cos_pi(x);
}

double bessel_i0(double x) {
  // The power series sum of ((x/2)^k / k!)^2; every term is positive, so it converges
  // without cancellation, and by k = 100 the terms are far below the sum's last bit.
  const double half_squared = x * x * 0.25;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 100; ++k) {
    term = term * half_squared / static_cast<double>(k * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace kakka
