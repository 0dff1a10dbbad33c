// Saved views: cameras and captures, their owners, every field through the neutral file.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gux_attr.h"
#include "gux_builder.h"
#include "gux_camera.h"
#include "gux_v3.h"
#include "v3_fixture.h"

namespace {

const double kOrientation[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
const double kEye[3] = {10, 20, 30};

class V3CameraTest : public ModelTest {
 protected:
  GxHandle part = nullptr, brep = nullptr, tree = nullptr;
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &part));
    ASSERT_EQ(0, v3_CreateBrep(part, &brep));
    ASSERT_EQ(0, v3_CreateComponentOccTree(part, brep, &tree));
  }
  static std::vector<GxHandle> attrs(GxHandle owner, int type) {
    Owned<GxHandle> a;
    EXPECT_EQ(0, v3_GetElementAllRelatedAttributeOfType(owner, type, &a.n, &a.p));
    return a.vec();
  }
  // After a reload: the first component, its B-rep and tree.
  void reload() {
    roundTrip();
    Owned<GxHandle> comps, reps, trees;
    ASSERT_EQ(0, v3_CollectAllComponentInModel(ax_GetModel(), &comps.n, &comps.p));
    part = comps[0];
    ASSERT_EQ(0, v3_GetComponentAllCompRep(part, &reps.n, &reps.p));
    brep = reps[0];
    ASSERT_EQ(0, v3_GetComponentAllOccTree(part, &trees.n, &trees.p));
    tree = trees[0];
  }
};

TEST_F(V3CameraTest, EveryCameraFieldSurvivesTheFile) {
  GxHandle camera = nullptr;
  ASSERT_EQ(0, v3_CreateCamera3(v3_CastCompRepToElementOwner(brep), 1, 1, kOrientation, kEye, 1, &camera));
  const double target[3] = {1, 2, 3}, loc[3] = {0, 0, 5}, normal[3] = {0, 0, 1}, ref[3] = {1, 0, 0};
  ASSERT_EQ(0, ax_AddCameraName(camera, "Front \xC3\xA9"));
  ASSERT_EQ(0, ax_AddCameraTarget(camera, target));
  ASSERT_EQ(0, ax_AddCameraZoom2Dir(camera, 80.0, 60.0));
  ASSERT_EQ(0, ax_SetCameraDefaultPmiVisibility(camera, 2));
  ASSERT_EQ(0, ax_SetCameraClippingPlane(camera, loc, normal, ref));
  GxHandle root = nullptr;
  ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tree, &root));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, v3_CastOccurrenceToElement(root), 2));
  ASSERT_EQ(0, ax_SetCameraPmiVisibility(camera, part, 1));

  reload();
  auto cameras = attrs(brep, V3_ATTRIBUTE_CAMERA);
  ASSERT_EQ(1u, cameras.size());
  camera = cameras[0];
  EXPECT_EQ(camera, v3_GetVzt2Attribute(camera));
  int type = 0;
  ASSERT_EQ(0, ax_GetAttrType(camera, &type));
  EXPECT_EQ(26, type);
  char name[257];
  int len = 0;
  ASSERT_EQ(0, ax_GetCameraName(camera, &len, name));
  EXPECT_STREQ("Front \xC3\xA9", name);
  EXPECT_EQ(8, len);
  int def = 0, projection = -1, eyeSet = 0, targetSet = 0;
  double orientation[9], eye[3], got[3], w = 0, h = 0;
  ASSERT_EQ(0, ax_GetCameraData2(camera, &def, &projection, orientation, eye, &eyeSet));
  EXPECT_EQ(1, def);
  EXPECT_EQ(V3_CAMERA_PERSPECTIVE, projection);
  EXPECT_EQ(1, eyeSet);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(kOrientation[i], orientation[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kEye[i], eye[i]);
  ASSERT_EQ(0, ax_GetCameraTarget(camera, &targetSet, got));
  EXPECT_EQ(1, targetSet);
  EXPECT_EQ(3.0, got[2]);
  ASSERT_EQ(0, ax_GetCameraZoom(camera, &w, &h));
  EXPECT_EQ(80.0, w);
  EXPECT_EQ(60.0, h);
  double point[3], first[3], second[3];
  ASSERT_EQ(0, ax_GetCameraClippingPlane(camera, point, first, second));
  EXPECT_EQ(5.0, point[2]);
  EXPECT_EQ(1.0, first[0]);  // the reference direction
  // first x second gives back the normal
  EXPECT_DOUBLE_EQ(1.0, first[0] * second[1] - first[1] * second[0]);
  Owned<GxHandle> shown, hidden, pmi;
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedElement(camera, 1, &shown.n, &shown.p));
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedElement(camera, 2, &hidden.n, &hidden.p));
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedPmi(camera, 1, &pmi.n, &pmi.p));
  EXPECT_EQ(0, shown.n);
  ASSERT_EQ(1, hidden.n);
  ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tree, &root));
  EXPECT_EQ(root, hidden[0]);
  ASSERT_EQ(1, pmi.n);
  EXPECT_EQ(part, pmi[0]);
  EXPECT_NE(0, ax_GetCameraVisibilitySpecifiedElement(camera, 3, &shown.n, &shown.p));
}

TEST_F(V3CameraTest, OwnersDecideWhereViewsAreFound) {
  const double o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  GxHandle onComponent = nullptr, onTree = nullptr, bad = reinterpret_cast<GxHandle>(0x1);
  ASSERT_EQ(0, v3_CreateCamera(26, part, 0, 0, o, kEye, &onComponent));
  ASSERT_EQ(0, v3_CreateCamera3(v3_CastOccTreeToElementOwner(tree), 0, 0, o, kEye, 1, &onTree));
  EXPECT_NE(0, v3_CreateCamera(30026, part, 0, 0, o, kEye, &bad));
  EXPECT_EQ(nullptr, bad);
  EXPECT_NE(0, v3_CreateCamera(26, brep, 0, 0, o, kEye, &bad));  // needs a component
  EXPECT_NE(0, v3_CreateCamera3(nullptr, 0, 0, o, kEye, 1, &bad));
  const double nan[3] = {0, std::nan(""), 0};
  EXPECT_NE(0, v3_CreateCamera3(brep, 0, 0, o, nan, 1, &bad));
  EXPECT_EQ((std::vector<GxHandle>{onComponent}), attrs(part, 26));
  EXPECT_EQ((std::vector<GxHandle>{onTree}), attrs(tree, 26));
  EXPECT_TRUE(attrs(brep, 26).empty());
}

TEST_F(V3CameraTest, ViewAngleFollowsTheWindowWhenNotRecorded) {
  GxHandle camera = nullptr;
  const double o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, eye[3] = {0, 0, 50}, target[3] = {0, 0, 0};
  ASSERT_EQ(0, v3_CreateCamera3(brep, 0, 1, o, eye, 1, &camera));
  double angle = 0;
  EXPECT_NE(0, ax_GetCameraViewField(camera, &angle));  // neither angle nor target and window
  ASSERT_EQ(0, ax_AddCameraTarget(camera, target));
  ASSERT_EQ(0, ax_AddCameraZoom2Dir(camera, 100.0, 60.0));
  ASSERT_EQ(0, ax_GetCameraViewField(camera, &angle));
  // The export turns the angle back into a window of 2 d tan(a/2) = 100 at distance 50.
  EXPECT_NEAR(std::numbers::pi / 2, angle, 1e-12);
  EXPECT_NEAR(100.0, 2 * 50 * std::tan(angle / 2), 1e-9);
  EXPECT_NE(0, ax_AddCameraZoom2Dir(camera, -1.0, 1.0));
  EXPECT_NE(0, ax_GetCameraClippingPlane(camera, nullptr, nullptr, nullptr));  // no plane
}

TEST_F(V3CameraTest, VisibilityListsKeepOneEntryPerElement) {
  GxHandle camera = nullptr;
  ASSERT_EQ(0, gxbAddCamera(brep, "V", &camera));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, part, 1));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, part, 1));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, tree, 1));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, part, 2));  // moves to the hidden list
  EXPECT_NE(0, ax_SetCameraElementVisibility(camera, part, 0));
  EXPECT_NE(0, ax_SetCameraElementVisibility(camera, nullptr, 1));
  Owned<GxHandle> shown, hidden;
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedElement(camera, 1, &shown.n, &shown.p));
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedElement(camera, 2, &hidden.n, &hidden.p));
  EXPECT_EQ((std::vector<GxHandle>{tree}), shown.vec());
  EXPECT_EQ((std::vector<GxHandle>{part}), hidden.vec());
  // A deleted element drops out of the lists; a deleted owner takes its views along.
  GxHandle other = nullptr;
  ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &other));
  ASSERT_EQ(0, ax_SetCameraElementVisibility(camera, other, 2));
  ASSERT_EQ(0, v3_DeleteComponent(other));
  Owned<GxHandle> after;
  ASSERT_EQ(0, ax_GetCameraVisibilitySpecifiedElement(camera, 2, &after.n, &after.p));
  EXPECT_EQ((std::vector<GxHandle>{part}), after.vec());
  ASSERT_EQ(0, v3_DeleteComponent(part));
  Owned<GxHandle> none;
  EXPECT_NE(0, ax_GetCameraVisibilitySpecifiedElement(camera, 2, &none.n, &none.p));
}

TEST_F(V3CameraTest, CapturesHaveNameCategoryAndLists) {
  GxHandle capture = nullptr, camera = nullptr;
  ASSERT_EQ(0, gxbAddCapture(brep, "Detail", "capture", &capture));
  ASSERT_EQ(0, gxbAddCamera(brep, "Cam", &camera));
  reload();
  auto captures = attrs(brep, V3_ATTRIBUTE_CAPTURE);
  ASSERT_EQ(1u, captures.size());
  char name[257], category[32];
  int len = 0;
  ASSERT_EQ(0, ax_GetCaptureName(captures[0], &len, name));
  EXPECT_STREQ("Detail", name);
  ASSERT_EQ(0, v3_GetCaptureCameraCategory(captures[0], 32, &len, category));
  EXPECT_STREQ("capture", category);
  EXPECT_EQ(7, len);
  Owned<GxHandle> list;
  ASSERT_EQ(0, ax_GetCaptureVisibilitySpecifiedElement(captures[0], 1, &list.n, &list.p));
  EXPECT_EQ(0, list.n);
  ASSERT_EQ(0, ax_GetCaptureVisibilitySpecifiedPmi(captures[0], 1, &list.n, &list.p));
  // A capture is no camera and a camera no capture.
  auto cameras = attrs(brep, V3_ATTRIBUTE_CAMERA);
  ASSERT_EQ(1u, cameras.size());
  EXPECT_NE(0, ax_GetCameraName(captures[0], &len, name));
  EXPECT_NE(0, ax_GetCaptureName(cameras[0], &len, name));
  EXPECT_NE(0, ax_GetCameraData2(captures[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_NE(0, v3_GetCaptureCameraCategory(cameras[0], 32, &len, category));
}

}  // namespace
