// Ordering of three doubles (a point or a colour) in which values that differ by at most
// 1e-6 in every component are one key.
#pragma once

#include <array>

struct PointToleranceLess {
  static constexpr double kTolerance = 1e-6;
  bool operator()(const double* a, const double* b) const {
    for (int i = 0; i < 3; ++i) {
      double d = a[i] - b[i];
      if (d > kTolerance || d < -kTolerance) return a[i] < b[i];
    }
    return false;
  }
  bool operator()(const std::array<double, 3>& a, const std::array<double, 3>& b) const {
    return (*this)(a.data(), b.data());
  }
};
