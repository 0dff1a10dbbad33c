// Loops of a face as polygons in its parameter plane: their areas and how they nest.
#include <algorithm>
#include <cmath>
#include <vector>

#include "heal/heal_internal.h"

namespace gux::heal {

double signedArea(const UvPolygon& points) {
  double a = 0;
  for (std::size_t k = 0; k + 1 < points.size(); ++k)
    a += points[k][0] * points[k + 1][1] - points[k + 1][0] * points[k][1];
  return 0.5 * a;
}

namespace {

// What each loop is tested by many times over: its bounds and the mean of its points.
struct LoopFrame {
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  double mean[2] = {0, 0};
  // Past hi[0] by this much no crossing the test computes lies beyond a point: the crossings
  // are rounded by a few units in the last place, never this far.
  double uSlack = 0;
};

LoopFrame frameOf(const UvPolygon& points) {
  LoopFrame f;
  if (points.empty()) return f;
  f.lo[0] = f.hi[0] = points.front()[0];
  f.lo[1] = f.hi[1] = points.front()[1];
  for (const auto& p : points) {
    f.mean[0] += p[0];
    f.mean[1] += p[1];
    for (int k = 0; k < 2; ++k) {
      f.lo[k] = std::min(f.lo[k], p[k]);
      f.hi[k] = std::max(f.hi[k], p[k]);
    }
  }
  f.mean[0] /= static_cast<double>(points.size());
  f.mean[1] /= static_cast<double>(points.size());
  f.uSlack = 1e-9 * (1 + std::fabs(f.lo[0]) + std::fabs(f.hi[0]));
  return f;
}

// Whether p lies inside the closed polygon (even-odd rule). A point outside the polygon's band
// of v crosses no edge, nor does one far enough right of it: told without the edges.
bool insidePolygon(const UvPolygon& polygon, const LoopFrame& f, double u, double v) {
  if (v >= f.hi[1] || v < f.lo[1] || u > f.hi[0] + f.uSlack) return false;
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto& a = polygon[i];
    const auto& b = polygon[j];
    if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

// Whether inner lies inside outer (most of its points: loops may touch at a vertex), after
// moving inner by whole periods to where it lies nearest outer. The count stops once the
// majority is decided either way.
bool loopInside(const UvPolygon& outer, const LoopFrame& of, const UvPolygon& inner, const LoopFrame& inf,
                double uPeriod, double vPeriod) {
  if (outer.size() < 3 || inner.empty()) return false;
  const double su = uPeriod > 0 ? uPeriod * std::round((of.mean[0] - inf.mean[0]) / uPeriod) : 0;
  const double sv = vPeriod > 0 ? vPeriod * std::round((of.mean[1] - inf.mean[1]) / vPeriod) : 0;
  const std::size_t n = inner.size();
  std::size_t in = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (insidePolygon(outer, of, inner[k][0] + su, inner[k][1] + sv)) ++in;
    if (2 * in > n) return true;
    if (2 * (in + (n - k - 1)) <= n) return false;
  }
  return false;
}

}  // namespace

void nestUvLoops(const std::vector<UvPolygon>& loops, const std::vector<double>& area, double uPeriod,
                 double vPeriod, int* depth, int* parent) {
  const std::size_t n = loops.size();
  std::vector<LoopFrame> frames(n);
  for (std::size_t i = 0; i < n; ++i) frames[i] = frameOf(loops[i]);
  for (std::size_t i = 0; i < n; ++i) {
    depth[i] = 0;
    parent[i] = -1;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == i || !loopInside(loops[k], frames[k], loops[i], frames[i], uPeriod, vPeriod)) continue;
      ++depth[i];
      // The direct container is the smallest one.
      if (parent[i] < 0 || std::fabs(area[k]) < std::fabs(area[parent[i]])) parent[i] = static_cast<int>(k);
    }
  }
}

bool planeUvLoops(const GxFace* face, const std::vector<GxLoop*>& loops, int samples, std::vector<UvPolygon>& out) {
  const LmSurface* s = surfaceOf(face);
  const LmGeom* g = nullptr;
  double o[3], x[3], y[3], z[3], bounds[4];
  if (!s || ac_GetNbfPlane(s, &g) != 0 || ac_GetPlaneAll(g, o, x, y, z, bounds) != 0) return false;
  // The plane's own frame, right-handed about its normal: u along x, v along z cross x.
  const double zn = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  if (!(zn > 0)) return false;
  for (double& c : z) c /= zn;
  const double xz = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
  double ux[3] = {x[0] - xz * z[0], x[1] - xz * z[1], x[2] - xz * z[2]};
  const double xn = std::sqrt(ux[0] * ux[0] + ux[1] * ux[1] + ux[2] * ux[2]);
  if (!(xn > 0)) return false;
  for (double& c : ux) c /= xn;
  const double vy[3] = {z[1] * ux[2] - z[2] * ux[1], z[2] * ux[0] - z[0] * ux[2], z[0] * ux[1] - z[1] * ux[0]};
  out.assign(loops.size(), {});
  for (std::size_t i = 0; i < loops.size(); ++i) {
    std::vector<std::array<double, 3>> pts;
    for (GxEdgeUse* u : loops[i]->uses)
      if (alive(u)) samplesOfUse(u, samples, pts);
    if (pts.size() < 3) return false;
    pts.push_back(pts.front());
    for (const auto& p : pts) {
      const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
      out[i].push_back({d[0] * ux[0] + d[1] * ux[1] + d[2] * ux[2], d[0] * vy[0] + d[1] * vy[1] + d[2] * vy[2]});
    }
  }
  return true;
}

}  // namespace gux::heal
