// The one-pass face rule against Open CASCADE's integration: every face of solids of each
// analytic surface kind, far from the origin as well, must give the area, volume and centroids
// that Open CASCADE does, and must be taken by the rule rather than handed back. The same
// solids turned into B-splines with B-spline boundaries (the same shapes, exactly) must give
// the analytic solids' figures: Open CASCADE's own adaptive integration of those is off by
// about 1e-8.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "face_rule.h"
#include "slanted_cut.h"

namespace {

using occtkernel::FaceIntegrals;
using occtkernel::integrateFace;

TopoDS_Shape Moved(const TopoDS_Shape& s, double x, double y, double z) {
  gp_Trsf t;
  t.SetTranslation(gp_Vec(x, y, z));
  return BRepBuilderAPI_Transform(s, t, true).Shape();
}

// Seen in a mirror, each surface's frame turns left-handed: its normal is no longer the
// right-handed cross product of its frame's axes.
TopoDS_Shape Mirrored(const TopoDS_Shape& s) {
  gp_Trsf t;
  t.SetMirror(gp_Ax2(gp_Pnt(2, -1, 3), gp_Dir(1, 2, -1)));
  return BRepBuilderAPI_Transform(s, t, true).Shape();
}

TopoDS_Shape BoxWithHole() {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(40, 30, 20).Shape();
  TopoDS_Shape pin = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(15, 12, -5), gp::DZ()), 6, 30).Shape();
  return BRepAlgoAPI_Cut(box, pin).Shape();
}

TopoDS_Shape Nurbs(const TopoDS_Shape& s) { return BRepBuilderAPI_NurbsConvert(s, true).Shape(); }

struct Case {
  std::string name;
  std::function<TopoDS_Shape()> make;
  bool nurbs = false;  // measured as B-splines, against the analytic shape's figures
};

class FaceRuleTest : public ::testing::TestWithParam<Case> {};

TEST_P(FaceRuleTest, AgreesWithTheAdaptiveIntegration) {
  const TopoDS_Shape exact = GetParam().make();
  const TopoDS_Shape shape = GetParam().nurbs ? Nurbs(exact) : exact;
  ASSERT_FALSE(shape.IsNull());
  GProp_GProps volume, surface;
  BRepGProp::VolumeProperties(exact, volume, 1e-10);
  BRepGProp::SurfaceProperties(exact, surface, 1e-10);

  // About a point away from the shape's own centre: the sums must not depend on it.
  const gp_XYZ reference = surface.CentreOfMass().XYZ() + gp_XYZ(3.0, -2.0, 1.0);
  FaceIntegrals sum;
  int faces = 0;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next(), ++faces) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    FaceIntegrals one;
    ASSERT_TRUE(integrateFace(face, reference, one)) << "face " << faces;
    if (!GetParam().nurbs) {
      GProp_GProps alone;
      BRepGProp::SurfaceProperties(face, alone, 1e-10);
      EXPECT_NEAR(one.area, alone.Mass(), 1e-9 * alone.Mass()) << "face " << faces;
    }
    sum.add(one);
  }
  ASSERT_GT(faces, 0);
  const double size = std::sqrt(surface.Mass());
  EXPECT_NEAR(sum.area, surface.Mass(), 1e-9 * surface.Mass());
  EXPECT_NEAR(sum.volume, volume.Mass(), 1e-9 * volume.Mass());
  const gp_XYZ areaCentre = reference + sum.areaMoment / sum.area;
  const gp_XYZ solidCentre = reference + sum.volumeMoment / sum.volume;
  EXPECT_LT((areaCentre - surface.CentreOfMass().XYZ()).Modulus(), 1e-9 * size);
  EXPECT_LT((solidCentre - volume.CentreOfMass().XYZ()).Modulus(), 1e-9 * size);
}

// Far from the origin: the reference point keeps the digits that coordinates of 1e5 would cost.
const Case kCases[] = {
    {"Box", [] { return Moved(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), 1e5, -2e5, 3e4); }},
    {"BoxWithHole", [] { return BoxWithHole(); }},
    {"Cylinder", [] { return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 2, 3), gp_Dir(1, 1, 0)), 4, 9).Shape(); }},
    {"Cone", [] { return BRepPrimAPI_MakeCone(5, 2, 7).Shape(); }},
    {"Sphere", [] { return Moved(BRepPrimAPI_MakeSphere(6).Shape(), 50, 60, 70); }},
    {"SphereZone", [] { return BRepPrimAPI_MakeSphere(6, -0.4, 0.9, 4.0).Shape(); }},
    {"Torus", [] { return BRepPrimAPI_MakeTorus(8, 2).Shape(); }},
    {"TorusSegment", [] { return BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(5, 0, -3), gp_Dir(0, 1, 1)), 8, 2, 2.5).Shape(); }},
    {"MirroredCylinder", [] { return Mirrored(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 2, 3), gp_Dir(1, 1, 0)), 4, 9).Shape()); }},
    {"MirroredCone", [] { return Mirrored(BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 4, 1), gp_Dir(0, 1, 1)), 5, 2, 7, 4.0).Shape()); }},
    {"MirroredSphereZone", [] { return Mirrored(BRepPrimAPI_MakeSphere(6, -0.4, 0.9, 4.0).Shape()); }},
    {"MirroredTorus", [] { return Mirrored(Moved(BRepPrimAPI_MakeTorus(8, 2).Shape(), 30, 0, 0)); }},
    {"CylinderCutAslant", [] { return CutAslant(BRepPrimAPI_MakeCylinder(5, 12).Shape(), 4); }},
    {"TorusCutAslant", [] { return CutAslant(BRepPrimAPI_MakeTorus(8, 3).Shape(), 4); }},
    {"NurbsBoxWithHole", [] { return BoxWithHole(); }, true},
    {"NurbsCylinder", [] { return BRepPrimAPI_MakeCylinder(3, 12).Shape(); }, true},
    {"NurbsSphere", [] { return Moved(BRepPrimAPI_MakeSphere(5).Shape(), -1e4, 0, 2e3); }, true},
    {"NurbsSphereZone", [] { return BRepPrimAPI_MakeSphere(6, -0.4, 0.9, 4.0).Shape(); }, true},
    {"NurbsTorus", [] { return BRepPrimAPI_MakeTorus(7, 3).Shape(); }, true},
    // Rational spans many more one way than the other, boundaries across them aslant: the rule
    // runs along either parameter, whichever is shorter.
    {"NurbsTorusSegment", [] { return BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(5, 0, -3), gp_Dir(0, 1, 1)), 8, 2, 2.5).Shape(); },
     true},
    {"NurbsCylinderCutAslant", [] { return CutAslant(BRepPrimAPI_MakeCylinder(5, 12).Shape(), 4); }, true},
};
INSTANTIATE_TEST_SUITE_P(Shapes, FaceRuleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A face turned over turns its volume and keeps its area.
TEST(FaceRule, AReversedFaceTurnsItsVolume) {
  const TopoDS_Shape shape = BRepPrimAPI_MakeSphere(4).Shape();
  TopExp_Explorer ex(shape, TopAbs_FACE);
  ASSERT_TRUE(ex.More());
  const TopoDS_Face face = TopoDS::Face(ex.Current());
  const gp_XYZ reference(1, 1, 1);
  FaceIntegrals as, turned;
  ASSERT_TRUE(integrateFace(face, reference, as));
  ASSERT_TRUE(integrateFace(TopoDS::Face(face.Reversed()), reference, turned));
  EXPECT_NEAR(turned.area, as.area, 1e-12 * as.area);
  EXPECT_NEAR(turned.volume, -as.volume, 1e-12 * std::fabs(as.volume));
}

}  // namespace
