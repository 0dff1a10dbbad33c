// Recognition of analytic forms in NURBS curves and surfaces: a candidate form is fitted
// to sample points and accepted only when every sample lies within the caller's tolerance.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "lumo_internal.h"

using namespace lumo;

namespace {

constexpr double kPi = std::numbers::pi;

// Eigen decomposition of a symmetric n x n matrix (Jacobi); values ascending, vectors as
// columns of v.
void jacobi(int n, std::vector<double> a, std::vector<double>& val, std::vector<double>& v) {
  v.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) v[i * n + i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    if (off < 1e-300) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = v[k * n + p], vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
  }
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  std::sort(idx.begin(), idx.end(), [&](int x, int y) { return a[x * n + x] < a[y * n + y]; });
  std::vector<double> vv(v.size());
  val.resize(n);
  for (int j = 0; j < n; ++j) {
    val[j] = a[idx[j] * n + idx[j]];
    for (int k = 0; k < n; ++k) vv[k * n + j] = v[k * n + idx[j]];
  }
  v.swap(vv);
}

// Solves the 3x3 system m x = b; false when singular.
bool solve3(const double m[9], const double b[3], Vec3& x) {
  double inv[9];
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  const double scale = std::fabs(m[0]) + std::fabs(m[4]) + std::fabs(m[8]);
  if (!(std::fabs(det) > 1e-14 * scale * scale * scale)) return false;
  inv[0] = m[4] * m[8] - m[5] * m[7];
  inv[1] = m[2] * m[7] - m[1] * m[8];
  inv[2] = m[1] * m[5] - m[2] * m[4];
  inv[3] = m[5] * m[6] - m[3] * m[8];
  inv[4] = m[0] * m[8] - m[2] * m[6];
  inv[5] = m[2] * m[3] - m[0] * m[5];
  inv[6] = m[3] * m[7] - m[4] * m[6];
  inv[7] = m[1] * m[6] - m[0] * m[7];
  inv[8] = m[0] * m[4] - m[1] * m[3];
  for (int i = 0; i < 3; ++i) x[i] = (inv[3 * i] * b[0] + inv[3 * i + 1] * b[1] + inv[3 * i + 2] * b[2]) / det;
  return true;
}

Vec3 perpendicular(const Vec3& z) {
  const Vec3 t = std::fabs(z[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 x;
  unit(sub(t, mul(z, dot(t, z))), x);
  return x;
}

// ---- curves -------------------------------------------------------------------------

struct Samples {
  std::vector<Vec3> p;
  std::vector<Vec3> d;  // tangents (curves) or normals (surfaces)
};

Samples sampleCurve(const LmCurve& c) {
  Samples s;
  std::vector<double> br;
  for (int i = c.order - 1; i <= c.n; ++i)
    if (br.empty() || c.knots[i] > br.back()) br.push_back(c.knots[i]);
  const int per = std::max(4, std::min(16, 400 / static_cast<int>(br.size())));
  for (size_t k = 0; k + 1 < br.size(); ++k)
    for (int i = 0; i < per + (k + 2 == br.size() ? 1 : 0); ++i) {
      Vec3 e[2];
      evalCurve(c, br[k] + (br[k + 1] - br[k]) * i / per, 1, e);
      s.p.push_back(e[0]);
      s.d.push_back(e[1]);
    }
  return s;
}

bool allNear(const LmGeom& g, const Samples& s, double tol, double (*param)(const LmGeom&, const Vec3&)) {
  for (const Vec3& p : s.p) {
    double q[3];
    ac_EvalGeom(&g, param(g, p), 0, q);
    if (norm(sub(v3(q), p)) > tol) return false;
  }
  return true;
}

// Unwrapped angles of the samples, starting in (-pi, pi].
void angleRange(const LmGeom& g, const Samples& s, double& t1, double& t2) {
  double prev = conicParam(g, s.p.front());
  t1 = prev;
  double acc = prev;
  for (size_t i = 1; i < s.p.size(); ++i) {
    double a = conicParam(g, s.p[i]);
    double d = a - prev;
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    acc += d;
    prev = a;
  }
  t2 = acc;
}

// Whether the samples run straight from A to B, never back; D the direction.
bool straight(const Samples& s, const Vec3& A, const Vec3& B, double tol, Vec3& D) {
  if (!(norm(sub(B, A)) > tol) || !unit(sub(B, A), D)) return false;
  double lo = 0;
  for (const Vec3& p : s.p) {
    const Vec3 r = sub(p, A);
    const double t = dot(r, D);
    if (norm(sub(r, mul(D, t))) > tol || t < lo - tol) return false;
    lo = std::max(lo, t);
  }
  return true;
}

// The plane the samples lie in: centre, axes E1 and E2 in it, N its normal, about which the
// curve travels counter-clockwise.
struct CurvePlane {
  Vec3 cen, E1, E2, N;
};

// The point farthest from A, then the farthest from that chord, span the plane; false when
// the samples do not lie in one within tol.
bool curvePlane(const Samples& s, const Vec3& A, double tol, CurvePlane& pl) {
  Vec3 P1 = A;
  for (const Vec3& p : s.p)
    if (norm(sub(p, A)) > norm(sub(P1, A))) P1 = p;
  Vec3 U;
  if (!unit(sub(P1, A), U)) return false;
  Vec3 P2 = A;
  double far = 0;
  for (const Vec3& p : s.p) {
    const Vec3 r = sub(p, A);
    const double d = norm(sub(r, mul(U, dot(r, U))));
    if (d > far) {
      far = d;
      P2 = p;
    }
  }
  Vec3 N;
  if (!(far > tol) || !unit(cross(U, sub(P2, A)), N)) return false;
  for (const Vec3& p : s.p)
    if (std::fabs(dot(sub(p, A), N)) > tol) return false;
  Vec3 cen{0, 0, 0};
  for (const Vec3& p : s.p) cen = add(cen, p);
  cen = mul(cen, 1.0 / s.p.size());
  double turn = 0;
  for (size_t i = 0; i < s.p.size(); ++i) turn += dot(cross(sub(s.p[i], cen), s.d[i]), N);
  if (turn < 0) N = mul(N, -1);
  pl = {cen, U, cross(N, U), N};
  return true;
}

// The conics that fit the samples of a plane curve, found from the algebraic fit
// a x^2 + b xy + c y^2 + d x + e y + f = 0 in the plane's coordinates scaled by size.
struct ConicFit {
  const LmCurve& c;
  const Samples& s;
  const CurvePlane& pl;
  Vec3 A, B;  // the curve's ends
  double size, tol;
  double a = 0, b = 0, cc = 0, d = 0, e = 0, f = 0;
  std::vector<std::unique_ptr<LmGeom>> cands;

  ConicFit(const LmCurve& c, const Samples& s, const CurvePlane& pl, const Vec3& A, const Vec3& B, double size,
           double tol)
      : c(c), s(s), pl(pl), A(A), B(B), size(size), tol(tol) {
    fit();
  }

  // The least-squares conic: the eigenvector of the smallest eigenvalue.
  void fit() {
    std::vector<double> M(36, 0.0);
    for (const Vec3& p : s.p) {
      const double x = dot(sub(p, pl.cen), pl.E1) / size, y = dot(sub(p, pl.cen), pl.E2) / size;
      const double r[6] = {x * x, x * y, y * y, x, y, 1};
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) M[i * 6 + j] += r[i] * r[j];
    }
    std::vector<double> val, vec;
    jacobi(6, M, val, vec);
    a = vec[0];
    b = vec[6];
    cc = vec[12];
    d = vec[18];
    e = vec[24];
    f = vec[30];
  }
  Vec3 toWorld(double x, double y) const { return add(pl.cen, add(mul(pl.E1, x * size), mul(pl.E2, y * size))); }
  Vec3 dirWorld(double x, double y) const { return add(mul(pl.E1, x), mul(pl.E2, y)); }

  // Takes a made conic, given its range from the curve's ends, as a candidate when every
  // sample lies on it.
  void finish(LmGeom* g) {
    if (!g) return;
    std::unique_ptr<LmGeom> hold(g);
    if (g->kind == LM_LINE || g->kind == LM_PARABOLA || g->kind == LM_HYPERBOLA) {
      g->u1 = conicParam(*g, A);
      g->u2 = conicParam(*g, B);
    } else {
      angleRange(*g, s, g->u1, g->u2);
      if (c.closed == 1 || norm(sub(A, B)) <= tol) g->u2 = g->u1 + 2 * kPi;
    }
    if (!(g->u1 < g->u2) || !validGeom(*g)) return;
    if (allNear(*g, s, tol, conicParam)) cands.push_back(std::move(hold));
  }

  // Parabola: the quadratic part is a perfect square.
  void parabola() {
    const double disc = (b * b - 4 * a * cc) / (a * a + b * b / 2 + cc * cc);
    if (!(std::fabs(disc) < 1e-4)) return;
    // Axis along the null direction of [[a, b/2], [b/2, c]].
    const double lam = a + cc;  // the non-zero eigenvalue
    Vec3 ax2 = std::fabs(a) > std::fabs(cc) ? Vec3{-b / 2, a, 0} : Vec3{cc, -b / 2, 0};
    Vec3 axis2;
    if (!unit(ax2, axis2) || !(std::fabs(lam) > 1e-300)) return;
    const Vec3 par2{axis2[1], -axis2[0], 0};
    // In (s, w) with x = s par + w axis: lam s^2 + Ds s + Ew w + f = 0.
    const double Ds = d * par2[0] + e * par2[1], Ew = d * axis2[0] + e * axis2[1];
    if (!(std::fabs(Ew) > 1e-300)) return;
    const double s0 = -Ds / (2 * lam);
    const double w0 = -(lam * s0 * s0 + Ds * s0 + f) / Ew;
    double k = -lam / Ew / size;  // w = k s^2 in world units
    Vec3 Ad = dirWorld(par2[0], par2[1]), Bd = dirWorld(axis2[0], axis2[1]);
    if (k < 0) {
      k = -k;
      Bd = mul(Bd, -1);
    }
    const Vec3 O = toWorld(s0 * par2[0] + w0 * axis2[0], s0 * par2[1] + w0 * axis2[1]);
    if (dot(sub(B, A), Ad) < 0) Ad = mul(Ad, -1);
    LmGeom* g = nullptr;
    if (ac_CreateParabola(O.data(), Ad.data(), Bd.data(), k, -1, 1, &g) == 0) finish(g);
  }

  // Circle, ellipse or hyperbola: the centre, then the axes of the quadratic form.
  void central() {
    const double det = 4 * a * cc - b * b;
    if (!(std::fabs(det) > 1e-300)) return;
    const double x0 = (b * e - 2 * cc * d) / det, y0 = (b * d - 2 * a * e) / det;
    const double f0 = f + (d * x0 + e * y0) / 2;
    std::vector<double> ev, evec;
    jacobi(2, {a, b / 2, b / 2, cc}, ev, evec);
    const Vec3 O = toWorld(x0, y0);
    const double s1 = -f0 / ev[0], s2 = -f0 / ev[1];
    const Vec3 e1 = dirWorld(evec[0], evec[2]), e2 = dirWorld(evec[1], evec[3]);
    if (s1 > 0 && s2 > 0) ellipse(O, std::sqrt(s1) * size, std::sqrt(s2) * size, e1, e2);
    else if ((s1 > 0) != (s2 > 0)) hyperbola(O, s1, s2, e1, e2);
  }

  // The circle, when the axes agree within tol, then the ellipse.
  void ellipse(const Vec3& O, double ra, double rb, Vec3 e1, Vec3 e2) {
    if (ra < rb) {
      std::swap(ra, rb);
      std::swap(e1, e2);
    }
    const Vec3& N = pl.N;
    const Vec3 X = e1;
    const Vec3 Y = cross(N, X);
    LmGeom* g = nullptr;
    if (ra - rb <= tol) {
      const double r = (ra + rb) / 2;
      Vec3 XS;
      unit(sub(A, O), XS);
      if (ac_CreateCircle(O.data(), XS.data(), cross(N, XS).data(), r, 0, 1, &g) == 0) finish(g);
    }
    g = nullptr;
    if (ac_CreateEllipse(O.data(), X.data(), Y.data(), ra, rb, 0, 1, &g) == 0) finish(g);
  }

  void hyperbola(const Vec3& O, double s1, double s2, const Vec3& e1, const Vec3& e2) {
    const bool firstReal = s1 > 0;
    const double ra = std::sqrt(std::fabs(firstReal ? s1 : s2)) * size;
    const double rb = std::sqrt(std::fabs(firstReal ? s2 : s1)) * size;
    Vec3 X = firstReal ? e1 : e2;
    if (dot(sub(A, O), X) < 0) X = mul(X, -1);
    Vec3 Y = cross(pl.N, X);
    if (dot(sub(B, O), Y) < dot(sub(A, O), Y)) Y = mul(Y, -1);
    LmGeom* g = nullptr;
    if (ac_CreateHyperbola(O.data(), X.data(), Y.data(), ra, rb, -0.5, 0.5, &g) == 0) finish(g);
  }
};

bool recogniseCurve(const LmCurve& c, double tol, std::unique_ptr<LmGeom>& out) {
  const Samples s = sampleCurve(c);
  const Vec3 A = s.p.front(), B = s.p.back();
  double size = 0;
  for (const Vec3& p : s.p) size = std::max(size, norm(sub(p, A)));
  if (!(size > tol)) return false;
  Vec3 D;
  if (straight(s, A, B, tol, D)) {
    LmGeom* g = nullptr;
    if (ac_CreateLine(A.data(), D.data(), 0, norm(sub(B, A)), &g) != 0) return false;
    out.reset(g);
    return true;
  }
  CurvePlane pl;
  if (!curvePlane(s, A, tol, pl)) return false;
  ConicFit conics(c, s, pl, A, B, size, tol);
  conics.parabola();
  conics.central();
  if (conics.cands.empty()) return false;
  out = std::move(conics.cands.front());
  return true;
}

// ---- surfaces -----------------------------------------------------------------------

struct SurfSamples {
  std::vector<Vec3> p, n;
};

SurfSamples sampleSurface(const LmSurface& s) {
  SurfSamples r;
  const int k = 12;
  const double u0 = surfStart(s, 0), u1 = surfEnd(s, 0), v0 = surfStart(s, 1), v1 = surfEnd(s, 1);
  for (int i = 0; i <= k; ++i)
    for (int j = 0; j <= k; ++j) {
      Vec3 e[3];
      evalSurface(s, u0 + (u1 - u0) * i / k, v0 + (v1 - v0) * j / k, 1, e);
      Vec3 n{0, 0, 0};
      unit(cross(e[1], e[2]), n);  // zero at a pole
      r.p.push_back(e[0]);
      r.n.push_back(n);
    }
  return r;
}

// 1 when the record's natural normal agrees with the sampled normals, 0 when opposite.
int natural(const LmGeom& g, const SurfSamples& s) {
  double vote = 0;
  for (size_t i = 0; i < s.p.size(); ++i) {
    const Vec3 d = sub(s.p[i], g.o);
    const Vec3 radial = sub(d, mul(g.z, dot(d, g.z)));
    Vec3 nn{0, 0, 0};
    switch (g.kind) {
      case LM_PLANE: nn = g.z; break;
      case LM_CYLINDER: nn = radial; break;
      case LM_SPHERE: nn = d; break;
      case LM_CONE: {
        const double v = dot(d, g.z);
        Vec3 e;
        if (!unit(radial, e)) continue;
        nn = mul(sub(e, mul(g.z, std::tan(g.r1))), v);
        break;
      }
      case LM_TORUS: {
        Vec3 e;
        if (!unit(radial, e)) continue;
        nn = sub(d, mul(e, g.r1));
        break;
      }
      default: break;
    }
    vote += dot(nn, s.n[i]);
  }
  return vote >= 0 ? 1 : 0;
}

// Largest distance of a sample from the record's surface; infinity for an unknown kind.
double maxOff(const LmGeom& g, const SurfSamples& s) {
  double worst = 0;
  for (const Vec3& p : s.p) {
    const Vec3 d = sub(p, g.o);
    const double h = dot(d, g.z);
    const double rho = norm(sub(d, mul(g.z, h)));
    double dist = 0;
    switch (g.kind) {
      case LM_PLANE: dist = std::fabs(h); break;
      case LM_CYLINDER: dist = std::fabs(rho - g.r1); break;
      case LM_SPHERE: dist = std::fabs(norm(d) - g.r1); break;
      case LM_CONE: dist = std::fabs(rho * std::cos(g.r1) - std::fabs(h) * std::sin(g.r1)); break;
      case LM_TORUS: dist = std::fabs(std::hypot(rho - g.r1, h) - g.r2); break;
      default: return HUGE_VAL;
    }
    worst = std::max(worst, dist);
  }
  return worst;
}

bool allOn(const LmGeom& g, const SurfSamples& s, double tol) { return maxOff(g, s) <= tol; }

// Parameters along one direction at which a found form is checked: the ends and the middle
// of every knot span, where a moved pole of a quadratic or cubic shows most, or an even grid
// as fine as the bound allows where the spans are too many. The fit's own samples (an even
// 12 x 12 grid) can step over a span's bulge.
std::vector<double> checkParameters(const LmSurface& s, int dir) {
  constexpr int kPerSpan = 2;
  constexpr int kMost = 64;  // intervals per direction: 65 x 65 points at most
  const double t0 = surfStart(s, dir), t1 = surfEnd(s, dir);
  std::vector<double> spans;
  for (double k : s.knots[dir])
    if (k > t0 && k < t1 && (spans.empty() || k > spans.back())) spans.push_back(k);
  std::vector<double> t;
  if (kPerSpan * (static_cast<int>(spans.size()) + 1) <= kMost) {
    double a = t0;
    spans.push_back(t1);
    for (double b : spans) {
      for (int j = 0; j < kPerSpan; ++j) t.push_back(a + (b - a) * j / kPerSpan);
      a = b;
    }
  } else {
    for (int j = 0; j < kMost; ++j) t.push_back(t0 + (t1 - t0) * j / kMost);
  }
  t.push_back(t1);
  return t;
}

// Whether the whole surface lies within tol of the form found for it, point by point over
// every knot span: a form written in the surface's place must not move it further than that.
bool formHolds(const LmSurface& s, const LmGeom& g, double tol) {
  const std::vector<double> us = checkParameters(s, 0), vs = checkParameters(s, 1);
  SurfSamples row;
  for (double u : us) {
    row.p.clear();
    for (double v : vs) {
      Vec3 e[1];
      evalSurface(s, u, v, 0, e);
      row.p.push_back(e[0]);
    }
    if (!allOn(g, row, tol)) return false;
  }
  return true;
}

// Every sampled normal (poles aside) lies along the sphere's radius within the angle.
bool radialNormals(const LmGeom& g, const SurfSamples& s, double angle) {
  for (size_t i = 0; i < s.p.size(); ++i) {
    Vec3 d;
    if (norm(s.n[i]) < 0.5 || !unit(sub(s.p[i], g.o), d)) continue;
    if (norm(cross(d, s.n[i])) > std::sin(angle)) return false;
  }
  return true;
}

// Angular range about the record axis, and a v range from vf.
void ranges(LmGeom& g, const LmSurface& s, const SurfSamples& ss, double (*vf)(const LmGeom&, const Vec3&)) {
  double lo = 1e300, hi = -1e300, vlo = 1e300, vhi = -1e300;
  for (const Vec3& p : ss.p) {
    const Vec3 d = sub(p, g.o);
    const double a = std::atan2(dot(d, g.y), dot(d, g.x));
    if (norm(sub(d, mul(g.z, dot(d, g.z)))) > 1e-9) {
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
    const double v = vf(g, p);
    vlo = std::min(vlo, v);
    vhi = std::max(vhi, v);
  }
  if (s.closed[0] == 1 || s.closed[1] == 1 || hi - lo > 2 * kPi - 0.2 || !(lo < hi)) {
    lo = 0;
    hi = 2 * kPi;
  }
  g.u1 = lo;
  g.u2 = hi;
  g.v1 = vlo;
  g.v2 = vhi > vlo ? vhi : vlo + 1;
}

double axialV(const LmGeom& g, const Vec3& p) { return dot(sub(p, g.o), g.z); }
double torusV(const LmGeom& g, const Vec3& p) {
  const Vec3 d = sub(p, g.o);
  const double h = dot(d, g.z);
  return std::atan2(h, norm(sub(d, mul(g.z, h))) - g.r1);
}

std::unique_ptr<LmGeom> makeRecord(int kind, const Vec3& o, const Vec3& x, const Vec3& z, double r1, double r2) {
  auto g = std::make_unique<LmGeom>();
  g->isSurface = 1;
  g->kind = kind;
  g->o = o;
  g->z = z;
  g->x = x;
  g->y = cross(z, x);
  g->r1 = r1;
  g->r2 = r2;
  return g;
}

// Normals of a sphere that fits the points may still lean from its radii by this much:
// samples of a NURBS only approximating it. A narrow band of a cone or cylinder fits a
// sphere through its two boundary circles, but its normals lean by the band's angle.
constexpr double kSphereNormalAngle = 1e-3;

bool recogniseSurface(LmSurface& s, double tol, std::unique_ptr<LmGeom>& out, int& normalDir,
                      bool skipSphere = false);

// Takes a form that fits: its ranges over the samples, v by vf, and its normal's way.
bool accept(std::unique_ptr<LmGeom> g, const LmSurface& s, const SurfSamples& ss,
            double (*vf)(const LmGeom&, const Vec3&), std::unique_ptr<LmGeom>& out, int& normalDir) {
  ranges(*g, s, ss, vf);
  normalDir = natural(*g, ss);
  out = std::move(g);
  return true;
}

// Plane: the normal at the middle sample, its x along the surface's first u direction.
bool recognisePlane(const LmSurface& s, const SurfSamples& ss, double tol, std::unique_ptr<LmGeom>& out,
                    int& normalDir) {
  const Vec3 N = ss.n[ss.n.size() / 2];
  if (!(norm(N) > 0.5)) return false;
  auto g = makeRecord(LM_PLANE, ss.p.front(), perpendicular(N), N, 0, 0);
  Vec3 X;
  Vec3 e[3];
  evalSurface(s, surfStart(s, 0), surfStart(s, 1), 1, e);
  if (unit(sub(e[1], mul(N, dot(e[1], N))), X)) {
    g->x = X;
    g->y = cross(N, X);
  }
  if (!allOn(*g, ss, tol)) return false;
  double u1 = 1e300, u2 = -1e300, v1 = 1e300, v2 = -1e300;
  for (const Vec3& p : ss.p) {
    const Vec3 d = sub(p, g->o);
    u1 = std::min(u1, dot(d, g->x));
    u2 = std::max(u2, dot(d, g->x));
    v1 = std::min(v1, dot(d, g->y));
    v2 = std::max(v2, dot(d, g->y));
  }
  g->u1 = u1;
  g->u2 = u2 > u1 ? u2 : u1 + 1;
  g->v1 = v1;
  g->v2 = v2 > v1 ? v2 : v1 + 1;
  normalDir = natural(*g, ss);
  if (normalDir == 0) {
    // A plane's record always carries the parametric normal.
    g->z = mul(g->z, -1);
    g->y = mul(g->y, -1);
    std::swap(g->v1, g->v2);
    g->v1 = -g->v1;
    g->v2 = -g->v2;
    normalDir = 1;
  }
  out = std::move(g);
  return true;
}

// The point nearest to every sampled normal line (poles aside). Given an axis a, it is sought
// across the axis only, at the height of P0 along it; a zero axis seeks it in space. False
// when the lines do not fix it.
bool nearestToNormalLines(const SurfSamples& ss, const Vec3& a, const Vec3& P0, Vec3& C) {
  double m[9] = {}, b[3] = {};
  for (size_t i = 0; i < ss.p.size(); ++i) {
    const Vec3& n = ss.n[i];
    if (norm(n) < 0.5) continue;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const double pr = (r == c ? 1 : 0) - n[r] * n[c] - a[r] * a[c];
        m[3 * r + c] += pr + a[r] * a[c];
        b[r] += pr * ss.p[i][c] + a[r] * a[c] * P0[c];
      }
  }
  return solve3(m, b, C);
}

// Sphere: the point nearest to every normal line, the mean distance to it. A band of a cone
// near its sphere fits both: the kind that fits more closely is the surface's own.
bool recogniseSphere(LmSurface& s, const SurfSamples& ss, double tol, std::unique_ptr<LmGeom>& out,
                     int& normalDir) {
  const Vec3 P0 = ss.p.front();
  Vec3 C;
  if (!nearestToNormalLines(ss, {0, 0, 0}, P0, C)) return false;
  double R = 0;
  for (const Vec3& p : ss.p) R += norm(sub(p, C));
  R /= ss.p.size();
  Vec3 X;
  if (!(R > tol) || !unit(sub(P0, C), X)) return false;
  auto g = makeRecord(LM_SPHERE, C, X, perpendicular(X), R, 0);
  g->x = X;
  g->y = cross(g->z, X);
  const double off = maxOff(*g, ss);
  if (!(off <= tol) || !radialNormals(*g, ss, kSphereNormalAngle)) return false;
  std::unique_ptr<LmGeom> other;
  int otherDir = 1;
  if (recogniseSurface(s, tol, other, otherDir, true) && (other->kind != LM_TORUS || other->r1 > tol) &&
      maxOff(*other, ss) < 0.5 * off) {
    out = std::move(other);
    normalDir = otherDir;
    return true;
  }
  g->u1 = 0;
  g->u2 = 2 * kPi;
  g->v1 = 0;
  g->v2 = kPi;
  normalDir = natural(*g, ss);
  out = std::move(g);
  return true;
}

// Cylinder: every normal is square to the axis, and every normal line meets it.
bool recogniseCylinder(const LmSurface& s, const SurfSamples& ss, double tol, std::unique_ptr<LmGeom>& out,
                       int& normalDir) {
  std::vector<double> nn(9, 0.0), val3, vec3;
  for (const Vec3& n : ss.n)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) nn[3 * r + c] += n[r] * n[c];
  jacobi(3, nn, val3, vec3);
  if (!(val3[0] < 1e-12 * ss.n.size() && val3[1] > 1e-6 * ss.n.size())) return false;
  const Vec3 a{vec3[0], vec3[3], vec3[6]};
  const Vec3 P0 = ss.p.front();
  Vec3 C;
  if (!nearestToNormalLines(ss, a, P0, C)) return false;
  double R = 0, hmin = 1e300;
  for (const Vec3& p : ss.p) {
    const Vec3 d = sub(p, C);
    R += norm(sub(d, mul(a, dot(d, a))));
    hmin = std::min(hmin, dot(d, a));
  }
  R /= ss.p.size();
  Vec3 X;
  const Vec3 d0 = sub(P0, C);
  if (!unit(sub(d0, mul(a, dot(d0, a))), X)) X = perpendicular(a);
  auto g = makeRecord(LM_CYLINDER, add(C, mul(a, hmin)), X, a, R, 0);
  if (!(R > tol) || !allOn(*g, ss, tol)) return false;
  return accept(std::move(g), s, ss, axialV, out, normalDir);
}

// A surface of revolution's axis (C a point of it), the x direction towards the first sample,
// and the samples' profile (rho, h) about it.
struct Revolution {
  Vec3 C, axis, X0;
  std::vector<double> rho, h;
};

// Every normal line meets the axis, (n x p) . a - n . m = 0 (Pluecker): the axis is the
// least-squares solution. False when too few samples have a normal or none is found.
bool revolutionAxis(const SurfSamples& ss, double size, Revolution& rev) {
  const Vec3 P0 = ss.p.front();
  std::vector<double> M(36, 0.0);
  int used = 0;
  for (size_t i = 0; i < ss.p.size(); ++i) {
    const Vec3& n = ss.n[i];
    if (norm(n) < 0.5) continue;
    const Vec3 q = mul(sub(ss.p[i], P0), 1 / size);
    const Vec3 nxp = cross(n, q);
    const double r[6] = {nxp[0], nxp[1], nxp[2], -n[0], -n[1], -n[2]};
    for (int a = 0; a < 6; ++a)
      for (int c = 0; c < 6; ++c) M[a * 6 + c] += r[a] * r[c];
    ++used;
  }
  if (used < 6) return false;
  std::vector<double> val, vec;
  jacobi(6, M, val, vec);
  Vec3 axis{vec[0], vec[6], vec[12]}, mom{vec[18], vec[24], vec[30]};
  const double al = norm(axis);
  if (!(al > 1e-6)) return false;
  axis = mul(axis, 1 / al);
  mom = mul(mom, 1 / al);
  rev.axis = axis;
  rev.C = add(P0, mul(cross(axis, mom), size));
  for (const Vec3& p : ss.p) {
    const Vec3 d = sub(p, rev.C);
    const double hh = dot(d, axis);
    rev.h.push_back(hh);
    rev.rho.push_back(norm(sub(d, mul(axis, hh))));
  }
  const Vec3 d = sub(P0, rev.C);
  if (!unit(sub(d, mul(axis, dot(d, axis))), rev.X0)) rev.X0 = perpendicular(axis);
  return true;
}

// Cylinder and cone: rho linear in h.
bool recogniseConeOrCylinder(const LmSurface& s, const SurfSamples& ss, const Revolution& rev, double tol,
                             std::unique_ptr<LmGeom>& out, int& normalDir) {
  const std::vector<double>& rho = rev.rho;
  const std::vector<double>& h = rev.h;
  const Vec3& C = rev.C;
  const Vec3& axis = rev.axis;
  double sh = 0, sr = 0, shh = 0, shr = 0;
  const double n = static_cast<double>(rho.size());
  for (size_t i = 0; i < rho.size(); ++i) {
    sh += h[i];
    sr += rho[i];
    shh += h[i] * h[i];
    shr += h[i] * rho[i];
  }
  const double den = n * shh - sh * sh;
  const double slope = den > 1e-300 ? (n * shr - sh * sr) / den : 0;
  const double icpt = (sr - slope * sh) / n;
  const double hmin = *std::min_element(h.begin(), h.end());
  const double hmax = *std::max_element(h.begin(), h.end());
  if (std::fabs(slope) * (hmax - hmin) <= tol) {
    const double R = sr / n;
    auto g = makeRecord(LM_CYLINDER, add(C, mul(axis, hmin)), rev.X0, axis, R, 0);
    if (R > tol && allOn(*g, ss, tol)) return accept(std::move(g), s, ss, axialV, out, normalDir);
  }
  if (!(std::fabs(slope) > 1e-12)) return false;
  // Apex where rho = 0; the axis points from the apex into the surface.
  const double ha = -icpt / slope;
  const Vec3 Z = slope > 0 ? axis : mul(axis, -1);
  const double alpha = std::atan(std::fabs(slope));
  auto g = makeRecord(LM_CONE, add(C, mul(axis, ha)), rev.X0, Z, alpha, 0);
  if (!(alpha > 1e-9 && alpha < kPi / 2 - 1e-9 && allOn(*g, ss, tol))) return false;
  accept(std::move(g), s, ss, axialV, out, normalDir);
  out->t = out->v1;
  return true;
}

// Torus: (rho, h) on a circle; algebraic fit rho^2 + h^2 + D rho + E h + F = 0.
bool recogniseTorus(const LmSurface& s, const SurfSamples& ss, const Revolution& rev, double tol,
                    std::unique_ptr<LmGeom>& out, int& normalDir) {
  double m[9] = {}, b[3] = {};
  for (size_t i = 0; i < rev.rho.size(); ++i) {
    const double r[3] = {rev.rho[i], rev.h[i], 1};
    const double rhs = -(rev.rho[i] * rev.rho[i] + rev.h[i] * rev.h[i]);
    for (int a = 0; a < 3; ++a) {
      for (int c = 0; c < 3; ++c) m[3 * a + c] += r[a] * r[c];
      b[a] += r[a] * rhs;
    }
  }
  Vec3 q;
  if (!solve3(m, b, q)) return false;
  const double R = -q[0] / 2, h0 = -q[1] / 2;
  const double rr = R * R + h0 * h0 - q[2];
  if (!(rr > 0 && R >= 0)) return false;
  auto g = makeRecord(LM_TORUS, add(rev.C, mul(rev.axis, h0)), rev.X0, rev.axis, R, std::sqrt(rr));
  if (!(g->r2 > tol) || !allOn(*g, ss, tol)) return false;
  return accept(std::move(g), s, ss, torusV, out, normalDir);
}

// The forms are tried from the simplest; the first that fits is the surface's.
bool recogniseSurface(LmSurface& s, double tol, std::unique_ptr<LmGeom>& out, int& normalDir, bool skipSphere) {
  const SurfSamples ss = sampleSurface(s);
  const Vec3 P0 = ss.p.front();
  double size = 0;
  for (const Vec3& p : ss.p) size = std::max(size, norm(sub(p, P0)));
  if (!(size > tol)) return false;
  if (recognisePlane(s, ss, tol, out, normalDir)) return true;
  if (!skipSphere && recogniseSphere(s, ss, tol, out, normalDir)) return true;
  if (recogniseCylinder(s, ss, tol, out, normalDir)) return true;
  Revolution rev;
  if (!revolutionAxis(ss, size, rev)) return false;
  return recogniseConeOrCylinder(s, ss, rev, tol, out, normalDir) ||
         recogniseTorus(s, ss, rev, tol, out, normalDir);
}

// Linear extrusion: two columns (or rows) that differ by one translation.
bool recogniseExtrusion(const LmSurface& s, double tol, std::unique_ptr<LmGeom>& out, int& rot) {
  for (int dir = 1; dir >= 0; --dir) {
    if (s.order[dir] != 2 || s.n[dir] != 2) continue;
    const int other = 1 - dir;
    auto at = [&](int i, int j) -> const double* {  // i along other, j along dir
      const int iu = dir == 1 ? i : j, iv = dir == 1 ? j : i;
      return &s.cp[4 * (static_cast<size_t>(iu) * s.n[1] + iv)];
    };
    const double* a0 = at(0, 0);
    const double* a1 = at(0, 1);
    const Vec3 T = sub(Vec3{a1[0] / a1[3], a1[1] / a1[3], a1[2] / a1[3]},
                       Vec3{a0[0] / a0[3], a0[1] / a0[3], a0[2] / a0[3]});
    Vec3 D;
    if (!unit(T, D)) continue;
    bool ok = true;
    std::vector<double> cp;
    for (int i = 0; i < s.n[other] && ok; ++i) {
      const double* p = at(i, 0);
      const double* q = at(i, 1);
      if (std::fabs(p[3] - q[3]) > 1e-12 * p[3]) ok = false;
      const Vec3 d = sub(Vec3{q[0] / q[3], q[1] / q[3], q[2] / q[3]}, Vec3{p[0] / p[3], p[1] / p[3], p[2] / p[3]});
      if (norm(sub(d, T)) > tol) ok = false;
      cp.insert(cp.end(), p, p + 4);
    }
    if (!ok) continue;
    auto dirx = makeCurve(s.order[other], s.n[other], std::move(cp), s.knots[other]);
    if (!dirx) continue;
    LmGeom* g = nullptr;
    if (ac_CreateTabCyl(D.data(), dirx.get(), 0, norm(T), startParam(*dirx), endParam(*dirx), &g) != 0) continue;
    out.reset(g);
    // Extrusion along v (dir 1): parametric normal C' x D is the natural one.
    rot = dir == 1 ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace

int lmRecogniseCurve(const double* tol, LmCurve* c) {
  if (!c) return 1;
  if (c->form) return 0;
  if (c->type == 0) return 1;  // declared free form by its source
  std::unique_ptr<LmGeom> g;
  if (!recogniseCurve(*c, tolOf(tol).point, g)) return 1;
  c->type = g->kind;
  c->form = std::move(g);
  c->version = freshVersion();
  return 0;
}

int lmRecogniseSurface(const double* tol, LmSurface* s) {
  if (!s) return 1;
  if (s->form) return 0;
  if (s->type == LM_FREEFORM) return 1;
  const double t = tolOf(tol).point;
  std::unique_ptr<LmGeom> g;
  int nd = 1, rot = -1;
  if (recogniseSurface(*s, t, g, nd)) {
    if (!formHolds(*s, *g, t)) return 1;
    s->normalDir = nd;
    s->rotParam = -1;
  } else if (recogniseExtrusion(*s, t, g, rot)) {
    s->normalDir = 1;
    s->rotParam = rot;
  } else {
    return 1;
  }
  s->type = g->kind;
  s->form = std::move(g);
  s->version = freshVersion();
  return 0;
}
