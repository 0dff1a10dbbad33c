// Saved views on export: cameras and captures of small models written to STEP, then read back
// by our own import and by Open CASCADE's XDE reader; both must find the camera the model held.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "GUX2STEP.h"
#include "STEPUtil.h"
#include "export_test_util.h"
#include "presentation_test_util.h"

#ifdef PONTREL_TEST_WITH_OCCT
#include <TCollection_HAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_View.hxx>
#include <XCAFView_Object.hxx>

#include "test_support/occt_xde.h"
#endif

namespace {

using Vec = std::array<double, 3>;
using Entity = stepkit::Instance*;

// What a camera of the neutral model holds.
struct CameraLook {
  std::string name;
  int defaultView = 0;
  int projection = 0;
  std::array<double, 9> orientation{};
  Vec eye{}, target{};
  double width = 0.0, height = 0.0;
  bool clip = false;
  Vec clipPoint{}, clipNormal{};
  std::vector<GxHandle> shown, hidden;
};

CameraLook LookOf(GxHandle camera) {
  CameraLook l;
  char name[258] = {};
  int length = 0;
  if (ax_GetCameraName(camera, &length, name) == 0) l.name.assign(name, length);
  int eyeSet = 0, targetSet = 0;
  ax_GetCameraData2(camera, &l.defaultView, &l.projection, l.orientation.data(), l.eye.data(), &eyeSet);
  ax_GetCameraTarget(camera, &targetSet, l.target.data());
  ax_GetCameraZoom(camera, &l.width, &l.height);
  Vec first{}, second{};
  l.clip = ax_GetCameraClippingPlane(camera, l.clipPoint.data(), first.data(), second.data()) == 0;
  l.clipNormal = {first[1] * second[2] - first[2] * second[1], first[2] * second[0] - first[0] * second[2],
                  first[0] * second[1] - first[1] * second[0]};
  for (int which : {V3_VIEW_SHOWN, V3_VIEW_HIDDEN}) {
    int count = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> guard(&list);
    if (ax_GetCameraVisibilitySpecifiedElement(camera, which, &count, &list) == 0 && list)
      (which == V3_VIEW_SHOWN ? l.shown : l.hidden).assign(list, list + count);
  }
  return l;
}

// Every camera of the current model, on parts' representations and assemblies' trees.
std::vector<GxHandle> ModelCameras() {
  std::vector<GxHandle> cameras;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (v3_CollectAllComponentInModel(test_support::Model3(), &count, &components) != 0 || !components) return cameras;
  for (int i = 0; i < count; ++i) {
    int n = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> listGuard(&list);
    if (GxHandle rep = STEPUtil::GetComponentUsedRepresentation(components[i]))
      v3_GetCompRepAllAttributeOfTypeInMainOwner(rep, V3_ATTRIBUTE_CAMERA, &n, &list);
    for (int k = 0; k < n; ++k) cameras.push_back(list[k]);
    if (list) ax_free(&list);
    list = nullptr;
    n = 0;
    if (GxHandle root = STEPUtil::GetComponentRootOccurrence(components[i])) {
      int type = 0;
      if (v3_GetComponentType(components[i], &type) == 0 && type == V3_COMPONENT_ASSEMBLY)
        v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, V3_ATTRIBUTE_CAMERA, &n, &list);
    }
    for (int k = 0; k < n; ++k) cameras.push_back(list[k]);
  }
  return cameras;
}

void ExpectNear(const Vec& a, const Vec& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << what << " [" << i << "]";
}

// A camera looking along -x at (5, 10, 15) from 100 away, up +z, window 80 x 60.
constexpr std::array<double, 9> kSide = {0, 1, 0, 0, 0, 1, 1, 0, 0};
const Vec kTarget{5, 10, 15}, kEye{105, 10, 15};

GxHandle AddCamera(GxHandle owner, const char* name, int defaultView, int perspective = 0) {
  GxHandle camera = nullptr;
  EXPECT_EQ(v3_CreateCamera3(owner, defaultView, perspective, kSide.data(), kEye.data(), 1, &camera), 0);
  ax_AddCameraName(camera, name);
  ax_AddCameraTarget(camera, kTarget.data());
  ax_AddCameraZoom2Dir(camera, 80.0, 60.0);
  return camera;
}

class ExportSavedViews : public ::testing::Test {
 protected:
  ExportSavedViews() { ax_clrall(); }
  ~ExportSavedViews() override { ax_clrall(); }

  // The current model written as a neutral file and exported with views; the STEP path.
  std::string Export(const std::string& name, int protocol = 5, int swap = 0) {
    const std::string vzt = dir.file(name + ".qelt");
    EXPECT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    options.XConvertView = true;
    options.SwapMDADR = swap;
    const std::string out = dir.file(name + ".stp");
    run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    return out;
  }

  // The file read by our import with views on: the cameras it made.
  std::vector<CameraLook> Import(const std::string& path) {
    ax_clrall();
    S2G::ResetImportState();
    ov_TzStepToVztOpt options;
    options.SetDefaults();
    options.XConvertView = true;
    STEP2GUX driver(options);
    EXPECT_EQ(driver.ReadStep(path), 0);
    std::vector<CameraLook> looks;
    for (GxHandle c : ModelCameras()) looks.push_back(LookOf(c));
    return looks;
  }

  etest::ScratchDir dir;
  etest::ExportRun run;
};

// One camera of a part: the STEP structure of the practice, Open CASCADE's reading of it and
// our own import's camera, which must equal the one exported.
TEST_F(ExportSavedViews, CameraOfAPartTravelsBothWays) {
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  AddCamera(part.brep, "Side", 0);
  const std::string out = Export("side");

  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  auto cameras = d->instancesOf("camera_model_d3");
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]->str("name").value_or(""), "Side");
  auto models = d->instancesOf("draughting_model");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]->str("name").value_or(""), "Side");
  auto views = d->instancesOf("model_geometric_view");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->ref("item"), cameras[0]);
  EXPECT_EQ(views[0]->ref("rep"), models[0]);
  auto relationships = d->instancesOf("mechanical_design_and_draughting_relationship");
  ASSERT_EQ(relationships.size(), 1u);
  EXPECT_EQ(relationships[0]->ref("rep_1"), models[0]);
  // Without PMI the view is related to the shape it shows.
  Entity shape = relationships[0]->ref("rep_2");
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->isa("shape_representation"));
  std::vector<Entity> mapped = d->instancesOf("mapped_item");
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0]->ref("mapping_source")->ref("mapped_representation"), shape);
  EXPECT_EQ(mapped[0]->ref("mapping_source")->ref("mapping_origin"), cameras[0]);
  // The view volume: parallel, the view plane 100 along the viewing direction.
  Entity volume = cameras[0]->ref("perspective_of_volume");
  EXPECT_EQ(volume->enumName("projection_type").value_or(""), "parallel");
  EXPECT_DOUBLE_EQ(volume->real("view_plane_distance").value_or(0), 100.0);
  EXPECT_DOUBLE_EQ(volume->ref("view_window")->real("size_in_x").value_or(0), 80.0);
  EXPECT_DOUBLE_EQ(volume->ref("view_window")->real("size_in_y").value_or(0), 60.0);
  const std::vector<std::string>& lines = d->header().description;
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("(PMI)") != l.npos; }),
            lines.end());

  std::vector<CameraLook> back = Import(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "Side");
  EXPECT_EQ(back[0].projection, V3_CAMERA_PARALLEL);
  EXPECT_EQ(back[0].defaultView, 0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[0].orientation[i], kSide[i], 1e-9) << i;
  ExpectNear(back[0].eye, kEye, "eye");
  ExpectNear(back[0].target, kTarget, "target");
  EXPECT_DOUBLE_EQ(back[0].width, 80.0);
  EXPECT_DOUBLE_EQ(back[0].height, 60.0);

#ifdef PONTREL_TEST_WITH_OCCT
  test_support::XdeDocument doc(out, test_support::XdeRead::Shapes);
  ASSERT_TRUE(doc.ok());
  TDF_LabelSequence labels;
  doc.Views()->GetViewLabels(labels);
  ASSERT_EQ(labels.Length(), 1);
  Handle(XCAFDoc_View) view;
  ASSERT_TRUE(labels.Value(1).FindAttribute(XCAFDoc_View::GetID(), view));
  Handle(XCAFView_Object) o = view->GetObject();
  EXPECT_STREQ(o->Name()->ToCString(), "Side");
  EXPECT_EQ(o->Type(), XCAFView_ProjectionType_Parallel);
  // Open CASCADE looks along the view reference system's axis, with the up direction axis x
  // reference direction.
  EXPECT_NEAR(o->ViewDirection().X(), -1.0, 1e-9);
  EXPECT_NEAR(o->UpDirection().Z(), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(o->WindowHorizontalSize(), 80.0);
  EXPECT_DOUBLE_EQ(o->WindowVerticalSize(), 60.0);
#endif
}

}  // namespace
