// Object life cycle, validation, getters and setters of NURBS curves and surfaces.
#include <atomic>
#include <cmath>
#include <cstring>

#include "lumo_internal.h"

namespace lumo {

namespace {
// Each thread's own: a thread converting one part into a model of its own sets the tolerances
// of that part's context while another converts another part.
thread_local double gPointTol = 1e-6;
thread_local double gParamTol = 1e-9;
// nfSetTol replaces it when given a positive finite value; the array passed to tolOf has no entry
// for it.
thread_local double gAngleTol = 1e-8;
}  // namespace

// Numbers differ between threads but do not follow time: a thread still inside an early block
// hands out smaller numbers than one that took its block later. Compare versions for equality, not
// for which is newer.
std::uint64_t freshVersion() {
  // Curves are made and changed on several threads at once. One counter shared by all of them
  // was a line every conversion thread wrote at each curve (1.5% of the import's workers'
  // time): each thread takes its numbers in blocks of its own, a block at a time.
  constexpr std::uint64_t kBlock = std::uint64_t(1) << 32;
  static std::atomic<std::uint64_t> blocks{0};
  thread_local std::uint64_t next = 0, end = 0;
  // Both start at 0, so a thread's first call takes a block through the same test that catches a
  // used-up one.
  if (next == end) {
    // Relaxed order is enough because only the uniqueness of fetch_add counts; no other data is
    // passed along with it. The + 1 leaves the first block out, so the first number given is
    // 4294967296 and 0 stays free to mean no object in lmCurveVersion and lmSurfaceVersion.
    next = (blocks.fetch_add(1, std::memory_order_relaxed) + 1) * kBlock;
    end = next + kBlock;
  }
  return next++;
}

// Builds the tolerances of one call: the calling thread's values, overridden one by one by the
// caller's three. A zero, negative or non-finite entry leaves that default standing. The
// approximation default is ten times the thread's point tolerance, not the caller's: with 1e-6 set
// and tol = {1e-3, 0, 0} it stays 1e-5.
Tol tolOf(const double* tol) {
  Tol t{gPointTol, gParamTol, gPointTol * 10, gAngleTol};
  if (tol) {
    if (std::isfinite(tol[0]) && tol[0] > 0) t.point = tol[0];
    if (std::isfinite(tol[1]) && tol[1] > 0) t.param = tol[1];
    if (std::isfinite(tol[2]) && tol[2] > 0) t.approx = tol[2];
  }
  return t;
}

double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Reads the parameter from the point's components along the form's x and y axes. Nothing is
// divided by the axes' lengths, so they have to be unit vectors for the result to be right. The
// angles come back in the range of atan2, -pi to pi, and are not shifted into u1..u2.
double conicParam(const LmGeom& g, const Vec3& p) {
  const Vec3 d = sub(p, g.o);
  const double x = dot(d, g.x), y = dot(d, g.y);
  switch (g.kind) {
    case LM_LINE:
    case LM_PARABOLA: return x;
    // Inverts y = r2 * tan(t), so the result lies between -pi/2 and pi/2 whichever branch the
    // point is on.
    case LM_HYPERBOLA: return std::atan(y / g.r2);
    case LM_CIRCLE: return std::atan2(y, x);
    // The ellipse's angle is that of the point after scaling both axes to one, not the angle seen
    // from the centre: r1 = 2, r2 = 1 and a point at x = 1.414, y = 0.707 give pi/4.
    default: return std::atan2(y / g.r2, x / g.r1);
  }
}

bool unit(const Vec3& a, Vec3& out) {
  const double l = norm(a);
  // The negated test also turns away a length that is NaN. On failure out keeps its old value.
  if (!(l > 1e-12) || !std::isfinite(l)) return false;
  out = mul(a, 1.0 / l);
  return true;
}

// Reads n + order values through a bare pointer, so the caller must have made sure of that many.
// For order 4 and n = 4, the knots 0 0 0 0 1 1 1 1 pass: the longest run is 4, and knots[3] = 0 is
// below knots[4] = 1.
bool validKnots(int order, int n, const double* knots) {
  if (order < 2 || order > kMaxOrder || n < order || n > kMaxPoints) return false;
  const int m = n + order;
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(knots[i])) return false;
    if (i > 0 && knots[i] < knots[i - 1]) return false;
  }
  // Multiplicity above the order would disconnect the curve.
  int run = 1;
  for (int i = 1; i < m; ++i) {
    // Runs are counted by exact equality; knots that differ in the last bit count as separate.
    run = knots[i] == knots[i - 1] ? run + 1 : 1;
    if (run > order) return false;
  }
  // The usable range is knots[order - 1] to knots[n]. If it were empty, there would be no span
  // with a length to evaluate on.
  return knots[order - 1] < knots[n];
}

// Coordinates are stored already multiplied by the weight in the fourth place. Positive weights
// keep the weight sum that evaluation divides by above zero inside the parameter range.
bool validHom(const double* hom, long count) {
  for (long i = 0; i < count; ++i) {
    const double* p = hom + 4 * i;
    if (!(p[3] > 0) || !std::isfinite(p[3])) return false;
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(p[k])) return false;
  }
  return true;
}

bool validCurve(const LmCurve& c) {
  if (c.order < 2 || c.order > kMaxOrder || c.n < c.order || c.n > kMaxPoints) return false;
  // The sizes are compared before validKnots and validHom run, since those two trust the counts
  // they are given and would read past a shorter vector.
  if (c.cp.size() != static_cast<size_t>(4) * c.n) return false;
  if (c.knots.size() != static_cast<size_t>(c.n + c.order)) return false;
  if (!validKnots(c.order, c.n, c.knots.data()) || !validHom(c.cp.data(), c.n)) return false;
  // A form is optional, but one that is present must describe a curve. validGeom calls back here
  // for a profile, so nested forms are checked all the way down.
  if (c.form && (c.form->isSurface || !validGeom(*c.form))) return false;
  return true;
}

bool validSurface(const LmSurface& s) {
  for (int d = 0; d < 2; ++d) {
    if (s.order[d] < 2 || s.order[d] > kMaxOrder || s.n[d] < s.order[d] ||
        s.n[d] > kMaxPoints)
      return false;
    if (s.knots[d].size() != static_cast<size_t>(s.n[d] + s.order[d])) return false;
    if (!validKnots(s.order[d], s.n[d], s.knots[d].data())) return false;
  }
  // Each direction can pass the limit alone while the whole net does not, so the product is held
  // to kMaxPoints too.
  const long np = static_cast<long>(s.n[0]) * s.n[1];
  if (np > kMaxPoints || s.cp.size() != static_cast<size_t>(4 * np)) return false;
  if (!validHom(s.cp.data(), np)) return false;
  if (s.form && (!s.form->isSurface || !validGeom(*s.form))) return false;
  return true;
}

namespace {
// Sizes and ranges each kind needs to be a sound, non-degenerate form.
bool geomSizesValid(const LmGeom& g) {
  // Expects finite values, which validGeom checks first: a NaN length would slip through this
  // comparison.
  if (norm(g.x) < 1e-12) return false;
  if (!g.isSurface) {
    if (!(g.u1 < g.u2)) return false;
    switch (g.kind) {
      case LM_LINE: return true;
      case LM_CIRCLE: return g.r1 > 0 && norm(g.y) > 1e-12;
      case LM_ELLIPSE:
      case LM_HYPERBOLA: return g.r1 > 0 && g.r2 > 0 && norm(g.y) > 1e-12;
      // A parabola's r1 may be negative; zero alone is refused.
      case LM_PARABOLA: return g.r1 != 0 && norm(g.y) > 1e-12;
      default: return false;
    }
  }
  // Leaves before the z axis is looked at, so a tabulated cylinder passes with a zero z. Its
  // profile is checked in validGeom.
  if (g.kind == LM_TABCYL) return g.u1 < g.u2 && g.v1 < g.v2;
  if (norm(g.z) < 1e-12) return false;
  // The infinite plane is exempt from having a rising range in u and v.
  if (g.kind != LM_INFPLANE && !(g.u1 < g.u2 && g.v1 < g.v2)) return false;
  switch (g.kind) {
    case LM_CYLINDER:
    case LM_SPHERE: return g.r1 > 0;
    // The cone's r1 is held strictly between 0 and pi/2, as an angle in radians; at either end
    // there would be no cone.
    case LM_CONE: return g.r1 > 0 && g.r1 < 1.5707963267948966;
    case LM_TORUS: return g.r1 >= 0 && g.r2 > 0 && g.r1 + g.r2 > 0;
    default: return true;
  }
}
}  // namespace

bool validGeom(const LmGeom& g) {
  const double* all[] = {g.o.data(), g.x.data(), g.y.data(), g.z.data()};
  for (auto* p : all)
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(p[k])) return false;
  for (double v : {g.r1, g.r2, g.t, g.u1, g.u2, g.v1, g.v2})
    if (!std::isfinite(v)) return false;
  if (!geomSizesValid(g)) return false;
  if (g.isSurface) {
    if (g.kind < LM_PLANE || g.kind > LM_INFPLANE) return false;
    const bool swept = g.kind == LM_REVOLUTION || g.kind == LM_TABCYL;
    // Works both ways: a swept kind without a profile fails, and so does any other surface kind
    // that carries one.
    if (swept != static_cast<bool>(g.profile)) return false;
    if (g.profile && !validCurve(*g.profile)) return false;
  } else {
    // LM_LINE is tested by itself because it is not part of the run from LM_CIRCLE to
    // LM_HYPERBOLA.
    if (g.kind != LM_LINE && (g.kind < LM_CIRCLE || g.kind > LM_HYPERBOLA)) return false;
    if (g.profile) return false;
  }
  return true;
}

// Copies field by field, with the profile cloned as well, so that the copy can be changed or freed
// by itself. A field added to LmGeom has to be added here and in geomEqual, or copies lose it
// unnoticed.
std::unique_ptr<LmGeom> cloneGeom(const LmGeom& g) {
  auto r = std::make_unique<LmGeom>();
  r->isSurface = g.isSurface;
  r->kind = g.kind;
  r->o = g.o;
  r->x = g.x;
  r->y = g.y;
  r->z = g.z;
  r->r1 = g.r1;
  r->r2 = g.r2;
  r->t = g.t;
  r->u1 = g.u1;
  r->u2 = g.u2;
  r->v1 = g.v1;
  r->v2 = g.v2;
  if (g.profile) r->profile = cloneCurve(*g.profile);
  return r;
}

// The version is not carried over: it marks the state of one object, and lmCurveEqual does not
// compare it either. A new field of LmCurve needs a line here and in lmCurveEqual.
std::unique_ptr<LmCurve> cloneCurve(const LmCurve& c) {
  auto r = std::make_unique<LmCurve>();
  r->order = c.order;
  r->n = c.n;
  r->cp = c.cp;
  r->knots = c.knots;
  r->rational = c.rational;
  r->closed = c.closed;
  r->type = c.type;
  if (c.form) r->form = cloneGeom(*c.form);
  return r;
}

std::unique_ptr<LmSurface> cloneSurface(const LmSurface& s) {
  auto r = std::make_unique<LmSurface>();
  for (int d = 0; d < 2; ++d) {
    r->order[d] = s.order[d];
    r->n[d] = s.n[d];
    r->knots[d] = s.knots[d];
    r->rational[d] = s.rational[d];
    r->closed[d] = s.closed[d];
  }
  r->cp = s.cp;
  r->type = s.type;
  r->normalDir = s.normalDir;
  r->rotParam = s.rotParam;
  if (s.form) r->form = cloneGeom(*s.form);
  return r;
}

namespace {
// Compares bytes, not values: 0.0 and -0.0 differ, while a NaN equals another with the same bits.
// The test for n == 0 keeps the possibly null data() of an empty vector away from memcmp.
bool bitsEqual(const double* a, const double* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}
bool vecBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && bitsEqual(a.data(), b.data(), a.size());
}
}  // namespace

bool geomEqual(const LmGeom* a, const LmGeom* b) {
  // Two missing forms are equal; a missing one and a present one are not.
  if (!a || !b) return a == b;
  if (a->isSurface != b->isSurface || a->kind != b->kind) return false;
  // Gathered into plain arrays so that one byte comparison covers all seven. Both lists must keep
  // the same order.
  const double sa[] = {a->r1, a->r2, a->t, a->u1, a->u2, a->v1, a->v2};
  const double sb[] = {b->r1, b->r2, b->t, b->u1, b->u2, b->v1, b->v2};
  if (!bitsEqual(sa, sb, 7)) return false;
  if (!bitsEqual(a->o.data(), b->o.data(), 3) || !bitsEqual(a->x.data(), b->x.data(), 3) ||
      !bitsEqual(a->y.data(), b->y.data(), 3) || !bitsEqual(a->z.data(), b->z.data(), 3))
    return false;
  return lmCurveEqual(a->profile.get(), b->profile.get());
}

// Tests whether the weights differ, not whether they are 1: weights 2, 2, 2 give 0 and 1, 0.707, 1
// give 1. Points of a curve flagged 0 may therefore still need dividing by their weight.
int weightsRational(const std::vector<double>& cp, double rtol) {
  if (cp.size() < 4) return 0;
  const double w0 = cp[3];
  for (size_t i = 3; i < cp.size(); i += 4)
    if (std::fabs(cp[i] - w0) > rtol * std::fabs(w0)) return 1;
  return 0;
}

// Takes the vectors by value and moves them in once all checks have passed; a null result means
// the input was refused. Type, closedness and form are left as LmCurve sets them up.
std::unique_ptr<LmCurve> makeCurve(int order, int n, std::vector<double> cp,
                                   std::vector<double> knots) {
  if (order < 2 || order > kMaxOrder || n < order || n > kMaxPoints) return nullptr;
  if (cp.size() != static_cast<size_t>(4) * n || knots.size() != static_cast<size_t>(n + order))
    return nullptr;
  if (!validKnots(order, n, knots.data()) || !validHom(cp.data(), n)) return nullptr;
  auto c = std::make_unique<LmCurve>();
  c->order = order;
  c->n = n;
  c->cp = std::move(cp);
  c->knots = std::move(knots);
  // Has to read c->cp, as the parameter cp was moved from above.
  c->rational = weightsRational(c->cp, 1e-12);
  return c;
}

std::unique_ptr<LmSurface> makeSurface(int ou, int ov, int nu, int nv, std::vector<double> cp,
                                       std::vector<double> ku, std::vector<double> kv) {
  if (ou < 2 || ov < 2 || ou > kMaxOrder || ov > kMaxOrder || nu < ou || nv < ov) return nullptr;
  // Also bounds nu and nv singly, since both are at least 2 by now.
  if (static_cast<long>(nu) * nv > kMaxPoints) return nullptr;
  if (cp.size() != static_cast<size_t>(4) * nu * nv || ku.size() != static_cast<size_t>(nu + ou) ||
      kv.size() != static_cast<size_t>(nv + ov))
    return nullptr;
  if (!validKnots(ou, nu, ku.data()) || !validKnots(ov, nv, kv.data())) return nullptr;
  if (!validHom(cp.data(), static_cast<long>(nu) * nv)) return nullptr;
  auto s = std::make_unique<LmSurface>();
  s->order[0] = ou;
  s->order[1] = ov;
  s->n[0] = nu;
  s->n[1] = nv;
  s->cp = std::move(cp);
  s->knots[0] = std::move(ku);
  s->knots[1] = std::move(kv);
  const int r = weightsRational(s->cp, 1e-12);
  // The weights are judged over the whole net, so both directions get the same flag.
  // lmSetSurfaceFlags can set them apart afterwards.
  s->rational[0] = s->rational[1] = r;
  return s;
}

// The range starts at the last of the first order knots, which is not always knots[0]: order 4, n
// = 4 and knots 0 to 7 give the range 3 to 4.
double startParam(const LmCurve& c) { return c.knots[c.order - 1]; }
double endParam(const LmCurve& c) { return c.knots[c.n]; }
double surfStart(const LmSurface& s, int d) { return s.knots[d][s.order[d] - 1]; }
double surfEnd(const LmSurface& s, int d) { return s.knots[d][s.n[d]]; }

}  // namespace lumo

using namespace lumo;

// ---- life cycle ---------------------------------------------------------------------

void nwFreNbs(LmCurve* curve) { delete curve; }
// Ends the life of a surface handed out by nfCpyNbf or nfStNURB. Null is accepted, as delete
// ignores it.
void nfFreNbf(LmSurface* surface) { delete surface; }
void nfFreGeo(LmGeom* geom) { delete geom; }

// The copy belongs to the caller, who gives it back through nwFreNbs. As in the other calls here,
// 1 means refused arguments and 0 success.
int nwCpyNbs(const LmCurve* curve, LmCurve** copy) {
  if (!curve || !copy) return 1;
  *copy = cloneCurve(*curve).release();
  return 0;
}

int nfCpyNbf(const LmSurface* surface, LmSurface** copy) {
  if (!surface || !copy) return 1;
  *copy = cloneSurface(*surface).release();
  return 0;
}

std::uint64_t lmCurveVersion(const LmCurve* curve) { return curve ? curve->version : 0; }
std::uint64_t lmSurfaceVersion(const LmSurface* surface) { return surface ? surface->version : 0; }

// Asks for identical bits, with no tolerance, and leaves the version out, so a fresh clone equals
// its source.
bool lmCurveEqual(const LmCurve* a, const LmCurve* b) {
  if (!a || !b) return a == b;
  return a->order == b->order && a->n == b->n && a->rational == b->rational &&
         a->closed == b->closed && a->type == b->type && vecBits(a->cp, b->cp) &&
         vecBits(a->knots, b->knots) && geomEqual(a->form.get(), b->form.get());
}

bool lmSurfaceEqual(const LmSurface* a, const LmSurface* b) {
  if (!a || !b) return a == b;
  for (int d = 0; d < 2; ++d)
    if (a->order[d] != b->order[d] || a->n[d] != b->n[d] || a->rational[d] != b->rational[d] ||
        a->closed[d] != b->closed[d] || !vecBits(a->knots[d], b->knots[d]))
      return false;
  return a->type == b->type && a->normalDir == b->normalDir && a->rotParam == b->rotParam &&
         vecBits(a->cp, b->cp) && geomEqual(a->form.get(), b->form.get());
}

int nwStNURB(int order, int n, const double* cpHom, const double* knots, LmCurve** out) {
  // These limits come before the arrays are copied because they decide how many values are read
  // from the caller's pointers; makeCurve's own check would be too late.
  if (!cpHom || !knots || !out || order < 2 || order > kMaxOrder || n < order || n > kMaxPoints)
    return 1;
  auto c = makeCurve(order, n, std::vector<double>(cpHom, cpHom + 4L * n),
                     std::vector<double>(knots, knots + n + order));
  if (!c) return 1;
  *out = c.release();
  return 0;
}

// The net holds 4 * nu * nv values with v running fastest. The arrays are copied, so the caller
// keeps its own, and *out is written on success alone.
int nfStNURB(int orderU, int orderV, int nu, int nv, const double* netHom, const double* knotsU,
             const double* knotsV, LmSurface** out) {
  if (!netHom || !knotsU || !knotsV || !out) return 1;
  if (orderU < 2 || orderV < 2 || orderU > kMaxOrder || orderV > kMaxOrder || nu < orderU ||
      nv < orderV || static_cast<long>(nu) * nv > kMaxPoints)
    return 1;
  auto s = makeSurface(orderU, orderV, nu, nv,
                       std::vector<double>(netHom, netHom + 4L * nu * nv),
                       std::vector<double>(knotsU, knotsU + nu + orderU),
                       std::vector<double>(knotsV, knotsV + nv + orderV));
  if (!s) return 1;
  *out = s.release();
  return 0;
}

// ---- curve getters and setters -----------------------------------------------------

int ac_GetNbcOrder(const LmCurve* c, int* order) {
  if (!c || !order) return 1;
  *order = c->order;
  return 0;
}
int ac_GetNbcNumCpt(const LmCurve* c, int* count) {
  if (!c || !count) return 1;
  *count = c->n;
  return 0;
}
int ac_GetNbcCptHom(const LmCurve* c, int index, double hom[4]) {
  if (!c || !hom || index < 0 || index >= c->n) return 1;
  // Hands out the stored values, so the caller divides by hom[3] to get the point in space.
  std::memcpy(hom, &c->cp[4 * static_cast<size_t>(index)], 4 * sizeof(double));
  return 0;
}
int ac_GetNbcKnot(const LmCurve* c, int index, double* knot) {
  if (!c || !knot || index < 0 || index >= c->n + c->order) return 1;
  *knot = c->knots[index];
  return 0;
}
int ac_GetNbcRational(const LmCurve* c, int* rational) {
  if (!c || !rational) return 1;
  *rational = c->rational;
  return 0;
}
int ac_GetNbcOpnCls(const LmCurve* c, int* closed) {
  if (!c || !closed) return 1;
  *closed = c->closed;
  return 0;
}
int ac_GetNbcType(const LmCurve* c, int* type) {
  if (!c || !type) return 1;
  *type = c->type;
  return 0;
}
int ac_GetNbcStartParam(const LmCurve* c, double* t) {
  if (!c || !t) return 1;
  *t = startParam(*c);
  return 0;
}
int ac_GetNbcEndParam(const LmCurve* c, double* t) {
  if (!c || !t) return 1;
  *t = endParam(*c);
  return 0;
}
int ac_SetNbcType(LmCurve* c, int type) {
  if (!c) return 1;
  c->version = freshVersion();
  // Zero stays zero, a known curve kind stays itself, and anything else is stored as -1.
  if (type != LM_LINE && (type < LM_CIRCLE || type > LM_HYPERBOLA)) type = type == 0 ? 0 : -1;
  // Runs after the type is normalised, so an unknown type also drops the form. A form of the same
  // kind survives; none is created.
  if (c->form && c->form->kind != type) c->form.reset();
  c->type = type;
  return 0;
}
int ac_SetNbcOpnCls(LmCurve* c, int closed) {
  if (!c) return 1;
  c->version = freshVersion();
  c->closed = closed == 0 || closed == 1 ? closed : -1;
  return 0;
}

// ---- surface getters and setters ---------------------------------------------------

int ac_GetNbfOrder(const LmSurface* s, int dir, int* order) {
  if (!s || !order || dir < 0 || dir > 1) return 1;
  *order = s->order[dir];
  return 0;
}
int ac_GetNbfNumCpt(const LmSurface* s, int dir, int* count) {
  if (!s || !count || dir < 0 || dir > 1) return 1;
  *count = s->n[dir];
  return 0;
}
int ac_GetNbfCntrolPoint(const LmSurface* s, int i, int j, double hom[4]) {
  if (!s || !hom || i < 0 || j < 0 || i >= s->n[0] || j >= s->n[1]) return 1;
  // Point (i, j) sits at i * n[1] + j: with n[1] = 5, point (2, 3) is number 13 and starts at
  // value 52.
  std::memcpy(hom, &s->cp[4 * (static_cast<size_t>(i) * s->n[1] + j)], 4 * sizeof(double));
  return 0;
}
int ac_GetNbfKnot(const LmSurface* s, int dir, int index, double* knot) {
  if (!s || !knot || dir < 0 || dir > 1 || index < 0 || index >= s->n[dir] + s->order[dir])
    return 1;
  *knot = s->knots[dir][index];
  return 0;
}
int ac_GetNbfRational(const LmSurface* s, int dir, int* rational) {
  if (!s || !rational || dir < 0 || dir > 1) return 1;
  *rational = s->rational[dir];
  return 0;
}
int ac_GetNbfOpnCls(const LmSurface* s, int dir, int* closed) {
  if (!s || !closed || dir < 0 || dir > 1) return 1;
  *closed = s->closed[dir];
  return 0;
}
int ac_GetNbfType(const LmSurface* s, int* type) {
  if (!s || !type) return 1;
  *type = s->type;
  return 0;
}
int ac_GetNbfStartParam(const LmSurface* s, int dir, double* t) {
  if (!s || !t || dir < 0 || dir > 1) return 1;
  *t = surfStart(*s, dir);
  return 0;
}
int ac_GetNbfEndParam(const LmSurface* s, int dir, double* t) {
  if (!s || !t || dir < 0 || dir > 1) return 1;
  *t = surfEnd(*s, dir);
  return 0;
}
int ac_GetNbfNormalDirection(const LmSurface* s, int* value) {
  if (!s || !value) return 1;
  *value = s->normalDir;
  return 0;
}
int ac_GetNbfRotationParam(const LmSurface* s, int* value) {
  if (!s || !value) return 1;
  *value = s->rotParam;
  return 0;
}
int ac_SetNbfType(LmSurface* s, int type, int rational) {
  if (!s) return 1;
  s->version = freshVersion();
  if (type < LM_FREEFORM || type > LM_INFPLANE) type = -1;
  if (s->form && s->form->kind != type) s->form.reset();
  s->type = type;
  // Overwrites the flags of both directions with the caller's word; the weights are not consulted.
  s->rational[0] = s->rational[1] = rational ? 1 : 0;
  return 0;
}
int ac_SetNbfNormalDirection(LmSurface* s, int value) {
  if (!s) return 1;
  s->version = freshVersion();
  s->normalDir = value == 0 || value == 1 ? value : -1;
  return 0;
}
int nfGetInt(const LmSurface* s, int* degreeU, int* degreeV) {
  if (!s || !degreeU || !degreeV) return 1;
  *degreeU = s->order[0] - 1;
  *degreeV = s->order[1] - 1;
  return 0;
}

// Reports the calling thread's values, so a change made by nfSetTol on another thread does not
// show here.
int nfGetTol(double tol[2], double* value) {
  if (!tol || !value) return 1;
  tol[0] = gPointTol;
  tol[1] = gParamTol;
  *value = gAngleTol;
  return 0;
}

int nfSetTol(const double tol[2], double value) {
  // Both entries are tested before either is stored, so a refused call leaves all tolerances as
  // they were.
  if (!tol || !(tol[0] > 0) || !(tol[1] > 0) || !std::isfinite(tol[0]) ||
      !std::isfinite(tol[1]))
    return 1;
  gPointTol = tol[0];
  gParamTol = tol[1];
  // An unusable angle does not fail the call: the old angle stays and 0 is returned.
  if (value > 0 && std::isfinite(value)) gAngleTol = value;
  return 0;
}

int lmSetCurveRational(LmCurve* c, int rational) {
  if (!c) return 1;
  c->version = freshVersion();
  c->rational = rational ? 1 : 0;
  return 0;
}

int lmSetSurfaceFlags(LmSurface* s, int rationalU, int rationalV, int closedU, int closedV) {
  if (!s) return 1;
  // A new number is taken even when the flags stay the same, so anything keyed by version is
  // renewed after each successful call.
  s->version = freshVersion();
  s->rational[0] = rationalU ? 1 : 0;
  s->rational[1] = rationalV ? 1 : 0;
  s->closed[0] = closedU == 0 || closedU == 1 ? closedU : -1;
  s->closed[1] = closedV == 0 || closedV == 1 ? closedV : -1;
  return 0;
}
