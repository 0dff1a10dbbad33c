// Boxes, lengths, plane intersections and point projection on curves.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "lumo_internal.h"

using namespace lumo;

namespace {

// Distinct knot spans of a curve.
std::vector<double> breaks(const LmCurve& c) {
  // Valid parameters run from knot order-1 to knot n. The strict comparison drops repeated knots,
  // so neighbouring entries always enclose a span of non-zero length: order 3, n 4 and knots 0 0 0
  // 1 2 2 2 give 0, 1, 2.
  std::vector<double> b;
  for (int i = c.order - 1; i <= c.n; ++i)
    if (b.empty() || c.knots[i] > b.back()) b.push_back(c.knots[i]);
  return b;
}

Vec3 at(const LmCurve& c, double t) {
  Vec3 p;
  evalCurve(c, t, 0, &p);
  return p;
}

}  // namespace

// The result is the tighter, side by side, of two boxes: one from curve samples, slightly widened,
// and one from the control points.
int nwBoxNbs(const double*, const LmCurve* c, double box[6]) {
  if (!c || !box) return 1;
  double b[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  CurvePoints points(*c);
  const double* U = c->knots.data();
  constexpr int kSamples = 32;
  // Each distinct knot span in turn; the end of one span is mostly the start of the next, and a
  // parameter sampled again adds nothing.
  double a = U[c->order - 1];
  std::uint64_t last = 0;
  // Needed because last starts as the bit pattern of 0.0: without this flag a curve beginning at
  // parameter 0 would lose its first sample.
  bool sampled = false;
  for (int k = c->order; k <= c->n; ++k) {
    const double e = U[k];
    // A repeated knot closes an empty span; a stays put until a larger knot arrives.
    if (!(e > a)) continue;
    for (int i = 0; i <= kSamples; ++i) {
      const double t = a + (e - a) * i / kSamples;
      const auto bits = std::bit_cast<std::uint64_t>(t);
      if (sampled && bits == last) continue;
      sampled = true;
      last = bits;
      const Vec3 p = points.at(t);
      for (int q = 0; q < 3; ++q) {
        b[q] = std::min(b[q], p[q]);
        b[3 + q] = std::max(b[3 + q], p[q]);
      }
    }
    a = e;
  }
  // Samples may miss an extreme between them: never exceed the control hull, which
  // bounds the curve, and widen by the sampling error otherwise.
  double h[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (int i = 0; i < c->n; ++i) {
    // Control points are stored as four doubles with the weight last and the coordinates
    // multiplied by it, hence the division.
    const double* q = &c->cp[4 * static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      h[k] = std::min(h[k], q[k] / q[3]);
      h[3 + k] = std::max(h[3 + k], q[k] / q[3]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The margin is a thousandth of the sampled extent on that axis: an extent of 200 gains 0.2 at
    // each end, while a flat axis gains nothing and stays flat.
    const double pad = (b[3 + k] - b[k]) * 1e-3;
    box[k] = std::max(h[k], b[k] - pad);
    box[3 + k] = std::min(h[3 + k], b[3 + k] + pad);
  }
  return 0;
}

// Uses the control points alone, with no sampling, so with positive weights the box encloses the
// surface but can be larger than it.
int nfBoxNbf(const double*, const LmSurface* s, double box[6]) {
  if (!s || !box) return 1;
  for (int k = 0; k < 3; ++k) {
    box[k] = 1e300;
    box[3 + k] = -1e300;
  }
  for (size_t i = 0; i < s->cp.size(); i += 4)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], s->cp[i + k] / s->cp[i + 3]);
      box[3 + k] = std::max(box[3 + k], s->cp[i + k] / s->cp[i + 3]);
    }
  return 0;
}

// Integrates the speed |C'| by 8-point Gauss-Legendre quadrature, span by span, because the
// integrand is smooth only between knots.
int nwLenNbs(const double*, const LmCurve* c, double t0, double t1, double* length) {
  if (!c || !length || !std::isfinite(t0) || !std::isfinite(t1)) return 1;
  double sign = 1;
  // A reversed range gives a negative length. On a curve over 0..1, t0 = 2 and t1 = -1 become 0..1
  // with sign -1, so the result is minus the full length.
  if (t1 < t0) {
    std::swap(t0, t1);
    sign = -1;
  }
  t0 = std::max(t0, startParam(*c));
  t1 = std::min(t1, endParam(*c));
  static const double x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                              -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                              0.7966664774136267,  0.9602898564975363};
  static const double w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                              0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                              0.2223810344533745, 0.1012285362903763};
  double total = 0;
  const auto br = breaks(*c);
  for (size_t s = 0; s + 1 < br.size(); ++s) {
    const double a = std::max(br[s], t0), b = std::min(br[s + 1], t1);
    // Spans wholly outside the requested range come out empty or inverted here and add nothing.
    if (!(b > a)) continue;
    constexpr int kSub = 8;
    for (int q = 0; q < kSub; ++q) {
      const double qa = a + (b - a) * q / kSub, qb = a + (b - a) * (q + 1) / kSub;
      for (int i = 0; i < 8; ++i) {
        Vec3 d[2];
        // Maps the node from [-1, 1] onto the piece: for qa = 2 and qb = 3 the centre is 2.5 and
        // the half width 0.5, which also scales the weight below.
        evalCurve(*c, (qa + qb) / 2 + (qb - qa) / 2 * x[i], 1, d);
        total += w[i] * (qb - qa) / 2 * norm(d[1]);
      }
    }
  }
  *length = sign * total;
  return 0;
}

// With start given, the search is local to that guess. Without it, 17 samples per knot span pick
// the nearest point, and Newton refines from there.
int lmProjectPointOnCurve(const double* tol, const LmCurve* c, const double p[3],
                          const double* start, double* t, double foot[3], double* dist) {
  if (!c || !p || !t) return 1;
  const Tol T = tolOf(tol);
  const Vec3 P = v3(p);
  const double lo = startParam(*c), hi = endParam(*c);
  // Newton on (C - P) . C' = 0, falling back on a Gauss-Newton step whenever the full step
  // would not bring the point closer.
  auto newton = [&](double u) {
    // du is the distance at u and must change together with it. Since u moves only when the
    // distance does not grow, the result is never farther from P than the starting guess.
    double du = norm(sub(at(*c, u), P));
    for (int it = 0; it < 100; ++it) {
      Vec3 d[3];
      evalCurve(*c, u, 2, d);
      const Vec3 r = sub(d[0], P);
      const double f = dot(r, d[1]);
      const double g = dot(d[1], d[1]);
      // h is the derivative of f. When it is not positive, a Newton step could head for a farthest
      // point, so g, which is positive here, divides instead.
      const double h = g + dot(r, d[2]);
      if (!(g > 1e-300)) break;
      double nu = std::clamp(h > 0 ? u - f / h : u - f / g, lo, hi);
      double dn = norm(sub(at(*c, nu), P));
      if (dn > du) {
        nu = std::clamp(u - f / g, lo, hi);
        dn = norm(sub(at(*c, nu), P));
        // Halves the step back towards u until the distance stops growing; if 30 halvings do not
        // achieve that, u is kept and the iteration ends.
        for (int k = 0; k < 30 && dn > du; ++k) {
          nu = (u + nu) / 2;
          dn = norm(sub(at(*c, nu), P));
        }
      }
      const bool done = std::fabs(nu - u) <= T.param * 1e-3 || dn > du;
      if (dn <= du) {
        u = nu;
        du = dn;
      }
      if (done) break;
    }
    return u;
  };
  double best = lo, bestD = 1e300;
  auto consider = [&](double u) {
    const double d = norm(sub(at(*c, u), P));
    if (d < bestD) {
      bestD = d;
      best = u;
    }
  };
  if (start) {
    consider(newton(std::clamp(*start, lo, hi)));
  } else {
    const auto br = breaks(*c);
    for (size_t s = 0; s + 1 < br.size(); ++s)
      for (int i = 0; i <= 16; ++i) consider(br[s] + (br[s + 1] - br[s]) * i / 16);
    consider(newton(best));
  }
  *t = best;
  const Vec3 f = at(*c, best);
  if (foot) put(f, foot);
  if (dist) *dist = norm(sub(f, P));
  return 0;
}

// Samples the signed height of the curve above the plane, bisects each sign change, then drops
// hits outside a bounded plane.
int itPlnCrv(const double* tol, const LmGeom* plane, const LmCurve* c, int* count,
             double* params, double* points, int maxCount) {
  int kind = 0, surf = 0;
  if (!plane || !c || !count || ac_GetGeomKind(plane, &kind, &surf) != 0 || !surf ||
      (kind != LM_PLANE && kind != LM_INFPLANE))
    return 1;
  const Tol T = tolOf(tol);
  double o[3], x[3], y[3], z[3], bnd[4] = {0, 0, 0, 0};
  if (kind == LM_PLANE)
    ac_GetPlaneAll(plane, o, x, y, z, bnd);
  else
    ac_GetInfinitePlaneAll(plane, o, x, y, z);
  const Vec3 O = v3(o), Z = v3(z), X = v3(x), Y = v3(y);
  auto f = [&](double u) { return dot(sub(at(*c, u), O), Z); };
  std::vector<double> found;
  const auto br = breaks(*c);
  constexpr int kSamples = 24;
  double pu = br.front(), pf = f(pu);
  auto add = [&](double u) {
    // Comparing with the last entry is enough because parameters arrive in ascending order.
    if (found.empty() || std::fabs(found.back() - u) > T.param) found.push_back(u);
  };
  if (std::fabs(pf) <= T.point) add(pu);
  for (size_t s = 0; s + 1 < br.size(); ++s)
    for (int i = 1; i <= kSamples; ++i) {
      const double u = br[s] + (br[s + 1] - br[s]) * i / kSamples, fu = f(u);
      if (std::fabs(fu) <= T.point) {
        // If the previous sample was already within tolerance, its hit has been recorded, so the
        // sign change after it must not be added again.
        add(u);
      } else if ((pf < 0) != (fu < 0) && std::fabs(pf) > T.point) {
        double a = pu, b = u, fa = pf;
        for (int it = 0; it < 100 && b - a > 1e-15 * std::max(1.0, std::fabs(b)); ++it) {
          const double m = (a + b) / 2, fm = f(m);
          // Keeps the sign change between a and b: fa always has the sign of f at a.
          if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
          } else {
            b = m;
          }
        }
        add((a + b) / 2);
      }
      pu = u;
      pf = fu;
    }
  int n = 0;
  for (double u : found) {
    const Vec3 p = at(*c, u);
    // Only a bounded plane is trimmed, with its limits widened by the point tolerance so that hits
    // on the border count.
    if (kind == LM_PLANE) {
      const double pu2 = dot(sub(p, O), X), pv = dot(sub(p, O), Y);
      if (pu2 < bnd[0] - T.point || pu2 > bnd[1] + T.point || pv < bnd[2] - T.point ||
          pv > bnd[3] + T.point)
        continue;
    }
    if (n < maxCount) {
      if (params) params[n] = u;
      if (points) put(p, points + 3 * n);
    }
    ++n;
  }
  *count = std::min(n, std::max(maxCount, 0));
  return 0;
}
