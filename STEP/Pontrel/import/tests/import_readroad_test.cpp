// Read road: result codes, schema check, entity statistics, progress display and header
// analysis.
#include <filesystem>

#include "ProgressLine.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"

using namespace importtest;

namespace {

class ImportReadRoadTest : public ImportTest {};

TEST_F(ImportReadRoadTest, ResultCodes) {
  struct Case {
    std::string path;
    long result;
  } cases[] = {
      {FixturePath("part.stp"), 0},
      {FixturePath("no-such-file.stp"), 130},
      {FixturePath(""), 130},  // the fixture directory: not a regular file
      {FixturePath("garbage.stp"), 501},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Import(c.path), c.result) << c.path;
  }
  // the retry of an unreadable file leaves no temporary copy behind
  EXPECT_FALSE(std::filesystem::exists("stp2vzt" + std::to_string(::getpid()) + ".stp"));
}

TEST_F(ImportReadRoadTest, InputPathGivesDirectoryAndFullName) {
  ASSERT_EQ(Import(FixturePath("part.stp")), 0);
  EXPECT_EQ(run.inputFilePath, FixturePath("part.stp"));
  ASSERT_EQ(run.externalFileStack.size(), 1u);
  EXPECT_EQ(run.externalFileStack[0], FixturePath("part.stp"));

  // a relative path is taken from the current directory, and its directory kept for the
  // files it references
  SetUp();
  const std::string cwd = std::filesystem::current_path().string();
  const std::string relative = std::filesystem::relative(FixturePath("part.stp"), cwd).string();
  ASSERT_EQ(Import(relative), 0);
  EXPECT_EQ(run.inputFilePath, cwd + "/" + relative);
}

TEST_F(ImportReadRoadTest, SchemaCheck) {
  struct Case {
    std::vector<std::string> names;
    int32_t kindBefore;
    int32_t result;
    int32_t kindAfter;
  } cases[] = {
      {{"AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"}, 0, 0, 3},
      {{"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }"}, 0, 0, 4},
      {{"CONFIG_CONTROL_DESIGN"}, 0, 0, 1},
      {{"config_control_design"}, 0, 0, 1},
      {{"CONFIG_CONTROL_DESIGN"}, 3, 0, 3},  // the AP203 rows act only on a first file
      {{"CONFIGURATION_CONTROL_3D_DESIGN_MIM_LF"}, 0, 0, 2},
      {{"PDM_SCHEMA"}, 0, 0, 0},
      {{"AUTOMOTIVE_DESIGN"}, 1, 0, 3},
      {{"MY_OWN_SCHEMA"}, 0, 0, 0},
      {{}, 0, 2013, 0},
  };
  stepkit::Design design("hook");
  for (const Case& c : cases) {
    run.headerSchemaKind = c.kindBefore;
    EXPECT_EQ(SchemaCheckCallback(run, design, c.names), c.result) << (c.names.empty() ? "" : c.names[0]);
    EXPECT_EQ(run.headerSchemaKind, c.kindAfter) << (c.names.empty() ? "" : c.names[0]);
  }
}

TEST_F(ImportReadRoadTest, SchemaStringIsExtendedOncePerRun) {
  stepkit::Design design("hook");
  SchemaCheckCallback(run, design, {"A_SCHEMA", "B_SCHEMA"});
  EXPECT_EQ(run.schemaString, "STEP A_SCHEMA,B_SCHEMA");
  SchemaCheckCallback(run, design, {"C_SCHEMA"});
  EXPECT_EQ(run.schemaString, "STEP A_SCHEMA,B_SCHEMA");
}

TEST_F(ImportReadRoadTest, EntityStatisticsCountByKind) {
  stepkit::Design design("stats");
  design.create(stepkit::entity::product);
  design.create(stepkit::entity::advanced_face);
  design.create(stepkit::entity::advanced_face);
  design.create(stepkit::entity::edge_curve);
  design.create(stepkit::entity::oriented_edge);
  design.create(stepkit::entity::vertex_point);
  design.create(stepkit::entity::cartesian_point);
  STEP2GUX driver(options);
  S2GRunContext& run = driver.Run();
  run.productsDone = 7;
  driver.CountEntityTypes(&design);
  EXPECT_EQ(run.productCount, 1);
  EXPECT_EQ(run.faceCount, 2);
  EXPECT_EQ(run.edgeCount, 1);
  EXPECT_EQ(run.orientedEdgeCount, 1);
  EXPECT_EQ(run.vertexCount, 1);
  EXPECT_EQ(run.totalEntityCount, 7);
  EXPECT_EQ(run.productsDone, 0);  // the done counters restart with each statistics pass
  EXPECT_EQ(CountedEntityTotal(run), 6);
}

TEST_F(ImportReadRoadTest, ProgressLines) {
  struct Step {
    bool reader;
    int32_t count;
    std::string shown;
  };
  SetProgressOnTerminal(1);  // the terminal's form: a carriage return per figure
  run.totalEntityCount = 1000;
  run.fixedMainMeter = -1;
  const Step steps[] = {
      {false, 1000, "\rSTATUS : Translated  75% of STEP file"},
      {false, 1000, ""},  // 100 was shown: nothing new
      {false, 500, "\rSTATUS : Translated  37% of STEP file"},
      {false, 400, ""},  // below what was shown
      {true, 950, "\rSTATUS : Read 100% of STEP file      \n"},
  };
  for (const Step& s : steps) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadProgressCallback(run, s.reader, s.count), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), s.shown) << s.count;
  }
  // a total of 0 reads as done
  run.ResetProgressDisplay();
  run.totalEntityCount = 0;
  testing::internal::CaptureStdout();
  ReadProgressCallback(run, false, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rSTATUS : Translated  75% of STEP file");
}

struct HeaderCase {
  const char* system;
  const char* preprocessor;
  int32_t schemaKind;
  int32_t createSeam;
  int32_t checkLoop;
  int32_t cadId;
  int32_t seamMode;
  bool loopCheck;
  int encoding;
};

TEST_F(ImportReadRoadTest, HeaderAnalysis) {
  const HeaderCase cases[] = {
      {"SolidWorks 2020", "SwSTEP 2.0", 3, 1, 1, 109, 2, true, 2},
      {"SolidWorks 2022", "SwSTEP 2.0", 3, 1, 1, 109, 2, true, 0},
      {"Autodesk Inventor 9", "", 3, 1, 1, 142, 0, true, 0},
      {"Autodesk Inventor 2020", "", 3, 1, 1, 142, 2, true, 0},
      {"", "ST-DEVELOPER v16.7", 4, 1, 1, 105, 2, true, 0},
      {"", "ST-DEVELOPER v16.7 ", 4, 1, 1, -100, 1, true, 0},
      {"catia v5 r21", "", 3, 1, 1, 117, 0, false, 0},
      {"Unknown modeller", "Parasolid 31", 3, 1, 1, 115, 1, true, 0},
      {"SolidWorks 2020", "x", 3, 0, 1, 109, 0, true, 0},
      {"CATIA V5", "", 3, 2, 2, 117, 2, true, 0},
      {"Unknown modeller", "", 3, 1, 0, -100, 1, false, 0},
  };
  for (const HeaderCase& c : cases) {
    SetUp();
    options.CreateSeam = c.createSeam;
    options.CheckLoopType = c.checkLoop;
    stepkit::Design design("header");
    design.header().hasDescription = design.header().hasName = true;
    design.header().originatingSystem = c.system;
    design.header().preprocessorVersion = c.preprocessor;
    STEP2GUX driver(options);
    driver.Run().currentDesign = &design;
    driver.Run().headerSchemaKind = c.schemaKind;
    driver.AnalyseStepHeader();
    const std::string which = std::string(c.system) + " / " + c.preprocessor;
    EXPECT_EQ(driver.Run().sourceCadId, c.cadId) << which;
    EXPECT_EQ(driver.SeamMode, c.seamMode) << which;
    EXPECT_EQ(driver.LoopTypeCheck, c.loopCheck) << which;
    EXPECT_EQ(PontrelSettings::TextEncoding(), c.encoding) << which;
    EXPECT_EQ(driver.Store.OriginatingSystem, c.system);
    EXPECT_EQ(driver.Store.PreprocessorVersion, c.preprocessor);
  }
}

TEST_F(ImportReadRoadTest, HeaderWithoutFileNameChangesNothing) {
  stepkit::Design design("bare");
  design.header().originatingSystem = "CATIA V5";
  STEP2GUX driver(options);
  driver.Run().currentDesign = &design;
  driver.AnalyseStepHeader();
  EXPECT_EQ(driver.Run().sourceCadId, -100);
  EXPECT_EQ(driver.SeamMode, 1);
  EXPECT_EQ(PontrelSettings::TextEncoding(), -1);
}

TEST(ImportStoreTest, LinkedElementsKeepOrderAndRepeats) {
  S2GRunContext storeRun;
  S2GModelStore store(storeRun);
  stepkit::Design design("store");
  stepkit::Instance* a = design.create(stepkit::entity::cartesian_point);
  GxHandle e1 = reinterpret_cast<GxHandle>(0x10), e2 = reinterpret_cast<GxHandle>(0x20);
  EXPECT_TRUE(store.AddLinkedElement(a, e2));
  EXPECT_TRUE(store.AddLinkedElement(a, e1));
  EXPECT_TRUE(store.AddLinkedElement(a, e2));
  EXPECT_EQ(store.GetLinkedElements(a), (std::vector<GxHandle>{e2, e1, e2}));
  EXPECT_FALSE(store.AddLinkedElement(nullptr, e1));
  EXPECT_FALSE(store.AddLinkedElement(a, nullptr));
  EXPECT_FALSE(store.SetInstanceByAssemblyUsage(a, nullptr));
  EXPECT_TRUE(store.InstanceByAssemblyUsage.empty());
  // style set: slot 0 keeps the "no marker" value through its reset
  EXPECT_EQ(store.Styles[0].LineFont, 7);
  EXPECT_EQ(store.Styles[1].LineFont, 1);
  EXPECT_EQ(store.Styles[2].ColorId, -1);
}

TEST(ImportStyleRecordTest, ResetKeepsOpacityAndMarker) {
  S2GDisplayStyle style{};
  style.LineFont = 7;
  style.Colour.Kind = 3;
  style.Colour.Red = 0.5;
  style.Colour.Opacity = 0.25;
  style.Colour.Rest[0] = 9;
  style.Reset();
  EXPECT_EQ(style.LineFont, 7);
  EXPECT_EQ(style.Colour.Kind, 0);
  EXPECT_EQ(style.Colour.Red, 0.0);
  EXPECT_EQ(style.Colour.Opacity, 0.25);
  EXPECT_EQ(style.Colour.Rest[0], 9);
  style.LineFont = 4;
  style.Reset();
  EXPECT_EQ(style.LineFont, 1);
  EXPECT_EQ(style.ColorId, -1);
}

}  // namespace
