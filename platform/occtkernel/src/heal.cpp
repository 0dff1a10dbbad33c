// The healing's checks that need Open CASCADE: a face as built (valid, area), the distance of
// points from a face's surface, and its loops followed in the parameter plane.
#include <algorithm>
#include <cmath>
#include <vector>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <ShapeAnalysis_Surface.hxx>

#include "occt_ops.h"
#include "occt_shape.h"
#include "uv_trace.h"

namespace occtkernel {

void measureFace(GxFace* face, OkFaceState* out) {
  OkFaceState s{};
  ShapeBuilder builder;
  TopoDS_Face f = builder.face(face);
  if (!f.IsNull()) {
    s.built = 1;
    s.valid = BRepCheck_Analyzer(f).IsValid() ? 1 : 0;
    GProp_GProps props;
    BRepGProp::SurfaceProperties(f, props, 1e-9);
    s.area = std::fabs(props.Mass());
    if (!std::isfinite(s.area)) s.area = 0;
  }
  *out = s;
}

int surfaceGap(GxFace* f, const double* points, int n, double* gap) {
  Handle(Geom_Surface) g = toSurface(gxkFaceSurface(f), nullptr);
  if (g.IsNull()) return 3;
  ShapeAnalysis_Surface sas(g);
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    const double* p = points + 3 * static_cast<std::size_t>(i);
    sas.ValueOfUV(gp_Pnt(p[0], p[1], p[2]), 1e-7);
    worst = std::max(worst, sas.Gap());
  }
  *gap = worst;
  return 0;
}

int traceLoops(GxFace* face, GxLoop* const* loops, int n, int samples, double tol, int* wraps, double* area,
               int* depth, int* parent, int* reversed) {
  FaceSurface fs;
  if (!faceSurface(face, fs)) return 1;
  *reversed = fs.reversed ? 1 : 0;
  std::vector<UvTrace> traces(static_cast<std::size_t>(n));
  bool all = true;
  for (int i = 0; i < n; ++i) {
    const bool traced = traceLoop(fs, loops[i], samples, tol, traces[i]);
    wraps[i] = !traced ? -1 : (traces[i].wraps ? 1 : 0);
    area[i] = traced ? traces[i].area : 0;
    all = all && wraps[i] == 0;
  }
  if (!depth || !parent || !all) return 0;
  std::vector<GxkUvPolygon> polygons(traces.size());
  std::vector<double> areas(traces.size());
  for (std::size_t i = 0; i < traces.size(); ++i) {
    polygons[i] = std::move(traces[i].points);
    areas[i] = traces[i].area;
  }
  double uPeriod = 0, vPeriod = 0;
  surfacePeriods(fs, &uPeriod, &vPeriod);
  gxkNestUvLoops(polygons, areas, uPeriod, vPeriod, depth, parent);
  return 0;
}

}  // namespace occtkernel
