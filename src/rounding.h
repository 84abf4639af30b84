// Hour totals and percentages: halves away from zero, in 64-bit floating point.
#pragma once

#include <cmath>

namespace bm {

inline double round2(double x) { return std::round(x * 100) / 100; }  // 0.125 -> 0.13
inline double round1(double x) { return std::round(x * 10) / 10; }

}  // namespace bm
