// Seam edges on faces of closed surfaces, and the two checks that steer them.
//
// A face on a closed surface may come bounded by two loops that each run once around the
// surface (a cylinder between two circles). Systems that need every face to be one piece of
// its parameter rectangle want a seam there: an edge along the surface's parameter start,
// joining the two loops into one loop that runs along the seam once each way.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "gux_env.h"
#include "gux_heal.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"
#include "lumo.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"
#include "v2/v2_internal.h"


namespace gux::heal {
namespace {

// Points per edge use when loops are followed around the surface.
constexpr int kTraceSamples = 8;

// Boundary curve of a clamped surface at the start of direction dir (0 u, 1 v): the first row
// (or column) of its net, with the other direction's knots.
CurvePtr boundaryCurve(const LmSurface* s, int dir) {
  int order[2], n[2];
  for (int d = 0; d < 2; ++d)
    if (ac_GetNbfOrder(s, d, &order[d]) != 0 || ac_GetNbfNumCpt(s, d, &n[d]) != 0) return nullptr;
  const int other = 1 - dir;
  std::vector<double> cp(static_cast<std::size_t>(4 * n[other]));
  for (int k = 0; k < n[other]; ++k)
    if (ac_GetNbfCntrolPoint(s, dir == 0 ? 0 : k, dir == 0 ? k : 0, &cp[4 * static_cast<std::size_t>(k)]) != 0)
      return nullptr;
  std::vector<double> knots(static_cast<std::size_t>(n[other] + order[other]));
  for (int k = 0; k < n[other] + order[other]; ++k)
    if (ac_GetNbfKnot(s, other, k, &knots[k]) != 0) return nullptr;
  LmCurve* c = nullptr;
  if (nwStNURB(order[other], n[other], cp.data(), knots.data(), &c) != 0) return nullptr;
  return CurvePtr(c);
}

// Distance from p to the seam curve, with the parameter of the nearest seam point.
double seamDistance(const LmCurve* seam, const double p[3], double* t = nullptr) {
  double param = 0, foot[3], d = std::numeric_limits<double>::infinity();
  if (lmProjectPointOnCurve(kGeomTol, seam, p, nullptr, &param, foot, &d) != 0)
    return std::numeric_limits<double>::infinity();
  if (t) *t = param;
  return d;
}

// Where a loop crosses the seam: a vertex, or a point inside an edge (edge set, parameter t).
struct Crossing {
  GxVertex* vertex = nullptr;
  GxEdge* edge = nullptr;
  double t = 0;
  double point[3] = {0, 0, 0};
  double dist = std::numeric_limits<double>::infinity();
};

Crossing findCrossing(const LmCurve* seam, const GxLoop* loop, const double tol[3]) {
  Crossing best;
  for (GxEdgeUse* u : loop->uses) {
    GxVertex* v = useStart(u);
    double p[3];
    if (!v || ax_GetVertexGeometry(v, p) != 0) continue;
    const double d = seamDistance(seam, p);
    if (d < best.dist) {
      best = Crossing{};
      best.vertex = v;
      std::copy(p, p + 3, best.point);
      best.dist = d;
    }
  }
  // A vertex on the seam within the point tolerance is where the loop crosses it. A vertex
  // merely near it is not: a seam ended there would leave the seam line by that distance and
  // move the loop's region (a small sphere's equator vertex half a turn away was taken).
  if (best.dist <= tol[0]) return best;
  // Else the nearest point inside an edge, from samples refined by a search for the least
  // distance.
  Crossing inner;
  for (GxEdgeUse* u : loop->uses) {
    const LmCurve* c = edgeNurbs(u->edge.p);
    double t0 = 0, t1 = 0;
    if (!c || ac_GetNbcStartParam(c, &t0) != 0 || ac_GetNbcEndParam(c, &t1) != 0) continue;
    auto dist = [&](double t) {
      double p[3];
      if (nwGtPtVc(kGeomTol, c, t, p, nullptr, nullptr) != 0) return std::numeric_limits<double>::infinity();
      return seamDistance(seam, p);
    };
    constexpr int kSamples = 32;
    const double step = (t1 - t0) / kSamples;
    int bestK = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (int k = 1; k < kSamples; ++k) {
      const double d = dist(t0 + k * step);
      if (d < bestD) {
        bestD = d;
        bestK = k;
      }
    }
    if (bestK < 0) continue;
    double lo = t0 + (bestK - 1) * step, hi = t0 + (bestK + 1) * step;
    for (int it = 0; it < 60 && hi - lo > 1e-12 * (1 + std::fabs(hi)); ++it) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      if (dist(a) < dist(b)) hi = b;
      else lo = a;
    }
    const double t = 0.5 * (lo + hi);
    const double d = dist(t);
    if (d < inner.dist) {
      inner.edge = u->edge.p;
      inner.t = t;
      inner.dist = d;
      nwGtPtVc(kGeomTol, c, t, inner.point, nullptr, nullptr);
    }
  }
  // An inner point no nearer than the nearest vertex, within the point tolerance, gains
  // nothing over that vertex.
  if (best.vertex && best.dist <= inner.dist + tol[0]) return best;
  return inner;
}

// Loop uses turned round to start at vertex v; empty when no use starts there.
std::vector<GxEdgeUse*> startingAt(const GxLoop* loop, const GxVertex* v) {
  std::vector<GxEdgeUse*> uses = liveOf(loop->uses);
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (useStart(uses[i]) == v) {
      std::rotate(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(i), uses.end());
      return uses;
    }
  }
  return {};
}

// The change itself, recorded in j; false when the face cannot take a seam this way, with
// blocked set when the seam would cross another of its loops (the face is whole without it).
bool joinBySeam(GxBody* body, GxFace* face, GxLoop* l1, GxLoop* l2, const LmCurve* seam, const double tol[3],
                Journal& j, bool& blocked) {
  GxLoop* loops[2] = {l1, l2};
  GxVertex* at[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    Crossing c = findCrossing(seam, loops[k], tol);
    if (!(c.dist <= tol[0]) && !(c.dist <= tol[2])) return false;
    at[k] = c.vertex ? c.vertex : splitEdge(body, c.edge, c.t, c.point, j);
    if (!at[k]) return false;
  }
  if (at[0] == at[1]) return false;
  double p0[3], p1[3], s0 = 0, s1 = 0;
  if (ax_GetVertexGeometry(at[0], p0) != 0 || ax_GetVertexGeometry(at[1], p1) != 0) return false;
  seamDistance(seam, p0, &s0);
  seamDistance(seam, p1, &s1);
  if (std::fabs(s1 - s0) < 1e-9 * (1 + std::fabs(s0))) return false;
  LmCurve* piece = nullptr;
  if (nwTrmNbs(kGeomTol, seam, std::min(s0, s1), std::max(s0, s1), &piece) != 0) return false;
  CurvePtr ownPiece(piece);
  // A seam across another loop of the face (a hole lying on the surface's parameter start)
  // would cut that loop's region off the face: no seam there.
  for (GxLoop* other : face->loops) {
    if (!alive(other) || other == l1 || other == l2) continue;
    if (findCrossing(piece, other, tol).dist <= std::max(tol[0], tol[2])) {
      blocked = true;
      return false;
    }
  }
  GxCurve* curve = makeCurve(piece, nullptr, j);
  GxHandle eh = nullptr;
  if (!curve || ax_creedg(-1, curve, &eh) != 0) return false;
  auto* seamEdge = static_cast<GxEdge*>(eh);
  j.made(seamEdge);
  seamEdge->start = s0 < s1 ? at[0] : at[1];
  seamEdge->end = s0 < s1 ? at[1] : at[0];
  const int across = seamEdge->start.p == at[0] ? 1 : -1;  // direction from loop 1 to loop 2
  std::vector<GxEdgeUse*> first = startingAt(l1, at[0]), second = startingAt(l2, at[1]);
  if (first.empty() || second.empty() || !isChain(first) || !isChain(second)) return false;
  GxEdgeUse* go = create<GxEdgeUse>(l1);
  GxEdgeUse* back = create<GxEdgeUse>(l1);
  if (!go || !back) return false;
  j.made(go);
  j.made(back);
  go->edge = back->edge = seamEdge;
  go->tsur = back->tsur = face->tsur.p;
  go->direction = across;
  back->direction = -across;
  j.saveLoop(l1);
  j.saveFace(face);
  std::vector<GxEdgeUse*> joined = first;
  joined.push_back(go);
  for (GxEdgeUse* u : second) {
    j.saveOwner(u);
    u->owner = l1;
    joined.push_back(u);
  }
  joined.push_back(back);
  l1->uses.assign(joined.begin(), joined.end());
  l1->type = 0;
  unlink(face->loops, l2);
  j.removed(l2);
  return true;
}

// Distance of points from a cylinder, cone, sphere or ordinary torus, the whole surface (a
// cylinder or cone without end, both cones of the apex), as the kernel measures it; closed
// forms need no kernel. Not known for any other surface, nor for one whose normal the surface
// does not settle (the kernel measures the bounded NURBS then).
class AnalyticDistance {
 public:
  explicit AnalyticDistance(const LmSurface* s) {
    const LmGeom* g = nullptr;
    int natural = -1;
    double x[3], y[3];
    if (ac_GetNbfNormalDirection(s, &natural) != 0 || natural < 0) return;
    if (ac_GetNbfCylinder(s, &g) == 0 && ac_GetCylinderAll(g, o_, x, y, z_, &a_) == 0 && a_ > 0) kind_ = kCylinder;
    else if (ac_GetNbfCone(s, &g) == 0 && ac_GetConeAll(g, o_, x, y, z_, &a_, &b_) == 0 && a_ > 0 &&
             a_ < std::numbers::pi / 2)
      kind_ = kCone;
    else if (ac_GetNbfSphere(s, &g) == 0 && ac_GetSphereAll(g, o_, x, y, z_, &a_) == 0 && a_ > 0) kind_ = kSphere;
    else if (ac_GetNbfTorus(s, &g) == 0 && ac_TorusIsLemon(g) == 0 && ac_GetTorusAll(g, o_, x, y, z_, &a_, &b_) == 0 &&
             a_ > b_ && b_ > 0)
      kind_ = kTorus;
    const double n = std::sqrt(z_[0] * z_[0] + z_[1] * z_[1] + z_[2] * z_[2]);
    if (!(n > 0)) kind_ = kNone;
    else
      for (double& c : z_) c /= n;
  }
  bool known() const { return kind_ != kNone; }
  double operator()(const double p[3]) const {
    const double d[3] = {p[0] - o_[0], p[1] - o_[1], p[2] - o_[2]};
    const double h = d[0] * z_[0] + d[1] * z_[1] + d[2] * z_[2];
    const double rho = std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - h * h));
    switch (kind_) {
      case kCylinder: return std::fabs(rho - a_);
      case kSphere: return std::fabs(std::hypot(rho, h) - a_);
      case kTorus: return std::fabs(std::hypot(rho - a_, h) - b_);
      case kCone: {
        // In the half-plane through the axis the cone is two rays from the apex at the
        // half-angle to either side of the axis.
        const double sa = std::sin(a_), ca = std::cos(a_);
        double best = std::numeric_limits<double>::infinity();
        for (double side : {1.0, -1.0}) {
          const double t = std::max(0.0, rho * sa + side * h * ca);
          best = std::min(best, std::hypot(rho - t * sa, h - side * t * ca));
        }
        return best;
      }
      default: return std::numeric_limits<double>::infinity();
    }
  }

 private:
  enum Kind { kNone, kCylinder, kCone, kSphere, kTorus };
  Kind kind_ = kNone;
  double o_[3] = {0, 0, 0}, z_[3] = {0, 0, 1}, a_ = 0, b_ = 0;
};

// How many of the loops run around the axis of a closed cylinder, cone or sphere, counted from
// the turn of their points about the axis; this needs no geometry kernel. -1 when the surface
// has no such axis or a point lies on it (where the angle means nothing): the kernel follows
// the loops in the parameter plane then.
int loopsAroundAxis(const LmSurface* s, const std::vector<GxLoop*>& loops, double tol) {
  const LmGeom* g = nullptr;
  double o[3], x[3], y[3], z[3], a = 0, b = 0;
  const bool axis = (ac_GetNbfCylinder(s, &g) == 0 && ac_GetCylinderAll(g, o, x, y, z, &a) == 0) ||
                    (ac_GetNbfCone(s, &g) == 0 && ac_GetConeAll(g, o, x, y, z, &a, &b) == 0) ||
                    (ac_GetNbfSphere(s, &g) == 0 && ac_GetSphereAll(g, o, x, y, z, &a) == 0);
  if (!axis) return -1;
  constexpr double kTurn = 2 * std::numbers::pi;
  int around = 0;
  for (GxLoop* l : loops) {
    std::vector<std::array<double, 3>> pts;
    for (GxEdgeUse* u : l->uses)
      if (alive(u)) samplesOfUse(u, kTraceSamples, pts);
    if (pts.size() < 3) continue;  // too few points to follow: not around
    pts.push_back(pts.front());
    double turn = 0, previous = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const double d[3] = {pts[k][0] - o[0], pts[k][1] - o[1], pts[k][2] - o[2]};
      const double px = d[0] * x[0] + d[1] * x[1] + d[2] * x[2], py = d[0] * y[0] + d[1] * y[1] + d[2] * y[2];
      if (std::hypot(px, py) <= tol) return -1;
      const double angle = std::atan2(py, px);
      if (k > 0) {
        const double step = angle - previous;
        turn += step - kTurn * std::round(step / kTurn);
      }
      previous = angle;
    }
    if (std::fabs(turn) > 0.5 * kTurn) ++around;
  }
  return around;
}

// Gives the face a seam when it needs one. 0: done or not needed; 2: needed, none made.
int seamFace(GxFace* face, const double tol[3], bool twoOuterOnly) {
  const LmSurface* s = surfaceOf(face);
  const int dir = closedDirection(s);
  if (dir < 0) return 0;
  std::vector<GxLoop*> loops = liveOf(face->loops);
  if (loops.size() < 2 || hasSeam(face)) return 0;
  // Only two outer loops may be joined here: a face without two needs nothing followed.
  if (twoOuterOnly && std::count_if(loops.begin(), loops.end(), [](const GxLoop* l) { return l->type == 0; }) < 2)
    return 0;
  const double t = std::max(tol[0], 1e-7);
  // Most faces with several loops on a cylinder, cone or sphere have holes; told apart without
  // the kernel, they never load it.
  if (const int quick = loopsAroundAxis(s, loops, t); quick >= 0 && quick != 2) return 0;
  const OkKernelTable* k = lmKernel();
  if (!k) return 1;
  GxBody* body = bodyOfElement(face);
  if (!body) return 1;
  const int n = static_cast<int>(loops.size());
  std::vector<int> wraps(loops.size());
  std::vector<double> area(loops.size());
  int reversed = 0;
  if (k->traceLoops(face, loops.data(), n, kTraceSamples, t, wraps.data(), area.data(), nullptr, nullptr, &reversed) != 0)
    return 0;
  std::vector<GxLoop*> around;
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (wraps[i] == 1) around.push_back(loops[i]);
  if (around.size() != 2) return 0;
  if (twoOuterOnly && (around[0]->type != 0 || around[1]->type != 0)) return 0;
  SurfacePtr own;
  const LmSurface* c = clamped(s, own);
  CurvePtr seam = c ? boundaryCurve(c, dir) : nullptr;
  if (!seam) return 2;
  // The outer one of the two is kept: it takes the other in.
  GxLoop* keep = around[0] == loops[0] ? around[0] : (around[1] == loops[0] ? around[1] : around[0]);
  GxLoop* other = keep == around[0] ? around[1] : around[0];
  CurrentBody current(body);
  std::vector<GxFace*> touched{face};
  // A split edge stays on its curve, so the neighbouring faces keep their shape.
  bool made = false, blocked = false;
  guarded(body, touched,
          [&](Journal& j) { return made = joinBySeam(body, face, keep, other, seam.get(), tol, j, blocked); });
  return made || blocked ? 0 : 2;
}

void seamBody(GxBody* b, const double tol[3], bool twoOuterOnly) {
  const std::vector<GxFace*> faces(b->faces.begin(), b->faces.end());
  for (GxFace* f : faces)
    if (alive(f)) seamFace(f, tol, twoOuterOnly);
}

int seamAll(const double tol[3], bool twoOuterOnly) {
  return forEachBody([&](GxBody* b) {
    seamBody(b, tol, twoOuterOnly);
    return 0;
  });
}

double defaultSeamTolerance() {
  double point = 0;
  if (ax_GetModelTolerance(ax_GetModel(), 0, &point) != 0) point = 0;
  return std::max(point, 1e-3);
}

}  // namespace
}  // namespace gux::heal

using namespace gux::heal;

int ax_CheckFaceBaseSurfIsClosed(GxHandle face, int* closed) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !closed) return 1;
  const LmSurface* s = surfaceOf(f);
  if (!s) return 2;
  *closed = closedDirection(s) >= 0 ? 1 : 0;
  return 0;
}

int ax_CheckEdgeSurfaceGapInFace(const double*, int edge, GxHandle face, int, double* gap) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !gap) return 1;
  const LmSurface* s = surfaceOf(f);
  if (!s) return 2;
  std::vector<std::array<double, 3>> pts;
  int index = 0;
  for (GxLoop* l : f->loops) {
    if (!gux::alive(l)) continue;
    for (GxEdgeUse* u : l->uses) {
      if (!gux::alive(u)) continue;
      if (edge >= 0 && index++ != edge) continue;
      samplesOfUse(u, 8, pts);
      if (const LmCurve* c = edgeNurbs(u->edge.p)) {  // the far end too
        double t1 = 0, p[3];
        if (ac_GetNbcEndParam(c, &t1) == 0 && nwGtPtVc(kGeomTol, c, t1, p, nullptr, nullptr) == 0)
          pts.push_back({p[0], p[1], p[2]});
      }
    }
  }
  if (edge >= 0 && pts.empty()) return 4;
  if (const AnalyticDistance d(s); d.known()) {
    double worst = 0;
    for (const auto& p : pts) worst = std::max(worst, d(p.data()));
    *gap = worst;
    return 0;
  }
  const OkKernelTable* k = lmKernel();
  if (!k) return 6;
  return k->surfaceGap(f, pts.empty() ? nullptr : pts.front().data(), static_cast<int>(pts.size()), gap);
}

int ax_CreateSeamOfFace4(GxHandle face, int, int count, double tolerance0, double tolerance1, double tolerance2,
                         double, double, int, int, int) {
  gux::noteWrite(__func__);
  auto* f = gux::cast<GxFace>(face);
  if (!f || count < 1 || !(tolerance0 > 0)) return 1;
  const double tol[3] = {tolerance0, count >= 2 && tolerance1 > 0 ? tolerance1 : tolerance0,
                         count >= 3 && tolerance2 > 0 ? tolerance2 : tolerance0};
  return seamFace(f, tol, false);
}

int ax_CreateSeamAll3(double tolerance, int) {
  gux::noteWrite(__func__);
  if (!(tolerance > 0)) return 1;
  const double tol[3] = {tolerance, tolerance, tolerance};
  return seamAll(tol, false);
}

int ax_CreateSeamForFaceWith2OuterLoop() {
  gux::noteWrite(__func__);
  const double t = defaultSeamTolerance();
  const double tol[3] = {t, t, t};
  return seamAll(tol, true);
}

int ax_CreateSeamInBody(GxHandle body, double tolerance, int twoOuterOnly) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  const double t = tolerance > 0 ? tolerance : defaultSeamTolerance();
  const double tol[3] = {t, t, t};
  seamBody(b, tol, twoOuterOnly != 0);
  return 0;
}
