// Analytic records: constructors, parameter getters, and their exact NURBS.
// Parameterisations (docs/geometry-forms.md), X, Y, Z right-handed and unit:
//   line       P(s) = O + s D
//   circle     P(t) = O + R (cos t X + sin t Y)
//   ellipse    P(t) = O + a cos t X + b sin t Y
//   hyperbola  P(p) = O + a sec p X + b tan p Y,  -pi/2 < p < pi/2  (p = atan(sinh s))
//   parabola   P(s) = O + s A + k s^2 B
//   plane      S(u,v) = O + u X + v Y                       normal Z
//   cylinder   S(u,v) = O + R e(u) + v Z                    normal outward
//   cone       S(u,v) = A + v (Z + tan(alpha) e(u))         normal away from the axis for v > 0
//   sphere     S(u,v) = O + R sin v e(u) - R cos v Z        normal outward, v in [0, pi]
//   torus      S(u,v) = O + (R + r cos v) e(u) + r sin v Z  normal away from the tube's centre
//   revolution S(u,v) = profile(v) rotated by u about (O, Z)
//   extrusion  S(u,v) = C(u) + v D
// with e(u) = cos u X + sin u Y.
#include <cmath>
#include <numbers>

#include "lumo_internal.h"

using namespace lumo;

namespace {

constexpr double kPi = std::numbers::pi;

bool finite3(const double* p) {
  return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// X unit, Y unit and orthogonal to X, in the plane of x and y.
bool planeFrame(const double* x, const double* y, Vec3& X, Vec3& Y) {
  if (!finite3(x) || !finite3(y) || !unit(v3(x), X)) return false;
  const Vec3 yy = v3(y);
  return unit(sub(yy, mul(X, dot(yy, X))), Y);
}

// Z unit, X unit and orthogonal to Z, Y = Z x X.
bool spaceFrame(const double* x, const double* z, Vec3& X, Vec3& Y, Vec3& Z) {
  if (!finite3(x) || !finite3(z) || !unit(v3(z), Z)) return false;
  const Vec3 xx = v3(x);
  if (!unit(sub(xx, mul(Z, dot(xx, Z))), X)) return false;
  Y = cross(Z, X);
  return true;
}

bool finiteAll(std::initializer_list<double> v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

int emit(std::unique_ptr<LmGeom> g, LmGeom** out) {
  if (!out || !validGeom(*g)) return 1;
  *out = g.release();
  return 0;
}

std::unique_ptr<LmGeom> newGeom(int surf, int kind) {
  auto g = std::make_unique<LmGeom>();
  g->isSurface = surf;
  g->kind = kind;
  return g;
}

const LmGeom* formOf(const LmCurve* c, int kind) {
  return c && c->form && c->form->kind == kind ? c->form.get() : nullptr;
}
const LmGeom* formOf(const LmSurface* s, int kind) {
  return s && s->form && s->form->kind == kind ? s->form.get() : nullptr;
}

int dataOf(const LmGeom* g, const LmGeom** data) {
  if (!g || !data) return 1;
  *data = g;
  return 0;
}

bool isCurveKind(const LmGeom* g, int kind) { return g && !g->isSurface && g->kind == kind; }
bool isSurfKind(const LmGeom* g, int kind) { return g && g->isSurface && g->kind == kind; }

// Rational quadratic arcs of P(t) = a cos t X + b sin t Y (no origin) over [t1, t2]:
// segments of at most a quarter turn; knots at the segment ends equal the angles there.
struct Arc {
  std::vector<double> pts;  // 3 per point, Cartesian
  std::vector<double> w;
  std::vector<double> knots;
};

Arc makeArc(const Vec3& X, const Vec3& Y, double a, double b, double t1, double t2) {
  int nseg = static_cast<int>(std::ceil((t2 - t1) / (kPi / 2) - 1e-9));
  if (nseg < 1) nseg = 1;
  const double d = (t2 - t1) / nseg;
  Arc arc;
  auto pt = [&](double t, double s) {
    const Vec3 p = add(mul(X, a * std::cos(t) * s), mul(Y, b * std::sin(t) * s));
    arc.pts.insert(arc.pts.end(), p.begin(), p.end());
  };
  const double cw = std::cos(d / 2);
  arc.knots = {t1, t1, t1};
  for (int i = 0; i < nseg; ++i) {
    const double ta = t1 + i * d;
    if (i == 0) {
      pt(ta, 1);
      arc.w.push_back(1);
    }
    pt(ta + d / 2, 1 / cw);
    arc.w.push_back(cw);
    const double tb = i + 1 == nseg ? t2 : ta + d;
    pt(tb, 1);
    arc.w.push_back(1);
    if (i + 1 < nseg) {
      arc.knots.push_back(tb);
      arc.knots.push_back(tb);
    }
  }
  arc.knots.insert(arc.knots.end(), {t2, t2, t2});
  return arc;
}

std::unique_ptr<LmCurve> curveFromArc(const Vec3& O, const Arc& arc) {
  const int n = static_cast<int>(arc.w.size());
  std::vector<double> cp(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) cp[4 * i + k] = (O[k] + arc.pts[3 * i + k]) * arc.w[i];
    cp[4 * i + 3] = arc.w[i];
  }
  return makeCurve(3, n, std::move(cp), arc.knots);
}

// Quadratic Bezier (homogeneous) from the value and derivative at the start of a quadratic
// polynomial over [t1, t2].
void bezier2(const double f0[4], const double df0[4], const double f1[4], double h,
             std::vector<double>& cp) {
  for (int k = 0; k < 4; ++k) cp.push_back(f0[k]);
  for (int k = 0; k < 4; ++k) cp.push_back(f0[k] + h / 2 * df0[k]);
  for (int k = 0; k < 4; ++k) cp.push_back(f1[k]);
}

bool fullTurn(double a, double b) { return std::fabs((b - a) - 2 * kPi) <= 1e-9; }

// The poles, weights and knots of a surface's exact NURBS, as they are made.
struct Net {
  std::vector<double> cp, ku, kv;
  int ou = 0, ov = 0, nu = 0, nv = 0;
  int closedU = 0, closedV = 0;
};

// The plane: a bilinear patch over its parameter box.
void planeNet(const LmGeom& g, Net& net) {
  net.ou = net.ov = net.nu = net.nv = 2;
  net.ku = {g.u1, g.u1, g.u2, g.u2};
  net.kv = {g.v1, g.v1, g.v2, g.v2};
  for (double u : {g.u1, g.u2})
    for (double v : {g.v1, g.v2}) {
      const Vec3 p = add(g.o, add(mul(g.x, u), mul(g.y, v)));
      net.cp.insert(net.cp.end(), {p[0], p[1], p[2], 1});
    }
}

// Every kind but the plane and the swept ones is a profile in the (radial, axial) half plane
// swept by e(u): S = O + rho(v) e(u) + h(v) Z.
void sweepNet(const LmGeom& g, const Vec3& origin, const std::vector<double>& rho, const std::vector<double>& h,
              const std::vector<double>& wv, std::vector<double> knotsV, int orderV, Net& net) {
  const Arc arc = makeArc(g.x, g.y, 1, 1, g.u1, g.u2);
  const int nu = static_cast<int>(arc.w.size()), nv = static_cast<int>(wv.size());
  net.nu = nu;
  net.nv = nv;
  net.ou = 3;
  net.ov = orderV;
  net.ku = arc.knots;
  net.kv = std::move(knotsV);
  net.cp.resize(4 * static_cast<size_t>(nu) * nv);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double w = arc.w[i] * wv[j];
      double* p = &net.cp[4 * (static_cast<size_t>(i) * nv + j)];
      for (int k = 0; k < 3; ++k) p[k] = (origin[k] + rho[j] * arc.pts[3 * i + k] + h[j] * g.z[k]) * w;
      p[3] = w;
    }
  net.closedU = fullTurn(g.u1, g.u2) ? 1 : 0;
}

// Meridian arc (rho, h) = centre + r (cos t, sin t) for t in [t1, t2], swept.
void meridianNet(const LmGeom& g, double cr, double ch, double r, double t1, double t2, Net& net) {
  const Arc a = makeArc({1, 0, 0}, {0, 1, 0}, r, r, t1, t2);
  std::vector<double> rho, h;
  for (size_t j = 0; j < a.w.size(); ++j) {
    rho.push_back(cr + a.pts[3 * j]);
    h.push_back(ch + a.pts[3 * j + 1]);
  }
  sweepNet(g, g.o, rho, h, a.w, a.knots, 3, net);
  net.closedV = fullTurn(t1, t2) ? 1 : 0;
}

// rho = R sin v, h = -R cos v: the meridian circle at angle v - pi/2, its knots in v.
void sphereNet(const LmGeom& g, Net& net) {
  meridianNet(g, 0, 0, g.r1, g.v1 - kPi / 2, g.v2 - kPi / 2, net);
  std::vector<double>& kv = net.kv;
  for (auto& k : kv) k += kPi / 2;
  kv[0] = kv[1] = kv[2] = g.v1;
  kv[kv.size() - 1] = kv[kv.size() - 2] = kv[kv.size() - 3] = g.v2;
  net.closedV = 0;
}

// The profile's trimmed NURBS turned about the axis, pole by pole.
bool revolutionNet(const LmGeom& g, Net& net) {
  LmCurve* pr = nullptr;
  if (nwTrmNbs(nullptr, g.profile.get(), g.v1, g.v2, &pr) != 0) return false;
  std::unique_ptr<LmCurve> prof(pr);
  const Arc arc = makeArc({1, 0, 0}, {0, 1, 0}, 1, 1, g.u1, g.u2);
  const int nu = static_cast<int>(arc.w.size()), nv = prof->n;
  net.nu = nu;
  net.nv = nv;
  net.ou = 3;
  net.ov = prof->order;
  net.ku = arc.knots;
  net.kv = prof->knots;
  net.cp.resize(4 * static_cast<size_t>(nu) * nv);
  for (int j = 0; j < nv; ++j) {
    const double* q = &prof->cp[4 * static_cast<size_t>(j)];
    const Vec3 Q = sub(Vec3{q[0] / q[3], q[1] / q[3], q[2] / q[3]}, g.o);
    const double hz = dot(Q, g.z), rx = dot(Q, g.x), ry = dot(Q, g.y);
    for (int i = 0; i < nu; ++i) {
      const double cx = arc.pts[3 * i], sy = arc.pts[3 * i + 1];
      const double w = arc.w[i] * q[3];
      const Vec3 P = add(add(g.o, mul(g.z, hz)), add(mul(g.x, rx * cx - ry * sy), mul(g.y, rx * sy + ry * cx)));
      double* p = &net.cp[4 * (static_cast<size_t>(i) * nv + j)];
      for (int k = 0; k < 3; ++k) p[k] = P[k] * w;
      p[3] = w;
    }
  }
  net.closedU = fullTurn(g.u1, g.u2) ? 1 : 0;
  net.closedV = prof->closed == 1 ? 1 : 0;
  return true;
}

// The profile's trimmed NURBS and its copy moved along the direction.
bool extrusionNet(const LmGeom& g, Net& net) {
  LmCurve* pr = nullptr;
  if (nwTrmNbs(nullptr, g.profile.get(), g.u1, g.u2, &pr) != 0) return false;
  std::unique_ptr<LmCurve> prof(pr);
  net.nu = prof->n;
  net.nv = 2;
  net.ou = prof->order;
  net.ov = 2;
  net.ku = prof->knots;
  net.kv = {g.v1, g.v1, g.v2, g.v2};
  for (int i = 0; i < net.nu; ++i) {
    const double* q = &prof->cp[4 * static_cast<size_t>(i)];
    for (double s : {g.v1, g.v2})
      net.cp.insert(net.cp.end(),
                    {q[0] + s * g.x[0] * q[3], q[1] + s * g.x[1] * q[3], q[2] + s * g.x[2] * q[3], q[3]});
  }
  net.closedU = prof->closed == 1 ? 1 : 0;
  return true;
}

}  // namespace

namespace lumo {

std::unique_ptr<LmCurve> curveOfGeom(const LmGeom& g) {
  if (g.isSurface || !validGeom(g)) return nullptr;
  std::unique_ptr<LmCurve> c;
  switch (g.kind) {
    case LM_LINE: {
      const Vec3 a = add(g.o, mul(g.x, g.u1)), b = add(g.o, mul(g.x, g.u2));
      c = makeCurve(2, 2, {a[0], a[1], a[2], 1, b[0], b[1], b[2], 1}, {g.u1, g.u1, g.u2, g.u2});
      break;
    }
    case LM_CIRCLE:
    case LM_ELLIPSE: {
      const double b = g.kind == LM_CIRCLE ? g.r1 : g.r2;
      c = curveFromArc(g.o, makeArc(g.x, g.y, g.r1, b, g.u1, g.u2));
      if (c) c->closed = fullTurn(g.u1, g.u2) ? 1 : 0;
      break;
    }
    case LM_HYPERBOLA: {
      // Homogeneous H(tau) = ((1 - tau^2) O + a (1 + tau^2) X + 2 b tau Y, 1 - tau^2) with
      // tau = tan(p / 2), taken linear in the curve parameter: one exact rational segment.
      const double t1 = std::tan(g.u1 / 2), t2 = std::tan(g.u2 / 2);
      auto H = [&](double t, double* f, double* df) {
        for (int k = 0; k < 3; ++k) {
          f[k] = (1 - t * t) * g.o[k] + g.r1 * (1 + t * t) * g.x[k] + 2 * g.r2 * t * g.y[k];
          df[k] = -2 * t * g.o[k] + 2 * g.r1 * t * g.x[k] + 2 * g.r2 * g.y[k];
        }
        f[3] = 1 - t * t;
        df[3] = -2 * t;
      };
      double f0[4], d0[4], f1[4], d1[4];
      H(t1, f0, d0);
      H(t2, f1, d1);
      std::vector<double> cp;
      bezier2(f0, d0, f1, t2 - t1, cp);
      c = makeCurve(3, 3, std::move(cp), {g.u1, g.u1, g.u1, g.u2, g.u2, g.u2});
      if (c) c->closed = 0;
      break;
    }
    case LM_PARABOLA: {
      auto P = [&](double s, double* f, double* df) {
        for (int k = 0; k < 3; ++k) {
          f[k] = g.o[k] + s * g.x[k] + g.r1 * s * s * g.y[k];
          df[k] = g.x[k] + 2 * g.r1 * s * g.y[k];
        }
        f[3] = 1;
        df[3] = 0;
      };
      double f0[4], d0[4], f1[4], d1[4];
      P(g.u1, f0, d0);
      P(g.u2, f1, d1);
      std::vector<double> cp;
      bezier2(f0, d0, f1, g.u2 - g.u1, cp);
      c = makeCurve(3, 3, std::move(cp), {g.u1, g.u1, g.u1, g.u2, g.u2, g.u2});
      break;
    }
    default:
      return nullptr;
  }
  if (!c) return nullptr;
  if (c->closed < 0) c->closed = 0;
  c->type = g.kind;
  c->form = cloneGeom(g);
  return c;
}

std::unique_ptr<LmSurface> surfaceOfGeom(const LmGeom& g) {
  if (!g.isSurface || !validGeom(g)) return nullptr;
  Net net;
  switch (g.kind) {
    case LM_PLANE:
    case LM_INFPLANE: planeNet(g, net); break;
    case LM_CYLINDER: sweepNet(g, g.o, {g.r1, g.r1}, {g.v1, g.v2}, {1, 1}, {g.v1, g.v1, g.v2, g.v2}, 2, net); break;
    case LM_CONE: {
      const double ta = std::tan(g.r1);
      sweepNet(g, g.o, {g.v1 * ta, g.v2 * ta}, {g.v1, g.v2}, {1, 1}, {g.v1, g.v1, g.v2, g.v2}, 2, net);
      break;
    }
    case LM_SPHERE: sphereNet(g, net); break;
    case LM_TORUS: meridianNet(g, g.r1, 0, g.r2, g.v1, g.v2, net); break;
    case LM_REVOLUTION:
      if (!revolutionNet(g, net)) return nullptr;
      break;
    case LM_TABCYL:
      if (!extrusionNet(g, net)) return nullptr;
      break;
    default: return nullptr;
  }
  auto s = makeSurface(net.ou, net.ov, net.nu, net.nv, std::move(net.cp), std::move(net.ku), std::move(net.kv));
  if (!s) return nullptr;
  s->closed[0] = net.closedU;
  s->closed[1] = net.closedV;
  s->type = g.kind;
  s->normalDir = 1;
  s->rotParam = g.kind == LM_REVOLUTION ? 0 : g.kind == LM_TABCYL ? 1 : -1;
  s->form = cloneGeom(g);
  return s;
}

}  // namespace lumo

// ---- constructors -------------------------------------------------------------------

int ac_CreateLine(const double o[3], const double d[3], double s1, double s2, LmGeom** out) {
  auto g = newGeom(0, LM_LINE);
  if (!finite3(o) || !finite3(d) || !unit(v3(d), g->x) || !finiteAll({s1, s2}) || !(s1 < s2))
    return 1;
  g->o = v3(o);
  g->u1 = s1;
  g->u2 = s2;
  return emit(std::move(g), out);
}

namespace {
int createConic(int kind, const double o[3], const double x[3], const double y[3], double a,
                double b, double t1, double t2, LmGeom** out) {
  auto g = newGeom(0, kind);
  if (!finite3(o) || !planeFrame(x, y, g->x, g->y) || !finiteAll({a, b, t1, t2})) return 1;
  if (!(a > 0) || !(b > 0) || !(t1 < t2)) return 1;
  if (kind != LM_HYPERBOLA && t2 - t1 > 2 * kPi + 1e-9) return 1;
  g->o = v3(o);
  g->z = cross(g->x, g->y);
  g->r1 = a;
  g->r2 = kind == LM_CIRCLE ? 0 : b;
  g->u1 = t1;
  g->u2 = t2;
  return emit(std::move(g), out);
}
}  // namespace

int ac_CreateCircle(const double o[3], const double x[3], const double y[3], double r, double t1,
                    double t2, LmGeom** out) {
  return createConic(LM_CIRCLE, o, x, y, r, r, t1, t2, out);
}

int ac_CreateEllipse(const double o[3], const double x[3], const double y[3], double a, double b,
                     double t1, double t2, LmGeom** out) {
  return createConic(LM_ELLIPSE, o, x, y, a, b, t1, t2, out);
}

int ac_CreateHyperbola(const double o[3], const double x[3], const double y[3], double a,
                       double b, double p1, double p2, LmGeom** out) {
  // An unbounded branch (|p| at pi/2) has no finite NURBS: keep the part within
  // cosh(s) <= 10 of the vertex, the extent a user sees of an untrimmed hyperbola.
  const double lim = std::atan(std::sinh(std::acosh(10.0)));
  if (std::isfinite(p1) && p1 <= -kPi / 2 + 1e-9) p1 = -lim;
  if (std::isfinite(p2) && p2 >= kPi / 2 - 1e-9) p2 = lim;
  if (!(p1 > -kPi / 2) || !(p2 < kPi / 2)) return 1;
  return createConic(LM_HYPERBOLA, o, x, y, a, b, p1, p2, out);
}

int ac_CreateParabola(const double o[3], const double a[3], const double b[3], double k,
                      double s1, double s2, LmGeom** out) {
  auto g = newGeom(0, LM_PARABOLA);
  if (!finite3(o) || !planeFrame(a, b, g->x, g->y) || !finiteAll({k, s1, s2})) return 1;
  if (!(std::fabs(k) > 1e-300) || !(s1 < s2)) return 1;
  g->o = v3(o);
  g->z = cross(g->x, g->y);
  g->r1 = k;
  g->u1 = s1;
  g->u2 = s2;
  return emit(std::move(g), out);
}

namespace {
int createSurf(int kind, const double o[3], const double x[3], const double z[3], double r1,
               double r2, double u1, double u2, double v1, double v2, LmGeom** out) {
  auto g = newGeom(1, kind);
  if (!finite3(o) || !spaceFrame(x, z, g->x, g->y, g->z)) return 1;
  if (!finiteAll({r1, r2, u1, u2, v1, v2}) || !(u1 < u2) || !(v1 < v2)) return 1;
  g->o = v3(o);
  g->r1 = r1;
  g->r2 = r2;
  g->u1 = u1;
  g->u2 = u2;
  g->v1 = v1;
  g->v2 = v2;
  return emit(std::move(g), out);
}
bool angleRange(double a, double b) { return b - a <= 2 * kPi + 1e-9; }
}  // namespace

int ac_CreatePlane(const double o[3], const double x[3], const double*, const double z[3],
                   double u1, double u2, double v1, double v2, LmGeom** out) {
  return createSurf(LM_PLANE, o, x, z, 0, 0, u1, u2, v1, v2, out);
}

int ac_CreateInfinitePlane(const double o[3], const double x[3], const double*, const double z[3],
                           LmGeom** out) {
  // The NURBS of an unbounded plane is a square patch about its origin.
  return createSurf(LM_INFPLANE, o, x, z, 0, 0, -500, 500, -500, 500, out);
}

int ac_CreateCylinder(const double o[3], const double x[3], const double*, const double z[3],
                      double r, double u1, double u2, double v1, double v2, LmGeom** out) {
  if (!(r > 0) || !angleRange(u1, u2)) return 1;
  return createSurf(LM_CYLINDER, o, x, z, r, 0, u1, u2, v1, v2, out);
}

int ac_CreateCone(const double apex[3], const double x[3], const double*, const double z[3],
                  double alpha, double u1, double u2, double v1, double v2, LmGeom** out) {
  if (!(alpha > 1e-12) || !(alpha < kPi / 2 - 1e-12) || !angleRange(u1, u2)) return 1;
  const int rc = createSurf(LM_CONE, apex, x, z, alpha, 0, u1, u2, v1, v2, out);
  if (rc == 0) (*out)->t = v1;
  return rc;
}

int ac_SetConeRefDistance(LmGeom* cone, double t) {
  if (!isSurfKind(cone, LM_CONE) || !std::isfinite(t)) return 1;
  cone->t = t;
  return 0;
}

int ac_CreateSphere(const double o[3], const double x[3], const double*, const double z[3],
                    double r, double u1, double u2, double v1, double v2, LmGeom** out) {
  if (!(r > 0) || !angleRange(u1, u2) || !(v1 >= -1e-12) || !(v2 <= kPi + 1e-12)) return 1;
  return createSurf(LM_SPHERE, o, x, z, r, 0, u1, u2, std::fmax(v1, 0.0), std::fmin(v2, kPi),
                    out);
}

int ac_CreateTorus(const double o[3], const double x[3], const double*, const double z[3],
                   double major, double minor, double u1, double u2, double v1, double v2,
                   LmGeom** out) {
  if (!(major >= 0) || !(minor > 0) || !angleRange(u1, u2) || !angleRange(v1, v2)) return 1;
  return createSurf(LM_TORUS, o, x, z, major, minor, u1, u2, v1, v2, out);
}

int ac_CreateRevolution(const double o[3], const double x[3], const double*, const double z[3],
                        double a0, double a1, double ts, double te, const LmCurve* profile,
                        LmGeom** out) {
  if (!profile || !out || !angleRange(a0, a1)) return 1;
  LmGeom* g = nullptr;
  if (createSurf(LM_PLANE, o, x, z, 0, 0, a0, a1, ts, te, &g) != 0) return 1;
  std::unique_ptr<LmGeom> r(g);
  if (ts < startParam(*profile) - 1e-9 || te > endParam(*profile) + 1e-9) return 1;
  r->kind = LM_REVOLUTION;
  r->v1 = std::fmax(ts, startParam(*profile));
  r->v2 = std::fmin(te, endParam(*profile));
  r->profile = cloneCurve(*profile);
  return emit(std::move(r), out);
}

int ac_CreateTabCyl(const double d[3], const LmCurve* directrix, double s0, double s1, double ts,
                    double te, LmGeom** out) {
  if (!directrix || !out || !finite3(d) || !finiteAll({s0, s1, ts, te})) return 1;
  auto g = newGeom(1, LM_TABCYL);
  if (!unit(v3(d), g->x) || !(s0 < s1) || !(ts < te)) return 1;
  if (ts < startParam(*directrix) - 1e-9 || te > endParam(*directrix) + 1e-9) return 1;
  g->u1 = std::fmax(ts, startParam(*directrix));
  g->u2 = std::fmin(te, endParam(*directrix));
  g->v1 = s0;
  g->v2 = s1;
  g->profile = cloneCurve(*directrix);
  return emit(std::move(g), out);
}

int ac_GetGeomKind(const LmGeom* g, int* kind, int* isSurface) {
  if (!g || !kind || !isSurface) return 1;
  *kind = g->kind;
  *isSurface = g->isSurface;
  return 0;
}

// ---- data getters -------------------------------------------------------------------

int ac_GetNbcLine(const LmCurve* c, const LmGeom** d) { return dataOf(formOf(c, LM_LINE), d); }
int ac_GetNbcCircle(const LmCurve* c, const LmGeom** d) { return dataOf(formOf(c, LM_CIRCLE), d); }
int ac_GetNbcEllipse(const LmCurve* c, const LmGeom** d) {
  return dataOf(formOf(c, LM_ELLIPSE), d);
}
int ac_GetNbcParabora(const LmCurve* c, const LmGeom** d) {
  return dataOf(formOf(c, LM_PARABOLA), d);
}
int ac_GetNbcHyperbola(const LmCurve* c, const LmGeom** d) {
  return dataOf(formOf(c, LM_HYPERBOLA), d);
}
int ac_GetNbfPlane(const LmSurface* s, const LmGeom** d) { return dataOf(formOf(s, LM_PLANE), d); }
int ac_GetNbfInfinitePlane(const LmSurface* s, const LmGeom** d) {
  return dataOf(formOf(s, LM_INFPLANE), d);
}
int ac_GetNbfCylinder(const LmSurface* s, const LmGeom** d) {
  return dataOf(formOf(s, LM_CYLINDER), d);
}
int ac_GetNbfCone(const LmSurface* s, const LmGeom** d) { return dataOf(formOf(s, LM_CONE), d); }
int ac_GetNbfSphere(const LmSurface* s, const LmGeom** d) {
  return dataOf(formOf(s, LM_SPHERE), d);
}
int ac_GetNbfTorus(const LmSurface* s, const LmGeom** d) { return dataOf(formOf(s, LM_TORUS), d); }
int ac_GetNbfRevolution(const LmSurface* s, const LmGeom** d) {
  return dataOf(formOf(s, LM_REVOLUTION), d);
}
int ac_GetNbfTabCyl(const LmSurface* s, const LmGeom** d) {
  return dataOf(formOf(s, LM_TABCYL), d);
}

// ---- parameter getters --------------------------------------------------------------

int ac_GetLineParam(const LmGeom* g, double p[3], double d[3], double* s1, double* s2) {
  if (!isCurveKind(g, LM_LINE) || !p || !d || !s1 || !s2) return 1;
  put(g->o, p);
  put(g->x, d);
  *s1 = g->u1;
  *s2 = g->u2;
  return 0;
}

int ac_GetCircleParam(const LmGeom* g, double c[3], double u[3], double v[3], double* r) {
  if (!isCurveKind(g, LM_CIRCLE) || !c || !u || !v || !r) return 1;
  put(g->o, c);
  put(g->x, u);
  put(g->y, v);
  *r = g->r1;
  return 0;
}

int ac_GetEllipseParam(const LmGeom* g, double c[3], double u[3], double v[3], double* a,
                       double* b) {
  if (!isCurveKind(g, LM_ELLIPSE) || !c || !u || !v || !a || !b) return 1;
  put(g->o, c);
  put(g->x, u);
  put(g->y, v);
  *a = g->r1;
  *b = g->r2;
  return 0;
}

int ac_GetHyperbolaParam(const LmGeom* g, double c[3], double u[3], double v[3], double* a,
                         double* b) {
  if (!isCurveKind(g, LM_HYPERBOLA) || !c || !u || !v || !a || !b) return 1;
  put(g->o, c);
  put(g->x, u);
  put(g->y, v);
  *a = g->r1;
  *b = g->r2;
  return 0;
}

int ac_GetParaboraParam(const LmGeom* g, double vertex[3], double u[3], double v[3], double* a) {
  if (!isCurveKind(g, LM_PARABOLA) || !vertex || !u || !v || !a) return 1;
  put(g->o, vertex);
  put(g->x, u);
  put(g->y, v);
  *a = g->r1;
  return 0;
}

int ac_GetCurveRange(const LmGeom* g, double* t1, double* t2) {
  if (!g || g->isSurface || !t1 || !t2) return 1;
  *t1 = g->u1;
  *t2 = g->u2;
  return 0;
}

namespace {
int frameOf(const LmGeom* g, int kind, double o[3], double x[3], double y[3], double z[3]) {
  if (!isSurfKind(g, kind) || !o || !x || !y || !z) return 1;
  put(g->o, o);
  put(g->x, x);
  put(g->y, y);
  put(g->z, z);
  return 0;
}
}  // namespace

int ac_GetPlaneAll(const LmGeom* g, double o[3], double x[3], double y[3], double z[3],
                   double bounds[4]) {
  if (frameOf(g, LM_PLANE, o, x, y, z) != 0) return 1;
  if (bounds) {
    bounds[0] = g->u1;
    bounds[1] = g->u2;
    bounds[2] = g->v1;
    bounds[3] = g->v2;
  }
  return 0;
}

int ac_GetInfinitePlaneAll(const LmGeom* g, double o[3], double x[3], double y[3], double z[3]) {
  return frameOf(g, LM_INFPLANE, o, x, y, z);
}

int ac_GetCylinderAll(const LmGeom* g, double o[3], double d1[3], double d2[3], double d3[3],
                      double* r) {
  if (!r || frameOf(g, LM_CYLINDER, o, d1, d2, d3) != 0) return 1;
  *r = g->r1;
  return 0;
}

int ac_GetConeAll(const LmGeom* g, double apex[3], double d1[3], double d2[3], double d3[3],
                  double* alpha, double* t) {
  if (!alpha || !t || frameOf(g, LM_CONE, apex, d1, d2, d3) != 0) return 1;
  *alpha = g->r1;
  *t = g->t;
  return 0;
}

int ac_GetSphereAll(const LmGeom* g, double c[3], double d1[3], double d2[3], double d3[3],
                    double* r) {
  if (!r || frameOf(g, LM_SPHERE, c, d1, d2, d3) != 0) return 1;
  *r = g->r1;
  return 0;
}

int ac_GetTorusAll(const LmGeom* g, double c[3], double d1[3], double d2[3], double d3[3],
                   double* major, double* minor) {
  if (!major || !minor || frameOf(g, LM_TORUS, c, d1, d2, d3) != 0) return 1;
  *major = g->r1;
  *minor = g->r2;
  return 0;
}

int ac_TorusIsLemon(const LmGeom* g) {
  if (!isSurfKind(g, LM_TORUS)) return -1;
  if (g->r2 <= g->r1) return 0;
  // Self-intersecting: the spindle inside (R + r cos v < 0) is the lemon.
  const double mid = (g->v1 + g->v2) / 2;
  return g->r1 + g->r2 * std::cos(mid) < 0 ? 1 : 2;
}

int ac_GetRevolutionAll(const LmGeom* g, double p[3], double axis[3], LmCurve** generatrix,
                        double* ts, double* te) {
  if (!isSurfKind(g, LM_REVOLUTION) || !p || !axis || !generatrix || !ts || !te) return 1;
  put(g->o, p);
  put(g->z, axis);
  *generatrix = cloneCurve(*g->profile).release();
  *ts = g->v1;
  *te = g->v2;
  return 0;
}

int ac_GetTabCylAll(const LmGeom* g, double d[3], LmCurve** directrix, double* s0, double* s1,
                    double* ts, double* te) {
  if (!isSurfKind(g, LM_TABCYL) || !d || !directrix || !s0 || !s1 || !ts || !te) return 1;
  put(g->x, d);
  *directrix = cloneCurve(*g->profile).release();
  *s0 = g->v1;
  *s1 = g->v2;
  *ts = g->u1;
  *te = g->u2;
  return 0;
}

int ac_GetSurfaceRange(const LmGeom* g, double range[4]) {
  if (!g || !g->isSurface || !range) return 1;
  range[0] = g->u1;
  range[1] = g->u2;
  range[2] = g->v1;
  range[3] = g->v2;
  return 0;
}

int ac_EvalGeom(const LmGeom* g, double u, double v, double p[3]) {
  if (!g || !p || !std::isfinite(u) || !std::isfinite(v)) return 1;
  const Vec3 e = add(mul(g->x, std::cos(u)), mul(g->y, std::sin(u)));
  Vec3 r;
  if (!g->isSurface) {
    switch (g->kind) {
      case LM_LINE: r = add(g->o, mul(g->x, u)); break;
      case LM_CIRCLE: r = add(g->o, mul(e, g->r1)); break;
      case LM_ELLIPSE:
        r = add(g->o, add(mul(g->x, g->r1 * std::cos(u)), mul(g->y, g->r2 * std::sin(u))));
        break;
      case LM_HYPERBOLA:
        r = add(g->o, add(mul(g->x, g->r1 / std::cos(u)), mul(g->y, g->r2 * std::tan(u))));
        break;
      case LM_PARABOLA: r = add(g->o, add(mul(g->x, u), mul(g->y, g->r1 * u * u))); break;
      default: return 1;
    }
  } else {
    switch (g->kind) {
      case LM_PLANE:
      case LM_INFPLANE: r = add(g->o, add(mul(g->x, u), mul(g->y, v))); break;
      case LM_CYLINDER: r = add(g->o, add(mul(e, g->r1), mul(g->z, v))); break;
      case LM_CONE: r = add(g->o, mul(add(g->z, mul(e, std::tan(g->r1))), v)); break;
      case LM_SPHERE:
        r = add(g->o, add(mul(e, g->r1 * std::sin(v)), mul(g->z, -g->r1 * std::cos(v))));
        break;
      case LM_TORUS:
        r = add(g->o, add(mul(e, g->r1 + g->r2 * std::cos(v)), mul(g->z, g->r2 * std::sin(v))));
        break;
      case LM_REVOLUTION: {
        Vec3 q;
        evalCurve(*g->profile, v, 0, &q);
        const Vec3 d = sub(q, g->o);
        const double hz = dot(d, g->z), rx = dot(d, g->x), ry = dot(d, g->y);
        const Vec3 f = add(mul(g->y, std::cos(u)), mul(g->x, -std::sin(u)));
        r = add(add(g->o, mul(g->z, hz)), add(mul(e, rx), mul(f, ry)));
        break;
      }
      case LM_TABCYL: {
        Vec3 q;
        evalCurve(*g->profile, u, 0, &q);
        r = add(q, mul(g->x, v));
        break;
      }
      default: return 1;
    }
  }
  put(r, p);
  return 0;
}

int lmCurveFromGeom(const LmGeom* g, LmCurve** out) {
  if (!g || !out) return 1;
  auto c = curveOfGeom(*g);
  if (!c) return 1;
  *out = c.release();
  return 0;
}

int lmSurfaceFromGeom(const LmGeom* g, int sense, LmSurface** out) {
  if (!g || !out) return 1;
  std::unique_ptr<LmSurface> s;
  if (!sense && (g->kind == LM_PLANE || g->kind == LM_INFPLANE)) {
    // A plane keeps its normal on Z: the record itself is turned over.
    auto f = cloneGeom(*g);
    f->z = mul(f->z, -1);
    f->y = mul(f->y, -1);
    f->v1 = -g->v2;
    f->v2 = -g->v1;
    s = surfaceOfGeom(*f);
  } else {
    s = surfaceOfGeom(*g);
    if (s && !sense) {
      transposeInPlace(*s);
      if (g->kind == LM_REVOLUTION)
        s->rotParam = 1;
      else if (g->kind == LM_TABCYL)
        s->rotParam = 0;
      else
        s->normalDir = 0;
    }
  }
  if (!s) return 1;
  *out = s.release();
  return 0;
}
