// Saved views on import: the automatic rules by writing system, the reading of one camera
// under each view-window rule, section planes, and the number of views of real files against
// Open CASCADE's XDE reader.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "AxFreeGuard.h"
#include "NotConverted.h"
#include "S2GModelStore.h"
#include "S2GViewConverter.h"
#include "import_test_support.h"
#include "test_support/cameras.h"
#include "test_support/corpus.h"
#include "test_support/report_capture.h"

#include <TDF_LabelSequence.hxx>

#include "test_support/occt_xde.h"

namespace {

using Vec = std::array<double, 3>;

// ---- automatic rules ----------------------------------------------------------------------------
struct RuleCase {
  int cadId;
  const char* preprocessor;
  const char* system;
  int rule;
  bool swapped;
};

TEST(S2GViewRules, ByWritingSystem) {
  const RuleCase cases[] = {
      {117, "CATIA Version 5-6 Release 2017", "", 11, true},
      {117, "CATIA Version 5-6 Release 2019", "", 1, true},
      {117, "CATIA Version 5-6 Release 2021", "", 0, false},
      {117, "CATIA Version 5 Release 21 (IN-10)", "", 0, false},
      {117, "", "", 11, true},
      {117, "CATIA V5 R2", "", 11, true},
      {104, "", "CREO PARAMETRIC BY PTC INC, 2024325", 2, false},
      {104, "", "CREO PARAMETRIC BY PTC INC, 2024330", 0, false},
      {104, "", "CREO PARAMETRIC BY PTC INC, 2023294", 0, false},
      {104, "", "CREO PARAMETRIC BY PTC INC, 2022100", 2, false},
      {104, "", "", 2, false},
      {105, "", "SIEMENS PLM Software NX 12.0", 2, false},
      {105, "", "SIEMENS PLM Software NX 1980", 0, false},
      {105, "", "SIEMENS PLM Software NX", 0, false},
      {105, "", "", 2, false},
      {109, "", "", 3, false},
      {195, "3DEXPERIENCE Platform3DEXPERIENCE R2017x", "", 1, true},
      {195, "3DEXPERIENCE Platform3DEXPERIENCE R2019x", "", 0, false},
      {-100, "anything", "anything", 0, false},
  };
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  for (const RuleCase& c : cases) {
    S2GRunContext run;
    run.sourceCadId = c.cadId;
    S2GModelStore store(run);
    store.PreprocessorVersion = c.preprocessor;
    store.OriginatingSystem = c.system;
    EXPECT_EQ(S2GViewConverter::GetViewWindowRule(store), c.rule) << c.cadId << " " << c.preprocessor << c.system;
    EXPECT_EQ(S2GViewConverter::UseSwapMdadr(options, store), c.swapped)
        << c.cadId << " " << c.preprocessor << c.system;
  }
  // Given methods win over the writing system.
  S2GRunContext run;
  run.sourceCadId = 117;
  S2GModelStore store(run);
  options.SavedViewMethodAuto = false;
  options.SwapMDADR = 0;
  EXPECT_FALSE(S2GViewConverter::UseSwapMdadr(options, store));
  options.SwapMDADR = 1;
  EXPECT_TRUE(S2GViewConverter::UseSwapMdadr(options, store));
}

// ---- one camera ---------------------------------------------------------------------------------
// A camera at (10, 20, 30), axis and reference direction as given, projection point, window
// 80 x 60 at (-40, -30, d) with its axis, and what shape_clipping holds (empty: a plain camera).
std::string CameraData(const char* axis, const char* ref, const char* projection, double d,
                       const char* windowAxis = "(0.,0.,1.)", const char* clipping = "") {
  std::string s;
  s += "#1=CARTESIAN_POINT('',(10.,20.,30.));\n";
  s += std::string("#2=DIRECTION('',") + axis + ");\n";
  s += std::string("#3=DIRECTION('',") + ref + ");\n";
  s += "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";
  s += std::string("#5=CARTESIAN_POINT('',") + projection + ");\n";
  s += "#6=CARTESIAN_POINT('',(-40.,-30.," + std::to_string(d) + "));\n";
  s += std::string("#7=DIRECTION('',") + windowAxis + ");\n";
  s += "#8=DIRECTION('',(1.,0.,0.));\n";
  s += "#9=AXIS2_PLACEMENT_3D('',#6,#7,#8);\n";
  s += "#10=PLANAR_BOX('',80.,60.,#9);\n";
  s += "#11=VIEW_VOLUME(.CENTRAL.,#5,50.,0.,.F.,0.,.F.,.F.,#10);\n";
  s += "#20=PLANE('',#4);\n#21=PLANE('',#9);\n";
  s += "#22=CAMERA_MODEL_D3_MULTI_CLIPPING_UNION('',(#20,#21));\n";
  if (*clipping)
    s += std::string("#12=CAMERA_MODEL_D3_MULTI_CLIPPING('V1',#4,#11,") + clipping + ");\n";
  else
    s += "#12=CAMERA_MODEL_D3('V1',#4,#11);\n";
  return s;
}

constexpr const char* kAp242 = "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }";

class ImportCamera : public importtest::ImportTest {
 protected:
  // The camera read from the data under the rule, on a fresh part's representation.
  struct Result {
    int rc = -1;
    std::array<double, 9> orientation{};
    Vec eye{}, target{};
    double width = 0, height = 0;
    int projection = -1;
    bool clip = false;
    Vec clipPoint{};
    std::string name, report;
  };
  Result Read(const std::string& data, int rule) {
    Result r;
    auto design = importtest::ParseData(data, kAp242);
    EXPECT_TRUE(design);
    if (!design) return r;
    GxbPart part;
    EXPECT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    options.SavedViewMethodAuto = false;
    options.ViewWindowConversionRule = rule;
    S2GModelStore store(run);
    S2GViewConverter converter(&options);
    {
      test_support::ReportCapture capture(1);
      r.rc = converter.ConvertCamera(v3_CastCompRepToElementOwner(part.brep), design->byId(12), {}, &store);
      r.report = capture.text();
    }
    int count = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> guard(&list);
    if (v3_GetCompRepAllAttributeOfTypeInMainOwner(part.brep, V3_ATTRIBUTE_CAMERA, &count, &list) != 0 || count != 1)
      return r;
    int flag = 0, eyeSet = 0, targetSet = 0;
    ax_GetCameraData2(list[0], &flag, &r.projection, r.orientation.data(), r.eye.data(), &eyeSet);
    ax_GetCameraTarget(list[0], &targetSet, r.target.data());
    ax_GetCameraZoom(list[0], &r.width, &r.height);
    Vec a{}, b{};
    r.clip = ax_GetCameraClippingPlane(list[0], r.clipPoint.data(), a.data(), b.data()) == 0;
    char name[258] = {};
    int length = 0;
    if (ax_GetCameraName(list[0], &length, name) == 0) r.name.assign(name, length);
    return r;
  }
};

void ExpectVec(const Vec& a, const Vec& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << what << "[" << i << "]";
}

struct CameraCase {
  const char* what;
  int rule;
  const char* projection;
  std::array<double, 9> orientation;
  Vec eye, target;
  const char* warning;  // nullptr: none
};

TEST_F(ImportCamera, UnderEachViewWindowRule) {
  const CameraCase cases[] = {
      // Directions reversed, target 25 behind the window along the reversed axis.
      {"rule 0", 0, "(0.,0.,0.)", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {10, 20, 30}, {10, 20, 55}, nullptr},
      {"rule 2 keeps directions", 2, "(0.,0.,0.)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30}, {10, 20, 5}, nullptr},
      {"rule 8 swaps", 8, "(0.,0.,0.)", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {10, 20, 55}, {10, 20, 30}, nullptr},
      {"rule 1 takes the projection point", 3, "(1.,2.,3.)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30}, {1, 2, 3},
       nullptr},
      {"projection point off the origin", 0, "(0.,0.,50.)", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {10, 20, 30},
       {10, 20, 55}, "View Volume Projection point should be [0,0,0]"},
  };
  for (const CameraCase& c : cases) {
    ax_clrall();
    Result r = Read(CameraData("(0.,0.,1.)", "(1.,0.,0.)", c.projection, 25.0), c.rule);
    ASSERT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.name, "V1") << c.what;
    EXPECT_EQ(r.projection, V3_CAMERA_PERSPECTIVE) << c.what;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.orientation[i], c.orientation[i], 1e-9) << c.what << " " << i;
    ExpectVec(r.eye, c.eye, c.what);
    ExpectVec(r.target, c.target, c.what);
    EXPECT_DOUBLE_EQ(r.width, 80.0) << c.what;
    EXPECT_DOUBLE_EQ(r.height, 60.0) << c.what;
    if (c.warning)
      EXPECT_NE(r.report.find(c.warning), std::string::npos) << c.what << r.report;
    else
      EXPECT_EQ(r.report.find("WARNING"), std::string::npos) << c.what << r.report;
  }
}

// A view reference system that gives no direction to look in: the camera would be one no writer
// can place (the export failed on it, after the import had taken it). Left out, with its reason.
TEST_F(ImportCamera, ViewsLookingNowhereAreLeftOutWithTheirReason) {
  struct NowhereCase {
    const char* axis;
    const char* ref;
    const char* reason;
  };
  const NowhereCase cases[] = {
      {"(0.,0.,0.)", "(1.,0.,0.)", "an axis without length"},
      {"(0.,0.,1.)", "(0.,0.,0.)", "a reference direction without length"},
      {"(1.,0.,0.)", "(1.,0.,0.)", "its axis along its reference direction"},
  };
  for (const NowhereCase& c : cases) {
    ax_clrall();
    Result r = Read(CameraData(c.axis, c.ref, "(0.,0.,0.)", 25.0), 0);
    EXPECT_EQ(r.rc, 35) << c.reason;
    EXPECT_TRUE(r.name.empty()) << c.reason << ": a camera was made";
    EXPECT_NE(r.report.find("WARNING"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("View 'V1' is not converted: its view reference system #4 has " + std::string(c.reason)),
              std::string::npos)
        << r.report;
  }
}

TEST_F(ImportCamera, SectionPlanes) {
  // Two planes at the top: the first is the section, without a word.
  Result two = Read(CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0, "(0.,0.,1.)", "(#20,#21)"), 0);
  ASSERT_EQ(two.rc, 0);
  EXPECT_TRUE(two.clip);
  ExpectVec(two.clipPoint, {10, 20, 30}, "plane");
  EXPECT_EQ(two.report.find("WARNING"), std::string::npos) << two.report;
  // A union of two planes cannot be one section: none, and the user is told.
  ax_clrall();
  Result combined = Read(CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0, "(0.,0.,1.)", "(#22)"), 0);
  ASSERT_EQ(combined.rc, 0);
  EXPECT_FALSE(combined.clip);
  EXPECT_NE(combined.report.find("Combination of sections is unsupported in GUX. (View : 'V1')"), std::string::npos)
      << combined.report;
}

// Unions and intersections naming one another: two per level, each naming both of the next
// level, 40 levels over the two planes. Each is opened once (the paths through them number
// 2^40) and each plane is found once.
TEST_F(ImportCamera, SharedClippingCombinationsAreOpenedOnce) {
  const int levels = 40;
  auto node = [](int level, int which) { return "#" + std::to_string(100 + 2 * level + which); };
  std::string clipping;
  for (int level = 0; level < levels; ++level)
    for (int which = 0; which < 2; ++which) {
      const std::string below =
          level + 1 == levels ? "(#20,#21)" : "(" + node(level + 1, 0) + "," + node(level + 1, 1) + ")";
      clipping += node(level, which) + "=CAMERA_MODEL_D3_MULTI_CLIPPING_" + (which ? "INTERSECTION" : "UNION") +
                  "(''," + below + ");\n";
    }
  const std::string top = "(" + node(0, 0) + ")";
  auto design = importtest::ParseData(
      CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0, "(0.,0.,1.)", top.c_str()) + clipping, kAp242);
  ASSERT_TRUE(design);
  const std::vector<stepkit::Instance*> planes = S2GViewConverter::GetCameraClippingPlanes(design->byId(12));
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0]->id(), 20u);
  EXPECT_EQ(planes[1]->id(), 21u);
}

TEST_F(ImportCamera, FailureCodes) {
  auto design = importtest::ParseData(CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0) +
                                          "#30=CAMERA_MODEL_D3('no system',$,#11);\n"
                                          "#31=CAMERA_MODEL_D3('no volume',#4,$);\n",
                                      kAp242);
  ASSERT_TRUE(design);
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  GxHandle owner = v3_CastCompRepToElementOwner(part.brep);
  S2GModelStore store(run);
  S2GViewConverter converter(&options);
  EXPECT_EQ(converter.ConvertCamera(nullptr, design->byId(12), {}, &store), 10);
  EXPECT_EQ(converter.ConvertCamera(owner, nullptr, {}, &store), 20);
  EXPECT_EQ(converter.ConvertCamera(owner, design->byId(30), {}, &store), 30);
  EXPECT_EQ(converter.ConvertCamera(owner, design->byId(31), {}, &store), 40);
  // Cameras on the owner's component.
  options.ConvertViewOwnerRule = false;
  GxHandle loose = nullptr, rep = nullptr;
  ASSERT_EQ(v3_CreateComponent(importtest::Model3(), V3_COMPONENT_PART, &loose), 0);
  ASSERT_EQ(v3_CreateComponentRepresentation(loose, &rep), 0);
  EXPECT_EQ(converter.ConvertCamera(v3_CastCompRepToElementOwner(rep), design->byId(12), {}, &store), 0);
}

// An annotation plane in a view is shown through the annotations it holds: when one of them
// came in with the PMI import the view has nothing it cannot show; when none did, the user is
// told once.
TEST_F(ImportCamera, AnnotationPlaneShownThroughItsAnnotations) {
  auto design = importtest::ParseData(CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0) +
                                          "#30=ANNOTATION_CURVE_OCCURRENCE('',(),#20);\n"
                                          "#31=ANNOTATION_PLANE('',(),#20,(#30));\n",
                                      kAp242);
  ASSERT_TRUE(design);
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    S2GModelStore store(run);
    if (linked) store.AddLinkedElement(design->byId(30), part.component);
    ResetNotConvertedReports();
    S2GViewConverter converter(&options);
    test_support::ReportCapture capture(1);
    EXPECT_EQ(converter.ConvertCamera(v3_CastCompRepToElementOwner(part.brep), design->byId(12), {design->byId(31)},
                                      &store),
              0);
    EXPECT_EQ(capture.text().find("Saved-view annotation visibility not converted") != std::string::npos, !linked)
        << capture.text();
  }
}

// Two cameras in one draughting model share its other items; a camera listed in two models
// keeps the items of the first.
TEST(S2GViewCollect, CamerasAndTheirItems) {
  auto design = importtest::ParseData(CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0) +
                                          "#13=CAMERA_MODEL_D3('V2',#4,#11);\n"
                                          "#40=DRAUGHTING_MODEL('A',(#12,#13,#1,#6,#20,#21,#9),$);\n"
                                          "#41=DRAUGHTING_MODEL('B',(#12,#20),$);\n",
                                      kAp242);
  ASSERT_TRUE(design);
  S2GViewConverter::CameraMap a = S2GViewConverter::CollectViewCameras(design->byId(40));
  ASSERT_EQ(a.size(), 2u);
  for (const auto& [camera, items] : a) EXPECT_EQ(items.size(), 5u);
  S2GViewConverter::CameraMap merged = a;
  for (auto& entry : S2GViewConverter::CollectViewCameras(design->byId(41))) merged.emplace(entry);
  EXPECT_EQ(merged[design->byId(12)].size(), 5u);
}

// The drawing form of a view: a presentation representation presents the shape through a mapped
// item, and a camera_usage places the camera on that presentation; a presentation_view shows
// its images. The camera sees the presentation's items and is read in its context; the view's
// own image and other maps give no camera.
TEST(S2GViewCollect, CamerasOfPresentationsThatMapTheShape) {
  auto design = importtest::ParseData(
      CameraData("(0.,0.,1.)", "(1.,0.,0.)", "(0.,0.,0.)", 25.0) +
          "#30=SHAPE_REPRESENTATION('shape',(#4),$);\n"
          "#31=REPRESENTATION_MAP(#4,#30);\n#32=MAPPED_ITEM('',#31,#9);\n"
          "#33=STYLED_ITEM('',(),#32);\n"
          "#34=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#33,#32,#9),$);\n"
          "#35=CAMERA_USAGE(#12,#34);\n"
          "#36=(CAMERA_IMAGE()CAMERA_IMAGE_3D_WITH_SCALE()GEOMETRIC_REPRESENTATION_ITEM()MAPPED_ITEM(#35,#10)"
          "REPRESENTATION_ITEM(''));\n"
          "#37=PRESENTATION_VIEW('V1',(#36),$);\n"
          "#40=SHAPE_REPRESENTATION('other shape',(#9),$);\n",
      kAp242);
  ASSERT_TRUE(design);
  S2GViewConverter::CameraMap cameras = S2GViewConverter::CollectPresentationCameras(design->byId(30));
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras.begin()->first, design->byId(12));
  EXPECT_EQ(cameras.begin()->second, (S2GViewConverter::EntitySet{design->byId(33), design->byId(32), design->byId(9)}));
  EXPECT_EQ(S2GViewConverter::CameraModel(design->byId(12)), design->byId(34));
  EXPECT_TRUE(S2GViewConverter::CollectPresentationCameras(design->byId(40)).empty());
}

// ---- real files ---------------------------------------------------------------------------------
// Every saved view of the NIST files becomes a camera: one per camera_model_d3 of a draughting
// model, as many as Open CASCADE's XDE reader finds where it reads the file's views at all.
TEST(ImportViewsCorpus, ViewCountEqualsTheFilesAndXde) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const std::string& name : test_support::CorpusFiles()) {
    if (name.rfind("nist/", 0) != 0) continue;
    const std::string path = test_support::CorpusDir() + "/" + name;
    // The views the file holds, and whether a view's model is also a tessellated shape.
    int inFile = 0;
    bool complexModel = false;
    {
      stepkit::CollectMessages msgs;
      auto design = stepkit::read(path, {}, msgs);
      ASSERT_TRUE(design) << name;
      design->buildBackRefs();
      for (stepkit::Instance* camera : design->instancesOf(stepkit::entity::camera_model_d3)) {
        std::vector<stepkit::Instance*> models = design->referrers(camera, stepkit::entity::draughting_model);
        if (models.empty()) continue;
        ++inFile;
        for (std::string_view partial : models[0]->partialNames())
          complexModel = complexModel || partial == "tessellated_shape_representation";
      }
    }
    ax_clrall();
    ov_TzStepToVztOpt options;
    options.SetDefaults();
    options.XConvertView = true;
    {
      STEP2GUX driver(options);
      ASSERT_EQ(driver.ReadStep(path), 0) << name;
    }
    const int ours = static_cast<int>(test_support::ModelCameras().size());
    EXPECT_GT(inFile, 0) << name;
    EXPECT_EQ(ours, inFile) << name;
    ++files;
    test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
    ASSERT_TRUE(doc.ok()) << name;
    TDF_LabelSequence views;
    doc.Views()->GetViewLabels(views);
    if (complexModel) {
      // Known difference: Open CASCADE 7.6 does not know the complex draughting models
      // (draughting_model with shape_representation and tessellated_shape_representation)
      // of these files and gives up on all their views.
      EXPECT_EQ(views.Length(), 0) << name;
    } else {
      EXPECT_EQ(ours, views.Length()) << name;
    }
  }
  if (files == 0) GTEST_SKIP() << "no NIST files in the corpus";
}

}  // namespace
