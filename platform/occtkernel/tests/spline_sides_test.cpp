// Straight parameter curves of edges along the sides of a B-spline patch, or across it along a
// parameter line: found for curves on those lines whatever their own parameter, refused for
// curves that leave them, and integrated by the face rule as Open CASCADE measures the face.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BSplCLib.hxx>
#include <GC_MakeSegment.hxx>
#include <GProp_GProps.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>

#include "face_rule.h"
#include "spline_sides.h"

namespace {

using occtkernel::SplineSides;

constexpr double kGap = 1e-5;

// A bumpy rational bicubic patch over [0, 1] x [0, 2], two spans along u (a knot at 0.4).
Handle(Geom_BSplineSurface) Patch() {
  TColgp_Array2OfPnt poles(1, 5, 1, 4);
  TColStd_Array2OfReal weights(1, 5, 1, 4);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 4; ++j) {
      poles.SetValue(i, j, gp_Pnt(3.0 * i, 4.0 * j, std::sin(1.3 * i) * std::cos(0.7 * j) * 2.0));
      weights.SetValue(i, j, 1.0 + 0.6 * ((i + 2 * j) % 3));
    }
  TColStd_Array1OfReal uKnots(1, 3), vKnots(1, 2);
  TColStd_Array1OfInteger uMults(1, 3), vMults(1, 2);
  uKnots.SetValue(1, 0.0), uKnots.SetValue(2, 0.4), uKnots.SetValue(3, 1.0);
  uMults.SetValue(1, 4), uMults.SetValue(2, 1), uMults.SetValue(3, 4);
  vKnots.SetValue(1, 0.0), vKnots.SetValue(2, 2.0);
  vMults.SetValue(1, 4), vMults.SetValue(2, 4);
  return new Geom_BSplineSurface(poles, weights, uKnots, vKnots, uMults, vMults, 3, 3);
}

// The same curve on the parameter [a, b].
Handle(Geom_Curve) Reparametrized(const Handle(Geom_Curve)& c, double a, double b) {
  Handle(Geom_BSplineCurve) k = Handle(Geom_BSplineCurve)::DownCast(c->Copy());
  TColStd_Array1OfReal knots(1, k->NbKnots());
  k->Knots(knots);
  BSplCLib::Reparametrize(a, b, knots);
  k->SetKnots(knots);
  return k;
}

struct Case {
  std::string name;
  std::function<Handle(Geom_Curve)(const Handle(Geom_BSplineSurface)&)> curve;
  double first, last;
  std::optional<std::pair<gp_Pnt2d, gp_Pnt2d>> ends;  // none: no straight curve
};

const Case kCases[] = {
    {"PartOfASide", [](auto s) { return s->UIso(0.0); }, 0.5, 1.5, std::make_pair(gp_Pnt2d(0, 0.5), gp_Pnt2d(0, 1.5))},
    {"SideRunBackwards", [](auto s) { return s->VIso(2.0)->Reversed(); }, 0.0, 1.0,
     std::make_pair(gp_Pnt2d(1, 2), gp_Pnt2d(0, 2))},
    {"SideOnItsOwnParameter", [](auto s) { return Reparametrized(s->UIso(1.0), 0.0, 10.0); }, 0.0, 10.0,
     std::make_pair(gp_Pnt2d(1, 0), gp_Pnt2d(1, 2))},
    {"AcrossFromSideToSide", [](auto s) { return s->UIso(0.7); }, 0.0, 2.0,
     std::make_pair(gp_Pnt2d(0.7, 0), gp_Pnt2d(0.7, 2))},
    {"AcrossAtAKnot", [](auto s) { return s->UIso(0.4)->Reversed(); }, 0.0, 2.0,
     std::make_pair(gp_Pnt2d(0.4, 2), gp_Pnt2d(0.4, 0))},
    {"AcrossTheOtherWay", [](auto s) { return s->VIso(1.3); }, 0.0, 1.0,
     std::make_pair(gp_Pnt2d(0, 1.3), gp_Pnt2d(1, 1.3))},
    {"StopsShortOfTheSideAcross", [](auto s) { return s->UIso(0.7); }, 0.0, 1.5, std::nullopt},
    {"BesideASide", [](auto s) {
       Handle(Geom_Curve) c = Handle(Geom_Curve)::DownCast(s->UIso(0.0)->Copy());
       c->Translate(gp_Vec(0, 0, 10 * kGap));
       return c;
     }, 0.0, 2.0, std::nullopt},
    {"CornerToCornerAcrossTheBumps", [](auto s) {
       return Handle(Geom_Curve)(GC_MakeSegment(s->Value(0, 0), s->Value(1, 2)).Value());
     }, 0.0, -1.0, std::nullopt},
    {"BetweenPointsOfTwoSides", [](auto s) {
       return Handle(Geom_Curve)(GC_MakeSegment(s->Value(0, 0.5), s->Value(0.5, 2)).Value());
     }, 0.0, -1.0, std::nullopt},
};

class SplineSidesTest : public ::testing::TestWithParam<Case> {};

TEST_P(SplineSidesTest, StraightAlongParameterLinesOnly) {
  const Handle(Geom_BSplineSurface) patch = Patch();
  SplineSides sides;
  ASSERT_TRUE(sides.load(patch, kGap, kGap));
  const Case& c = GetParam();
  const Handle(Geom_Curve) curve = c.curve(patch);
  // A segment runs over its own length.
  const double last = c.last < c.first ? curve->LastParameter() : c.last;
  const Handle(Geom2d_Curve) straight = sides.curve(curve, c.first, last);
  if (!c.ends) {
    EXPECT_TRUE(straight.IsNull());
    return;
  }
  ASSERT_FALSE(straight.IsNull());
  EXPECT_LT(straight->Value(c.first).Distance(c.ends->first), 1e-9);
  EXPECT_LT(straight->Value(last).Distance(c.ends->second), 1e-9);
  // The curve's ends on the surface are where the edge's are.
  const gp_Pnt2d a = straight->Value(c.first), b = straight->Value(last);
  EXPECT_LT(patch->Value(a.X(), a.Y()).Distance(curve->Value(c.first)), kGap);
  EXPECT_LT(patch->Value(b.X(), b.Y()).Distance(curve->Value(last)), kGap);
}

INSTANTIATE_TEST_SUITE_P(Curves, SplineSidesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A flat patch over [0, 10] x [0, 10] of the plane z = 0, u along x and v along y; edges along
// its parameter lines moved off them: along the normal (up to near), or across the line within
// the plane (up to the gap), either way.
constexpr double kNear = 100 * kGap;
struct Moved {
  std::string name;
  double u;         // the line x = 10 u, from y = 0 to y = 10
  gp_Vec from, to;  // its ends moved by
  bool straight;    // whether it keeps a straight curve, from (u, 0) to (u, 1)
};
const Moved kMoved[] = {
    {"SideAlongTheNormal", 0.0, gp_Vec(0, 0, 0.5 * kNear), gp_Vec(0, 0, 0.5 * kNear), true},
    {"SideTooFarAlongTheNormal", 0.0, gp_Vec(0, 0, 2 * kNear), gp_Vec(0, 0, 2 * kNear), false},
    {"SideOffBothWays", 0.0, gp_Vec(-0.5 * kGap, 0, 0.5 * kNear), gp_Vec(0, 0, -0.3 * kNear), true},
    {"SideBeyondThePatch", 0.0, gp_Vec(-10 * kGap, 0, 0), gp_Vec(0, 0, 0), false},
    {"SideIntoThePatchWithinTheGap", 0.0, gp_Vec(0, 0, 0), gp_Vec(0.5 * kGap, 0, 0), true},
    {"SideIntoThePatch", 0.0, gp_Vec(0, 0, 0), gp_Vec(10 * kGap, 0, 0), false},
    {"LastSideIntoThePatch", 1.0, gp_Vec(-10 * kGap, 0, 0), gp_Vec(0, 0, 0), false},
    {"AcrossAlongTheNormal", 0.5, gp_Vec(0, 0, 0.5 * kNear), gp_Vec(0, 0, 0.5 * kNear), true},
    {"AcrossTurnedAway", 0.5, gp_Vec(0, 0, 0), gp_Vec(-10 * kGap, 0, 0), false},
};

class MovedOffTest : public ::testing::TestWithParam<Moved> {};

TEST_P(MovedOffTest, StraightWhereTheHealingsCurveWouldBe) {
  TColgp_Array2OfPnt poles(1, 2, 1, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) poles.SetValue(i, j, gp_Pnt(10.0 * (i - 1), 10.0 * (j - 1), 0));
  TColStd_Array1OfReal knots(1, 2);
  TColStd_Array1OfInteger mults(1, 2);
  knots.SetValue(1, 0.0), knots.SetValue(2, 1.0);
  mults.Init(2);
  const Handle(Geom_BSplineSurface) flat = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 1, 1);
  SplineSides sides;
  ASSERT_TRUE(sides.load(flat, kGap, kNear));
  const Moved& m = GetParam();
  const Handle(Geom_Curve) line =
      Handle(Geom_Curve)(GC_MakeSegment(flat->Value(m.u, 0).Translated(m.from), flat->Value(m.u, 1).Translated(m.to)).Value());
  const Handle(Geom2d_Curve) straight = sides.curve(line, 0.0, line->LastParameter());
  ASSERT_EQ(!straight.IsNull(), m.straight);
  if (m.straight) {
    EXPECT_LT(straight->Value(0.0).Distance(gp_Pnt2d(m.u, 0)), 1e-9);
    EXPECT_LT(straight->Value(line->LastParameter()).Distance(gp_Pnt2d(m.u, 1)), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, MovedOffTest, ::testing::ValuesIn(kMoved),
                         [](const ::testing::TestParamInfo<Moved>& i) { return i.param.name; });

TEST(SplineSides, RefusesOtherSurfacesAndPatchesClosedOnThemselves) {
  SplineSides sides;
  EXPECT_FALSE(sides.load(new Geom_Plane(gp_Ax3()), kGap, kGap));
  const Handle(Geom_Surface) tube =
      new Geom_RectangularTrimmedSurface(new Geom_CylindricalSurface(gp_Ax3(), 3.0), 0.0, 2 * M_PI, 0.0, 5.0);
  EXPECT_FALSE(sides.load(GeomConvert::SurfaceToBSplineSurface(tube), kGap, kGap));
  EXPECT_TRUE(sides.load(Patch(), kGap, kGap));
}

// A face bounded by the straight curves of its edges, one side across the patch, measures as
// Open CASCADE measures the same region with its own curves.
TEST(SplineSides, FaceBoundedByThemIsMeasuredAsOpenCascadeMeasuresIt) {
  const Handle(Geom_BSplineSurface) patch = Patch();
  const TopoDS_Face own = BRepBuilderAPI_MakeFace(patch, 0.0, 0.7, 0.0, 2.0, 1e-7).Face();
  const TopoDS_Face face = TopoDS::Face(BRepBuilderAPI_Copy(own).Shape());
  SplineSides sides;
  ASSERT_TRUE(sides.load(patch, kGap, kGap));
  BRep_Builder B;
  int edges = 0;
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next(), ++edges) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    double first = 0, last = 0;
    const Handle(Geom_Curve) c = BRep_Tool::Curve(e, first, last);
    ASSERT_FALSE(c.IsNull());
    const Handle(Geom2d_Curve) straight = sides.curve(c, first, last);
    ASSERT_FALSE(straight.IsNull()) << "edge " << edges;
    B.UpdateEdge(e, straight, face, BRep_Tool::Tolerance(e));
  }
  ASSERT_EQ(edges, 4);
  GProp_GProps area;
  BRepGProp::SurfaceProperties(own, area, 1e-12);
  // An open face: the volume of the cone over it from the origin.
  BRepGProp_Face ownFace(own);
  BRepGProp_Domain ownDomain(own);
  BRepGProp_Vinert volume;
  volume.SetLocation(gp_Pnt(0, 0, 0));
  volume.Perform(ownFace, ownDomain, gp_Pnt(0, 0, 0), 1e-12);
  occtkernel::FaceIntegrals measured, lines;
  ASSERT_TRUE(occtkernel::integrateFace(face, gp_XYZ(0, 0, 0), measured));
  // Open CASCADE's own straight curves are lines: the same figures to the last digits.
  ASSERT_TRUE(occtkernel::integrateFace(own, gp_XYZ(0, 0, 0), lines));
  EXPECT_NEAR(measured.area, lines.area, 1e-13 * lines.area);
  EXPECT_NEAR(measured.volume, lines.volume, 1e-13 * std::fabs(lines.volume));
  // Its adaptive integration agrees to about 1e-8.
  EXPECT_NEAR(measured.area, area.Mass(), 1e-9 * area.Mass());
  EXPECT_NEAR(measured.volume, volume.Mass(), 1e-8 * std::fabs(volume.Mass()));
  const gp_XYZ centre = measured.areaMoment / measured.area;
  EXPECT_LT((centre - area.CentreOfMass().XYZ()).Modulus(), 1e-9 * std::sqrt(area.Mass()));
}

}  // namespace
