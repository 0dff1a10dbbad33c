// B-spline basis functions and the evaluation of curves and surfaces (homogeneous
// de Boor with the quotient rule for derivatives).
#include <algorithm>
#include <cmath>

#include "lumo_internal.h"

namespace lumo {

// Returns s with knots[s] <= t < knots[s + 1], from p to n - 1, so that control points s - p to s
// exist. The range's end belongs to the last span that has a length: for order 3, n = 4 and knots
// 0 0 0 1 2 2 2, t = 1 gives 3, t = 0.5 gives 2 and t = 2 gives 3.
int findSpan(int order, int n, const std::vector<double>& knots, double t) {
  const int p = order - 1;
  if (t >= knots[n]) {
    // Last non-empty span.
    int s = n - 1;
    while (s > p && knots[s] >= knots[s + 1]) --s;
    return s;
  }
  if (t <= knots[p]) {
    int s = p;
    while (s < n - 1 && knots[s] >= knots[s + 1]) ++s;
    return s;
  }
  // A parameter that is no number (worked out from coordinates near the largest double) is past
  // every knot and below none: kept to the spans there are, the point read is no number either,
  // rather than read past the control points.
  auto it = std::upper_bound(knots.begin() + p, knots.begin() + n + 1, t);
  return std::clamp(static_cast<int>(it - knots.begin()) - 1, p, n - 1);
}

// Row k of ders holds the k-th derivatives of the order functions that are non-zero on the span;
// entry j belongs to control point span - p + j. The caller provides (nd + 1) * order values and
// keeps nd at or below the degree, or the table indices below turn negative.
void basisDerivs(int order, const std::vector<double>& U, int span, double t, int nd,
                 double* ders) {
  const int p = order - 1;
  // One table for two things: basis values on and above the diagonal, knot differences below it.
  // The derivatives need both.
  double ndu[kMaxOrder][kMaxOrder];
  double left[kMaxOrder], right[kMaxOrder];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - U[span + 1 - j];
    right[j] = U[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      // Repeated knots can make a difference zero; the quotient then counts as zero, here and in
      // the derivative steps.
      const double temp = ndu[j][r] != 0.0 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int j = 0; j <= p; ++j) ders[j] = ndu[j][p];
  if (nd <= 0) return;
  double a[2][kMaxOrder];
  for (int r = 0; r <= p; ++r) {
    // Two rows of a take turns: s1 holds the coefficients of the previous derivative, s2 those
    // being worked out.
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= nd; ++k) {
      double d = 0.0;
      const int rk = r - k, pk = p - k;
      if (r >= k) {
        a[s2][0] = ndu[pk + 1][rk] != 0.0 ? a[s1][0] / ndu[pk + 1][rk] : 0.0;
        d = a[s2][0] * ndu[rk][pk];
      }
      // j1 and j2 keep rk + j inside the functions of the lower degree, 0 to pk, where the table
      // has values.
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = ndu[pk + 1][rk + j] != 0.0 ? (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j]
                                              : 0.0;
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = ndu[pk + 1][r] != 0.0 ? -a[s1][k - 1] / ndu[pk + 1][r] : 0.0;
        d += a[s2][k] * ndu[r][pk];
      }
      ders[k * order + r] = d;
      std::swap(s1, s2);
    }
  }
  // The loops above leave out the factor p * (p - 1) * ...; for a cubic it is 3 for the first
  // derivative and 6 for the second.
  double f = p;
  for (int k = 1; k <= nd; ++k) {
    for (int j = 0; j <= p; ++j) ders[k * order + j] *= f;
    f *= (p - k);
  }
}

namespace {

// The point at t (within the range) from the span's point basis alone: the same operations in
// the same order as basisDerivs without derivatives and the point part of evalCurve's sums.
__attribute__((always_inline)) inline Vec3 pointInSpan(const LmCurve& c, int s, double t) {
  const double* U = c.knots.data();
  const int p = c.order - 1;
  double N[kMaxOrder], left[kMaxOrder], right[kMaxOrder];
  N[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - U[s + 1 - j];
    right[j] = U[s + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      const double temp = den != 0.0 ? N[r] / den : 0.0;
      // Works in place: N[r] was read into temp before being overwritten, so one row replaces the
      // table.
      N[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    N[j] = saved;
  }
  double x = 0, y = 0, z = 0, w = 0;
  const double* P = &c.cp[4 * static_cast<size_t>(s - p)];
  for (int j = 0; j <= p; ++j, P += 4) {
    const double b = N[j];
    x += b * P[0];
    y += b * P[1];
    z += b * P[2];
    w += b * P[3];
  }
  // Multiplies by the inverse as evalCurve does; dividing each coordinate instead could change the
  // last bits.
  const double inv = 1.0 / w;
  return {x * inv, y * inv, z * inv};
}

}  // namespace

// Fills out[0] to out[nd], with nd held to 0..2. A parameter outside the range gives the values at
// the nearer end.
void evalCurve(const LmCurve& c, double t, int nd, Vec3* out) {
  nd = std::clamp(nd, 0, 2);
  t = std::clamp(t, startParam(c), endParam(c));
  const int span = findSpan(c.order, c.n, c.knots, t);
  if (nd == 0) {
    out[0] = pointInSpan(c, span, t);
    return;
  }
  double ders[3 * kMaxOrder];
  // A curve of order 2 has no second basis derivative, so hw[2] stays zero. The second derivative
  // is still worked out below, since unequal weights can make it non-zero.
  const int ndb = std::min(nd, c.order - 1);
  basisDerivs(c.order, c.knots, span, t, ndb, ders);
  double hw[3][4] = {};
  for (int k = 0; k <= ndb; ++k)
    for (int j = 0; j < c.order; ++j) {
      const double* p = &c.cp[4 * static_cast<size_t>(span - c.order + 1 + j)];
      const double b = ders[k * c.order + j];
      for (int q = 0; q < 4; ++q) hw[k][q] += b * p[q];
    }
  const double w = hw[0][3];
  const Vec3 A0{hw[0][0], hw[0][1], hw[0][2]};
  const Vec3 C0 = mul(A0, 1.0 / w);
  out[0] = C0;
  if (nd >= 1) {
    const Vec3 A1{hw[1][0], hw[1][1], hw[1][2]};
    // Quotient rule for C = A / w: C' = (A' - w'C) / w here, and C'' = (A'' - 2w'C' - w''C) / w
    // below.
    const Vec3 C1 = mul(sub(A1, mul(C0, hw[1][3])), 1.0 / w);
    out[1] = C1;
    if (nd >= 2) {
      const Vec3 A2{hw[2][0], hw[2][1], hw[2][2]};
      out[2] = mul(sub(sub(A2, mul(C1, 2 * hw[1][3])), mul(C0, hw[2][3])), 1.0 / w);
    }
  }
}

CurvePoints::CurvePoints(const LmCurve& c)
    : c_(c),
      lo_(startParam(c)),
      hi_(endParam(c)),
      first_(findSpan(c.order, c.n, c.knots, lo_)),
      last_(findSpan(c.order, c.n, c.knots, hi_)),
      span_(first_) {}

// The same span as findSpan picks, so that boxes and other samples keep their bits.
Vec3 CurvePoints::at(double t) {
  const double* U = c_.knots.data();
  t = std::clamp(t, lo_, hi_);
  // Starts at the span of the last sample inside the range, so neighbouring parameters take few
  // steps. As at() changes span_, one object must not be used by two threads at once.
  int s = span_;
  if (t >= hi_) {
    s = last_;
  } else if (t <= lo_) {
    s = first_;
  } else {
    // Inside the range the span is the last knot not above t; the range's own end knots stop
    // both walks.
    while (U[s] > t) --s;
    while (U[s + 1] <= t) ++s;
    span_ = s;
  }
  return pointInSpan(c_, s, t);
}

// With nd above 0, out needs three entries: the point, then the derivatives along u and v. There
// are no second derivatives.
void evalSurface(const LmSurface& s, double u, double v, int nd, Vec3* out) {
  u = std::clamp(u, surfStart(s, 0), surfEnd(s, 0));
  v = std::clamp(v, surfStart(s, 1), surfEnd(s, 1));
  const int su = findSpan(s.order[0], s.n[0], s.knots[0], u);
  const int sv = findSpan(s.order[1], s.n[1], s.knots[1], v);
  double bu[2 * kMaxOrder], bv[2 * kMaxOrder];
  const int d = nd > 0 ? 1 : 0;
  basisDerivs(s.order[0], s.knots[0], su, u, d, bu);
  basisDerivs(s.order[1], s.knots[1], sv, v, d, bv);
  double S[4] = {}, Su[4] = {}, Sv[4] = {};
  const int ou = s.order[0], ov = s.order[1];
  for (int i = 0; i < ou; ++i) {
    // Rows follow u and v runs fastest within a row, the layout makeSurface takes.
    const size_t row = static_cast<size_t>(su - ou + 1 + i) * s.n[1];
    for (int j = 0; j < ov; ++j) {
      const double* p = &s.cp[4 * (row + sv - ov + 1 + j)];
      const double b = bu[i] * bv[j];
      for (int q = 0; q < 4; ++q) S[q] += b * p[q];
      if (d) {
        const double bdu = bu[ou + i] * bv[j], bdv = bu[i] * bv[ov + j];
        for (int q = 0; q < 4; ++q) {
          Su[q] += bdu * p[q];
          Sv[q] += bdv * p[q];
        }
      }
    }
  }
  const Vec3 P{S[0] / S[3], S[1] / S[3], S[2] / S[3]};
  out[0] = P;
  if (d) {
    out[1] = mul(sub(Vec3{Su[0], Su[1], Su[2]}, mul(P, Su[3])), 1.0 / S[3]);
    out[2] = mul(sub(Vec3{Sv[0], Sv[1], Sv[2]}, mul(P, Sv[3])), 1.0 / S[3]);
  }
}

}  // namespace lumo

using namespace lumo;

int nwGtPtVc(const double*, const LmCurve* c, double t, double p[3], double d1[3], double d2[3]) {
  if (!c || !p || !std::isfinite(t)) return 1;
  Vec3 out[3];
  // Asking for d2 without d1 works: the first derivative is computed on the way and just not
  // handed out.
  evalCurve(*c, t, d2 ? 2 : d1 ? 1 : 0, out);
  put(out[0], p);
  if (d1) put(out[1], d1);
  if (d2) put(out[2], d2);
  return 0;
}

int nfGtPtVc(const double*, const LmSurface* s, double u, double v, double p[3], double du[3],
             double dv[3]) {
  // Non-finite parameters are refused, while finite ones outside the range are clamped by
  // evalSurface.
  if (!s || !p || !std::isfinite(u) || !std::isfinite(v)) return 1;
  Vec3 out[3];
  evalSurface(*s, u, v, (du || dv) ? 1 : 0, out);
  put(out[0], p);
  if (du) put(out[1], du);
  if (dv) put(out[2], dv);
  return 0;
}

int vmM44x41(const double m[16], const double in[4], double out[4]) {
  if (!m || !in || !out) return 1;
  // The result is gathered here first so that in and out may be the same array. The matrix is read
  // row by row, with the vector as a column.
  double r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = m[4 * i] * in[0] + m[4 * i + 1] * in[1] + m[4 * i + 2] * in[2] + m[4 * i + 3] * in[3];
  for (int i = 0; i < 4; ++i) out[i] = r[i];
  return 0;
}
