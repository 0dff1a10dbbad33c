/*
 * Small geometry routines on caller-owned double arrays, with no state kept between calls. Lengths
 * and pivots are tested against a tolerance the caller passes in, and the tests are written so
 * that NaN fails them too. The angle and the perpendicular foot both normalise through qoxVecUnt
 * and take its nonzero return as their degenerate case. Where an output may alias an input, the
 * inputs are read or the result is built in locals before anything is written.
 */
#include "qox.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {

double qoxVecNrm(double tol, const double in[3], double out[3]) {
  const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  // The negated comparison also catches NaN, for which len <= tol would be false. A length that is
  // not finite is reported as 0.
  if (!(len > tol) || !std::isfinite(len)) {
    out[0] = out[1] = out[2] = 0.0;
    return std::isfinite(len) ? len : 0.0;
  }
  out[0] = in[0] / len;
  out[1] = in[1] / len;
  out[2] = in[2] / len;
  return len;
}

int qoxVecUnt(double tol, const double in[3], double out[3]) {
  const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  if (!(len > tol) || !std::isfinite(len)) return 1;
  out[0] = in[0] / len;
  out[1] = in[1] / len;
  out[2] = in[2] / len;
  return 0;
}

double qoxVecAng(double tol, const double a[3], const double b[3]) {
  double ua[3], ub[3];
  if (qoxVecUnt(tol, a, ua) != 0 || qoxVecUnt(tol, b, ub) != 0) return 0.0;
  // atan2 of |a x b| and a.b keeps full precision near 0 and pi, where acos does not.
  double c[3];
  qoxVecCrs(ua, ub, c);
  // The first argument is never negative, so the angle stays in 0..pi; opposite vectors give
  // atan2(0, -1), which is pi.
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), qoxVecDot(ua, ub));
}

int qoxVecPtL(double tol, const double point[3], const double origin[3], const double dir[3],
              double foot[3]) {
  double u[3];
  // Copied first because foot may be the same array as origin, which the loop below overwrites
  // element by element.
  const double o[3] = {origin[0], origin[1], origin[2]};
  if (qoxVecUnt(tol, dir, u) != 0) {
    std::memcpy(foot, o, sizeof o);
    return 1;
  }
  const double d[3] = {point[0] - o[0], point[1] - o[1], point[2] - o[2]};
  // Signed distance along the unit direction: point (3, 4, 5), origin (1, 1, 1) and dir (0, 0, 10)
  // give d = (2, 3, 4), s = 4 and foot (1, 1, 5).
  const double s = qoxVecDot(d, u);
  for (int i = 0; i < 3; ++i) foot[i] = o[i] + s * u[i];
  return 0;
}

void qoxVecCrs(const double a[3], const double b[3], double c[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  c[0] = x;
  c[1] = y;
  c[2] = z;
}

double qoxVecDot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void qoxMtxPrd(int n, int m, int k, const double* a, const double* b, double* c) {
  if (n <= 0 || m <= 0 || k <= 0) return;
  std::vector<double> r(static_cast<std::size_t>(n) * k, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < k; ++j) {
      double s = 0.0;
      for (int l = 0; l < m; ++l) s += a[i * m + l] * b[l * k + j];
      r[static_cast<std::size_t>(i) * k + j] = s;
    }
  std::memcpy(c, r.data(), r.size() * sizeof(double));
}

void qoxMtxCpy(int rows, int columns, const double* source, double* target) {
  if (rows <= 0 || columns <= 0 || source == target) return;
  // memmove, unlike memcpy, allows the two ranges to overlap.
  std::memmove(target, source, static_cast<std::size_t>(rows) * columns * sizeof(double));
}

void qoxMtxIni(int rows, int columns, double* matrix) {
  if (rows <= 0 || columns <= 0) return;
  std::memset(matrix, 0, static_cast<std::size_t>(rows) * columns * sizeof(double));
}

int qoxMtxInv(double tol, int n, const double* matrix, double* inverse) {
  if (n <= 0 || n > 64) return 1;
  const std::size_t nn = static_cast<std::size_t>(n);
  // Elimination runs on copies, so a singular matrix found halfway leaves inverse as it was.
  std::vector<double> a(matrix, matrix + nn * nn);
  std::vector<double> inv(nn * nn, 0.0);
  for (std::size_t i = 0; i < nn; ++i) inv[i * nn + i] = 1.0;
  // Gauss-Jordan with partial pivoting.
  for (std::size_t col = 0; col < nn; ++col) {
    std::size_t piv = col;
    for (std::size_t r = col + 1; r < nn; ++r)
      if (std::fabs(a[r * nn + col]) > std::fabs(a[piv * nn + col])) piv = r;
    const double p = a[piv * nn + col];
    // tol is absolute, not scaled to the matrix. Rows (1, 2, 3), (2, 4, 6), (0, 0, 1) leave only
    // zeros to pivot on in the second column, so 1 is returned.
    if (!(std::fabs(p) > tol) || !std::isfinite(p)) return 1;
    if (piv != col)
      for (std::size_t j = 0; j < nn; ++j) {
        std::swap(a[piv * nn + j], a[col * nn + j]);
        std::swap(inv[piv * nn + j], inv[col * nn + j]);
      }
    for (std::size_t j = 0; j < nn; ++j) {
      a[col * nn + j] /= p;
      inv[col * nn + j] /= p;
    }
    for (std::size_t r = 0; r < nn; ++r) {
      if (r == col) continue;
      // Held in a local because the loop below changes this very element when j reaches col.
      const double f = a[r * nn + col];
      if (f == 0.0) continue;
      for (std::size_t j = 0; j < nn; ++j) {
        a[r * nn + j] -= f * a[col * nn + j];
        inv[r * nn + j] -= f * inv[col * nn + j];
      }
    }
  }
  std::memcpy(inverse, inv.data(), nn * nn * sizeof(double));
  return 0;
}

void qoxBoxPnt(int count, const double* points, double box[6]) {
  box[0] = box[1] = box[2] = DBL_MAX;
  box[3] = box[4] = box[5] = -DBL_MAX;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      const double v = points[3 * i + c];
      if (v < box[c]) box[c] = v;
      // Not an else branch: the first point has to replace both starting bounds.
      if (v > box[3 + c]) box[3 + c] = v;
    }
}

void qoxBoxAdd(const double a[6], const double b[6], double result[6]) {
  double r[6];
  for (int c = 0; c < 3; ++c) {
    // The inverted box of an empty array is neutral here, since fmin(DBL_MAX, -2) is -2.
    r[c] = std::fmin(a[c], b[c]);
    r[3 + c] = std::fmax(a[3 + c], b[3 + c]);
  }
  std::memcpy(result, r, sizeof r);
}

}  // extern "C"
