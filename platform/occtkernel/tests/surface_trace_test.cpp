// Traces of edges on surfaces turned about an axis: each point of a trace is the surface's
// closest point to the edge's curve, its derivative follows the curve, and it runs on across
// the surface's seam. Solids whose faces on such surfaces have their parameter curves replaced
// by the traces of their edges measure, by the face rule, as the solids do in closed form (or
// as Open CASCADE measures them, where the edges are its own fitted intersections).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>

#include "face_rule.h"
#include "slanted_cut.h"
#include "surface_trace.h"

namespace {

using occtkernel::FaceIntegrals;
using occtkernel::integrateFace;
using occtkernel::SurfaceTrace;

constexpr double kPi = std::numbers::pi;

// A circle as a rational B-spline over [0, 2 pi): the same points, not a circle to the tools.
Handle(Geom_Curve) AsSpline(const Handle(Geom_Curve)& c, double first, double last) {
  return GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(c, first, last));
}

struct TraceCase {
  std::string name;
  Handle(Geom_Surface) surface;
  Handle(Geom_Curve) curve;
  double first, last;
};

// Curves lying on each kind of surface, away from its axis, several crossing the seam (u = 0).
std::vector<TraceCase> TraceCases() {
  const gp_Ax3 tilted(gp_Pnt(1, -2, 3), gp_Dir(1, 1, 2), gp_Dir(1, -1, 0));
  Handle(Geom_CylindricalSurface) cylinder = new Geom_CylindricalSurface(tilted, 4);
  Handle(Geom_ConicalSurface) cone = new Geom_ConicalSurface(tilted, 0.4, 3);
  Handle(Geom_SphericalSurface) sphere = new Geom_SphericalSurface(tilted, 5);
  Handle(Geom_ToroidalSurface) torus = new Geom_ToroidalSurface(tilted, 6, 2);
  // The circle where a plane through a sphere's centre, tilted to its axis, cuts it: its
  // latitude goes up and down as it goes round.
  const gp_Ax2 slant(tilted.Location(), gp_Dir(gp_Vec(tilted.Direction()) + gp_Vec(tilted.XDirection()) * 2));
  std::vector<TraceCase> out = {
      {"CylinderEllipse", cylinder, cylinder->VIso(0.0), 0, 0},  // replaced below
      {"SphereGreatCircle", sphere, new Geom_Circle(slant, 5), -2.0, 3.5},
      {"TorusMeridian", torus, torus->UIso(0.3), -3.0, 2.5},
      {"ConeLine", cone, cone->UIso(-0.5), -1.0, 4.0},
  };
  // An ellipse on the cylinder: its cut by a plane slanted to the axis.
  {
    const double r = 4, slope = 0.7;
    const gp_Dir n = gp_Dir(gp_Vec(tilted.Direction()) - gp_Vec(tilted.XDirection()) * slope);
    const gp_Ax2 frame(tilted.Location(), n, gp_Dir(gp_Vec(tilted.XDirection()) + gp_Vec(tilted.Direction()) * slope));
    out[0].curve = new Geom_Ellipse(frame, r * std::sqrt(1 + slope * slope), r);
    out[0].first = -2.5, out[0].last = 2.5;
  }
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) {
    TraceCase spline = out[i];
    spline.name += "AsSpline";
    spline.curve = AsSpline(out[i].curve, out[i].first, out[i].last);
    spline.first = spline.curve->FirstParameter(), spline.last = spline.curve->LastParameter();
    out.push_back(spline);
  }
  return out;
}

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class SurfaceTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(SurfaceTraceTest, FollowsTheCurveOnTheSurface) {
  const TraceCase& c = GetParam();
  Handle(SurfaceTrace) trace = SurfaceTrace::make(c.surface, c.curve, c.first, c.last, 1e-7);
  ASSERT_FALSE(trace.IsNull());
  const double h = 1e-6 * (c.last - c.first);
  gp_Pnt2d before;
  for (int i = 0; i <= 40; ++i) {
    const double t = c.first + (c.last - c.first) * i / 40;
    gp_Pnt2d p;
    gp_Vec2d d;
    trace->D1(t, p, d);
    EXPECT_LT(c.surface->Value(p.X(), p.Y()).Distance(c.curve->Value(t)), 1e-9) << "t " << t;
    // The derivative against a difference of the trace's own points.
    const double a = std::max(c.first, t - h), b = std::min(c.last, t + h);
    const gp_Vec2d diff(trace->Value(a), trace->Value(b));
    EXPECT_LT((diff / (b - a) - d).Magnitude(), 1e-5 * (1 + d.Magnitude())) << "t " << t;
    // Continuous: no jump by a period between neighbouring points.
    if (i > 0) {
      EXPECT_LT(p.Distance(before), 1.0) << "t " << t;
    }
    before = p;
  }
  // Turned over, the trace runs the same points the other way.
  Handle(SurfaceTrace) turned = Handle(SurfaceTrace)::DownCast(trace->Reversed());
  ASSERT_FALSE(turned.IsNull());
  const double t = c.first + 0.3 * (c.last - c.first);
  EXPECT_LT(turned->Value(turned->ReversedParameter(t)).Distance(trace->Value(t)), 1e-12);
  // Moved by a period, every point moves by it.
  Handle(SurfaceTrace) moved = Handle(SurfaceTrace)::DownCast(trace->Translated(gp_Vec2d(2 * kPi, 0)));
  ASSERT_FALSE(moved.IsNull());
  EXPECT_LT(moved->Value(t).Distance(trace->Value(t).Translated(gp_Vec2d(2 * kPi, 0))), 1e-12);
  // Its samples run from one end to the other, either way.
  std::vector<gp_Pnt2d> forward, backward;
  trace->walk(c.first, c.last, forward);
  trace->walk(c.last, c.first, backward);
  ASSERT_GE(forward.size(), 9u);  // the ends and at least seven samples between
  ASSERT_EQ(forward.size(), backward.size());
  for (std::size_t i = 0; i < forward.size(); ++i)
    EXPECT_LT(forward[i].Distance(backward[backward.size() - 1 - i]), 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(Curves, SurfaceTraceTest, ::testing::ValuesIn(TraceCases()),
                         [](const ::testing::TestParamInfo<TraceCase>& i) { return i.param.name; });

// What is no trace: a curve off the surface, one through a sphere's pole or a cone's apex
// (where the angle about the axis is lost), a surface that is not turned about an axis.
TEST(SurfaceTrace, RefusesWhatItCannotFollow) {
  const gp_Ax3 frame(gp_Pnt(0, 0, 0), gp::DZ(), gp::DX());
  Handle(Geom_CylindricalSurface) cylinder = new Geom_CylindricalSurface(frame, 4);
  Handle(Geom_SphericalSurface) sphere = new Geom_SphericalSurface(frame, 5);
  Handle(Geom_ConicalSurface) cone = new Geom_ConicalSurface(frame, 0.5, 0);
  Handle(Geom_Plane) plane = new Geom_Plane(frame);
  Handle(Geom_Curve) off = new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, 1), gp::DZ()), 4.01);
  Handle(Geom_Curve) meridian = sphere->UIso(0.0);
  Handle(Geom_Curve) generator = cone->UIso(1.0);
  EXPECT_TRUE(SurfaceTrace::make(cylinder, off, 0, 1, 1e-3).IsNull());
  EXPECT_TRUE(SurfaceTrace::make(sphere, meridian, 0, kPi / 2, 1e-3).IsNull());
  EXPECT_TRUE(SurfaceTrace::make(cone, generator, -1, 1, 1e-3).IsNull());
  EXPECT_TRUE(SurfaceTrace::make(plane, off, 0, 1, 1e-3).IsNull());
  // The same curves away from the pole and apex are traced.
  EXPECT_FALSE(SurfaceTrace::make(sphere, meridian, 0, 1.2, 1e-3).IsNull());
  EXPECT_FALSE(SurfaceTrace::make(cone, generator, 1, 3, 1e-3).IsNull());
  // A trace keeps its first derivative only.
  Handle(SurfaceTrace) trace = SurfaceTrace::make(sphere, meridian, 0, 1.2, 1e-3);
  gp_Pnt2d p;
  gp_Vec2d d1, d2;
  EXPECT_THROW(trace->D2(0.5, p, d1, d2), Standard_Failure);
}

// Each face of s on a surface turned about an axis gets, for every edge with a 3D curve, the
// trace of that curve (of its B-spline form with asSpline) in place of its parameter curve,
// placed in the period of the curve it replaces; how many were replaced.
int TraceFaces(const TopoDS_Shape& s, bool asSpline) {
  int replaced = 0;
  BRep_Builder B;
  for (TopExp_Explorer fx(s, TopAbs_FACE); fx.More(); fx.Next()) {
    const TopoDS_Face& face = TopoDS::Face(fx.Current());
    const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face);
    if (surface->IsKind(STANDARD_TYPE(Geom_Plane))) continue;
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
      double first = 0, last = 0;
      Handle(Geom_Curve) c = BRep_Tool::Curve(e, first, last);
      if (c.IsNull()) continue;
      if (asSpline) c = AsSpline(c, first, last);
      // As placed on the face: the parameter curve of each use (two for a seam).
      auto placed = [&](const TopoDS_Edge& use) -> Handle(Geom2d_Curve) {
        double a = 0, b = 0;
        Handle(Geom2d_Curve) old = BRep_Tool::CurveOnSurface(use, face, a, b);
        Handle(SurfaceTrace) trace = SurfaceTrace::make(surface, c, first, last, 1e-6);
        if (old.IsNull() || trace.IsNull()) return nullptr;
        const gp_Vec2d gap(trace->Value(first), old->Value(first));
        trace->shift(2 * kPi * std::round(gap.X() / (2 * kPi)),
                     surface->IsVPeriodic() ? 2 * kPi * std::round(gap.Y() / (2 * kPi)) : 0.0);
        return trace;
      };
      if (BRep_Tool::IsClosed(e, face)) {
        Handle(Geom2d_Curve) one = placed(TopoDS::Edge(e.Oriented(TopAbs_FORWARD)));
        Handle(Geom2d_Curve) other = placed(TopoDS::Edge(e.Oriented(TopAbs_REVERSED)));
        if (one.IsNull() || other.IsNull()) continue;
        B.UpdateEdge(e, one, other, face, BRep_Tool::Tolerance(e));
      } else {
        Handle(Geom2d_Curve) one = placed(e);
        if (one.IsNull()) continue;
        B.UpdateEdge(e, one, face, BRep_Tool::Tolerance(e));
      }
      ++replaced;
    }
  }
  return replaced;
}

// The measures of a solid: its volume, area and both centroids.
struct Measures {
  double volume, area;
  gp_XYZ solidCentre, areaCentre;
};

// A cylinder of radius r standing on z = 0 and cut by the plane z = h + m x (above 0 across it):
// volume pi r^2 h, the plane's ellipse pi r^2 sqrt(1 + m^2), the wall 2 pi r h.
Measures SlicedCylinder(double r, double h, double m) {
  const double disc = kPi * r * r;
  Measures out;
  out.volume = disc * h;
  const double top = disc * std::sqrt(1 + m * m), wall = 2 * kPi * r * h;
  out.area = disc + top + wall;
  out.solidCentre = gp_XYZ(m * r * r / (4 * h), 0, (h * h + m * m * r * r / 4) / (2 * h));
  // The bottom disc about the origin adds nothing; the ellipse over the disc, int (x, y, h + m x)
  // sqrt(1 + m^2) over it; the wall, int (r cos a, r sin a, z) r along a and up to h + m r cos a.
  const gp_XYZ topMoment(0, 0, h * disc * std::sqrt(1 + m * m));
  const gp_XYZ wallMoment(kPi * m * r * r * r, 0, kPi * r * (h * h + m * m * r * r / 2));
  out.areaCentre = (topMoment + wallMoment) / out.area;
  return out;
}

TopoDS_Shape SlicedCylinderShape(double r, double h, double m) {
  const TopoDS_Shape body = BRepPrimAPI_MakeCylinder(r, h + std::fabs(m) * r + 5).Shape();
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, h), gp::DY()), -std::atan(m));
  const TopoDS_Shape above =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, h), 100, 100, 100).Shape(), turn, true).Shape();
  return BRepAlgoAPI_Cut(body, above).Shape();
}

struct SolidCase {
  std::string name;
  std::function<TopoDS_Shape()> make;
  std::function<Measures(const TopoDS_Shape&)> expected;
  double tolerance;  // relative
  bool asSpline = false;
};

Measures OpenCascadeMeasures(const TopoDS_Shape& s) {
  GProp_GProps volume, surface;
  BRepGProp::VolumeProperties(s, volume, 1e-10);
  BRepGProp::SurfaceProperties(s, surface, 1e-10);
  return {volume.Mass(), surface.Mass(), volume.CentreOfMass().XYZ(), surface.CentreOfMass().XYZ()};
}

void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }

class TracedSolidTest : public ::testing::TestWithParam<SolidCase> {};

TEST_P(TracedSolidTest, MeasuresAsTheSolid) {
  const SolidCase& c = GetParam();
  const TopoDS_Shape exact = c.make();
  ASSERT_FALSE(exact.IsNull());
  const Measures expected = c.expected(exact);
  const TopoDS_Shape shape = BRepBuilderAPI_Copy(exact, true).Shape();
  ASSERT_GT(TraceFaces(shape, c.asSpline), 0);

  const gp_XYZ reference = expected.areaCentre + gp_XYZ(3.0, -2.0, 1.0);
  FaceIntegrals sum;
  int faces = 0;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next(), ++faces) {
    FaceIntegrals one;
    ASSERT_TRUE(integrateFace(TopoDS::Face(ex.Current()), reference, one)) << "face " << faces;
    sum.add(one);
  }
  const double size = std::sqrt(expected.area);
  EXPECT_NEAR(sum.area, expected.area, c.tolerance * expected.area);
  EXPECT_NEAR(sum.volume, expected.volume, c.tolerance * expected.volume);
  EXPECT_LT((reference + sum.areaMoment / sum.area - expected.areaCentre).Modulus(), c.tolerance * size);
  EXPECT_LT((reference + sum.volumeMoment / sum.volume - expected.solidCentre).Modulus(), c.tolerance * size);
}

const SolidCase kSolids[] = {
    {"SlicedCylinder", [] { return SlicedCylinderShape(4, 6, 0.7); }, [](const TopoDS_Shape&) { return SlicedCylinder(4, 6, 0.7); }, 1e-10},
    {"SlicedCylinderAsSpline", [] { return SlicedCylinderShape(4, 6, -1.3); }, [](const TopoDS_Shape&) { return SlicedCylinder(4, 6, -1.3); }, 1e-10, true},
    {"ConeCutAslant", [] { return CutAslant(BRepPrimAPI_MakeCone(6, 2, 9).Shape(), 1); }, OpenCascadeMeasures, 1e-7},
    {"ConeCutAslantAsSpline", [] { return CutAslant(BRepPrimAPI_MakeCone(6, 2, 9).Shape(), 1); }, OpenCascadeMeasures, 1e-7, true},
    {"SphereCutAslant", [] { return CutAslant(BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 3), 5).Shape(), 1); }, OpenCascadeMeasures, 1e-7},
    {"TorusCutAslant", [] { return CutAslant(BRepPrimAPI_MakeTorus(8, 3).Shape(), 1); }, OpenCascadeMeasures, 1e-7},
    {"TorusSegmentAsSpline", [] { return BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(5, 0, -3), gp_Dir(0, 1, 1)), 8, 2, 2.5).Shape(); }, OpenCascadeMeasures, 1e-10, true},
};
INSTANTIATE_TEST_SUITE_P(Solids, TracedSolidTest, ::testing::ValuesIn(kSolids),
                         [](const ::testing::TestParamInfo<SolidCase>& i) { return i.param.name; });

}  // namespace
