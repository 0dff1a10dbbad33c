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
  gux::noteWrite(__func__);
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
  gux::noteWrite(__func__);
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
