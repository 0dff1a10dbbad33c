// Loops followed in the parameter plane of their face's surface.
#include "uv_trace.h"

#include <array>
#include <cmath>

#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>

#include "occt_shape.h"

namespace occtkernel {

bool faceSurface(const GxFace* face, FaceSurface& out) {
  const LmSurface* s = gxkFaceSurface(face);
  if (!s) return false;
  try {
    out.surface = toSurface(s, &out.reversed);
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
  gxkLoopSamples(loop, samplesPerUse, pts);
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
    out.points.push_back({prev.X(), prev.Y()});
    double turnU = 0, turnV = 0;
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const gp_Pnt2d uv = sas.NextValueOfUV(prev, gp_Pnt(pts[k][0], pts[k][1], pts[k][2]), tol);
      double du = uv.X() - prev.X(), dv = uv.Y() - prev.Y();
      if (uPeriodic) du -= pu * std::round(du / pu);
      if (vPeriodic) dv -= pv * std::round(dv / pv);
      turnU += du;
      turnV += dv;
      out.points.push_back({out.points.back()[0] + du, out.points.back()[1] + dv});
      prev = uv;
    }
    out.wraps = (uPeriodic && std::fabs(turnU) > 0.5 * pu) || (vPeriodic && std::fabs(turnV) > 0.5 * pv);
    if (!out.wraps) out.area = gxkSignedArea(out.points);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

void surfacePeriods(const FaceSurface& fs, double* uPeriod, double* vPeriod) {
  double u1, u2, v1, v2;
  fs.surface->Bounds(u1, u2, v1, v2);
  *uPeriod = fs.surface->IsUPeriodic() || fs.surface->IsUClosed() ? u2 - u1 : 0;
  *vPeriod = fs.surface->IsVPeriodic() || fs.surface->IsVClosed() ? v2 - v1 : 0;
}

}  // namespace occtkernel
