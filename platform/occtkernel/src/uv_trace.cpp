// Loops followed in the parameter plane of their face's surface.
#include "uv_trace.h"

#include <array>
#include <cmath>

#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <gp_Pnt.hxx>

#include "heal/heal_internal.h"
#include "occt_shape.h"

namespace gux::heal {

bool faceSurface(const GxFace* face, FaceSurface& out) {
  const LmSurface* s = surfaceOf(face);
  if (!s) return false;
  try {
    out.surface = ops::toSurface(s, &out.reversed);
    if (out.surface.IsNull()) return false;
    out.analysis.emplace(out.surface);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool traceLoop(FaceSurface& fs, const GxLoop* loop, int samplesPerUse, double tol, UvTrace& out) {
  out = UvTrace{};
  if (!fs.analysis) return false;
  std::vector<std::array<double, 3>> pts;
  for (GxEdgeUse* u : loop->uses)
    if (alive(u)) samplesOfUse(u, samplesPerUse, pts);
  if (pts.size() < 3) return false;
  pts.push_back(pts.front());
  try {
    ShapeAnalysis_Surface& sas = *fs.analysis;
    double u1, u2, v1, v2;
    fs.surface->Bounds(u1, u2, v1, v2);
    const bool uPeriodic = fs.surface->IsUPeriodic() || fs.surface->IsUClosed();
    const bool vPeriodic = fs.surface->IsVPeriodic() || fs.surface->IsVClosed();
    const double pu = u2 - u1, pv = v2 - v1;
    gp_Pnt2d prev = sas.ValueOfUV(gp_Pnt(pts[0][0], pts[0][1], pts[0][2]), tol);
    out.points.push_back(prev);
    double turnU = 0, turnV = 0;
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const gp_Pnt2d uv = sas.NextValueOfUV(prev, gp_Pnt(pts[k][0], pts[k][1], pts[k][2]), tol);
      double du = uv.X() - prev.X(), dv = uv.Y() - prev.Y();
      if (uPeriodic) du -= pu * std::round(du / pu);
      if (vPeriodic) dv -= pv * std::round(dv / pv);
      turnU += du;
      turnV += dv;
      const gp_Pnt2d next(out.points.back().X() + du, out.points.back().Y() + dv);
      out.points.push_back(next);
      prev = uv;
    }
    out.wraps = (uPeriodic && std::fabs(turnU) > 0.5 * pu) || (vPeriodic && std::fabs(turnV) > 0.5 * pv);
    if (!out.wraps) {
      double a = 0;
      for (std::size_t k = 0; k + 1 < out.points.size(); ++k)
        a += out.points[k].X() * out.points[k + 1].Y() - out.points[k + 1].X() * out.points[k].Y();
      out.area = 0.5 * a;
    }
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool insidePolygon(const std::vector<gp_Pnt2d>& polygon, const gp_Pnt2d& p) {
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const gp_Pnt2d& a = polygon[i];
    const gp_Pnt2d& b = polygon[j];
    if ((a.Y() > p.Y()) != (b.Y() > p.Y()) && p.X() < (b.X() - a.X()) * (p.Y() - a.Y()) / (b.Y() - a.Y()) + a.X())
      in = !in;
  }
  return in;
}

bool loopInside(const FaceSurface& fs, const UvTrace& outer, const UvTrace& inner) {
  if (outer.points.size() < 3 || inner.points.empty()) return false;
  // Periodic surfaces: the inner loop may have been followed a period away.
  double u1, u2, v1, v2;
  fs.surface->Bounds(u1, u2, v1, v2);
  const bool uPeriodic = fs.surface->IsUPeriodic() || fs.surface->IsUClosed();
  const bool vPeriodic = fs.surface->IsVPeriodic() || fs.surface->IsVClosed();
  double cu = 0, cv = 0, iu = 0, iv = 0;
  for (const gp_Pnt2d& p : outer.points) cu += p.X(), cv += p.Y();
  for (const gp_Pnt2d& p : inner.points) iu += p.X(), iv += p.Y();
  cu /= static_cast<double>(outer.points.size());
  cv /= static_cast<double>(outer.points.size());
  iu /= static_cast<double>(inner.points.size());
  iv /= static_cast<double>(inner.points.size());
  const double su = uPeriodic ? (u2 - u1) * std::round((cu - iu) / (u2 - u1)) : 0;
  const double sv = vPeriodic ? (v2 - v1) * std::round((cv - iv) / (v2 - v1)) : 0;
  // Loops of a face may touch at a vertex: most points decide.
  std::size_t in = 0;
  for (const gp_Pnt2d& p : inner.points)
    if (insidePolygon(outer.points, gp_Pnt2d(p.X() + su, p.Y() + sv))) ++in;
  return 2 * in > inner.points.size();
}

}  // namespace gux::heal
