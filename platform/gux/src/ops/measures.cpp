// Measures of volumes, faces, wires and curves, integrated by Open CASCADE over shapes built
// from the model.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "gux_env.h"
#include "gux_ops.h"
#include "gux_v2.h"
#include "lumo.h"
#include "ops/ops_internal.h"
#include "v2/v2_internal.h"

#ifdef GUX_HAVE_OCCT
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GProp_GProps.hxx>
#include <Precision.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Vertex.hxx>

#include "ops/occt_shape.h"
#endif

namespace gux::ops {
namespace {
// Relative accuracy asked of the adaptive integration.
constexpr double kEps = 1e-9;
std::atomic<std::uint64_t> volumeIntegrations{0};
}  // namespace

bool measureVolume(GxVolume* v, VolumeMeasures* out) {
  if (!alive(v) || !out) return false;
#ifdef GUX_HAVE_OCCT
  volumeIntegrations.fetch_add(1, std::memory_order_relaxed);
  try {
    ShapeBuilder builder;
    bool closed = false;
    int skipped = 0;
    TopoDS_Shape shape = builder.volume(v, &closed, &skipped);
    if (shape.IsNull()) return false;
    VolumeMeasures m;
    GProp_GProps surface;
    BRepGProp::SurfaceProperties(shape, surface, kEps);
    m.area = surface.Mass();
    if (!(m.area > 0) || !std::isfinite(m.area)) return false;
    gp_Pnt c = surface.CentreOfMass();
    if (closed) {
      GProp_GProps solid;
      BRepGProp::VolumeProperties(shape, solid, kEps);
      const double vol = std::fabs(solid.Mass());
      if (vol > 0 && std::isfinite(vol)) {
        m.hasVolume = true;
        m.volume = vol;
        c = solid.CentreOfMass();  // the sign of the mass cancels out
      }
    }
    m.centroid[0] = c.X();
    m.centroid[1] = c.Y();
    m.centroid[2] = c.Z();
    if (!std::isfinite(m.centroid[0]) || !std::isfinite(m.centroid[1]) || !std::isfinite(m.centroid[2]))
      return false;
    *out = m;
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
#else
  return false;
#endif
}

}  // namespace gux::ops

std::uint64_t ax_GetVolumeIntegrationCount() {
  return gux::ops::volumeIntegrations.load(std::memory_order_relaxed);
}

using gux::alive;
using gux::cast;

int ax_CalculateFaceArea(const double*, GxHandle face, double* area) {
  auto* f = cast<GxFace>(face);
  if (!f || !area) return 1;
#ifdef GUX_HAVE_OCCT
  try {
    gux::ops::ShapeBuilder builder;
    TopoDS_Face shape = builder.face(f);
    if (shape.IsNull()) return 2;
    GProp_GProps props;
    BRepGProp::SurfaceProperties(shape, props, gux::ops::kEps);
    const double a = props.Mass();
    if (!std::isfinite(a) || a < 0) return 3;
    *area = a;
    return 0;
  } catch (const Standard_Failure&) {
    return 4;
  }
#else
  return 5;
#endif
}

int ax_CalculateBodyWireLengthAndGravityPoint(GxHandle body, int, int* count, double* length, double* point) {
  auto* b = cast<GxBody>(body);
  if (!b || !count) return 1;
  GxHandle* iso = nullptr;
  int n = 0;
  if (ax_GetAllIsoEdge(b, &n, &iso) != 0) return 2;
  int wires = 0;
  double total = 0, sum[3] = {0, 0, 0};
  int rc = 0;
#ifdef GUX_HAVE_OCCT
  try {
    gux::ops::ShapeBuilder builder;
    for (int i = 0; i < n && rc == 0; ++i) {
      auto* e = cast<GxEdge>(iso[i]);
      if (!e || e->refStatus != 0) continue;  // datum axes are no wire geometry
      TopoDS_Edge edge = builder.edge(e);
      if (edge.IsNull()) {
        if (e->curve && e->curve->degenerate) continue;
        rc = 3;
        break;
      }
      GProp_GProps props;
      BRepGProp::LinearProperties(edge, props);
      const double l = props.Mass();
      if (!std::isfinite(l)) {
        rc = 3;
        break;
      }
      const gp_Pnt c = props.CentreOfMass();
      ++wires;
      total += l;
      sum[0] += l * c.X();
      sum[1] += l * c.Y();
      sum[2] += l * c.Z();
    }
  } catch (const Standard_Failure&) {
    rc = 4;
  }
#else
  for (int i = 0; i < n; ++i)
    if (auto* e = cast<GxEdge>(iso[i]); e && e->refStatus == 0) rc = 5;
#endif
  ax_free(&iso);
  if (rc != 0) return rc;
  *count = wires;
  if (length) *length = total;
  if (point) {
    for (int i = 0; i < 3; ++i) point[i] = total > 0 ? sum[i] / total : 0.0;
  }
  return 0;
}

int ax_clcvln(GxHandle curveOrEdge, double* length) {
  GxCurve* c = cast<GxCurve>(curveOrEdge);
  if (auto* e = cast<GxEdge>(curveOrEdge)) c = e->curve;
  if (!alive(c) || !length || !c->nurbs.get()) return 1;
#ifdef GUX_HAVE_OCCT
  try {
    double t0 = 0, t1 = 0;
    Handle(Geom_Curve) g = gux::ops::toCurve(c->nurbs.get(), &t0, &t1);
    if (g.IsNull()) return 2;
    GeomAdaptor_Curve a(g, t0, t1);
    const double l = GCPnts_AbscissaPoint::Length(a, t0, t1, 1e-10);
    if (!std::isfinite(l) || l < 0) return 3;
    *length = l;
    return 0;
  } catch (const Standard_Failure&) {
    return 4;
  }
#else
  double t0 = 0, t1 = 0, l = 0;
  if (ac_GetNbcStartParam(c->nurbs.get(), &t0) != 0 || ac_GetNbcEndParam(c->nurbs.get(), &t1) != 0) return 2;
  if (nwLenNbs(nullptr, c->nurbs.get(), t0, t1, &l) != 0) return 3;
  *length = l;
  return 0;
#endif
}

int ax_GetVertexSurfGap2(GxHandle vertex, GxHandle face, double* gap) {
  auto* v = cast<GxVertex>(vertex);
  auto* f = cast<GxFace>(face);
  if (!v || !f || !gap) return 1;
  double xyz[3];
  if (ax_GetVertexGeometry(v, xyz) != 0) return 2;
  GxTSur* t = f->tsur;
  if (!alive(t) || !alive(t->surface) || !t->surface->nurbs.get()) return 3;
#ifdef GUX_HAVE_OCCT
  try {
    Handle(Geom_Surface) s = gux::ops::toSurface(t->surface->nurbs.get(), nullptr);
    if (s.IsNull()) return 4;
    const gp_Pnt p(xyz[0], xyz[1], xyz[2]);
    // Measured to the face as bounded, so that a point on the plane of a neighbouring face
    // does not count as lying on it; the bare surface when the face cannot be built.
    gux::ops::ShapeBuilder builder;
    TopoDS_Face shape = builder.face(f);
    double best = std::numeric_limits<double>::infinity();
    if (!shape.IsNull()) {
      TopoDS_Vertex tv;
      BRep_Builder().MakeVertex(tv, p, Precision::Confusion());
      BRepExtrema_DistShapeShape d(tv, shape);
      if (d.IsDone() && d.NbSolution() > 0) best = d.Value();
    }
    if (!std::isfinite(best)) {
      GeomAPI_ProjectPointOnSurf proj(p, s);
      if (proj.IsDone() && proj.NbPoints() > 0) best = proj.LowerDistance();
    }
    if (!std::isfinite(best)) return 5;
    *gap = best;
    return 0;
  } catch (const Standard_Failure&) {
    return 6;
  }
#else
  return 7;
#endif
}

namespace {
void growBox(double box[6], const double b[6]) {
  for (int i = 0; i < 3; ++i) {
    box[i] = std::min(box[i], b[i]);
    box[3 + i] = std::max(box[3 + i], b[3 + i]);
  }
}
}  // namespace

int ax_CalcRoughMinMaxBoxInModel(GxHandle model, double box[6]) {
  if (!box || model != ax_GetModel()) return 1;
  const double inf = std::numeric_limits<double>::infinity();
  double acc[6] = {inf, inf, inf, -inf, -inf, -inf};
  bool any = false;
  for (GxBody* b : gux::v2::root()->bodies) {
    if (!alive(b)) continue;
    for (GxVertex* v : b->vertices) {
      double p[3];
      if (!alive(v) || ax_GetVertexGeometry(v, p) != 0) continue;
      const double pb[6] = {p[0], p[1], p[2], p[0], p[1], p[2]};
      growBox(acc, pb);
      any = true;
    }
    for (GxEdge* e : b->edges) {
      double cb[6];
      if (!alive(e) || !alive(e->curve) || !e->curve->nurbs.get()) continue;
      if (nwBoxNbs(nullptr, e->curve->nurbs.get(), cb) != 0) continue;
      growBox(acc, cb);
      any = true;
    }
    for (GxFace* f : b->faces) {
      double sb[6];
      if (!alive(f) || !alive(f->tsur) || !alive(f->tsur->surface) || !f->tsur->surface->nurbs.get()) continue;
      if (nfBoxNbf(nullptr, f->tsur->surface->nurbs.get(), sb) != 0) continue;
      growBox(acc, sb);
      any = true;
    }
  }
  if (!any) return 2;
  std::copy(acc, acc + 6, box);
  return 0;
}
