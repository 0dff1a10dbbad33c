// Degenerate edges where a loop's chain is broken at a pole of its surface.
//
// A loop on a sphere or cone may reach a pole at one vertex and leave it from another at the
// same point (writers that give every meridian its own pole vertex). In the parameter plane
// the loop runs along the collapsed border between the two; the model keeps that stretch as a
// degenerate edge, as it does for the borders of a whole surface.
#include <algorithm>
#include <array>
#include <vector>

#include "gux_env.h"
#include "gux_heal.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"
#include "lumo.h"

namespace gux::heal {
namespace {

bool nearPole(const std::vector<std::array<double, 3>>& poles, const double p[3], double tol) {
  return std::any_of(poles.begin(), poles.end(), [&](const auto& pole) { return distance3(pole.data(), p) <= tol; });
}

// A straight curve of no length from a to b, marked degenerate.
GxCurve* degenerateCurve(const double a[3], const double b[3], Journal& j) {
  const double net[8] = {a[0], a[1], a[2], 1, b[0], b[1], b[2], 1};
  const double knots[4] = {0, 0, 1, 1};
  LmCurve* c = nullptr;
  if (nwStNURB(2, 2, net, knots, &c) != 0) return nullptr;
  CurvePtr own(c);
  GxCurve* curve = makeCurve(c, nullptr, j);
  if (curve) curve->degenerate = 1;
  return curve;
}

struct Gap {
  GxLoop* loop;
  GxEdgeUse* after;  // the use the gap follows
  GxVertex* from;
  GxVertex* to;
};

// Gaps of the face's loops that lie at a pole, within tol.
std::vector<Gap> gapsAtPoles(GxFace* face, double tol) {
  std::vector<Gap> gaps;
  std::vector<std::array<double, 3>> poles;
  bool polesRead = false;
  for (GxLoop* loop : liveOf(face->loops)) {
    const std::vector<GxEdgeUse*> uses = liveOf(loop->uses);
    for (std::size_t i = 0; i < uses.size(); ++i) {
      GxVertex* from = useEnd(uses[i]);
      GxVertex* to = useStart(uses[(i + 1) % uses.size()]);
      if (!from || !to || from == to) continue;
      double a[3], b[3];
      if (ax_GetVertexGeometry(from, a) != 0 || ax_GetVertexGeometry(to, b) != 0 || distance3(a, b) > tol) continue;
      if (!polesRead) {
        polesRead = true;
        if (const LmSurface* s = surfaceOf(face)) poles = polesOf(s);
      }
      if (nearPole(poles, a, tol) && nearPole(poles, b, tol)) gaps.push_back({loop, uses[i], from, to});
    }
  }
  return gaps;
}

void closeGapsInBody(GxBody* body, double tol) {
  CurrentBody current(body);
  const std::vector<GxFace*> faces(body->faces.begin(), body->faces.end());
  for (GxFace* face : faces) {
    if (!alive(face)) continue;
    const std::vector<Gap> gaps = gapsAtPoles(face, tol);
    if (gaps.empty()) continue;
    guarded(body, {face}, [&](Journal& j) {
      for (const Gap& g : gaps) {
        double a[3], b[3];
        if (ax_GetVertexGeometry(g.from, a) != 0 || ax_GetVertexGeometry(g.to, b) != 0) return false;
        GxCurve* curve = degenerateCurve(a, b, j);
        GxHandle eh = nullptr;
        if (!curve || ax_creedg(-1, curve, &eh) != 0) return false;
        auto* edge = static_cast<GxEdge*>(eh);
        j.made(edge);
        edge->start = g.from;
        edge->end = g.to;
        j.saveLoop(g.loop);
        auto* use = create<GxEdgeUse>(g.loop);
        if (!use) return false;
        j.made(use);
        use->edge = edge;
        use->tsur = face->tsur.p;
        use->direction = 1;
        auto at = std::find(g.loop->uses.begin(), g.loop->uses.end(), g.after);
        g.loop->uses.insert(at == g.loop->uses.end() ? at : at + 1, use);
      }
      return true;
    });
  }
}

double gapTolerance(const double* tolerances) {
  return tolerances && tolerances[0] > 0 ? tolerances[0] : pointTolerance();
}

}  // namespace
}  // namespace gux::heal

int ax_crdgcv(const double* tolerances) {
  gux::noteWrite(__func__);
  const double tol = gux::heal::gapTolerance(tolerances);
  return gux::heal::forEachBody([tol](GxBody* b) {
    gux::heal::closeGapsInBody(b, tol);
    return 0;
  });
}

int ax_CreateDegenerateCurvesInBody(GxHandle body, const double* tolerances) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  gux::heal::closeGapsInBody(b, gux::heal::gapTolerance(tolerances));
  return 0;
}
