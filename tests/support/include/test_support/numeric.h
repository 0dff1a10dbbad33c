// Numeric comparisons of tests.
#pragma once

#include <cmath>

namespace test_support {

// Distance of two 3-d points.
inline double Dist(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// True when a and b differ by at most tol, or by at most tol relative to the larger.
inline bool NearRel(double a, double b, double tol) {
  const double d = std::fabs(a - b);
  return d <= tol || d <= tol * std::fmax(std::fabs(a), std::fabs(b));
}

}  // namespace test_support
