// Surfaces made ready for seams: clamped ends, and no edge running across a pole.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "gux_env.h"
#include "gux_heal.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"
#include "lumo.h"

namespace gux::heal {
namespace {

double pointTolerance() {
  double t = 0;
  if (ax_GetModelTolerance(ax_GetModel(), 0, &t) != 0 || !(t > 0)) t = 1e-3;
  return t;
}

// Points where a border of the surface's parameter rectangle shrinks to one point.
std::vector<std::array<double, 3>> polesOf(const LmSurface* s) {
  std::vector<std::array<double, 3>> out;
  SurfacePtr own;
  const LmSurface* c = clamped(s, own);
  int n[2];
  double box[6];
  if (!c || ac_GetNbfNumCpt(c, 0, &n[0]) != 0 || ac_GetNbfNumCpt(c, 1, &n[1]) != 0 || nfBoxNbf(kGeomTol, c, box) != 0)
    return out;
  const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2], 1.0});
  auto at = [&](int i, int j, double p[3]) {
    double h[4];
    if (ac_GetNbfCntrolPoint(c, i, j, h) != 0) return false;
    for (int k = 0; k < 3; ++k) p[k] = h[k] / h[3];
    return true;
  };
  for (int dir = 0; dir < 2; ++dir) {
    for (int side = 0; side < 2; ++side) {
      const int fixed = side == 0 ? 0 : n[dir] - 1, count = n[1 - dir];
      double first[3], p[3];
      if (!at(dir == 0 ? fixed : 0, dir == 0 ? 0 : fixed, first)) continue;
      bool pole = true;
      for (int k = 1; k < count && pole; ++k) {
        if (!at(dir == 0 ? fixed : k, dir == 0 ? k : fixed, p)) pole = false;
        else pole = std::hypot(p[0] - first[0], p[1] - first[1], p[2] - first[2]) <= 1e-9 * size;
      }
      if (pole) out.push_back({first[0], first[1], first[2]});
    }
  }
  return out;
}

GxFace* faceOfTSur(const GxTSur* t) {
  GxBody* b = bodyOfElement(t);
  if (!b) return nullptr;
  for (GxFace* f : b->faces)
    if (alive(f) && f->tsur.p == t) return f;
  return nullptr;
}

}  // namespace
}  // namespace gux::heal

using namespace gux::heal;

int ax_NormalizeSurfInBody(const double*, GxHandle body) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  std::map<GxSurface*, std::vector<GxFace*>> bySurface;
  for (GxFace* f : b->faces)
    if (gux::alive(f) && gux::alive(f->tsur.p) && gux::alive(f->tsur->surface.p)) bySurface[f->tsur->surface.p].push_back(f);
  for (auto& [surface, faces] : bySurface) {
    LmSurface* s = surface->nurbs.get();
    int changed = 0;
    LmSurface* next = nullptr;
    if (!s || nfMltTermKnt(kGeomTol, s, &changed, &next) != 0 || !changed || !next) continue;
    std::vector<FaceState> before;
    for (GxFace* f : faces) before.push_back(measureFace(f));
    surface->nurbs.p = next;  // the old one is kept until the faces are measured
    bool worse = false;
    for (std::size_t i = 0; i < faces.size() && !worse; ++i) worse = !noWorse(before[i], measureFace(faces[i]));
    if (worse) {
      surface->nurbs.p = s;
      nfFreNbf(next);
    } else {
      nfFreNbf(s);
    }
  }
  return 0;
}

int ax_BreakEdgePassPoleInTSur2(GxHandle tsur, int, void*, void*) {
  auto* t = gux::cast<GxTSur>(tsur);
  if (!t) return 1;
  GxFace* face = faceOfTSur(t);
  if (!face || !gux::alive(t->surface.p) || !t->surface->nurbs.get()) return 0;  // nothing bounded on it
  const auto poles = polesOf(t->surface->nurbs.get());
  if (poles.empty()) return 0;
  GxBody* body = bodyOfElement(face);
  const double tol = pointTolerance();
  // Edges that come within the tolerance of a pole away from their ends.
  struct Cut {
    GxEdge* edge;
    double t;
    std::array<double, 3> at;
  };
  std::vector<Cut> cuts;
  for (GxLoop* l : face->loops) {
    if (!gux::alive(l)) continue;
    for (GxEdgeUse* u : l->uses) {
      if (!gux::alive(u)) continue;
      GxEdge* e = u->edge.p;
      const LmCurve* c = edgeNurbs(e);
      if (!c || std::any_of(cuts.begin(), cuts.end(), [e](const Cut& x) { return x.edge == e; })) continue;
      for (const auto& p : poles) {
        double param = 0, foot[3], d = 0, a[3], z[3];
        if (lmProjectPointOnCurve(kGeomTol, c, p.data(), nullptr, &param, foot, &d) != 0 || d > tol) continue;
        if (!e->start.p || !e->end.p || ax_GetVertexGeometry(e->start.p, a) != 0 ||
            ax_GetVertexGeometry(e->end.p, z) != 0)
          continue;
        if (std::hypot(a[0] - p[0], a[1] - p[1], a[2] - p[2]) <= tol ||
            std::hypot(z[0] - p[0], z[1] - p[1], z[2] - p[2]) <= tol)
          continue;  // it ends there: nothing to break
        cuts.push_back({e, param, p});
        break;
      }
    }
  }
  if (cuts.empty()) return 0;
  CurrentBody current(body);
  guarded(body, {face}, [&](Journal& j) {
    for (const Cut& c : cuts)
      if (!splitEdge(body, c.edge, c.t, c.at.data(), j)) return false;
    return true;
  });
  return 0;
}

int ax_CountHealingNeeds(GxHandle body, int* openLoops, int* revolutionSeams, int* extraOuterLoops) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  int open = 0, revolution = 0, outer = 0;
  for (GxFace* f : b->faces) {
    if (!gux::alive(f)) continue;
    int outers = 0;
    for (GxLoop* l : f->loops) {
      if (!gux::alive(l)) continue;
      if (l->type == 0) ++outers;
      if (!isChain(gux::liveOf(l->uses))) ++open;
    }
    outer += std::max(outers - 1, 0);
    int type = -1;
    if (gux::alive(f->tsur.p) && gux::alive(f->tsur->surface.p) && f->tsur->surface->nurbs.get() &&
        ac_GetNbfType(f->tsur->surface->nurbs.get(), &type) == 0 && type == LM_REVOLUTION && hasSeam(f))
      ++revolution;
  }
  if (openLoops) *openLoops = open;
  if (revolutionSeams) *revolutionSeams = revolution;
  if (extraOuterLoops) *extraOuterLoops = outer;
  return 0;
}
