// Knot insertion, splitting, trimming, joining, reversal, transposition, transforms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "lumo_internal.h"

using namespace lumo;

namespace {

constexpr double kPi = std::numbers::pi;

// A B-spline whose control points have dim doubles (4 for a curve, 4 nv for surface rows).
struct Spline {
  // n counts control points, so cp holds n * dim doubles and knots holds n + order values. Code
  // that changes one of the three must change the others with it.
  int order = 0, n = 0, dim = 4;
  std::vector<double> cp, knots;
  // The curve is defined only between these two knots. In an unclamped spline there are further
  // knots outside them, so knots.front() and knots.back() are not the ends.
  double lo() const { return knots[order - 1]; }
  double hi() const { return knots[n]; }
};

Spline ofCurve(const LmCurve& c) { return {c.order, c.n, 4, c.cp, c.knots}; }

// Boehm insertion of t once.
void insertKnot(Spline& s, double t) {
  const int p = s.order - 1;
  // k is the span with knots[k] <= t < knots[k + 1]. The search stops after knots[n] and the clamp
  // below keeps k within [p, n - 1], so t equal to the end knot falls into the last span instead
  // of past it.
  int k = static_cast<int>(std::upper_bound(s.knots.begin(), s.knots.begin() + s.n + 1, t) -
                           s.knots.begin()) - 1;
  k = std::clamp(k, p, s.n - 1);
  const int d = s.dim;
  std::vector<double> q(static_cast<size_t>(s.n + 1) * d);
  // Points up to k - p stay, points from k + 1 on move up by one, and the p points between are
  // blended. Order 4 with knots 0 0 0 0 1 1 1 1 and t = 0.5 gives k = 3: point 0 is kept, 1 to 3
  // are midpoints, and old point 3 becomes point 4.
  for (int i = 0; i <= s.n; ++i) {
    double* qi = &q[static_cast<size_t>(i) * d];
    if (i <= k - p) {
      std::memcpy(qi, &s.cp[static_cast<size_t>(i) * d], d * sizeof(double));
    } else if (i >= k + 1) {
      std::memcpy(qi, &s.cp[static_cast<size_t>(i - 1) * d], d * sizeof(double));
    } else {
      const double den = s.knots[i + p] - s.knots[i];
      // Where knots[i] already equals t the factor is 0 and the point before is copied, which is
      // how inserting an existing knot once more ends up duplicating a point.
      const double a = den > 0 ? (t - s.knots[i]) / den : 0.0;
      const double* pi = &s.cp[static_cast<size_t>(i) * d];
      const double* pm = &s.cp[static_cast<size_t>(i - 1) * d];
      for (int c = 0; c < d; ++c) qi[c] = a * pi[c] + (1 - a) * pm[c];
    }
  }
  s.knots.insert(s.knots.begin() + k + 1, t);
  s.cp.swap(q);
  ++s.n;
}

// Copies are counted by exact equality, so a knot that differs from t by rounding counts as a
// different knot.
int multiplicity(const Spline& s, double t) {
  return static_cast<int>(std::count(s.knots.begin(), s.knots.end(), t));
}

// Splits at an interior t into [lo, t] and [t, hi]; false when t is not interior.
bool split(const Spline& s, double t, Spline& a, Spline& b) {
  // Written with negated comparisons so that a NaN is refused too.
  if (!(t > s.lo()) || !(t < s.hi())) return false;
  Spline w = s;
  // Multiplicity order, one more than continuity needs, duplicates the point at t, so each side
  // gets its own end point and full end knots.
  for (int m = multiplicity(w, t); m < w.order; ++m) insertKnot(w, t);
  // The index of the first copy of t is also the number of points on the left. Knots 0 0 0 0 1 1 1
  // 1 of order 4 split at 0.5 become 0 0 0 0 .5 .5 .5 .5 1 1 1 1 with 8 points: first is 4, and
  // both parts get 4 points and share the four middle knots.
  const int first = static_cast<int>(std::lower_bound(w.knots.begin(), w.knots.end(), t) -
                                     w.knots.begin());
  const int na = first;  // control points of the left part
  a = {w.order, na, w.dim, {}, {}};
  a.cp.assign(w.cp.begin(), w.cp.begin() + static_cast<long>(na) * w.dim);
  a.knots.assign(w.knots.begin(), w.knots.begin() + na + w.order);
  b = {w.order, w.n - na, w.dim, {}, {}};
  b.cp.assign(w.cp.begin() + static_cast<long>(na) * w.dim, w.cp.end());
  b.knots.assign(w.knots.begin() + first, w.knots.end());
  return a.n >= a.order && b.n >= b.order;
}

// Reflects the knots about the middle of [lo, hi], which maps the range onto itself, and reverses
// the control points as whole blocks of dim doubles, so it serves curves and surface rows alike.
void reverse(Spline& s) {
  // Both ends must be read before the knots are turned round, since lo() and hi() index into them.
  const double sum = s.lo() + s.hi();
  std::reverse(s.knots.begin(), s.knots.end());
  for (auto& k : s.knots) k = sum - k;
  // Exact end values survive the reflection.
  for (int i = 0; i < s.order; ++i) {
    s.knots[i] = std::min(s.knots[i], s.knots[s.order - 1]);
  }
  std::vector<double> q(s.cp.size());
  for (int i = 0; i < s.n; ++i)
    std::memcpy(&q[static_cast<size_t>(i) * s.dim], &s.cp[static_cast<size_t>(s.n - 1 - i) * s.dim],
                s.dim * sizeof(double));
  s.cp.swap(q);
}

// End knots of multiplicity order at the start.
bool clampStart(Spline& s) {
  // Returns false and leaves the spline alone when the first order knots are already equal.
  // Otherwise the part before lo() is cut away; the shape on [lo, hi] stays the same.
  const int p = s.order - 1;
  if (s.knots[0] == s.knots[p]) return false;
  const double ts = s.lo();
  // The start knot's whole multiplicity counts, also its copies before index p (knots of a
  // closed curve given periodically repeat there): counting from p alone raised it past the
  // order and made a curve no kernel call accepts.
  const int m = multiplicity(s, ts);
  const int a0 = static_cast<int>(std::lower_bound(s.knots.begin(), s.knots.end(), ts) - s.knots.begin());
  if (m > p) {
    // already a full end knot, behind knots and points of no use: they go
    s.knots.erase(s.knots.begin(), s.knots.begin() + a0);
    s.cp.erase(s.cp.begin(), s.cp.begin() + static_cast<long>(a0) * s.dim);
    s.n -= a0;
    return true;
  }
  // Multiplicity p is enough to make the curve pass through a control point at ts; the last copy
  // is put in front by hand below. Order 3 with knots 0 1 2 3 4 5 starts at 2: one insertion gives
  // 0 1 2 2 3 4 5, a is 2, and the result is 2 2 2 3 4 5 with 3 points.
  for (int k = m; k < p; ++k) insertKnot(s, ts);
  const int a = static_cast<int>(std::lower_bound(s.knots.begin(), s.knots.end(), ts) -
                                 s.knots.begin());
  // Control point a - 1 is now the point at ts.
  std::vector<double> knots{ts};
  knots.insert(knots.end(), s.knots.begin() + a, s.knots.end());
  std::vector<double> cp(s.cp.begin() + static_cast<long>(a - 1) * s.dim, s.cp.end());
  s.knots.swap(knots);
  s.cp.swap(cp);
  // insertKnot has already raised n, so only the a - 1 points dropped in front are taken off.
  s.n = s.n - (a - 1);
  return true;
}

// The end is treated as a start by reversing, and a second reversal restores the direction. The
// knots pass through two floating-point reflections even when false is returned, so callers that
// test the result keep their original data in that case.
bool clamp(Spline& s) {
  bool changed = clampStart(s);
  reverse(s);
  changed = clampStart(s) || changed;
  reverse(s);
  return changed;
}

// Takes the spline's arrays and the flags of like, but not its form: each caller decides whether
// the record still fits, and recomputes closed where the ends have moved. Returns nullptr when the
// data does not validate.
std::unique_ptr<LmCurve> toCurve(Spline&& s, const LmCurve& like) {
  auto c = std::make_unique<LmCurve>();
  c->order = s.order;
  c->n = s.n;
  c->cp = std::move(s.cp);
  c->knots = std::move(s.knots);
  c->rational = like.rational;
  c->closed = like.closed;
  c->type = like.type;
  if (!validCurve(*c)) return nullptr;
  return c;
}

// Record parameter of a point on the curve form.
double formParam(const LmGeom& g, const Vec3& p) {
  // Kinds without a case give 0 for both ends of a piece, and pieceForm then attaches no form
  // because its range is empty.
  switch (g.kind) {
    case LM_LINE:
    case LM_PARABOLA:
    case LM_HYPERBOLA: return conicParam(g, p);
    case LM_CIRCLE:
    case LM_ELLIPSE: {
      double t = conicParam(g, p);
      // Into the record's range, which may start below -pi or end above pi.
      while (t < g.u1 - 1e-9) t += 2 * kPi;
      while (t > g.u2 + 1e-9) t -= 2 * kPi;
      return t;
    }
    default: return 0;
  }
}

// The form of a piece of a curve: same geometry, range of the piece.
void pieceForm(const LmCurve& whole, LmCurve& piece) {
  if (!whole.form) return;
  auto f = cloneGeom(*whole.form);
  Vec3 a, b;
  // The range comes from the end points and not from the knots, because the B-spline parameter of
  // a conic need not be its angle.
  evalCurve(piece, startParam(piece), 0, &a);
  evalCurve(piece, endParam(piece), 0, &b);
  double t1 = formParam(*f, a), t2 = formParam(*f, b);
  if (f->kind == LM_CIRCLE || f->kind == LM_ELLIPSE) {
    // An end point on the seam can come back as the start angle. For the second half of a circle
    // over 0 to 2 pi, t1 is pi and t2 is 0, which becomes 2 pi here.
    if (t2 <= t1) t2 += 2 * kPi;
    if (t2 - t1 > 2 * kPi) t2 -= 2 * kPi;
  }
  // An empty or backward range, or a NaN, leaves the piece without a form; it stays valid as a
  // plain B-spline.
  if (!(t1 < t2)) return;
  f->u1 = t1;
  f->u2 = t2;
  piece.form = std::move(f);
  piece.type = piece.form->kind;
}

// Compares only the two end positions; tangents play no part.
bool closedGeometry(const LmCurve& c, double tol) {
  Vec3 a, b;
  evalCurve(c, startParam(c), 0, &a);
  evalCurve(c, endParam(c), 0, &b);
  return norm(sub(a, b)) <= tol;
}

// Same order by degree elevation is left to the caller; here only equal orders join.
std::unique_ptr<LmCurve> joinSame(const LmCurve& a0, const LmCurve& b0, double tol) {
  Spline a = ofCurve(a0), b = ofCurve(b0);
  // Both copies need full end knots, since the code below takes the last point of a and the first
  // point of b as the actual curve ends.
  clamp(a);
  clamp(b);
  if (a.order != b.order) return nullptr;
  const double* ae = &a.cp[static_cast<size_t>(a.n - 1) * 4];
  const double* bs = &b.cp[0];
  const Vec3 pa{ae[0] / ae[3], ae[1] / ae[3], ae[2] / ae[3]};
  const Vec3 pb{bs[0] / bs[3], bs[1] / bs[3], bs[2] / bs[3]};
  if (norm(sub(pa, pb)) > tol) return nullptr;
  // Same weight at the joint, then the end points meet half way.
  const double scale = ae[3] / bs[3];
  for (auto& v : b.cp) v *= scale;
  const double shift = a.hi() - b.lo();
  for (auto& k : b.knots) k += shift;
  // One end point is shared, hence the minus one. The last knot of a and the first order knots of
  // b are left out, so the joint keeps multiplicity order - 1: lines with knots 0 0 1 1 and 0 0 2
  // 2 join to 0 0 1 3 3 with 3 points.
  Spline j{a.order, a.n + b.n - 1, 4, {}, {}};
  j.cp.assign(a.cp.begin(), a.cp.end() - 4);
  const Vec3 mid = mul(add(pa, pb), 0.5);
  j.cp.insert(j.cp.end(), {mid[0] * ae[3], mid[1] * ae[3], mid[2] * ae[3], ae[3]});
  j.cp.insert(j.cp.end(), b.cp.begin() + 4, b.cp.end());
  j.knots.assign(a.knots.begin(), a.knots.end() - 1);
  j.knots.insert(j.knots.end(), b.knots.begin() + b.order, b.knots.end());
  j.knots[j.knots.size() - 1] = j.knots[j.knots.size() - 2];
  auto c = std::make_unique<LmCurve>();
  c->order = j.order;
  c->n = j.n;
  c->cp = std::move(j.cp);
  c->knots = std::move(j.knots);
  c->rational = weightsRational(c->cp, 1e-12);
  // Two pieces declared free form stay so: recognising their join would rewrite the source's curve.
  c->type = (a0.type == LM_FREEFORM && b0.type == LM_FREEFORM) ? LM_FREEFORM : -1;
  if (!validCurve(*c)) return nullptr;
  c->closed = closedGeometry(*c, tol) ? 1 : 0;
  return c;
}

// Bounds of a plane record from the corners of its NURBS patch.
void planeBounds(LmSurface& s) {
  LmGeom& f = *s.form;
  double u1 = 1e300, u2 = -1e300, v1 = 1e300, v2 = -1e300;
  for (double u : {surfStart(s, 0), surfEnd(s, 0)})
    for (double v : {surfStart(s, 1), surfEnd(s, 1)}) {
      Vec3 p;
      evalSurface(s, u, v, 0, &p);
      const Vec3 d = sub(p, f.o);
      u1 = std::min(u1, dot(d, f.x));
      u2 = std::max(u2, dot(d, f.x));
      v1 = std::min(v1, dot(d, f.y));
      v2 = std::max(v2, dot(d, f.y));
    }
  // A patch without extent along either axis leaves the old bounds in place.
  if (u1 < u2 && v1 < v2) {
    f.u1 = u1;
    f.u2 = u2;
    f.v1 = v1;
    f.v2 = v2;
  }
}

}  // namespace

namespace lumo {

// Changes the curve without giving it a fresh version; that is left to whoever calls it.
void reverseInPlace(LmCurve& c) {
  Spline s = ofCurve(c);
  reverse(s);
  c.cp = std::move(s.cp);
  c.knots = std::move(s.knots);
  if (c.form) {
    LmGeom& f = *c.form;
    const double t1 = f.u1, t2 = f.u2;
    // A line or parabola point depends on t along x, and the other conics on the sine-like term
    // along y. Negating that axis together with the parameter gives the same points, so an arc
    // over 0 to pi/2 becomes one over -pi/2 to 0.
    if (f.kind == LM_LINE || f.kind == LM_PARABOLA) {
      f.x = mul(f.x, -1);
    } else {
      f.y = mul(f.y, -1);
    }
    f.z = cross(f.x, f.y);
    f.u1 = -t2;
    f.u2 = -t1;
  }
}

// Applying it twice restores the surface, which the split and clamp functions rely on to treat the
// second direction as the first. As with reverseInPlace, the version is not renewed here.
void transposeInPlace(LmSurface& s) {
  const int nu = s.n[0], nv = s.n[1];
  std::vector<double> q(s.cp.size());
  // Point (i, j) moves from i * nv + j to j * nu + i: with nu = 2 and nv = 3, point (1, 0) goes
  // from index 3 to index 1.
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j)
      std::memcpy(&q[4 * (static_cast<size_t>(j) * nu + i)], &s.cp[4 * (static_cast<size_t>(i) * nv + j)],
                  4 * sizeof(double));
  s.cp.swap(q);
  std::swap(s.order[0], s.order[1]);
  std::swap(s.n[0], s.n[1]);
  std::swap(s.knots[0], s.knots[1]);
  std::swap(s.rational[0], s.rational[1]);
  std::swap(s.closed[0], s.closed[1]);
  if (s.form && (s.form->kind == LM_PLANE || s.form->kind == LM_INFPLANE)) {
    // The plane is described again in the swapped parameters: normal -Z.
    LmGeom& f = *s.form;
    std::swap(f.x, f.y);
    f.z = mul(f.z, -1);
    std::swap(f.u1, f.v1);
    std::swap(f.u2, f.v2);
  } else if (s.form && (s.form->kind == LM_REVOLUTION || s.form->kind == LM_TABCYL)) {
    // A value of -1 means not set and must stay so; 1 - (-1) would give 2.
    if (s.rotParam >= 0) s.rotParam = 1 - s.rotParam;
  } else if (s.normalDir >= 0) {
    s.normalDir = 1 - s.normalDir;
  }
}

}  // namespace lumo

int nwTrmNbs(const double* tol, const LmCurve* c, double t0, double t1, LmCurve** out) {
  if (!c || !out || !std::isfinite(t0) || !std::isfinite(t1)) return 1;
  const Tol T = tolOf(tol);
  const double lo = startParam(*c), hi = endParam(*c);
  // Clipping comes before the test of the interval, so a request wholly outside is refused: 2 to 3
  // on a curve over 0 to 1 becomes 2 to 1.
  t0 = std::max(t0, lo);
  t1 = std::min(t1, hi);
  if (!(t1 - t0 > T.param * 1e-3) && !(t1 > t0)) return 1;
  Spline s = ofCurve(*c), a, b;
  // The right part is kept first, and the second cut is made in that remainder. Splitting does not
  // change parameter values, so t1 needs no adjustment.
  if (t0 > lo && split(s, t0, a, b)) s = std::move(b);
  if (t1 < s.hi() && split(s, t1, a, b)) s = std::move(a);
  auto r = toCurve(std::move(s), *c);
  if (!r) return 1;
  // A real cut makes the closed flag and record range of the source stale. With the full range
  // kept, both are carried over as they are.
  if (t0 > lo || t1 < hi) {
    r->closed = closedGeometry(*r, T.point) ? 1 : 0;
    pieceForm(*c, *r);
  } else if (c->form) {
    r->form = cloneGeom(*c->form);
  }
  *out = r.release();
  return 0;
}

int nwBrkNb3(const double* tol, const LmCurve* c, double t, LmCurve** first, LmCurve** second) {
  if (!c || !first || !second || !std::isfinite(t)) return 1;
  const Tol T = tolOf(tol);
  Spline a, b;
  if (!split(ofCurve(*c), t, a, b)) return 1;
  auto ca = toCurve(std::move(a), *c), cb = toCurve(std::move(b), *c);
  // Both pieces are checked before either output is written, so a failure hands the caller nothing
  // to free.
  if (!ca || !cb) return 1;
  ca->closed = closedGeometry(*ca, T.point) ? 1 : 0;
  cb->closed = closedGeometry(*cb, T.point) ? 1 : 0;
  pieceForm(*c, *ca);
  pieceForm(*c, *cb);
  *first = ca.release();
  *second = cb.release();
  return 0;
}

int nfBrkNb2(const double*, const LmSurface* s, int dir, double t, LmSurface** lower,
             LmSurface** upper) {
  if (!s || !lower || !upper || dir < 0 || dir > 1 || !std::isfinite(t)) return 1;
  auto w = cloneSurface(*s);
  if (dir == 1) transposeInPlace(*w);
  // A whole row of nv homogeneous points is handled as one control point of 4 * nv doubles, so the
  // curve algorithm splits all columns at once. It works along the first direction only, hence the
  // transposition for dir 1.
  Spline rows{w->order[0], w->n[0], 4 * w->n[1], w->cp, w->knots[0]}, a, b;
  if (!split(rows, t, a, b)) return 1;
  std::unique_ptr<LmSurface> parts[2] = {cloneSurface(*w), cloneSurface(*w)};
  Spline* sp[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    LmSurface& p = *parts[k];
    p.n[0] = sp[k]->n;
    p.cp = std::move(sp[k]->cp);
    p.knots[0] = std::move(sp[k]->knots);
    // Set before transposing back, so the flag lands on the direction that was split.
    p.closed[0] = 0;
    if (dir == 1) transposeInPlace(p);
    // The clone still carries the bounds of the whole plane, so they are measured again from this
    // piece's corners.
    if (p.form && p.form->kind == LM_PLANE) planeBounds(p);
    if (!validSurface(p)) return 1;
  }
  *lower = parts[0].release();
  *upper = parts[1].release();
  return 0;
}

int nwRevNbs(const LmCurve* c, LmCurve** out) {
  if (!c || !out) return 1;
  auto r = cloneCurve(*c);
  reverseInPlace(*r);
  *out = r.release();
  return 0;
}

int nfTrpNbf(const LmSurface* s, LmSurface** out) {
  if (!s || !out) return 1;
  auto r = cloneSurface(*s);
  transposeInPlace(*r);
  *out = r.release();
  return 0;
}

int nwMltTermKnt(const double*, const LmCurve* c, int* changed, LmCurve** out) {
  if (!c || !changed || !out) return 1;
  Spline s = ofCurve(*c);
  *changed = clamp(s) ? 1 : 0;
  // Returning 0 with a null out means the curve was fine and the caller goes on using its own.
  if (!*changed) {
    *out = nullptr;
    return 0;
  }
  auto r = toCurve(std::move(s), *c);
  if (!r) return 1;
  // Clamping changes neither the shape nor the parameter range, so the record is copied unaltered.
  if (c->form) r->form = cloneGeom(*c->form);
  *out = r.release();
  return 0;
}

namespace {
// Whether clamp would change a spline of these knots: the start knot short of full
// multiplicity, or the end knot, reflected as clamp reflects it (rounding included).
bool clampChanges(int order, int n, const std::vector<double>& knots) {
  // Sizes that do not fit are reported as a change, which sends the surface down the full path
  // instead of indexing out of range here.
  if (order < 1 || n < order || knots.size() != static_cast<std::size_t>(n) + order) return true;
  const int p = order - 1;
  if (knots[0] != knots[p]) return true;
  const double sum = knots[p] + knots[n];
  const double last = sum - knots[knots.size() - 1], atOrder = sum - knots[knots.size() - order];
  // Repeats the min step of reverse followed by the equality test of clampStart. Order 3 with
  // knots 0 0 0 1 2 3 has sum 1, last -2 and atOrder 0, so the end would change; with 0 0 0 1 1 1
  // both are 0.
  return !(std::min(last, atOrder) == atOrder);
}
}  // namespace

int nfMltTermKnt(const double*, const LmSurface* s, int* changed, LmSurface** out) {
  if (!s || !changed || !out) return 1;
  // Most surfaces are clamped already: told from the knots, without a copy to clamp.
  if (!clampChanges(s->order[0], s->n[0], s->knots[0]) && !clampChanges(s->order[1], s->n[1], s->knots[1])) {
    *changed = 0;
    *out = nullptr;
    return 0;
  }
  auto w = cloneSurface(*s);
  bool any = false;
  // Each pass clamps the first direction and then transposes, so the second pass handles v and the
  // second transposition restores the layout.
  for (int d = 0; d < 2; ++d) {
    Spline rows{w->order[0], w->n[0], 4 * w->n[1], w->cp, w->knots[0]};
    // Rows are written back only when clamped, which keeps the rounding of the two reversals out
    // of an unchanged direction.
    if (clamp(rows)) {
      any = true;
      w->n[0] = rows.n;
      w->cp = std::move(rows.cp);
      w->knots[0] = std::move(rows.knots);
    }
    transposeInPlace(*w);
  }
  *changed = any ? 1 : 0;
  *out = nullptr;
  if (!any) return 0;
  if (!validSurface(*w)) return 1;
  *out = w.release();
  return 0;
}

int nwStdKnt(const double*, LmCurve* c) {
  if (!c) return 1;
  // The curve is edited in place, so anything keyed on its version must see a new one.
  c->version = freshVersion();
  const double lo = startParam(*c), hi = endParam(*c), d = hi - lo;
  // An affine change of parameter leaves the control points valid. Knots outside the range stay
  // outside: 0 1 2 3 4 5 of order 3 has range 2 to 3 and becomes -2 -1 0 1 2 3.
  for (auto& k : c->knots) k = (k - lo) / d;
  for (int i = 0; i < c->order; ++i) {
    c->knots[i] = std::min(c->knots[i], 0.0);
    c->knots[c->n + i] = std::max(c->knots[c->n + i], 1.0);
  }
  // The ends are set to exactly 0 and 1, so later exact comparisons against them hold.
  c->knots[c->order - 1] = 0.0;
  c->knots[c->n] = 1.0;
  return 0;
}

int nfStdKnt(const double*, int mode, LmSurface* s) {
  if (!s) return 1;
  s->version = freshVersion();
  for (int d = 0; d < 2; ++d) {
    // Mode 0 rescales u only, mode 1 v only, and other values both.
    if (mode == 0 && d == 1) break;
    if (mode == 1 && d == 0) continue;
    auto& K = s->knots[d];
    const double lo = surfStart(*s, d), hi = surfEnd(*s, d), w = hi - lo;
    for (auto& k : K) k = (k - lo) / w;
    K[s->order[d] - 1] = 0.0;
    K[s->n[d]] = 1.0;
    for (int i = 0; i < s->order[d] - 1; ++i) K[i] = std::min(K[i], 0.0);
    for (size_t i = s->n[d] + 1; i < K.size(); ++i) K[i] = std::max(K[i], 1.0);
  }
  return 0;
}

namespace {
// Affine part of a row-major 4x4: false when the last row is not (0, 0, 0, 1).
bool affine(const double m[16]) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m[i])) return false;
  return m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == 1;
}
// Applies the 3x3 part without translation, as directions need; pointT adds the translation for
// positions.
Vec3 lin(const double m[16], const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[4] * v[0] + m[5] * v[1] + m[6] * v[2],
          m[8] * v[0] + m[9] * v[1] + m[10] * v[2]};
}
Vec3 pointT(const double m[16], const Vec3& p) {
  const Vec3 l = lin(m, p);
  return {l[0] + m[3], l[1] + m[7], l[2] + m[11]};
}
void transformHom(const double m[16], std::vector<double>& cp) {
  for (size_t i = 0; i < cp.size(); i += 4) {
    const double w = cp[i + 3];
    const Vec3 l = lin(m, {cp[i], cp[i + 1], cp[i + 2]});
    // Coordinates are stored multiplied by the weight, so the translation must be too. With w = 2,
    // stored 6 (x = 3) and a shift of 5, the result is 16, which is x = 8. The weight itself
    // stays.
    cp[i] = l[0] + m[3] * w;
    cp[i + 1] = l[1] + m[7] * w;
    cp[i + 2] = l[2] + m[11] * w;
  }
}
// Scale k of a similarity (0 when the linear part is not one); det sign in *mirror.
double similarity(const double m[16], bool* mirror) {
  const Vec3 c0{m[0], m[4], m[8]}, c1{m[1], m[5], m[9]}, c2{m[2], m[6], m[10]};
  const double k = norm(c0);
  if (!(k > 1e-300)) return 0;
  // The dot products are squared lengths, so the tolerance is relative to k * k and the test does
  // not depend on the scale.
  const double tol = 1e-9 * k * k;
  if (std::fabs(dot(c1, c1) - k * k) > tol || std::fabs(dot(c2, c2) - k * k) > tol ||
      std::fabs(dot(c0, c1)) > tol || std::fabs(dot(c0, c2)) > tol || std::fabs(dot(c1, c2)) > tol)
    return 0;
  *mirror = dot(cross(c0, c1), c2) < 0;
  return k;
}

// Transforms a record by a similarity of scale k; false when it cannot follow.
bool transformGeom(const double m[16], double k, bool mirror, LmGeom& g) {
  // The record is changed before it is known whether it can follow, so after false it must be
  // discarded, as both callers do.
  g.o = pointT(m, g.o);
  // Dividing by k brings the mapped axes back to unit length.
  g.x = mul(lin(m, g.x), 1 / k);
  g.y = mul(lin(m, g.y), 1 / k);
  g.z = mul(lin(m, g.z), 1 / k);
  if (!g.isSurface) {
    switch (g.kind) {
      case LM_LINE: g.u1 *= k; g.u2 *= k; break;
      // Lengths grow by k, so y = r1 * x * x keeps holding only if r1 shrinks by k.
      case LM_PARABOLA: g.u1 *= k; g.u2 *= k; g.r1 /= k; break;
      default: g.r1 *= k; g.r2 *= k; break;
    }
    // A mirrored z would make the axes left-handed; x and y alone fix the points, so z is derived
    // from them again.
    g.z = cross(g.x, g.y);
    return true;
  }
  if (g.kind == LM_REVOLUTION || g.kind == LM_TABCYL) {
    if (mirror) return false;
    transformHom(m, g.profile->cp);
    if (g.kind == LM_TABCYL) {
      g.v1 *= k;
      g.v2 *= k;
    }
    return true;
  }
  if (g.kind == LM_PLANE || g.kind == LM_INFPLANE) {
    g.u1 *= k; g.u2 *= k; g.v1 *= k; g.v2 *= k;
    if (mirror) g.z = mul(g.z, -1);
    g.o = g.o;
    return true;
  }
  // Keeps the mapped z and x and turns y round to stay right-handed. The angle about z then runs
  // the other way, which nfMtxNbf answers by flipping normalDir.
  if (mirror) g.y = cross(g.z, g.x);
  switch (g.kind) {
    case LM_CYLINDER: g.r1 *= k; g.v1 *= k; g.v2 *= k; break;
    // The half-angle in r1 is unaffected by scaling; only the distances change.
    case LM_CONE: g.v1 *= k; g.v2 *= k; g.t *= k; break;
    case LM_SPHERE: g.r1 *= k; break;
    case LM_TORUS: g.r1 *= k; g.r2 *= k; break;
    default: return false;
  }
  return true;
}
}  // namespace

int nwMtxNbs(const double*, LmCurve* c, const double m[16]) {
  if (!c || !m || !affine(m)) return 1;
  // Renewed only after the checks, so a refused call leaves the curve untouched.
  c->version = freshVersion();
  transformHom(m, c->cp);
  if (c->form) {
    bool mirror = false;
    const double k = similarity(m, &mirror);
    if (!(k > 0) || !transformGeom(m, k, mirror, *c->form)) {
      c->form.reset();
      // A non-uniform map can turn a circle into something else, so the type becomes unknown, but
      // a line stays a line.
      if (!(k > 0) && c->type != LM_LINE) c->type = -1;
    }
  }
  return 0;
}

int nfMtxNbf(const double*, LmSurface* s, const double m[16]) {
  if (!s || !m || !affine(m)) return 1;
  s->version = freshVersion();
  transformHom(m, s->cp);
  bool mirror = false;
  const double k = similarity(m, &mirror);
  if (s->form) {
    const int kind = s->form->kind;
    if (!(k > 0) || !transformGeom(m, k, mirror, *s->form)) {
      s->form.reset();
      // A plane remains a plane under an affine map, so its type outlives the lost record.
      if (!(k > 0) && kind != LM_PLANE) s->type = -1;
    } else if (mirror && kind != LM_PLANE && kind != LM_INFPLANE && s->normalDir >= 0) {
      s->normalDir = 1 - s->normalDir;
    }
  }
  return 0;
}

int nwConNbs(const double* tol, const LmCurve* a, const LmCurve* b, LmCurve** out) {
  if (!a || !b || !out) return 1;
  const Tol T = tolOf(tol);
  std::unique_ptr<LmCurve> ea, eb;
  const LmCurve* pa = a;
  const LmCurve* pb = b;
  if (a->order != b->order) {
    // Raise the lower degree so both pieces share one.
    LmCurve* up = nullptr;
    const LmCurve* low = a->order < b->order ? a : b;
    // Elevation goes through the kernel module, so curves of unequal order cannot be joined
    // without it, while equal orders can.
    if (lmElevateCurve(low, std::max(a->order, b->order), &up) != 0) return 1;
    (low == a ? ea : eb).reset(up);
    pa = ea ? ea.get() : a;
    pb = eb ? eb.get() : b;
  }
  auto j = joinSame(*pa, *pb, T.point);
  if (!j) return 1;
  *out = j.release();
  return 0;
}

int nwConNb1(const double* tol, const LmCurve* a, const LmCurve* b, LmCurve** out) {
  if (!a || !b || !out) return 1;
  // Tries end to start, then start to end, then the same with b reversed. The first fit wins, and
  // a keeps its direction in the result.
  if (nwConNbs(tol, a, b, out) == 0) return 0;
  if (nwConNbs(tol, b, a, out) == 0) return 0;
  LmCurve* rb = nullptr;
  if (nwRevNbs(b, &rb) != 0) return 1;
  std::unique_ptr<LmCurve> hold(rb);
  if (nwConNbs(tol, a, rb, out) == 0) return 0;
  return nwConNbs(tol, rb, a, out);
}

int nwCvLnNb(const double* tol, int, const double a[3], const double b[3], LmCurve** out) {
  if (!a || !b || !out) return 1;
  const Tol T = tolOf(tol);
  const Vec3 A = v3(a), B = v3(b);
  Vec3 d;
  const double len = norm(sub(B, A));
  // Points closer than the tolerance have no usable direction. The negated test also refuses a NaN
  // length.
  if (!(len > T.point) || !std::isfinite(len) || !unit(sub(B, A), d)) return 1;
  LmGeom* g = nullptr;
  // The range 0 to len makes the parameter the distance from a.
  if (ac_CreateLine(a, d.data(), 0, len, &g) != 0) return 1;
  std::unique_ptr<LmGeom> hold(g);
  auto c = curveOfGeom(*g);
  if (!c) return 1;
  // End point exactly b rather than a + len d.
  std::memcpy(&c->cp[4], b, 3 * sizeof(double));
  *out = c.release();
  return 0;
}

int lmMergeBrokenJoints(const double* tol, const LmCurve* c, int* changed, LmCurve** out) {
  if (!c || !changed || !out) return 1;
  const Tol T = tolOf(tol);
  *changed = 0;
  *out = nullptr;
  auto w = cloneCurve(*c);
  bool any = false;
  for (int i = w->order; i < w->n;) {
    // Run of knot value knots[i] of full multiplicity inside the range.
    int m = 1;
    while (i + m < w->n + w->order && w->knots[i + m] == w->knots[i]) ++m;
    // A run with fewer copies than order is no break, and one reaching past index n - 1 belongs to
    // the end knots, which must stay.
    if (m < w->order || i + m > w->n) {
      i += m;
      continue;
    }
    // Control points i - 1 and i lie on either side of the break.
    double* a = &w->cp[4 * static_cast<size_t>(i - 1)];
    double* b = &w->cp[4 * static_cast<size_t>(i)];
    const Vec3 pa{a[0] / a[3], a[1] / a[3], a[2] / a[3]}, pb{b[0] / b[3], b[1] / b[3], b[2] / b[3]};
    if (norm(sub(pa, pb)) > T.point) {
      i += m;
      continue;
    }
    // Scale the right part so both sides share the weight, then drop one point and knot.
    const double scale = a[3] / b[3];
    // The scaling runs to the end of the array, because changing the weight of point i alone would
    // bend the curve beyond it.
    for (size_t k = 4 * static_cast<size_t>(i); k < w->cp.size(); ++k) w->cp[k] *= scale;
    const Vec3 mid = mul(add(pa, pb), 0.5);
    for (int k = 0; k < 3; ++k) a[k] = mid[k] * a[3];
    w->cp.erase(w->cp.begin() + 4L * i, w->cp.begin() + 4L * i + 4);
    // i is not advanced: the shortened run is looked at again and skipped once it is below order.
    // Order 2 with knots 0 0 1 1 2 2 and touching middle points becomes 0 0 1 2 2 with 3 points.
    w->knots.erase(w->knots.begin() + i);
    --w->n;
    any = true;
  }
  if (!any) return 0;
  w->rational = weightsRational(w->cp, 1e-12);
  if (!validCurve(*w)) return 1;
  *changed = 1;
  *out = w.release();
  return 0;
}
