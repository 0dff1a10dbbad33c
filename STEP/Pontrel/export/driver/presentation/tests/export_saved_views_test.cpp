// Saved views on export: cameras and captures of small models written to STEP, then read back
// by our own import and by Open CASCADE's XDE reader; both must find the camera the model held.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "gux_ann.h"
#include "GUX2STEP.h"
#include "export_test_util.h"
#include "presentation_test_util.h"
#include "test_support/cameras.h"
#include "test_support/corpus.h"
#include "test_support/files.h"

#include <TCollection_HAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_View.hxx>
#include <XCAFView_Object.hxx>

#include "test_support/occt_xde.h"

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

// The file read by our import into a fresh model, views and visibility on; its result.
// windowRule: the view-window rule, or -1 for the automatic choice.
long ImportWithViews(const std::string& path, int windowRule = -1) {
  ax_clrall();
  PontrelSettings::SetTextEncoding(-1);
  PontrelSettings::SetConvertVisibility(true);
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  options.XConvertView = true;
  if (windowRule >= 0) {
    options.SavedViewMethodAuto = false;
    options.ViewWindowConversionRule = windowRule;
  }
  STEP2GUX driver(options);
  return driver.ReadStep(path);
}

class ExportSavedViews : public ::testing::Test {
 protected:
  ExportSavedViews() { ax_clrall(); }
  ~ExportSavedViews() override { ax_clrall(); }

  // The current model written as a neutral file and exported with views; the STEP path.
  std::string Export(const std::string& name, int protocol = 5, int swap = 0, int windowRule = 0) {
    const std::string vzt = dir.file(name + ".qelt");
    EXPECT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    options.XConvertView = true;
    options.SwapMDADR = swap;
    options.ViewWindowConversionRule = windowRule;
    const std::string out = dir.file(name + ".stp");
    run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    return out;
  }

  // The file read by our import with views on: the cameras it made.
  std::vector<CameraLook> Import(const std::string& path, int windowRule = -1) {
    EXPECT_EQ(ImportWithViews(path, windowRule), 0);
    std::vector<CameraLook> looks;
    for (GxHandle c : test_support::ModelCameras()) looks.push_back(LookOf(c));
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
  GxHandle camera = AddCamera(part.brep, "Side", 0);
  // A note the view shows; the note itself is not written, and the run says so.
  GxHandle note = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(100, part.brep, &note), 0);
  ASSERT_EQ(ax_SetCameraPmiVisibility(camera, note, V3_VIEW_SHOWN), 0);
  const std::string out = Export("side");
  EXPECT_NE(run.report.find("Saved-view annotation visibility not converted"), std::string::npos) << run.report;

  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  auto cameras = d->instancesOf(stepkit::entity::camera_model_d3);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]->str(stepkit::attr::name).value_or(""), "Side");
  auto models = d->instancesOf(stepkit::entity::draughting_model);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]->str(stepkit::attr::name).value_or(""), "Side");
  auto views = d->instancesOf(stepkit::entity::model_geometric_view);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->ref(stepkit::attr::item), cameras[0]);
  EXPECT_EQ(views[0]->ref(stepkit::attr::rep), models[0]);
  auto relationships = d->instancesOf(stepkit::entity::mechanical_design_and_draughting_relationship);
  ASSERT_EQ(relationships.size(), 1u);
  EXPECT_EQ(relationships[0]->ref(stepkit::attr::rep_1), models[0]);
  // Without PMI the view is related to the shape it shows.
  Entity shape = relationships[0]->ref(stepkit::attr::rep_2);
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->isa(stepkit::entity::shape_representation));
  std::vector<Entity> mapped = d->instancesOf(stepkit::entity::mapped_item);
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0]->ref(stepkit::attr::mapping_source)->ref(stepkit::attr::mapped_representation), shape);
  EXPECT_EQ(mapped[0]->ref(stepkit::attr::mapping_source)->ref(stepkit::attr::mapping_origin), cameras[0]);
  // The view volume: parallel, the view plane 100 along the viewing direction.
  Entity volume = cameras[0]->ref(stepkit::attr::perspective_of_volume);
  EXPECT_EQ(volume->enumName(stepkit::attr::projection_type).value_or(""), "parallel");
  EXPECT_DOUBLE_EQ(volume->real(stepkit::attr::view_plane_distance).value_or(0), 100.0);
  EXPECT_DOUBLE_EQ(volume->ref(stepkit::attr::view_window)->real(stepkit::attr::size_in_x).value_or(0), 80.0);
  EXPECT_DOUBLE_EQ(volume->ref(stepkit::attr::view_window)->real(stepkit::attr::size_in_y).value_or(0), 60.0);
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
}

// What a view of the file holds, by the view's name.
struct ViewShape {
  std::string entity;     // type of the view's model
  std::string viewEntity;  // model_geometric_view, default_model_geometric_view or none
  bool camera = false;
  std::string projection;
  double distance = 0, width = 0, height = 0;
  bool pmiSideFirst = false;  // the PMI side is rep_1 of the relationship
  bool mappedAtCamera = false;
};

std::map<std::string, ViewShape> ViewsOf(const stepkit::Design& d) {
  std::map<std::string, ViewShape> out;
  for (Entity relationship : d.instancesOf(stepkit::entity::mechanical_design_and_draughting_relationship)) {
    Entity rep1 = relationship->ref(stepkit::attr::rep_1), rep2 = relationship->ref(stepkit::attr::rep_2);
    Entity model = rep1 && rep1->isa(stepkit::entity::draughting_model) ? rep1 : rep2;
    ViewShape v;
    v.pmiSideFirst = model == rep2;
    v.entity = std::string(model->typeName());
    v.viewEntity = "none";
    for (Entity view : d.referrers(model, stepkit::entity::model_geometric_view))
      v.viewEntity = std::string(view->typeName());
    for (Entity item : model->agg(stepkit::attr::items)->refs()) {
      if (item->isa(stepkit::entity::camera_model_d3)) {
        v.camera = true;
        Entity volume = item->ref(stepkit::attr::perspective_of_volume);
        v.projection = std::string(volume->enumName(stepkit::attr::projection_type).value_or(""));
        v.distance = volume->real(stepkit::attr::view_plane_distance).value_or(0);
        v.width = volume->ref(stepkit::attr::view_window)->real(stepkit::attr::size_in_x).value_or(0);
        v.height = volume->ref(stepkit::attr::view_window)->real(stepkit::attr::size_in_y).value_or(0);
      }
      if (item->isa(stepkit::entity::mapped_item))
        v.mappedAtCamera = item->ref(stepkit::attr::mapping_source)
                               ->ref(stepkit::attr::mapping_origin)
                               ->isa(stepkit::entity::camera_model_d3);
    }
    out[std::string(model->str("representation.name").value_or(""))] = v;
  }
  return out;
}

GxHandle AddCameraAt(GxHandle owner, const char* name, int defaultView, int perspective, const Vec& eye,
                     const Vec& target, double width, double height) {
  GxHandle camera = nullptr;
  EXPECT_EQ(v3_CreateCamera3(owner, defaultView, perspective, kSide.data(), eye.data(), 1, &camera), 0);
  ax_AddCameraName(camera, name);
  ax_AddCameraTarget(camera, target.data());
  ax_AddCameraZoom2Dir(camera, width, height);
  return camera;
}

// Views of one part under the cases of the practice: default and other views, the first
// edition's view model, captures, the side of the relationship, and the window a camera gets.
TEST_F(ExportSavedViews, ViewsOfAPart) {
  struct Case {
    const char* what;
    int protocol;
    int swap;
    std::function<void(GxHandle)> views;
    std::map<std::string, ViewShape> expected;
  };
  const Case cases[] = {
      {"one default and another", 5, 0,
       [](GxHandle rep) {
         AddCamera(rep, "Home", 1);
         AddCamera(rep, "Side", 0);
       },
       {{"Home", {"draughting_model", "default_model_geometric_view", true, "parallel", 100, 80, 60, false, true}},
        {"Side", {"draughting_model", "model_geometric_view", true, "parallel", 100, 80, 60, false, true}}}},
      {"two defaults are plain views", 5, 0,
       [](GxHandle rep) {
         AddCamera(rep, "A", 1);
         AddCamera(rep, "B", 1);
       },
       {{"A", {"draughting_model", "model_geometric_view", true, "parallel", 100, 80, 60, false, true}},
        {"B", {"draughting_model", "model_geometric_view", true, "parallel", 100, 80, 60, false, true}}}},
      {"first edition: characterized model, no view entity", 4, 0, [](GxHandle rep) { AddCamera(rep, "Side", 0); },
       {{"Side",
         {"characterized_representation_and_draughting_model", "none", true, "parallel", 100, 80, 60, false, true}}}},
      {"capture: no camera, mapped at a placement", 5, 0,
       [](GxHandle rep) {
         GxHandle capture = nullptr;
         gxbAddCapture(rep, "Shot", "Capture", &capture);
         gxbAddCapture(rep, "Other", "movie", &capture);
       },
       {{"Shot", {"draughting_model", "none", false, "", 0, 0, 0, false, false}}}},
      {"swapped relationship", 5, 1, [](GxHandle rep) { AddCamera(rep, "Side", 0); },
       {{"Side", {"draughting_model", "model_geometric_view", true, "parallel", 100, 80, 60, true, true}}}},
      {"eye on the target: half the window away", 5, 0,
       [](GxHandle rep) { AddCameraAt(rep, "Near", 0, 0, kTarget, kTarget, 80, 60); },
       {{"Near", {"draughting_model", "model_geometric_view", true, "parallel", 40, 80, 60, false, true}}}},
      {"perspective of 90 degrees at 50", 5, 0,
       [](GxHandle rep) { AddCameraAt(rep, "Wide", 0, 1, {55, 10, 15}, kTarget, 100, 40); },
       {{"Wide", {"draughting_model", "model_geometric_view", true, "central", 50, 100, 100, false, true}}}},
      {"no zoom", 5, 0, [](GxHandle rep) { AddCameraAt(rep, "Flat", 0, 0, kEye, kTarget, 0, 0); },
       {{"Flat", {"draughting_model", "model_geometric_view", true, "parallel", 100, 100, 100, false, true}}}},
      {"no width", 5, 0, [](GxHandle rep) { AddCameraAt(rep, "Tall", 0, 0, kEye, kTarget, 0, 60); },
       {{"Tall", {"draughting_model", "model_geometric_view", true, "parallel", 100, 60, 60, false, true}}}},
  };
  for (const Case& c : cases) {
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
    c.views(part.brep);
    const std::string out = Export("part_views", c.protocol, c.swap);
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d) << c.what;
    std::map<std::string, ViewShape> found = ViewsOf(*d);
    ASSERT_EQ(found.size(), c.expected.size()) << c.what;
    for (const auto& [name, want] : c.expected) {
      SCOPED_TRACE(std::string(c.what) + ": " + name);
      ASSERT_TRUE(found.count(name));
      const ViewShape& got = found[name];
      EXPECT_EQ(got.entity, want.entity);
      EXPECT_EQ(got.viewEntity, want.viewEntity);
      EXPECT_EQ(got.camera, want.camera);
      EXPECT_EQ(got.projection, want.projection);
      EXPECT_NEAR(got.distance, want.distance, 1e-9);
      EXPECT_NEAR(got.width, want.width, 1e-9);
      EXPECT_NEAR(got.height, want.height, 1e-9);
      EXPECT_EQ(got.pmiSideFirst, want.pmiSideFirst);
      EXPECT_EQ(got.mappedAtCamera, want.mappedAtCamera);
    }
  }
}

// The view volume written under each window rule a target system asks for comes back under
// the import's rule for it.
TEST_F(ExportSavedViews, WindowRulesComeBack) {
  struct Rules {
    int exported, imported;
  };
  for (Rules r : {Rules{0, 0}, Rules{2, 2}, Rules{7, 3}}) {
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
    AddCamera(part.brep, "Side", 0);
    const std::string out = Export("rule" + std::to_string(r.exported), 5, 0, r.exported);
    std::vector<CameraLook> back = Import(out, r.imported);
    SCOPED_TRACE(r.exported);
    ASSERT_EQ(back.size(), 1u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[0].orientation[i], kSide[i], 1e-9) << i;
    ExpectNear(back[0].eye, kEye, "eye");
    ExpectNear(back[0].target, kTarget, "target");
    EXPECT_DOUBLE_EQ(back[0].width, 80.0);
    EXPECT_DOUBLE_EQ(back[0].height, 60.0);
  }
}

// A section plane and a perspective camera come back as they left.
TEST_F(ExportSavedViews, SectionAndPerspectiveComeBack) {
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  GxHandle camera = AddCameraAt(part.brep, "Cut", 1, 1, {55, 10, 15}, kTarget, 100, 100);
  const double point[3] = {1, 2, 3}, normal[3] = {0, 0, 1}, reference[3] = {1, 0, 0};
  ASSERT_EQ(ax_SetCameraClippingPlane(camera, point, normal, reference), 0);
  const std::string out = Export("cut");
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->instancesOf(stepkit::entity::camera_model_d3_multi_clipping).size(), 1u);

  std::vector<CameraLook> back = Import(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].projection, V3_CAMERA_PERSPECTIVE);
  EXPECT_EQ(back[0].defaultView, 1);
  ExpectNear(back[0].eye, {55, 10, 15}, "eye");
  ExpectNear(back[0].target, kTarget, "target");
  EXPECT_NEAR(back[0].width, 100.0, 1e-9);
  ASSERT_TRUE(back[0].clip);
  ExpectNear(back[0].clipPoint, {1, 2, 3}, "plane point");
  ExpectNear(back[0].clipNormal, {0, 0, 1}, "plane normal");
}

// A view of an assembly that hides one occurrence: an invisible over-ride in the view's model,
// read back as the camera's hidden occurrence.
TEST_F(ExportSavedViews, HiddenOccurrenceInAView) {
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  const double shifted[16] = {1, 0, 0, 40, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GxbAssembly assembly;
  ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &assembly), 0);
  GxHandle camera = nullptr;
  ASSERT_EQ(gxbAddCamera(assembly.tree, "Front", &camera), 0);
  GxHandle first = nullptr, second = nullptr;
  ASSERT_EQ(v3_GetOccInstChildOccurrence(assembly.instances[0], &first), 0);
  ASSERT_EQ(v3_GetOccInstChildOccurrence(assembly.instances[1], &second), 0);
  ASSERT_EQ(ax_SetCameraElementVisibility(camera, v3_CastOccurrenceToElement(first), V3_VIEW_SHOWN), 0);
  ASSERT_EQ(ax_SetCameraElementVisibility(camera, v3_CastOccurrenceToElement(second), V3_VIEW_HIDDEN), 0);
  const std::string out = Export("pair_view");

  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  auto models = d->instancesOf(stepkit::entity::draughting_model);
  ASSERT_EQ(models.size(), 1u);
  int overrides = 0;
  for (Entity item : models[0]->agg(stepkit::attr::items)->refs()) {
    if (!item->isa(stepkit::entity::context_dependent_over_riding_styled_item)) continue;
    ++overrides;
    EXPECT_TRUE(item->ref(stepkit::attr::item)->isa(stepkit::entity::shape_representation));
    EXPECT_TRUE(
        item->ref(stepkit::attr::over_ridden_style)->ref(stepkit::attr::item)->isa(stepkit::entity::mapped_item));
    EXPECT_EQ(item->agg(stepkit::attr::style_context)->size(), 2u);
  }
  EXPECT_EQ(overrides, 2);
  auto invisibility = d->instancesOf(stepkit::entity::invisibility);
  ASSERT_EQ(invisibility.size(), 1u);
  EXPECT_EQ(invisibility[0]->agg(stepkit::attr::invisible_items)->size(), 1u);

  std::vector<CameraLook> back = Import(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "Front");
  auto instanceName = [](GxHandle element) {
    GxHandle instance = nullptr;
    char name[64] = {};
    int length = 0;
    if (v3_GetOccurrenceParentOccInst(v3_CastElementToOccurrence(element), &instance) != 0 ||
        v3_GetOccInstName(instance, sizeof name, &length, name) != 0)
      return std::string("?");
    return std::string(name, length);
  };
  ASSERT_EQ(back[0].shown.size(), 1u);
  ASSERT_EQ(back[0].hidden.size(), 1u);
  EXPECT_EQ(instanceName(back[0].shown[0]), "1");
  EXPECT_EQ(instanceName(back[0].hidden[0]), "2");
  // Hidden in the view only: both instances stay shown in the model.
  for (GxHandle element : {back[0].shown[0], back[0].hidden[0]}) {
    GxHandle instance = nullptr;
    int display = -1;
    ASSERT_EQ(v3_GetOccurrenceParentOccInst(v3_CastElementToOccurrence(element), &instance), 0);
    ASSERT_EQ(v3_GetOccInstDisplay(instance, &display), 0);
    EXPECT_EQ(display, 1) << instanceName(element);
  }

  // Hidden in the view only: Open CASCADE shows both instances of the assembly.
  test_support::XdeDocument doc(out, test_support::XdeRead::Styles);
  ASSERT_TRUE(doc.ok());
  TDF_LabelSequence free, components;
  doc.Shapes()->GetFreeShapes(free);
  ASSERT_EQ(free.Length(), 1);
  XCAFDoc_ShapeTool::GetComponents(free.Value(1), components);
  ASSERT_EQ(components.Length(), 2);
  for (Standard_Integer i = 1; i <= components.Length(); ++i)
    EXPECT_TRUE(doc.Colours()->IsVisible(components.Value(i))) << i;
  TDF_LabelSequence views;
  doc.Views()->GetViewLabels(views);
  EXPECT_EQ(views.Length(), 1);
}

// Each view Open CASCADE reads: name, projection, direction, up, window.
std::vector<std::string> XdeViews(const std::string& path, bool* read) {
  std::vector<std::string> out;
  test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
  *read = doc.ok();
  if (!doc.ok()) return out;
  TDF_LabelSequence labels;
  doc.Views()->GetViewLabels(labels);
  for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
    Handle(XCAFDoc_View) view;
    if (!labels.Value(i).FindAttribute(XCAFDoc_View::GetID(), view)) continue;
    Handle(XCAFView_Object) o = view->GetObject();
    char text[400];
    std::snprintf(text, sizeof text, "%s %d dir %.4f %.4f %.4f up %.4f %.4f %.4f window %.3f %.3f",
                  o->Name().IsNull() ? "" : o->Name()->ToCString(), static_cast<int>(o->Type()),
                  o->ViewDirection().X(), o->ViewDirection().Y(), o->ViewDirection().Z(), o->UpDirection().X(),
                  o->UpDirection().Y(), o->UpDirection().Z(), o->WindowHorizontalSize(), o->WindowVerticalSize());
    out.emplace_back(text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Real files with saved views through a round trip (import with views, export with views):
// the output holds every view of the file (the drawing form's too), and where Open CASCADE reads the original's views
// it reads the same views, seen the same way, from the output.
TEST(ExportSavedViewsCorpus, ViewsSurviveTheRoundTrip) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  etest::ScratchDir dir;
  int compared = 0;
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest()) {
    if (e.Has("external_ref")) continue;
    const std::string text = test_support::ReadFile(e.path);
    if (text.find("CAMERA_MODEL_D3") == std::string::npos) continue;
    SCOPED_TRACE(e.name);
    // The views of the file: cameras held by a draughting model, or placed by a camera_usage on
    // a presentation (the drawing form of a view).
    std::size_t inFile = 0;
    {
      auto original = etest::ReadBack(e.path);
      ASSERT_TRUE(original);
      original->buildBackRefs();
      for (Entity camera : original->instancesOf(stepkit::entity::camera_model_d3))
        if (!original->referrers(camera, stepkit::entity::draughting_model).empty() ||
            !original->referrers(camera, stepkit::entity::camera_usage).empty())
          ++inFile;
    }
    ASSERT_EQ(ImportWithViews(e.path), 0);
    const std::string vzt = dir.file("model.vzt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options;
    options.Protocol = 5;
    options.XConvertView = true;
    const std::string out = dir.file("out.stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto written = etest::ReadBack(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->instancesOf(stepkit::entity::camera_model_d3).size(), inFile);
    ++compared;
    bool readOriginal = false, readOutput = false;
    const std::vector<std::string> before = XdeViews(e.path, &readOriginal);
    const std::vector<std::string> after = XdeViews(out, &readOutput);
    ASSERT_TRUE(readOutput);
    EXPECT_EQ(after.size(), inFile);
    // Open CASCADE 7.6 reads no view of a file whose view models are also tessellated shapes
    // (the import's corpus test checks that reason); the others must come back the same.
    if (readOriginal && !before.empty()) {
      EXPECT_EQ(after, before);
    }
  }
  if (compared == 0) GTEST_SKIP() << "no corpus file with saved views";
}

}  // namespace
