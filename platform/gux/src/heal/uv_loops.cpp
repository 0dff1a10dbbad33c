// Loops of a face as polygons in its parameter plane: their areas and how they nest.
#include <cmath>

#include "heal/heal_internal.h"

namespace gux::heal {

double signedArea(const UvPolygon& points) {
  double a = 0;
  for (std::size_t k = 0; k + 1 < points.size(); ++k)
    a += points[k][0] * points[k + 1][1] - points[k + 1][0] * points[k][1];
  return 0.5 * a;
}

namespace {

// Whether p lies inside the closed polygon (even-odd rule).
bool insidePolygon(const UvPolygon& polygon, double u, double v) {
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto& a = polygon[i];
    const auto& b = polygon[j];
    if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

// Whether inner lies inside outer (most of its points: loops may touch at a vertex), after
// moving inner by whole periods to where it lies nearest outer.
bool loopInside(const UvPolygon& outer, const UvPolygon& inner, double uPeriod, double vPeriod) {
  if (outer.size() < 3 || inner.empty()) return false;
  double cu = 0, cv = 0, iu = 0, iv = 0;
  for (const auto& p : outer) cu += p[0], cv += p[1];
  for (const auto& p : inner) iu += p[0], iv += p[1];
  cu /= static_cast<double>(outer.size());
  cv /= static_cast<double>(outer.size());
  iu /= static_cast<double>(inner.size());
  iv /= static_cast<double>(inner.size());
  const double su = uPeriod > 0 ? uPeriod * std::round((cu - iu) / uPeriod) : 0;
  const double sv = vPeriod > 0 ? vPeriod * std::round((cv - iv) / vPeriod) : 0;
  std::size_t in = 0;
  for (const auto& p : inner)
    if (insidePolygon(outer, p[0] + su, p[1] + sv)) ++in;
  return 2 * in > inner.size();
}

}  // namespace

void nestUvLoops(const std::vector<UvPolygon>& loops, const std::vector<double>& area, double uPeriod,
                 double vPeriod, int* depth, int* parent) {
  const std::size_t n = loops.size();
  for (std::size_t i = 0; i < n; ++i) {
    depth[i] = 0;
    parent[i] = -1;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == i || !loopInside(loops[k], loops[i], uPeriod, vPeriod)) continue;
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
