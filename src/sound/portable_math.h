// Sine, tangent and the Kaiser window's Bessel function from additions,
// multiplications and divisions alone, in double precision. The C library's versions
// may round their last bit differently on each system (the browser's wasm has its own),
// while these give the same bits wherever IEEE doubles are computed without fused
// multiply-add, which the output folder is compiled to do (-ffp-contract=off). They are
// for filter design, not for speed.
#pragma once

namespace kakka {

inline constexpr double kPi = 3.141592653589793238462643383279502884;

// sin(pi * x) for any finite x.
double portable_sin_pi(double x);
// cos(pi * x) for any finite x.
double portable_cos_pi(double x);
// tan(pi * x), for |x| < 0.5.
double portable_tan_pi(double x);
// The modified Bessel function of the first kind and order 0, for 0 <= x <= 50.
double bessel_i0(double x);

}  // namespace kakka
