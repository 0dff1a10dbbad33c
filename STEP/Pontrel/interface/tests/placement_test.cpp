// Placements, directions and transforms against hand-computed matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "STEPUtil.h"
#include "interface_test_util.h"
#include "step_fixture.h"

namespace {

void ExpectVec(const double* v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v[0], x, 1e-9) << what;
  EXPECT_NEAR(v[1], y, 1e-9) << what;
  EXPECT_NEAR(v[2], z, 1e-9) << what;
}

void ExpectMatrix(const double* m, const double (&expected)[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-9) << "element " << i;
}

class PontrelInterfacePlacement : public ::testing::Test {
 protected:
  itest::StepBuilder b;
  itest::ReportCapture capture;
};

TEST_F(PontrelInterfacePlacement, Directions) {
  double v[3] = {9, 9, 9};
  STEPUtil::GetDirection(b.Direction({0, 0, 5}), v);
  ExpectVec(v, 0, 0, 1, "(0,0,5)");
  STEPUtil::GetDirection(b.Direction({3, 4, 0, 7}), v);  // a fourth ratio is ignored
  ExpectVec(v, 0.6, 0.8, 0, "four ratios");
  STEPUtil::GetDirection(b.Direction({2, 0}), v);
  ExpectVec(v, 1, 0, 0, "two ratios");
  v[0] = 7;
  STEPUtil::GetDirection(nullptr, v);
  EXPECT_EQ(v[0], 7);

  auto* vec = b.design.create(stepkit::entity::vector);
  vec->set(stepkit::attr::name, "");
  vec->set(stepkit::attr::orientation, b.Direction({0, 2, 0}));
  vec->setTyped(stepkit::attr::magnitude, "length_measure", 2.5);
  STEPUtil::GetVector(vec, v);
  ExpectVec(v, 0, 2.5, 0, "vector");

  auto* a1 = b.design.create(stepkit::entity::axis1_placement);
  a1->set(stepkit::attr::name, "");
  a1->set(stepkit::attr::location, b.Point(1, 2, 3));
  double loc[3], axis[3];
  STEPUtil::GetAxis1Placement(a1, loc, axis);
  ExpectVec(loc, 1, 2, 3, "axis1 location");
  ExpectVec(axis, 0, 0, 1, "axis1 default axis");
}

struct RepairCase {
  const char* name;
  std::initializer_list<double> axis;
  std::initializer_list<double> ref;
  double x[3];
  double y[3];
  bool warned;
};

TEST_F(PontrelInterfacePlacement, ReferenceDirectionRepair) {
  const double c5 = std::cos(5.0 * M_PI / 180), s5 = std::sin(5.0 * M_PI / 180);
  const RepairCase cases[] = {
      {"parallel", {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, true},
      {"slightly tilted", {0, 0, 1}, {1, 0, 0.1}, {1, 0, 0}, {0, 1, 0}, false},
      {"orthogonal", {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, false},
      // Five degrees from the axis is a valid (if poor) placement: kept and made
      // perpendicular, not replaced by an arbitrary direction.
      {"five degrees", {0, 0, 1}, {s5, 0, c5}, {1, 0, 0}, {0, 1, 0}, false},
      {"five degrees off y", {0, 0, 1}, {0, s5, c5}, {0, 1, 0}, {-1, 0, 0}, false},
  };
  for (const RepairCase& c : cases) {
    itest::ReportCapture local;
    double o[3], x[3], y[3], z[3];
    STEPUtil::GetAxis2Placement3D(b.Placement3D(0, 0, 0, c.axis, c.ref), o, x, y, z);
    ExpectVec(x, c.x[0], c.x[1], c.x[2], c.name);
    ExpectVec(y, c.y[0], c.y[1], c.y[2], c.name);
    EXPECT_EQ(local.text().find("Corrected ref_direction") != std::string::npos, c.warned) << c.name;
  }
}

TEST_F(PontrelInterfacePlacement, ParallelWarningNamesTheEntity) {
  auto* p = b.Placement3D(0, 0, 0, {0, 0, 1}, {0, 0, -1});
  STEPUtil::GetAxis2Placement3D(p, nullptr, nullptr, nullptr, nullptr);
  double z[3];
  STEPUtil::GetAxis2Placement3D(p, nullptr, nullptr, nullptr, z);
  std::string expected = "WARNING: Corrected ref_direction of an invalid entity \"axis2_placement_3d\" whose axis "
                         "and ref_direction is the same. (Entity ID = " + std::to_string(p->id()) + ")\n";
  EXPECT_EQ(capture.text(), expected);  // only when the axis is asked for
}

TEST_F(PontrelInterfacePlacement, DefaultReferenceDirection) {
  struct Case {
    double axis[3];
    double expected[3];
  };
  const double r = 1 / std::sqrt(3.0);
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}},
      {{0.6, 0.8, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    double d[3];
    STEPUtil::GetDefaultRefDirection(nullptr, c.axis, d);
    ExpectVec(d, c.expected[0], c.expected[1], c.expected[2], "default");
  }
  // A general axis: a unit vector perpendicular to it, wherever the placement stands.
  const double axis[3] = {r, r, r};
  double d1[3], d2[3];
  const double far[3] = {100, -50, 7};
  STEPUtil::GetDefaultRefDirection(nullptr, axis, d1);
  STEPUtil::GetDefaultRefDirection(far, axis, d2);
  EXPECT_NEAR(d1[0] * axis[0] + d1[1] * axis[1] + d1[2] * axis[2], 0, 1e-12);
  EXPECT_NEAR(std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]), 1, 1e-12);
  ExpectVec(d2, d1[0], d1[1], d1[2], "independent of the origin");
}

TEST_F(PontrelInterfacePlacement, PlacementMatrixAndFrame) {
  // x axis (0,1,0), z axis (0,0,1), so y = z x x = (-1,0,0); origin (1,2,3)
  auto* p = b.Placement3D(1, 2, 3, {0, 0, 1}, {0, 1, 0});
  double m[16];
  STEPUtil::GetPlacementMatrix(p, m);
  ExpectMatrix(m, {0, -1, 0, 1,  //
                   1, 0, 0, 2,   //
                   0, 0, 1, 3,   //
                   0, 0, 0, 1});
  double frame[12], back[16];
  STEPUtil::MatrixToFrame(m, frame);
  ExpectVec(frame, 0, 1, 0, "frame x");
  ExpectVec(frame + 9, 1, 2, 3, "frame origin");
  STEPUtil::FrameToMatrix(frame, back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], m[i]);

  double identity[16];
  STEPUtil::GetPlacementMatrix(nullptr, identity);
  ExpectMatrix(identity, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

  auto* p2 = b.design.create(stepkit::entity::axis2_placement_2d);
  p2->set(stepkit::attr::name, "");
  p2->set(stepkit::attr::location, b.Point(5, 6, 0));
  p2->set(stepkit::attr::ref_direction, b.Direction({0, 1}));
  double o[3], x[3], y[3], z[3];
  STEPUtil::GetPlacement(p2, o, x, y, z);
  ExpectVec(o, 5, 6, 0, "2d origin");
  ExpectVec(x, 0, 1, 0, "2d x");
  ExpectVec(y, -1, 0, 0, "2d y");
  ExpectVec(z, 0, 0, 1, "2d z");

  STEPUtil::GetPlacement(b.Point(0, 0, 0), o, x, y, z);
  EXPECT_NE(capture.text().find("GetPlacement: Entity type axis2_placement is unsupported yet"), std::string::npos);
}

TEST_F(PontrelInterfacePlacement, ItemDefinedTransformation) {
  auto transformation = [&](stepkit::Instance* a, stepkit::Instance* c) {
    auto* t = b.design.create(stepkit::entity::item_defined_transformation);
    t->set(stepkit::attr::name, "");
    t->set(stepkit::attr::transform_item_1, a);
    t->set(stepkit::attr::transform_item_2, c);
    return t;
  };
  auto* identity = b.Placement3D(0, 0, 0, {0, 0, 1}, {1, 0, 0});
  auto* moved = b.Placement3D(10, 0, 0, {0, 0, 1}, {0, 1, 0});  // rotated 90 degrees about z
  double m[16];
  // First item the identity: the second item's matrix.
  STEPUtil::GetTransform(transformation(identity, moved), m);
  ExpectMatrix(m, {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Second item the identity: the transform carries the first placement back onto the
  // origin, the inverse of its matrix.
  STEPUtil::GetTransform(transformation(moved, identity), m);
  ExpectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0, 1});
  // Both moved: a point at the first placement's origin lands on the second's.
  auto* other = b.Placement3D(0, 5, 0, {0, 0, 1}, {1, 0, 0});
  STEPUtil::GetTransform(transformation(moved, other), m);
  // M2 * inverse(M1): (10,0,0) -> (0,5,0); the first placement's x axis (0,1,0) -> (1,0,0)
  ExpectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 15, 0, 0, 1, 0, 0, 0, 0, 1});

  double frame[12];
  STEPUtil::GetTransformFrame(transformation(identity, moved), frame);
  ExpectVec(frame + 9, 10, 0, 0, "frame origin");

  auto* f = b.design.create(stepkit::entity::functionally_defined_transformation);
  f->set(stepkit::attr::name, "");
  f->set(stepkit::attr::description, "");
  STEPUtil::GetTransform(f, m);
  ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_NE(capture.text().find("STEPUtil::GetTransform: Entity type functionally_defined_transformation"),
            std::string::npos);
}

TEST_F(PontrelInterfacePlacement, TransformOfNestedPlacements) {
  auto* outer = b.Placement3D(10, 0, 0, {0, 0, 1}, {0, 1, 0});
  auto* inner = b.Placement3D(1, 0, 0, {0, 0, 1}, {1, 0, 0});
  double m[16];
  STEPUtil::GetTransformOfPlacements(outer, inner, m);
  // outer * inner: inner's origin (1,0,0) seen from outer lands at (10,1,0)
  ExpectMatrix(m, {0, -1, 0, 10, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST_F(PontrelInterfacePlacement, CartesianTransformationOperator) {
  auto* op = b.design.create(stepkit::entity::cartesian_transformation_operator_3d);
  ASSERT_NE(op, nullptr);
  op->set(stepkit::attr::name, "");
  op->set(stepkit::attr::local_origin, b.Point(1, 2, 3));
  op->set(stepkit::attr::scale, 2.0);
  double m[16];
  // Absent axes take their defaults, the scale applies to the axes only.
  STEPUtil::GetCartesianTransformation(op, m);
  ExpectMatrix(m, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1});
  // A given third axis opposite to axis1 x axis2 is a mirror.
  op->set(stepkit::attr::axis3, b.Direction({0, 0, -1}));
  op->set(stepkit::attr::scale, stepkit::Value());
  STEPUtil::GetCartesianTransformation(op, m);
  ExpectMatrix(m, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, -1, 3, 0, 0, 0, 1});
}

TEST(PontrelInterfaceGeometry, ProjectionAndCopy) {
  const double p[3] = {3, 4, 5}, d[3] = {1, 0, 0}, o[3] = {1, 1, 1};
  double foot[3], t = 0;
  STEPUtil::ProjectPointOnLine(p, d, o, foot, &t);
  ExpectVec(foot, 3, 1, 1, "foot");
  EXPECT_EQ(t, 2);
  double c[3] = {0, 0, 0};
  STEPUtil::CopyPoint(c, p);
  ExpectVec(c, 3, 4, 5, "copy");
}

}  // namespace
