// Hour totals and percentages: halves away from zero, in 64-bit floating point.
// A figure is always a finite number, so that no total or percentage is ever
// written as null: hours as large as a double goes are accepted and may
// already be stored, and a sum of them can pass the largest double.
#pragma once

#include <cfloat>
#include <cmath>

namespace bm {

// An overflowed value reads as the largest finite one of its sign; a value
// with no meaning (infinity less infinity) as 0.
inline double finite_figure(double x) {
  if (std::isnan(x)) return 0;
  if (std::isinf(x)) return std::copysign(DBL_MAX, x);
  return x;
}

namespace detail {
inline double round_scaled(double x, double scale) {
  x = finite_figure(x);
  // From 2^52 up every double is whole, so already rounded; scaling it could overflow.
  if (std::fabs(x) >= 0x1p52) return x;
  return std::round(x * scale) / scale;
}
}  // namespace detail

inline double round2(double x) { return detail::round_scaled(x, 100); }  // 0.125 -> 0.13
inline double round1(double x) { return detail::round_scaled(x, 10); }

}  // namespace bm
