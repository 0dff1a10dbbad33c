// Seams of faces on surfaces of revolution moved onto the surface's own parameter start.
//
// A face on a closed surface runs from the surface's parameter start to its end: its seam
// edge must lie on the start line. A surface of revolution read from a file starts where its
// profile lies, while the file's seam edge may lie at another angle; the face then crosses
// the parameter border. Turning the surface about its axis until its start line is the seam
// leaves the surface as it is, point for point, and puts the face inside its parameters.
#include <cmath>
#include <map>
#include <vector>

#include "gux_heal.h"
#include "heal/heal_internal.h"
#include "lumo.h"

namespace gux::heal {
namespace {

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Part of d at right angles to the unit axis a.
void across(const double* d, const double* a, double* out) {
  const double k = dot(d, a);
  for (int i = 0; i < 3; ++i) out[i] = d[i] - k * a[i];
}

// The edge used once each way in the face's loops, or null.
GxEdge* seamEdge(const GxFace* f) {
  std::vector<const GxEdgeUse*> seen;
  for (GxLoop* l : f->loops) {
    if (!alive(l)) continue;
    for (GxEdgeUse* u : l->uses) {
      if (!alive(u)) continue;
      for (const GxEdgeUse* o : seen)
        if (o->edge.p == u->edge.p && o->direction != u->direction) return u->edge.p;
      seen.push_back(u);
    }
  }
  return nullptr;
}

// Angle about the axis from the surface's start line to the seam edge (0 when the seam is on
// it or the angle cannot be told); axis point p and unit direction a.
double seamAngle(const LmSurface* s, int dir, const GxEdge* seam, double p[3], double a[3]) {
  const LmGeom* g = nullptr;
  LmCurve* profile = nullptr;
  double ts = 0, te = 0;
  if (ac_GetNbfRevolution(s, &g) != 0 || ac_GetRevolutionAll(g, p, a, &profile, &ts, &te) != 0) return 0;
  nwFreNbs(profile);
  const double len = std::sqrt(dot(a, a));
  if (!(len > 0)) return 0;
  for (int i = 0; i < 3; ++i) a[i] /= len;
  // The seam's middle, off the axis.
  const LmCurve* c = edgeNurbs(seam);
  double t0 = 0, t1 = 0, mid[3];
  if (!c || ac_GetNbcStartParam(c, &t0) != 0 || ac_GetNbcEndParam(c, &t1) != 0 ||
      nwGtPtVc(kGeomTol, c, 0.5 * (t0 + t1), mid, nullptr, nullptr) != 0)
    return 0;
  double q[3], d[3] = {mid[0] - p[0], mid[1] - p[1], mid[2] - p[2]};
  across(d, a, q);
  // The start line's point farthest from the axis.
  double start = 0, lo = 0, hi = 0, m[3] = {0, 0, 0}, best = -1;
  if (ac_GetNbfStartParam(s, dir, &start) != 0 || ac_GetNbfStartParam(s, 1 - dir, &lo) != 0 ||
      ac_GetNbfEndParam(s, 1 - dir, &hi) != 0)
    return 0;
  for (int k = 0; k <= 8; ++k) {
    const double w = lo + (hi - lo) * k / 8.0;
    double pt[3], r[3];
    if (nfGtPtVc(kGeomTol, s, dir == 0 ? start : w, dir == 0 ? w : start, pt, nullptr, nullptr) != 0) continue;
    const double e[3] = {pt[0] - p[0], pt[1] - p[1], pt[2] - p[2]};
    across(e, a, r);
    if (dot(r, r) > best) {
      best = dot(r, r);
      for (int i = 0; i < 3; ++i) m[i] = r[i];
    }
  }
  const double tol = pointTolerance();
  if (!(best > tol * tol) || !(dot(q, q) > tol * tol)) return 0;
  const double cross[3] = {m[1] * q[2] - m[2] * q[1], m[2] * q[0] - m[0] * q[2], m[0] * q[1] - m[1] * q[0]};
  const double angle = std::atan2(dot(cross, a), dot(m, q));
  // On the start line already, within the point tolerance at the seam's distance from the axis.
  if (std::fabs(angle) * std::sqrt(dot(q, q)) <= tol) return 0;
  return angle;
}

// Row-major rotation by angle about the line through p along unit a.
void rotation(const double p[3], const double a[3], double angle, double m[16]) {
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const double R[3][3] = {{c + a[0] * a[0] * k, a[0] * a[1] * k - a[2] * s, a[0] * a[2] * k + a[1] * s},
                          {a[1] * a[0] * k + a[2] * s, c + a[1] * a[1] * k, a[1] * a[2] * k - a[0] * s},
                          {a[2] * a[0] * k - a[1] * s, a[2] * a[1] * k + a[0] * s, c + a[2] * a[2] * k}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[4 * i + j] = R[i][j];
    m[4 * i + 3] = p[i] - (R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2]);
  }
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

void adjustFace(GxFace* face) {
  GxSurface* surface = face->tsur->surface.p;
  LmSurface* s = surface->nurbs.get();
  int type = -1;
  if (!s || ac_GetNbfType(s, &type) != 0 || type != LM_REVOLUTION) return;
  const int dir = closedDirection(s);
  GxEdge* seam = dir >= 0 ? seamEdge(face) : nullptr;
  if (!seam) return;
  double p[3], a[3];
  const double angle = seamAngle(s, dir, seam, p, a);
  if (angle == 0) return;
  std::vector<std::uint8_t> bytes;
  LmSurface* turned = nullptr;
  if (surfaceToBytes(s, bytes) != 0 || surfaceFromBytes(bytes.data(), bytes.size(), &turned) != 0) return;
  double m[16];
  rotation(p, a, angle, m);
  if (nfMtxNbf(kGeomTol, turned, m) != 0) {
    nfFreNbf(turned);
    return;
  }
  const FaceState before = measureFace(face);
  surface->nurbs.p = turned;  // the old one is kept until the face is measured
  // The surface is the same point for point, so the area may move: a face across its
  // parameter border is measured on the part of the surface its parameters reach (as a
  // valid face of the wrong size). Valid after is what counts.
  const FaceState after = measureFace(face);
  if (!after.valid && !noWorse(before, after)) {
    surface->nurbs.p = s;
    nfFreNbf(turned);
    return;
  }
  nfFreNbf(s);
  if (before.area > 0 && std::fabs(after.area - before.area) > 1e-6 * before.area)
    warnAreaChange(face, before.area, after.area);
  // Parameter-space curves were in the old parameters.
  for (GxLoop* l : face->loops)
    if (alive(l))
      for (GxEdgeUse* u : l->uses)
        if (alive(u)) u->pcurve.reset();
}

void adjustBody(GxBody* b) {
  // Only surfaces of one face turn: the others' faces would move across their borders.
  std::map<const GxSurface*, int> faces;
  for (GxFace* f : b->faces)
    if (alive(f) && alive(f->tsur.p) && alive(f->tsur->surface.p)) ++faces[f->tsur->surface.p];
  for (GxFace* f : b->faces)
    if (alive(f) && alive(f->tsur.p) && alive(f->tsur->surface.p) && faces[f->tsur->surface.p] == 1) adjustFace(f);
}

}  // namespace
}  // namespace gux::heal

int ax_AdjustSeamOfRevSrfInBody(GxHandle body, int) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  gux::heal::adjustBody(b);
  return 0;
}

int ax_AdjustSeamOfRevSrfAll(int mode) {
  gux::noteWrite(__func__);
  return gux::heal::forEachBody([mode](GxBody* b) { return ax_AdjustSeamOfRevSrfInBody(b, mode); });
}

int ax_AdjustSeamOfRevSrf2All(int mode) { gux::noteWrite(__func__); return ax_AdjustSeamOfRevSrfAll(mode); }
