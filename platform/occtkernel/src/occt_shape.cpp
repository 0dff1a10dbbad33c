// Open CASCADE shapes of the body model. Faces get their boundaries from the model's edges;
// parameter-space curves are computed by Open CASCADE's shape healing, as its own readers do,
// but for faces built to be measured, whose simple ones (on planes, the parameter lines of
// surfaces turned about an axis, a band's seam among them, and the sides of B-spline patches)
// are made exactly here, and whose other edges on surfaces turned about an axis get their exact
// traces there (surface_trace.h).
#include "occt_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box2d.hxx>
#include <gp_Dir2d.hxx>
#include <gp_Pnt2d.hxx>
#include <TopoDS_Iterator.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Line.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Pln.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <ElSLib.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>
#include <gp_Vec2d.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Precision.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Wire.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>

#include "spline_sides.h"
#include "surface_trace.h"
#include "gux_env.h"
#include "gux_kernel.h"
#include "gux_v2.h"
#include "gux_v3.h"
#include "lumo.h"

namespace occtkernel {
namespace {

gp_Pnt pnt(const double* p) { return gp_Pnt(p[0], p[1], p[2]); }
gp_Dir dir(const double* d) { return gp_Dir(d[0], d[1], d[2]); }

// Flat knots to distinct values and multiplicities, with the poles to drop at either end;
// false when an inner knot is repeated more than the degree (a break Open CASCADE cannot hold
// in one B-spline). Knots within rounding of each other are one knot: an end knot written
// with a last digit of difference then has more than degree + 1 copies, and the basis
// functions of the poles beyond degree + 1 live on spans of no length, zero over the whole
// curve; those poles are dropped rather than the curve.
struct Knots {
  std::vector<double> values;
  std::vector<int> mults;
  int dropFront = 0, dropBack = 0;
};
bool splitKnots(const std::vector<double>& flat, int degree, Knots& out) {
  std::vector<double>& knots = out.values;
  std::vector<int>& mults = out.mults;
  for (double k : flat) {
    if (!knots.empty() && std::fabs(k - knots.back()) <= 1e-14 * (1.0 + std::fabs(k))) {
      ++mults.back();
    } else {
      knots.push_back(k);
      mults.push_back(1);
    }
  }
  if (knots.size() < 2) return false;
  for (std::size_t i = 1; i + 1 < mults.size(); ++i)
    if (mults[i] > degree) return false;
  out.dropFront = std::max(0, mults.front() - (degree + 1));
  out.dropBack = std::max(0, mults.back() - (degree + 1));
  mults.front() -= out.dropFront;
  mults.back() -= out.dropBack;
  return true;
}

Handle(Geom_Curve) bsplineCurve(const LmCurve* in) {
  LmCurve* clamped = nullptr;
  int changed = 0;
  if (nwMltTermKnt(nullptr, in, &changed, &clamped) != 0) return nullptr;
  LmCurvePtr own(changed ? clamped : nullptr);
  const LmCurve* c = changed ? clamped : in;
  int order = 0, n = 0;
  if (ac_GetNbcOrder(c, &order) != 0 || ac_GetNbcNumCpt(c, &n) != 0 || order < 2 || n < order) return nullptr;
  std::vector<double> flat(static_cast<std::size_t>(n + order));
  for (int i = 0; i < n + order; ++i)
    if (ac_GetNbcKnot(c, i, &flat[i]) != 0) return nullptr;
  Knots split;
  if (!splitKnots(flat, order - 1, split)) return nullptr;
  const std::vector<double>& knots = split.values;
  const std::vector<int>& mults = split.mults;
  const int kept = n - split.dropFront - split.dropBack;
  if (kept < order) return nullptr;
  TColgp_Array1OfPnt poles(1, kept);
  TColStd_Array1OfReal weights(1, kept);
  for (int i = 0; i < kept; ++i) {
    double h[4];
    if (ac_GetNbcCptHom(c, split.dropFront + i, h) != 0 || !(h[3] > 0)) return nullptr;
    poles.SetValue(i + 1, gp_Pnt(h[0] / h[3], h[1] / h[3], h[2] / h[3]));
    weights.SetValue(i + 1, h[3]);
  }
  TColStd_Array1OfReal k(1, static_cast<int>(knots.size()));
  TColStd_Array1OfInteger m(1, static_cast<int>(knots.size()));
  for (std::size_t i = 0; i < knots.size(); ++i) {
    k.SetValue(static_cast<int>(i) + 1, knots[i]);
    m.SetValue(static_cast<int>(i) + 1, mults[i]);
  }
  return new Geom_BSplineCurve(poles, weights, k, m, order - 1);
}

Handle(Geom_Surface) bsplineSurface(const LmSurface* in) {
  LmSurface* clamped = nullptr;
  int changed = 0;
  if (nfMltTermKnt(nullptr, in, &changed, &clamped) != 0) return nullptr;
  LmSurfacePtr own(changed ? clamped : nullptr);
  const LmSurface* s = changed ? clamped : in;
  int order[2], n[2];
  for (int d = 0; d < 2; ++d)
    if (ac_GetNbfOrder(s, d, &order[d]) != 0 || ac_GetNbfNumCpt(s, d, &n[d]) != 0 || order[d] < 2 ||
        n[d] < order[d])
      return nullptr;
  Knots split[2];
  int kept[2];
  for (int d = 0; d < 2; ++d) {
    std::vector<double> flat(static_cast<std::size_t>(n[d] + order[d]));
    for (int i = 0; i < n[d] + order[d]; ++i)
      if (ac_GetNbfKnot(s, d, i, &flat[i]) != 0) return nullptr;
    if (!splitKnots(flat, order[d] - 1, split[d])) return nullptr;
    kept[d] = n[d] - split[d].dropFront - split[d].dropBack;
    if (kept[d] < order[d]) return nullptr;
  }
  TColgp_Array2OfPnt poles(1, kept[0], 1, kept[1]);
  TColStd_Array2OfReal weights(1, kept[0], 1, kept[1]);
  for (int i = 0; i < kept[0]; ++i)
    for (int j = 0; j < kept[1]; ++j) {
      double h[4];
      if (ac_GetNbfCntrolPoint(s, split[0].dropFront + i, split[1].dropFront + j, h) != 0 || !(h[3] > 0))
        return nullptr;
      poles.SetValue(i + 1, j + 1, gp_Pnt(h[0] / h[3], h[1] / h[3], h[2] / h[3]));
      weights.SetValue(i + 1, j + 1, h[3]);
    }
  TColStd_Array1OfReal k[2] = {TColStd_Array1OfReal(1, static_cast<int>(split[0].values.size())),
                               TColStd_Array1OfReal(1, static_cast<int>(split[1].values.size()))};
  TColStd_Array1OfInteger m[2] = {TColStd_Array1OfInteger(1, static_cast<int>(split[0].values.size())),
                                  TColStd_Array1OfInteger(1, static_cast<int>(split[1].values.size()))};
  for (int d = 0; d < 2; ++d)
    for (std::size_t i = 0; i < split[d].values.size(); ++i) {
      k[d].SetValue(static_cast<int>(i) + 1, split[d].values[i]);
      m[d].SetValue(static_cast<int>(i) + 1, split[d].mults[i]);
    }
  return new Geom_BSplineSurface(poles, weights, k[0], k[1], m[0], m[1], order[0] - 1, order[1] - 1);
}

}  // namespace

Handle(Geom_Curve) toCurve(const LmCurve* c, double* first, double* last) {
  if (!c) return nullptr;
  try {
    double t0 = 0, t1 = 0;
    if (ac_GetNbcStartParam(c, &t0) != 0 || ac_GetNbcEndParam(c, &t1) != 0) return nullptr;
    const LmGeom* g = nullptr;
    double o[3], u[3], v[3], r = 0, b = 0;
    Handle(Geom_Curve) out;
    if (ac_GetNbcCircle(c, &g) == 0 && ac_GetCircleParam(g, o, u, v, &r) == 0 && r > 0) {
      const gp_Dir x = dir(u), y = dir(v);
      out = new Geom_Circle(gp_Ax2(pnt(o), x.Crossed(y), x), r);
    } else if (ac_GetNbcEllipse(c, &g) == 0 && ac_GetEllipseParam(g, o, u, v, &r, &b) == 0 && r >= b && b > 0) {
      const gp_Dir x = dir(u), y = dir(v);
      out = new Geom_Ellipse(gp_Ax2(pnt(o), x.Crossed(y), x), r, b);
    } else if (ac_GetNbcLine(c, &g) == 0) {
      double p[3], d[3], s1 = 0, s2 = 0;
      if (ac_GetLineParam(g, p, d, &s1, &s2) == 0) out = new Geom_Line(pnt(p), dir(d));
    }
    if (out.IsNull()) {
      out = bsplineCurve(c);
      if (out.IsNull()) return nullptr;
      if (first) *first = out->FirstParameter();
      if (last) *last = out->LastParameter();
      return out;
    }
    // The analytic curve has its own parameter: find the NURBS ends on it.
    double a[3], e[3];
    if (nwGtPtVc(nullptr, c, t0, a, nullptr, nullptr) != 0 || nwGtPtVc(nullptr, c, t1, e, nullptr, nullptr) != 0)
      return nullptr;
    double mid[3];
    if (nwGtPtVc(nullptr, c, 0.5 * (t0 + t1), mid, nullptr, nullptr) != 0) return nullptr;
    GeomAPI_ProjectPointOnCurve pa(pnt(a), out), pe(pnt(e), out);
    if (pa.NbPoints() == 0 || pe.NbPoints() == 0) return bsplineCurve(c);
    double p0 = pa.LowerDistanceParameter(), p1 = pe.LowerDistanceParameter();
    if (out->IsPeriodic()) {
      const double period = out->Period();
      p0 = ElCLib::InPeriod(p0, 0.0, period);
      p1 = ElCLib::InPeriod(p1, p0, p0 + period);
      if (p1 - p0 < Precision::PConfusion()) p1 += period;  // a full turn
    }
    if (first) *first = p0;
    if (last) *last = p1;
    return out;
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

Handle(Geom_Surface) toSurface(const LmSurface* s, bool* reversed) {
  if (reversed) *reversed = false;
  if (!s) return nullptr;
  try {
    const LmGeom* g = nullptr;
    double o[3], x[3], y[3], z[3], r = 0, r2 = 0, bounds[4];
    int natural = -1;
    ac_GetNbfNormalDirection(s, &natural);
    auto frame = [&]() { return gp_Ax3(pnt(o), dir(z), dir(x)); };
    Handle(Geom_Surface) out;
    if (ac_GetNbfPlane(s, &g) == 0 && ac_GetPlaneAll(g, o, x, y, z, bounds) == 0) {
      return new Geom_Plane(frame());  // the record's z is the NURBS's own normal
    } else if (natural >= 0 && ac_GetNbfCylinder(s, &g) == 0 && ac_GetCylinderAll(g, o, x, y, z, &r) == 0 && r > 0) {
      out = new Geom_CylindricalSurface(frame(), r);
    } else if (natural >= 0 && ac_GetNbfCone(s, &g) == 0 && ac_GetConeAll(g, o, x, y, z, &r, &r2) == 0 && r > 0 &&
               r < std::numbers::pi / 2) {
      out = new Geom_ConicalSurface(frame(), r, 0.0);
    } else if (natural >= 0 && ac_GetNbfSphere(s, &g) == 0 && ac_GetSphereAll(g, o, x, y, z, &r) == 0 && r > 0) {
      out = new Geom_SphericalSurface(frame(), r);
    } else if (natural >= 0 && ac_GetNbfTorus(s, &g) == 0 && ac_TorusIsLemon(g) == 0 &&
               ac_GetTorusAll(g, o, x, y, z, &r, &r2) == 0 && r > r2 && r2 > 0) {
      out = new Geom_ToroidalSurface(frame(), r, r2);
    }
    if (!out.IsNull()) {
      if (reversed) *reversed = natural == 0;
      return out;
    }
    return bsplineSurface(s);
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

bool volumeClosed(GxVolume* v) {
  int closed = 0;
  return ax_GetVolOpenClose(gxkObject(v), &closed) == 0 && closed == 1;
}

ShapeBuilder::ShapeBuilder(Use use) : use_(use) {
  double t = 0;
  tol_ = (ax_GetModelTolerance(ax_GetModel(), 0, &t) == 0 && t > 0) ? t : 1e-3;
}

// The model's tolerance is in millimetres; a body keeps its geometry in its part's length unit.
// A part in metres is built to its own micrometre, not to a thousandth of its unit (a
// millimetre, more than the length of its small edges, which the healing then took for gaps).
void ShapeBuilder::adoptUnitOf(GxObject* element) {
  if (unitAdopted_ || !element) return;
  unitAdopted_ = true;
  GxHandle body = nullptr, rep = nullptr;
  double mmPerUnit = 1.0;
  if (ax_GetElementBody(element, &body) != 0 || !body || v3_GetBodyVzt3CompRep(body, &rep) != 0 || !rep ||
      v3_GetCompRepLengthUnit(rep, &mmPerUnit) != 0 || !(mmPerUnit > 0) || !std::isfinite(mmPerUnit))
    return;
  mm_ = 1.0 / mmPerUnit;
  tol_ *= mm_;
}

TopoDS_Vertex ShapeBuilder::vertex(GxVertex* v) {
  if (!gxkVertexAlive(v)) return {};
  auto it = vertices_.find(v);
  if (it != vertices_.end()) return it->second;
  double xyz[3];
  if (ax_GetVertexGeometry(gxkObject(v), xyz) != 0) return {};
  TopoDS_Vertex out;
  BRep_Builder().MakeVertex(out, pnt(xyz), Precision::Confusion());
  vertices_[v] = out;
  return out;
}

TopoDS_Edge ShapeBuilder::edge(GxEdge* e) {
  GxkEdge model{};
  if (!gxkEdge(e, &model)) return {};
  auto it = edges_.find(e);
  if (it != edges_.end()) return it->second;
  TopoDS_Edge out;
  edges_[e] = out;  // also remembers a failure
  if (!model.curve || model.degenerate) return {};
  try {
    double t0 = 0, t1 = 0;
    Handle(Geom_Curve) c = toCurve(model.curve, &t0, &t1);
    if (c.IsNull() || !(t1 > t0)) return {};
    const gp_Pnt a = c->Value(t0), b = c->Value(t1);
    if (a.Distance(b) <= tol_ && std::fabs(t1 - t0) < Precision::PConfusion()) return {};
    TopoDS_Vertex va = vertex(model.start), vb = vertex(model.end);
    BRep_Builder B;
    if (va.IsNull()) B.MakeVertex(va, a, Precision::Confusion());
    if (vb.IsNull()) {
      if (a.Distance(b) <= tol_ && !model.end) vb = va;
      else B.MakeVertex(vb, b, Precision::Confusion());
    }
    // Vertices take up the gaps to the curve ends, as an exchange reader's would.
    B.UpdateVertex(va, std::max(BRep_Tool::Tolerance(va), 1.001 * a.Distance(BRep_Tool::Pnt(va))));
    B.UpdateVertex(vb, std::max(BRep_Tool::Tolerance(vb), 1.001 * b.Distance(BRep_Tool::Pnt(vb))));
    B.MakeEdge(out, c, Precision::Confusion());
    B.Add(out, va.Oriented(TopAbs_FORWARD));
    B.Add(out, vb.Oriented(TopAbs_REVERSED));
    B.Range(out, t0, t1);
    edges_[e] = out;
    return out;
  } catch (const Standard_Failure&) {
    return {};
  }
}

TopoDS_Face ShapeBuilder::face(GxFace* f) {
  if (!gxkFaceAlive(f)) return {};
  adoptUnitOf(gxkObject(f));
  return buildFace(f, gxkFaceDirection(f));
}

namespace {

// How far a loop turns about the axis of a cone or sphere, in radians of its u parameter
// (+-2 pi for a loop once round the axis, 0 for one beside it). The turn of each edge adds up
// whatever the order the edges are met in.
double TurnAboutAxis(const std::vector<TopoDS_Edge>& run, const gp_Ax3& axis) {
  constexpr int kSamples = 16;
  double turn = 0;
  for (const TopoDS_Edge& e : run) {
    double t0 = 0, t1 = 0;
    Handle(Geom_Curve) c = BRep_Tool::Curve(e, t0, t1);
    if (c.IsNull()) continue;
    if (e.Orientation() == TopAbs_REVERSED) std::swap(t0, t1);
    double previous = 0;
    for (int i = 0; i <= kSamples; ++i) {
      const gp_Vec d(axis.Location(), c->Value(t0 + (t1 - t0) * i / kSamples));
      const double angle = std::atan2(d.Dot(gp_Vec(axis.YDirection())), d.Dot(gp_Vec(axis.XDirection())));
      if (i > 0) turn += std::remainder(angle - previous, 2 * std::numbers::pi);
      previous = angle;
    }
  }
  return turn;
}

}  // namespace

// A vertex loop at the apex of a cone or a pole of a sphere bounds the face there, together with
// a loop once round the axis. Open CASCADE holds such a face as one wire: the loop round the
// axis, a seam up to the pole, a degenerate edge along the pole's line of the parameter plane
// and the seam back. Its own repairs would make that wire but copy the loop's edges on the way
// (the neighbouring face then no longer shares them and the solid does not close), or fault on
// the missing degenerate edge (a null dereference), so the wire is made here: the seam runs up
// the surface's u line through the loop's first vertex, so that no edge of the loop is split.
// run is the loop as the face built on the surface runs it; false when the pole does not close
// it.
bool ShapeBuilder::joinPole(const TopoDS_Face& face, const Handle(Geom_Surface)& s,
                            const std::vector<TopoDS_Edge>& run, GxVertex* pole, TopoDS_Wire& out) {
  gp_Ax3 axis;
  if (Handle(Geom_ConicalSurface) cone = Handle(Geom_ConicalSurface)::DownCast(s))
    axis = cone->Position();
  else if (Handle(Geom_SphericalSurface) sphere = Handle(Geom_SphericalSurface)::DownCast(s))
    axis = sphere->Position();
  else
    return false;
  const TopoDS_Vertex apex = vertex(pole);
  if (apex.IsNull() || run.empty()) return false;
  const double turn = TurnAboutAxis(run, axis);
  if (std::fabs(turn) < std::numbers::pi) return false;  // the loop does not go round the pole
  const TopoDS_Vertex base = TopExp::FirstVertex(run.front(), Standard_True);
  if (base.IsNull() || !base.IsSame(TopExp::LastVertex(run.back(), Standard_True))) return false;
  const double gap = std::max(10 * tol_, 1e-6);
  double uApex = 0, vApex = 0, uBase = 0, vBase = 0;
  GeomAPI_ProjectPointOnSurf onSurface(BRep_Tool::Pnt(apex), s);
  if (!onSurface.IsDone() || onSurface.NbPoints() == 0 || onSurface.LowerDistance() > gap) return false;
  onSurface.LowerDistanceParameters(uApex, vApex);
  onSurface.Init(BRep_Tool::Pnt(base), s);
  if (!onSurface.IsDone() || onSurface.NbPoints() == 0 || onSurface.LowerDistance() > gap) return false;
  onSurface.LowerDistanceParameters(uBase, vBase);
  const double period = 2 * std::numbers::pi;
  const double uEnd = uBase + (turn > 0 ? period : -period);  // where the loop comes back to its vertex
  const double lo = std::min(vBase, vApex), hi = std::max(vBase, vApex);
  if (hi - lo < Precision::PConfusion()) return false;
  Handle(Geom_Curve) line = s->UIso(uBase);  // parameterised by v on cones and spheres alike
  if (line.IsNull() || line->Value(vApex).Distance(s->Value(uBase, vApex)) > Precision::Confusion()) return false;

  // The seam runs from its lower to its higher v; the use going up to the pole is the forward
  // one when the pole has the higher v, and lies where the loop ends.
  const bool upward = vBase < vApex;
  BRep_Builder B;
  B.UpdateVertex(base, std::max(BRep_Tool::Tolerance(base), 1.001 * line->Value(vBase).Distance(BRep_Tool::Pnt(base))));
  B.UpdateVertex(apex, std::max(BRep_Tool::Tolerance(apex), 1.001 * line->Value(vApex).Distance(BRep_Tool::Pnt(apex))));
  TopoDS_Edge seam;
  B.MakeEdge(seam, line, Precision::Confusion());
  B.Add(seam, (upward ? base : apex).Oriented(TopAbs_FORWARD));
  B.Add(seam, (upward ? apex : base).Oriented(TopAbs_REVERSED));
  auto along = [](double u) -> Handle(Geom2d_Curve) { return new Geom2d_Line(gp_Pnt2d(u, 0.0), gp_Dir2d(0.0, 1.0)); };
  B.UpdateEdge(seam, along(upward ? uEnd : uBase), along(upward ? uBase : uEnd), face, Precision::Confusion());
  B.Range(seam, lo, hi);

  TopoDS_Edge degenerate;
  B.MakeEdge(degenerate);
  Handle(Geom2d_Line) back = new Geom2d_Line(gp_Pnt2d(uEnd, vApex), gp_Dir2d(turn > 0 ? -1.0 : 1.0, 0.0));
  B.UpdateEdge(degenerate, back, face, BRep_Tool::Tolerance(apex));
  B.Range(degenerate, face, 0.0, period);
  B.Degenerated(degenerate, Standard_True);
  B.Add(degenerate, apex.Oriented(TopAbs_FORWARD));
  B.Add(degenerate, apex.Oriented(TopAbs_REVERSED));

  B.MakeWire(out);
  for (const TopoDS_Edge& e : run) B.Add(out, e);
  B.Add(out, upward ? seam : TopoDS::Edge(seam.Reversed()));
  B.Add(out, degenerate);
  B.Add(out, upward ? TopoDS::Edge(seam.Reversed()) : seam);
  return true;
}

namespace {

// The curve on a plane of a line, circle, ellipse or B-spline lying in it: the same kind of curve
// with its points and directions in the plane's coordinates, on the same parameter. Null for
// other curves.
Handle(Geom2d_Curve) InPlane(const gp_Pln& plane, const Handle(Geom_Curve)& c) {
  const gp_Ax3& frame = plane.Position();
  auto at = [&](const gp_Pnt& p) {
    double u = 0, v = 0;
    ElSLib::Parameters(plane, p, u, v);
    return gp_Pnt2d(u, v);
  };
  auto along = [&](const gp_Dir& d) { return gp_Dir2d(d.Dot(frame.XDirection()), d.Dot(frame.YDirection())); };
  if (Handle(Geom_Line) l = Handle(Geom_Line)::DownCast(c))
    return new Geom2d_Line(at(l->Lin().Location()), along(l->Lin().Direction()));
  if (Handle(Geom_Circle) k = Handle(Geom_Circle)::DownCast(c)) {
    const gp_Ax2& a = k->Position();
    return new Geom2d_Circle(gp_Ax22d(at(a.Location()), along(a.XDirection()), along(a.YDirection())), k->Radius());
  }
  if (Handle(Geom_Ellipse) k = Handle(Geom_Ellipse)::DownCast(c)) {
    const gp_Ax2& a = k->Position();
    return new Geom2d_Ellipse(gp_Ax22d(at(a.Location()), along(a.XDirection()), along(a.YDirection())),
                              k->MajorRadius(), k->MinorRadius());
  }
  if (Handle(Geom_BSplineCurve) b = Handle(Geom_BSplineCurve)::DownCast(c)) {
    TColgp_Array1OfPnt2d poles(1, b->NbPoles());
    for (int i = 1; i <= b->NbPoles(); ++i) poles.SetValue(i, at(b->Pole(i)));
    if (b->IsRational()) return new Geom2d_BSplineCurve(poles, *b->Weights(), b->Knots(), b->Multiplicities(), b->Degree(), b->IsPeriodic());
    return new Geom2d_BSplineCurve(poles, b->Knots(), b->Multiplicities(), b->Degree(), b->IsPeriodic());
  }
  return nullptr;
}

// Open CASCADE computes an edge's curve on a plane afresh, by projection, each time it is asked
// for one it does not hold; the healing and the measures ask many times over. Kept with the
// edge, it is computed once and is the same curve: made here for the curves that lie in the
// plane (their points and directions in its coordinates), Open CASCADE's projection for others.
void KeepPlaneCurves(const TopoDS_Face& face) {
  BRep_Builder B;
  Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    double first = 0, last = 0;
    Handle(Geom2d_Curve) c;
    TopLoc_Location where;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(e, where, first, last);
    // In the plane: each point of the curve within a hundredth of the tolerance of it (its ends
    // and middle checked), where a projection would be the same curve.
    if (!plane.IsNull() && !curve.IsNull() && where.IsIdentity() && face.Location().IsIdentity()) {
      const double gap = 0.01 * BRep_Tool::Tolerance(e);
      bool inPlane = true;
      for (double t : {first, 0.5 * (first + last), last})
        inPlane = inPlane && plane->Pln().Distance(curve->Value(t)) <= gap;
      if (inPlane) c = InPlane(plane->Pln(), curve);
    }
    if (c.IsNull()) c = BRep_Tool::CurveOnSurface(e, face, first, last);
    if (!c.IsNull()) B.UpdateEdge(e, c, face, BRep_Tool::Tolerance(e));
  }
}

// An edge's parameter curve on a face, from where the face's wire enters it to where it leaves.
Handle(Geom2d_Curve) TraversedCurve(const TopoDS_Edge& e, const TopoDS_Face& face, double& from, double& to) {
  Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(e, face, from, to);
  if (e.Orientation() == TopAbs_REVERSED) std::swap(from, to);
  return c;
}

// Whether the wires of a face run as its boundary in its parameter plane: each closed there,
// the one enclosing the most counter-clockwise, every other clockwise. The healing then has no
// orientation to mend, and its check (sample points of each wire classified against the
// others) is the dearest part of it. Signed areas and closure from points along the parameter
// curves, edge by edge in any order: the steps of a closed wire add up to nothing, those of a
// wire running around a closed surface to a period.
bool WiresRunAsBoundary(const TopoDS_Face& face) {
  constexpr int kSamples = 16;
  std::vector<double> areas;
  std::vector<gp_Pnt2d> points;
  for (TopoDS_Iterator w(face); w.More(); w.Next()) {
    double area = 0;
    gp_XY steps(0, 0);
    Bnd_Box2d box;
    for (TopoDS_Iterator it(w.Value()); it.More(); it.Next()) {
      double first = 0, last = 0;
      Handle(Geom2d_Curve) c = TraversedCurve(TopoDS::Edge(it.Value()), face, first, last);
      if (c.IsNull()) return false;
      // A trace has points of its own to stand for it, which cost no evaluation.
      points.clear();
      if (Handle(SurfaceTrace) trace = Handle(SurfaceTrace)::DownCast(c)) {
        trace->walk(first, last, points);
      } else {
        for (int i = 0; i <= kSamples; ++i) points.push_back(c->Value(i == 0 ? first : first + (last - first) * i / kSamples));
      }
      gp_Pnt2d previous = points.front();
      box.Add(previous);
      steps -= previous.XY();
      for (std::size_t i = 1; i < points.size(); ++i) {
        const gp_Pnt2d& p = points[i];
        area += 0.5 * (previous.X() * p.Y() - p.X() * previous.Y());
        box.Add(p);
        previous = p;
      }
      steps += previous.XY();
    }
    if (box.IsVoid()) return false;
    double u0, v0, u1, v1;
    box.Get(u0, v0, u1, v1);
    if (steps.Modulus() > 1e-3 * std::max(u1 - u0, v1 - v0)) return false;
    areas.push_back(area);
  }
  if (areas.empty()) return false;
  std::size_t outer = 0;
  for (std::size_t i = 1; i < areas.size(); ++i)
    if (std::fabs(areas[i]) > std::fabs(areas[outer])) outer = i;
  for (std::size_t i = 0; i < areas.size(); ++i)
    if ((i == outer) != (areas[i] > 0)) return false;
  return true;
}

// Whether each wire of a face, edge after edge in its order and the last back to the first,
// meets itself on the surface to within gap where its parameter curves end. A wire turned over
// runs its edges, each turned over, from the last to the first.
bool WiresMeet(const TopoDS_Face& face, double gap) {
  const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face);
  auto meet = [&](const gp_Pnt2d& a, const gp_Pnt2d& b) {
    return a.Distance(b) <= 1e-6 && surface->Value(a.X(), a.Y()).Distance(surface->Value(b.X(), b.Y())) <= gap;
  };
  for (TopoDS_Iterator w(face); w.More(); w.Next()) {
    std::vector<std::pair<gp_Pnt2d, gp_Pnt2d>> ends;  // where each edge is entered and left
    for (TopoDS_Iterator it(w.Value()); it.More(); it.Next()) {
      double t0 = 0, t1 = 0;
      Handle(Geom2d_Curve) c = TraversedCurve(TopoDS::Edge(it.Value()), face, t0, t1);
      if (c.IsNull()) return false;
      ends.emplace_back(c->Value(t0), c->Value(t1));
    }
    if (ends.empty()) return false;
    if (w.Value().Orientation() == TopAbs_REVERSED) std::reverse(ends.begin(), ends.end());
    for (std::size_t i = 0; i < ends.size(); ++i)
      if (!meet(ends[i].second, ends[(i + 1) % ends.size()].first)) return false;
  }
  return true;
}

// The parameter lines of a surface turned about an axis (cylinder, cone, sphere, torus): a
// line along the axis's sweep (u constant) and a circle about the axis (v constant) have
// straight parameter curves, which are exact and cost nothing beside the healing's fitted
// projection.
class IsoLines {
 public:
  bool load(const Handle(Geom_Surface)& s) {
    if (Handle(Geom_CylindricalSurface) c = Handle(Geom_CylindricalSurface)::DownCast(s)) {
      kind_ = GeomAbs_Cylinder, cylinder_ = c->Cylinder(), frame_ = cylinder_.Position();
    } else if (Handle(Geom_ConicalSurface) c = Handle(Geom_ConicalSurface)::DownCast(s)) {
      kind_ = GeomAbs_Cone, cone_ = c->Cone(), frame_ = cone_.Position();
    } else if (Handle(Geom_SphericalSurface) c = Handle(Geom_SphericalSurface)::DownCast(s)) {
      kind_ = GeomAbs_Sphere, sphere_ = c->Sphere(), frame_ = sphere_.Position();
    } else if (Handle(Geom_ToroidalSurface) c = Handle(Geom_ToroidalSurface)::DownCast(s)) {
      kind_ = GeomAbs_Torus, torus_ = c->Torus(), frame_ = torus_.Position();
    } else {
      return false;
    }
    return true;
  }
  bool vPeriodic() const { return kind_ == GeomAbs_Torus; }

  // The parameter curve of a curve that is one of the surface's parameter lines to within
  // gap, with the curve's own parameter; null for any other curve.
  Handle(Geom2d_Line) curve(const Handle(Geom_Curve)& c, double gap) const {
    constexpr double kParallel = 1e-9;
    const gp_Dir axis = frame_.Direction();
    if (Handle(Geom_Line) line = Handle(Geom_Line)::DownCast(c)) {
      if (kind_ != GeomAbs_Cylinder && kind_ != GeomAbs_Cone) return nullptr;
      const gp_Pnt p = line->Lin().Location();
      const gp_Dir d = line->Lin().Direction();
      double u = 0, v = 0;
      parameters(p, u, v);
      if (value(u, v).Distance(p) > gap) return nullptr;
      gp_Vec along(axis);  // the surface's v direction at u, of unit length
      if (kind_ == GeomAbs_Cone) {
        const double a = cone_.SemiAngle();
        along = gp_Vec(frame_.XDirection()) * (std::cos(u) * std::sin(a)) +
                gp_Vec(frame_.YDirection()) * (std::sin(u) * std::sin(a)) + gp_Vec(axis) * std::cos(a);
      }
      if (gp_Vec(d).Crossed(along).Magnitude() > kParallel) return nullptr;
      return new Geom2d_Line(gp_Pnt2d(u, v), gp_Dir2d(0.0, gp_Vec(d).Dot(along) > 0 ? 1.0 : -1.0));
    }
    if (Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(c)) {
      const gp_Ax2& own = circle->Position();
      if (gp_Vec(own.Direction()).Crossed(gp_Vec(axis)).Magnitude() > kParallel) return nullptr;
      if (gp_Vec(frame_.Location(), own.Location()).Crossed(gp_Vec(axis)).Magnitude() > gap) return nullptr;
      const gp_Vec x(frame_.XDirection()), y(frame_.YDirection());
      const double phi = std::atan2(gp_Vec(own.XDirection()).Dot(y), gp_Vec(own.XDirection()).Dot(x));
      const gp_Vec tangent = x * -std::sin(phi) + y * std::cos(phi);
      const double turn = gp_Vec(own.YDirection()).Dot(tangent) > 0 ? 1.0 : -1.0;
      double u = 0, v = 0;
      parameters(circle->Value(0.0), u, v);
      // u = phi + turn t along the circle, at one v: checked a quarter and a half turn on.
      for (double t : {0.0, M_PI / 2, M_PI})
        if (value(phi + turn * t, v).Distance(circle->Value(t)) > gap) return nullptr;
      return new Geom2d_Line(gp_Pnt2d(phi, v), gp_Dir2d(turn, 0.0));
    }
    return nullptr;
  }

 private:
  void parameters(const gp_Pnt& p, double& u, double& v) const {
    switch (kind_) {
      case GeomAbs_Cylinder: ElSLib::Parameters(cylinder_, p, u, v); break;
      case GeomAbs_Cone: ElSLib::Parameters(cone_, p, u, v); break;
      case GeomAbs_Sphere: ElSLib::Parameters(sphere_, p, u, v); break;
      default: ElSLib::Parameters(torus_, p, u, v); break;
    }
  }
  gp_Pnt value(double u, double v) const {
    switch (kind_) {
      case GeomAbs_Cylinder: return ElSLib::Value(u, v, cylinder_);
      case GeomAbs_Cone: return ElSLib::Value(u, v, cone_);
      case GeomAbs_Sphere: return ElSLib::Value(u, v, sphere_);
      default: return ElSLib::Value(u, v, torus_);
    }
  }
  GeomAbs_SurfaceType kind_ = GeomAbs_OtherSurface;
  gp_Ax3 frame_;
  gp_Cylinder cylinder_;
  gp_Cone cone_;
  gp_Sphere sphere_;
  gp_Torus torus_;
};

// Gives each edge of a wire that is a parameter line of the face's surface (turned about an
// axis, or a B-spline patch's: spline_sides.h) its exact parameter curve, each placed in the
// period that continues the one before it (a seam, met once each way, gets one curve for each).
// In a wire with other edges too, those are left to the healing, with the seams; the parameter
// lines between them keep their exact curves, placed to continue the parameter line before them
// (the healing moves them by whole periods where it must), which spares it projecting each of
// them. Edges that do not meet in the parameter plane leave the whole wire to the healing. With
// onSurface > 0, the other edges of the wire lying within onSurface of a surface turned about an
// axis get their traces on it (SurfaceTrace) when that gives every edge of the wire an exact
// curve; traces are never left to the healing, whose repairs would cut and copy them. On a
// patch, an edge may lie off its side by up to onSurface (at least gap) along the surface's
// normal. True when the wire got a trace.
bool KeepExactCurves(const TopoDS_Face& face, const TopoDS_Wire& wire, double gap, double onSurface) {
  IsoLines iso;
  SplineSides sides;
  const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face);
  const bool turned = iso.load(surface);
  if (!turned && !sides.load(surface, gap, onSurface)) return false;
  const double period = 2 * M_PI;
  std::vector<std::pair<TopoDS_Edge, Handle(Geom2d_Curve)>> curves;  // null: no exact curve
  bool every = true;  // every edge has its exact curve
  bool traced = false;
  for (TopoDS_Iterator it(wire); it.More(); it.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(it.Value());
    double first = 0, last = 0;
    Handle(Geom_Curve) c = BRep_Tool::Curve(e, first, last);
    Handle(Geom2d_Curve) l;
    if (!c.IsNull()) l = turned ? Handle(Geom2d_Curve)(iso.curve(c, gap)) : sides.curve(c, first, last);
    if (l.IsNull() && !c.IsNull() && turned && onSurface > 0) {
      l = SurfaceTrace::make(surface, c, first, last, onSurface);
      traced = traced || !l.IsNull();
    }
    every = every && !l.IsNull();
    curves.emplace_back(e, l);
  }
  // Traces go with a wire all of whose edges have exact curves, or not at all.
  if (traced && !every) return KeepExactCurves(face, wire, gap, 0.0);
  bool chained = false;  // end is where the exact curve before the next edge ends
  gp_Pnt2d end;
  for (auto& [e, l] : curves) {
    if (l.IsNull()) {
      chained = false;
      continue;
    }
    double first = 0, last = 0;
    BRep_Tool::Range(e, first, last);
    const bool forward = e.Orientation() != TopAbs_REVERSED;
    gp_Pnt2d start = l->Value(forward ? first : last);
    if (chained) {
      const double du = turned ? period * std::round((end.X() - start.X()) / period) : 0.0;
      const double dv = turned && iso.vPeriodic() ? period * std::round((end.Y() - start.Y()) / period) : 0.0;
      l->Translate(gp_Vec2d(du, dv));
      start = l->Value(forward ? first : last);
      // Edges that do not meet in the parameter plane: the wire is the healing's to mend.
      if (start.Distance(end) > 1e-6) return traced ? KeepExactCurves(face, wire, gap, 0.0) : false;
    }
    end = l->Value(forward ? last : first);
    chained = true;
  }
  std::vector<bool> done(curves.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> seams;  // forward use, reversed use
  for (std::size_t i = 0; i < curves.size(); ++i)
    for (std::size_t j = i + 1; j < curves.size(); ++j)
      if (curves[i].first.IsSame(curves[j].first)) {
        if (done[i] || done[j] || curves[i].first.Orientation() == curves[j].first.Orientation())
          return traced ? KeepExactCurves(face, wire, gap, 0.0) : false;
        done[i] = done[j] = true;
        seams.emplace_back(curves[i].first.Orientation() == TopAbs_REVERSED ? std::make_pair(j, i)
                                                                            : std::make_pair(i, j));
      }
  BRep_Builder B;
  for (std::size_t i = 0; i < curves.size(); ++i)
    if (!done[i] && !curves[i].second.IsNull())
      B.UpdateEdge(curves[i].first, curves[i].second, face, BRep_Tool::Tolerance(curves[i].first));
  if (!every) return false;
  for (const auto& [f, r] : seams)
    B.UpdateEdge(curves[f].first, curves[f].second, curves[r].second, face, BRep_Tool::Tolerance(curves[f].first));
  return traced;
}

// Takes back the parameter curves the edges of the wires were given on the face's surface; the
// face's other edges (a seam made up to a pole) keep theirs.
void DropCurves(const TopoDS_Face& face, const std::vector<TopoDS_Wire>& wires) {
  BRep_Builder B;
  for (const TopoDS_Wire& w : wires)
    for (TopoDS_Iterator it(w); it.More(); it.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(it.Value());
      B.UpdateEdge(e, Handle(Geom2d_Curve)(), face, BRep_Tool::Tolerance(e));
    }
}

// A face on a cylinder, cone or sphere between two circles about the axis (the wall of a hole, a
// band of a sphere), as systems without seams write it: each circle goes once round, the lower
// one way and the upper the other. The repair would give it a seam by cutting its wires up and
// composing the face again, the dearest part of building such a face; its seam is a straight
// line of the parameter plane, made here. The face gets one wire bounding the band
// [a, a + 2 pi] x [v low, v high] of its parameter plane: the lower circle, the seam up at
// a + 2 pi, the upper circle and the seam down at a, where a is where the lower circle starts.
// False, out untouched, for any other face, whose wires are then the repair's.
bool SeamAcrossBand(const TopoDS_Face& face, const Handle(Geom_Surface)& s, TopoDS_Face& out) {
  if (!s->IsKind(STANDARD_TYPE(Geom_CylindricalSurface)) && !s->IsKind(STANDARD_TYPE(Geom_ConicalSurface)) &&
      !s->IsKind(STANDARD_TYPE(Geom_SphericalSurface)))
    return false;
  // A wire of circle arcs at one v: their exact parameter curves are lines along u.
  struct Circle {
    TopoDS_Wire wire;
    TopoDS_Vertex start;
    double u = 0, v = 0, turn = 0;  // where it starts, and how far it goes along u
  };
  std::vector<Circle> circles;
  for (TopoDS_Iterator w(face); w.More(); w.Next()) {
    if (circles.size() == 2 || w.Value().ShapeType() != TopAbs_WIRE) return false;
    Circle c;
    c.wire = TopoDS::Wire(w.Value());
    bool first = true;
    for (TopoDS_Iterator it(c.wire); it.More(); it.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(it.Value());
      double from = 0, to = 0;
      Handle(Geom2d_Line) l = Handle(Geom2d_Line)::DownCast(TraversedCurve(e, face, from, to));
      if (l.IsNull() || l->Direction().Y() != 0.0 || BRep_Tool::IsClosed(e, face)) return false;
      const gp_Pnt2d a = l->Value(from), b = l->Value(to);
      if (first) {
        c.u = a.X(), c.v = a.Y(), c.start = TopExp::FirstVertex(e, Standard_True);
        first = false;
      } else if (std::fabs(a.Y() - c.v) > Precision::PConfusion()) {
        return false;
      }
      c.turn += b.X() - a.X();
    }
    if (first || c.start.IsNull()) return false;
    circles.push_back(c);
  }
  if (circles.size() != 2) return false;
  if (circles[0].v > circles[1].v) std::swap(circles[0], circles[1]);
  const Circle &low = circles[0], &high = circles[1];
  const double period = 2 * M_PI;
  if (std::fabs(low.turn - period) > Precision::PConfusion() || std::fabs(high.turn + period) > Precision::PConfusion() ||
      high.v - low.v < Precision::PConfusion())
    return false;
  Handle(Geom_Curve) line = s->UIso(low.u);  // parameterised by v on all three surfaces
  if (line.IsNull() || line->Value(low.v).Distance(s->Value(low.u, low.v)) > Precision::Confusion() ||
      line->Value(high.v).Distance(s->Value(low.u, high.v)) > Precision::Confusion())
    return false;
  BRep_Builder B;
  const gp_Pnt bottom = line->Value(low.v);
  B.UpdateVertex(low.start, std::max(BRep_Tool::Tolerance(low.start), 1.001 * bottom.Distance(BRep_Tool::Pnt(low.start))));
  TopoDS_Vertex top;
  B.MakeVertex(top, line->Value(high.v), Precision::Confusion());
  TopoDS_Edge seam;
  B.MakeEdge(seam, line, Precision::Confusion());
  B.Add(seam, low.start.Oriented(TopAbs_FORWARD));
  B.Add(seam, top.Oriented(TopAbs_REVERSED));
  auto along = [](double u) -> Handle(Geom2d_Curve) { return new Geom2d_Line(gp_Pnt2d(u, 0.0), gp_Dir2d(0.0, 1.0)); };
  B.UpdateEdge(seam, along(low.u + period), along(low.u), face, Precision::Confusion());
  B.Range(seam, low.v, high.v);
  TopoDS_Wire wire;
  B.MakeWire(wire);
  for (TopoDS_Iterator it(low.wire); it.More(); it.Next()) B.Add(wire, it.Value());
  B.Add(wire, seam);
  for (TopoDS_Iterator it(high.wire); it.More(); it.Next()) B.Add(wire, it.Value());
  B.Add(wire, seam.Reversed());
  B.MakeFace(out, s, Precision::Confusion());
  B.Add(out, wire);
  return true;
}

// A wire of a face traced in its surface's parameters, edge by edge as the wire runs them.
struct WireTrace {
  std::vector<gp_Pnt2d> points;
  double area = 0;  // signed: positive counter-clockwise about the surface's normal
  Bnd_Box2d box;
  bool closed = true;  // back where it began in the parameter plane (not once round a period)
  void close() {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const gp_Pnt2d& a = points[i];
      const gp_Pnt2d& b = points[(i + 1) % n];
      area += 0.5 * (a.X() * b.Y() - b.X() * a.Y());
    }
  }
};

// On a plane, from the edges' own curves: the wires of a face not yet built.
WireTrace TraceOnPlane(const TopoDS_Wire& wire, const gp_Pln& plane) {
  constexpr int kSamples = 16;
  WireTrace t;
  for (TopoDS_Iterator it(wire); it.More(); it.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(it.Value());
    double t0 = 0, t1 = 0;
    Handle(Geom_Curve) c = BRep_Tool::Curve(e, t0, t1);
    if (c.IsNull()) continue;
    if (e.Orientation() == TopAbs_REVERSED) std::swap(t0, t1);
    for (int i = 0; i < kSamples; ++i) {
      double u = 0, v = 0;
      ElSLib::Parameters(plane, c->Value(t0 + (t1 - t0) * i / kSamples), u, v);
      t.points.emplace_back(u, v);
      t.box.Add(t.points.back());
    }
  }
  t.close();
  return t;
}

// On a built face, from its parameter curves.
WireTrace TraceOnFace(const TopoDS_Wire& wire, const TopoDS_Face& face) {
  constexpr int kSamples = 16;
  WireTrace t;
  gp_XY steps(0, 0);
  for (TopoDS_Iterator it(wire); it.More(); it.Next()) {
    double first = 0, last = 0;
    Handle(Geom2d_Curve) c = TraversedCurve(TopoDS::Edge(it.Value()), face, first, last);
    if (c.IsNull()) return {};
    steps -= c->Value(first).XY();
    steps += c->Value(last).XY();
    for (int i = 0; i < kSamples; ++i) {
      t.points.push_back(c->Value(first + (last - first) * i / kSamples));
      t.box.Add(t.points.back());
    }
  }
  if (t.box.IsVoid()) return {};
  double u0, v0, u1, v1;
  t.box.Get(u0, v0, u1, v1);
  t.closed = steps.Modulus() <= 1e-3 * std::max(u1 - u0, v1 - v0);
  t.close();
  return t;
}

// Whether p lies inside the closed polygon of a trace (crossings of a ray along +u).
bool Inside(const WireTrace& t, const gp_Pnt2d& p) {
  if (t.box.IsOut(p)) return false;
  bool in = false;
  const std::size_t n = t.points.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const gp_Pnt2d& a = t.points[i];
    const gp_Pnt2d& b = t.points[j];
    if ((a.Y() > p.Y()) != (b.Y() > p.Y()) &&
        p.X() < a.X() + (b.X() - a.X()) * (p.Y() - a.Y()) / (b.Y() - a.Y()))
      in = !in;
  }
  return in;
}

// Writers do not all run a face's loops as its boundary: some give the outer loop clockwise
// about the face's normal, or every loop of the face turned over, and the model keeps them so
// unless it is healed in full (a neutral file written earlier, or read without healing, keeps
// them too). The healing's orientation pass leaves a lone clockwise wire as it is (on a plane, a
// hole in the unbounded plane), so the face was measured with a negative area and closed off a
// negative volume. Which side a face lies on is told by where its loops lie in the parameter
// plane: a loop inside an even number of others (the outer loop, an island) bounds it
// counter-clockwise, any other (a hole) clockwise. Which wires to turn; none when a wire is not
// closed there or the wires already run so.
std::vector<bool> WiresToTurn(const std::vector<WireTrace>& traces) {
  std::size_t outer = 0;
  for (std::size_t i = 0; i < traces.size(); ++i) {
    if (traces[i].points.size() < 3 || !traces[i].closed) return {};
    if (std::fabs(traces[i].area) > std::fabs(traces[outer].area)) outer = i;
  }
  bool asBoundary = true;
  for (std::size_t i = 0; i < traces.size(); ++i) asBoundary = asBoundary && (i == outer) == (traces[i].area > 0);
  if (asBoundary) return {};
  std::vector<bool> turn(traces.size(), false);
  for (std::size_t i = 0; i < traces.size(); ++i) {
    if (traces[i].area == 0) continue;
    // A point between two samples, off the vertices that loops touching each other share.
    const gp_Pnt2d probe((traces[i].points[0].XY() + traces[i].points[1].XY()) / 2);
    int depth = 0;
    for (std::size_t j = 0; j < traces.size(); ++j)
      if (j != i && std::fabs(traces[j].area) > std::fabs(traces[i].area) && Inside(traces[j], probe)) ++depth;
    turn[i] = (depth % 2 == 0) != (traces[i].area > 0);
  }
  return turn;
}

// The wires of a plane face not yet built, turned to run as its boundary; true when one was.
bool OrientPlaneWires(const gp_Pln& plane, std::vector<TopoDS_Wire>& wires) {
  std::vector<WireTrace> traces;
  traces.reserve(wires.size());
  for (const TopoDS_Wire& w : wires) traces.push_back(TraceOnPlane(w, plane));
  const std::vector<bool> turn = WiresToTurn(traces);
  bool turned = false;
  for (std::size_t i = 0; i < turn.size(); ++i)
    if (turn[i]) {
      wires[i] = TopoDS::Wire(wires[i].Reversed());
      turned = true;
    }
  return turned;
}

// A healed face of another surface whose outer wire still runs clockwise, made again with its
// wires turned to run as its boundary; null when there is nothing to turn. Only the outer wire's
// sense is trusted to tell: the healing orders holes itself.
TopoDS_Face OrientHealedWires(const TopoDS_Face& face) {
  std::vector<TopoDS_Wire> wires;
  std::vector<WireTrace> traces;
  for (TopoDS_Iterator w(face); w.More(); w.Next()) {
    if (w.Value().ShapeType() != TopAbs_WIRE) return {};
    wires.push_back(TopoDS::Wire(w.Value()));
    traces.push_back(TraceOnFace(wires.back(), face));
  }
  if (traces.empty()) return {};
  std::size_t outer = 0;
  for (std::size_t i = 1; i < traces.size(); ++i)
    if (std::fabs(traces[i].area) > std::fabs(traces[outer].area)) outer = i;
  if (traces[outer].area >= 0) return {};
  const std::vector<bool> turn = WiresToTurn(traces);
  if (turn.empty()) return {};
  TopLoc_Location where;
  const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, where);
  BRep_Builder B;
  TopoDS_Face out;
  B.MakeFace(out, surface, where, BRep_Tool::Tolerance(face));
  for (std::size_t i = 0; i < wires.size(); ++i) B.Add(out, turn[i] ? TopoDS::Wire(wires[i].Reversed()) : wires[i]);
  return out;
}

// A face's loops as the model gives them: each loop's edges as the model runs them (runs), its
// wire so (loops) and as the face on the Open CASCADE surface's side takes it (wires); a loop of
// a degenerate edge alone gives its pole instead.
struct FaceLoops {
  std::vector<GxVertex*> poles;
  std::vector<std::vector<TopoDS_Edge>> runs;
  std::vector<TopoDS_Wire> wires;
  std::vector<TopoDS_Wire> loops;
  bool traced = false;  // an edge got its trace on the surface
};

// For a measure the edges keep their exact traces on the face's surface where they have them.
FaceLoops BuildLoops(ShapeBuilder& shapes, GxFace* f, const TopoDS_Face& face, bool reversed, bool measure) {
  BRep_Builder B;
  FaceLoops out;
  for (GxLoop* loop : gxkFaceLoops(f)) {
    TopoDS_Wire w;
    B.MakeWire(w);
    std::vector<TopoDS_Edge> run;
    GxVertex* pole = nullptr;
    for (const GxkEdgeUse& u : gxkLoopUses(loop)) {
      TopoDS_Edge e = shapes.edge(u.edge);
      if (e.IsNull()) {  // degenerate: healing puts one back where it is needed
        GxkEdge model{};
        if (gxkEdge(u.edge, &model) && model.degenerate && model.start && model.start == model.end)
          pole = model.start;
        continue;
      }
      run.push_back(u.direction < 0 ? TopoDS::Edge(e.Reversed()) : e);
      B.Add(w, run.back());
    }
    if (run.empty()) {
      if (pole) out.poles.push_back(pole);
      continue;
    }
    const double tol = shapes.tolerance();
    if (measure) out.traced = KeepExactCurves(face, w, 0.01 * tol, tol) || out.traced;
    out.loops.push_back(w);
    out.wires.push_back(reversed ? TopoDS::Wire(w.Reversed()) : w);
    out.runs.push_back(std::move(run));
  }
  return out;
}

// A plane's wires that do not run as its boundary are turned by where they lie, on a face made
// again (the parameter curves kept stay with the edges on the plane). Whether they then run as
// its boundary.
bool OrientPlaneFace(TopoDS_Face& face, const Handle(Geom_Surface)& s, const Handle(Geom_Plane)& plane,
                     std::vector<TopoDS_Wire>& wires) {
  KeepPlaneCurves(face);
  if (WiresRunAsBoundary(face)) return true;
  if (!OrientPlaneWires(plane->Pln(), wires)) return false;
  BRep_Builder B;
  B.MakeFace(face, s, Precision::Confusion());
  for (const TopoDS_Wire& w : wires) B.Add(face, w);
  return WiresRunAsBoundary(face);
}

// The healing of a built face. A measure integrates over the parameter curves the healing
// fits: fitted to the tolerance, a face's area is off by up to the tolerance times its
// boundary's length, so for measures they are fitted a hundred times closer.
struct FaceHealing {
  TopoDS_Face face;
  double tol, mm;
  bool measure;
  bool seamMade;  // the seam made with a pole is where it should be; the repair's own would copy the edges

  TopoDS_Face heal(bool orient) const {
    ShapeFix_Face fix(face);
    fix.SetPrecision(measure ? 0.01 * tol : tol);
    fix.SetMaxTolerance(std::max(10 * tol, mm));
    if (measure) {
      // The self-intersection and crossing-wire checks cost most of the building and change
      // no measure, nor does a notch (two edges doubling back on each other enclose nothing)
      // or the tolerances of edges and vertices, which the same-parameter and vertex passes
      // widen.
      fix.FixWireTool()->FixSelfIntersectionMode() = 0;
      fix.FixIntersectingWiresMode() = 0;
      fix.FixWireTool()->FixNotchedEdgesMode() = 0;
      fix.FixWireTool()->FixSameParameterMode() = 0;
      fix.FixWireTool()->FixVertexToleranceMode() = 0;
    }
    if (!orient) {
      // Nor is a natural boundary added to a face of a closed surface given only holes: its
      // healed wires then bound no outer side, and it is healed again with both passes.
      fix.FixOrientationMode() = 0;
      fix.FixAddNaturalBoundMode() = 0;
    }
    if (seamMade) fix.FixMissingSeamMode() = 0;
    fix.Perform();
    return fix.Face();
  }
};

// The face for a measure: healed only as far as a measure would notice. The orientation pass
// stays wherever a wire does not run as it should: without it the healing leaves some faces of
// small parts with a boundary that bounds less than the face (0.05% of a cylinder's area
// bounded by arcs of an ellipse). A plane's wires are judged as they come (planeRuns); others
// once the healing has given them their curves and seams. A face whose every wire already has
// its curves, meets itself edge to edge and runs as its boundary has nothing for the healing
// to do that a measure would notice.
TopoDS_Face MeasuredFace(const FaceHealing& healing, const Handle(Geom_Surface)& s, bool isPlane, bool planeRuns,
                         bool tracedBound, bool withPoles) {
  const TopoDS_Face& face = healing.face;
  TopoDS_Face out;
  if (tracedBound) return face;  // no band of circles alone, and nothing left for the healing
  // A band's seam made: nothing is left for the healing that a measure would notice.
  if (!withPoles && SeamAcrossBand(face, s, out)) return out;
  if ((isPlane ? planeRuns : WiresRunAsBoundary(face)) && WiresMeet(face, 0.01 * healing.tol)) return face;
  if (isPlane) return healing.heal(!planeRuns);
  out = healing.heal(false);
  if (out.IsNull() || !WiresRunAsBoundary(out)) {
    out = healing.heal(true);
    if (!out.IsNull() && !WiresRunAsBoundary(out))
      if (TopoDS_Face turned = OrientHealedWires(out); !turned.IsNull()) out = turned;
  }
  return out;
}

}  // namespace

TopoDS_Face ShapeBuilder::buildFace(GxFace* f, int direction) {
  const LmSurface* surface = gxkFaceSurface(f);
  if (!surface) return {};
  try {
    bool reversed = false;
    Handle(Geom_Surface) s = toSurface(surface, &reversed);
    if (s.IsNull()) return {};
    // Loops run counter-clockwise about the model surface's normal, whichever way a shell
    // uses the face (a void's shell uses every face turned over, its loops as they are; loops
    // written otherwise are turned to, below); the
    // face is built on the Open CASCADE surface's side and turned at the end to face the way
    // its use does.
    const bool flip = (direction < 0) != reversed;
    const bool measure = use_ == Use::Measure;
    BRep_Builder B;
    TopoDS_Face face;
    B.MakeFace(face, s, Precision::Confusion());
    FaceLoops built = BuildLoops(*this, f, face, reversed, measure);
    std::vector<TopoDS_Wire>& wires = built.wires;
    if (wires.empty()) return {};
    bool seamMade = false;
    for (GxVertex* pole : built.poles)
      for (std::size_t i = 0; i < built.runs.size(); ++i) {
        std::vector<TopoDS_Edge> run = built.runs[i];
        if (reversed) {
          std::reverse(run.begin(), run.end());
          for (TopoDS_Edge& e : run) e.Reverse();
        }
        if (joinPole(face, s, run, pole, wires[i])) {
          seamMade = true;
          break;
        }
      }
    for (const TopoDS_Wire& w : wires) B.Add(face, w);
    Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(s);
    const bool planeRuns = !plane.IsNull() && OrientPlaneFace(face, s, plane, wires);
    // Traces are exact only as the face's whole boundary: a face they do not bound as it
    // stands (its wires not closed edge to edge, or not running as its boundary) is built as
    // it would be without them, its other edges' curves placed again without the traces.
    const bool tracedBound = built.traced && WiresRunAsBoundary(face) && WiresMeet(face, 0.01 * tol_);
    if (built.traced && !tracedBound) {
      DropCurves(face, built.loops);
      for (const TopoDS_Wire& w : built.loops) KeepExactCurves(face, w, 0.01 * tol_, 0.0);
    }
    const FaceHealing healing{face, tol_, mm_, measure, seamMade};
    TopoDS_Face out = measure ? MeasuredFace(healing, s, !plane.IsNull(), planeRuns, tracedBound,
                                             !built.poles.empty())
                              : healing.heal(true);
    if (out.IsNull()) return {};
    if (flip) out.Reverse();
    return out;
  } catch (const Standard_Failure&) {
    return {};
  }
}

namespace {

// What an edge is known by in the faces it bounds: its curve, which the repair's copies of the
// edge and the pieces it splits it into keep. Repairing a face on a closed surface without its
// seam (a cylinder between two circles) gives the face such copies while its neighbours keep the
// edge itself.
const void* EdgeKey(const TopoDS_Edge& e) {
  TopLoc_Location where;
  double first = 0, last = 0;
  const Handle(Geom_Curve)& c = BRep_Tool::Curve(e, where, first, last);
  return c.IsNull() ? static_cast<const void*>(e.TShape().get()) : static_cast<const void*>(c.get());
}

// The faces of a volume's shells fall apart into the sets that meet along common edges: its
// outer shell and each void.
std::vector<std::vector<std::size_t>> ConnectedFaceSets(const std::vector<TopoDS_Face>& faces) {
  std::vector<int> parent(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) parent[i] = static_cast<int>(i);
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::unordered_map<const void*, int> firstFaceOfEdge;
  for (std::size_t i = 0; i < faces.size(); ++i)
    for (TopExp_Explorer ex(faces[i], TopAbs_EDGE); ex.More(); ex.Next()) {
      auto [it, added] = firstFaceOfEdge.emplace(EdgeKey(TopoDS::Edge(ex.Current())), static_cast<int>(i));
      if (!added) parent[root(static_cast<int>(i))] = root(it->second);
    }
  std::vector<std::vector<std::size_t>> sets;
  std::unordered_map<int, std::size_t> setOfRoot;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto [it, added] = setOfRoot.emplace(root(static_cast<int>(i)), sets.size());
    if (added) sets.emplace_back();
    sets[it->second].push_back(i);
  }
  return sets;
}

// A set of faces is closed when each edge bounds it twice: once in each of two faces, or as a
// seam of one. The pieces of an edge that a repair split count once in their face.
bool ClosedSet(const std::vector<TopoDS_Face>& faces, const std::vector<std::size_t>& set) {
  std::unordered_set<const void*> open;  // edges met an odd number of times so far
  bool bounded = false;
  for (std::size_t i : set) {
    std::set<std::pair<const void*, TopAbs_Orientation>> met;
    for (TopExp_Explorer ex(faces[i], TopAbs_EDGE); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
      if (BRep_Tool::Degenerated(e) || e.Orientation() == TopAbs_INTERNAL || e.Orientation() == TopAbs_EXTERNAL)
        continue;
      const void* key = EdgeKey(e);
      if (!met.emplace(key, e.Orientation()).second) continue;
      bounded = true;
      if (!open.insert(key).second) open.erase(key);
    }
  }
  return bounded && open.empty();
}

// Signed volume a closed shell encloses: positive when its faces point away from what it
// encloses. Taken about a point of the shell, so that far from the origin no digits cancel.
double SignedVolume(const TopoDS_Shell& shell) {
  TopExp_Explorer vx(shell, TopAbs_VERTEX);
  const gp_Pnt reference = vx.More() ? BRep_Tool::Pnt(TopoDS::Vertex(vx.Current())) : gp_Pnt();
  GProp_GProps props(reference);
  for (TopExp_Explorer fx(shell, TopAbs_FACE); fx.More(); fx.Next()) {
    BRepGProp_Face face(TopoDS::Face(fx.Current()));
    BRepGProp_Domain domain(TopoDS::Face(fx.Current()));
    BRepGProp_Vinert v;
    v.SetLocation(reference);
    v.Perform(face, domain, reference);
    props.Add(v);
  }
  return props.Mass();
}

}  // namespace

TopoDS_Shape ShapeBuilder::volume(GxVolume* v, bool* closed, int* skipped,
                                  std::vector<std::pair<GxFace*, TopoDS_Face>>* built,
                                  const ShellVolumes* shellVolumes) {
  if (closed) *closed = false;
  if (skipped) *skipped = 0;
  adoptUnitOf(gxkObject(v));
  const std::vector<GxkFaceUse> uses = gxkVolumeFaceUses(v);
  int lost = 0;
  try {
    BRep_Builder B;
    std::vector<TopoDS_Face> faces;
    std::vector<GxFace*> models;
    for (const GxkFaceUse& u : uses) {
      TopoDS_Face f = buildFace(u.face, u.direction);
      if (f.IsNull()) {
        ++lost;
        continue;
      }
      faces.push_back(f);
      models.push_back(u.face);
    }
    if (skipped) *skipped = lost;
    if (faces.empty()) return {};
    const std::vector<std::vector<std::size_t>> sets = ConnectedFaceSets(faces);
    std::vector<TopoDS_Shell> shells;
    for (const std::vector<std::size_t>& set : sets) {
      TopoDS_Shell shell;
      B.MakeShell(shell);
      for (std::size_t i : set) B.Add(shell, faces[i]);
      shells.push_back(shell);
    }
    // Each face as the solid uses it, in the volume's order, once its shell is turned the way
    // the material lies.
    auto listBuilt = [&] {
      if (!built) return;
      std::vector<bool> turned(faces.size(), false);
      for (std::size_t s = 0; s < sets.size(); ++s)
        if (shells[s].Orientation() == TopAbs_REVERSED)
          for (std::size_t i : sets[s]) turned[i] = true;
      for (std::size_t i = 0; i < faces.size(); ++i)
        built->emplace_back(models[i], turned[i] ? TopoDS::Face(faces[i].Reversed()) : faces[i]);
    };
    // A shell the model calls closed but whose edges are not all shared has no inside.
    bool isClosed = volumeClosed(v) && lost == 0;
    for (const std::vector<std::size_t>& set : sets) isClosed = isClosed && ClosedSet(faces, set);
    if (closed) *closed = isClosed;
    if (!isClosed) {
      listBuilt();
      if (shells.size() == 1) return shells.front();
      TopoDS_Compound all;
      B.MakeCompound(all);
      for (const TopoDS_Shell& shell : shells) B.Add(all, shell);
      return all;
    }
    if (shells.size() > 1) orientVoids(shells, shellVolumes);
    listBuilt();
    TopoDS_Solid solid;
    B.MakeSolid(solid);
    for (TopoDS_Shell& shell : shells) {
      shell.Closed(true);
      B.Add(solid, shell);
    }
    return solid;
  } catch (const Standard_Failure&) {
    return {};
  }
}

double ShapeBuilder::enclosedVolume(GxVolume* v, const std::vector<GxkFaceUse>& uses) {
  constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  if (uses.empty()) return kUnknown;
  adoptUnitOf(gxkObject(v));
  BRep_Builder B;
  TopoDS_Shell shell;
  B.MakeShell(shell);
  for (const GxkFaceUse& u : uses) {
    TopoDS_Face f = buildFace(u.face, u.direction);
    if (f.IsNull()) return kUnknown;
    B.Add(shell, f);
  }
  if (!BRep_Tool::IsClosed(shell)) return kUnknown;
  return SignedVolume(shell);
}

// Writers disagree on which way a void's faces point: some turn its shell over once, some twice
// (faces already pointing into the void and the shell's orientation false as well), and the model
// keeps what the file said. Whatever the file said, a closed volume's shells are its outer shell
// and its voids, and the material is inside the one and outside the others: the shell enclosing
// the most is the outer one and faces away from what it encloses, each other shell faces into
// what it encloses.
void ShapeBuilder::orientVoids(std::vector<TopoDS_Shell>& shells, const ShellVolumes* shellVolumes) const {
  std::vector<double> volumes;
  if (shellVolumes) volumes = (*shellVolumes)(shells);
  if (volumes.size() != shells.size()) {
    volumes.clear();
    for (const TopoDS_Shell& shell : shells) volumes.push_back(SignedVolume(shell));
  }
  std::size_t outer = 0;
  for (std::size_t i = 0; i < shells.size(); ++i)
    if (std::fabs(volumes[i]) > std::fabs(volumes[outer])) outer = i;
  for (std::size_t i = 0; i < shells.size(); ++i)
    if ((volumes[i] < 0) != (i != outer)) shells[i].Reverse();
}

}  // namespace occtkernel
