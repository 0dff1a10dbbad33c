// The export driver's parts on their own: option predicates, progress, paths, FILE_SCHEMA,
// units and contexts, products, names, the model store and the failure lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "G2SConversionStore.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPath.h"
#include "G2SProgress.h"
#include "PontrelRunContext.h"
#include "ProgressLine.h"
#include "G2SUnit.h"
#include "GUX2STEP.h"
#include "MessageRecord.h"
#include "export_test_util.h"

namespace {

using Entity = stepkit::Instance*;

std::string Str(Entity e, const char* attr) { return e ? std::string(e->str(attr).value_or("<unset>")) : "<null>"; }

TEST(ExportOptionAccessor, EditionPredicatesByProtocol) {
  struct Case {
    int protocol;
    int fileVersion;
    bool notAP203e1, ap242, ed2, ed3, ed4;
  };
  const Case cases[] = {
      {0, 0, true, true, true, true, true},      {1, 0, false, false, false, false, false},
      {1, 2, true, false, false, false, false},  {2, 0, true, false, false, false, false},
      {3, 0, true, false, false, false, false},  {4, 0, true, true, false, false, false},
      {5, 0, true, true, true, false, false},    {6, 0, true, true, true, true, false},
      {7, 0, true, true, true, true, true},      {8, 0, true, false, false, false, false},
      {9, 0, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    ov_TzVztToStepOpt o;
    o.Protocol = c.protocol;
    o.FileVersion = c.fileVersion;
    o.ConvertPersistentID = true;
    G2SOptionAccessor a(&o);
    EXPECT_EQ(a.IsNotAP203FirstEdition(), c.notAP203e1);
    EXPECT_EQ(a.IsAP242(), c.ap242);
    EXPECT_EQ(a.IsAP242Ed2OrLater(), c.ed2);
    EXPECT_EQ(a.IsAP242Ed3OrLater(), c.ed3);
    EXPECT_EQ(a.IsAP242Ed4OrLater(), c.ed4);
    EXPECT_EQ(a.IsConvertPersistentId(), c.ed4);
  }
}

TEST(ExportOptionAccessor, PmiKindsFollowTheirSwitchOrXConvertPMI) {
  struct Case {
    int kind, pmi;
    bool convert, semantic;
  };
  const Case cases[] = {{-1, 0, false, false}, {-1, 1, true, true}, {-1, 2, true, false}, {0, 1, false, false},
                        {1, 0, true, true},    {2, 1, true, false}, {2, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.pmi);
    ov_TzVztToStepOpt o;
    o.XConvertPMI = c.pmi;
    o.XConvertNote = o.XConvertGDT = o.XConvertDimension = o.XConvertSurfFinish = o.XConvertSpotWeld =
        o.XConvertLineWeld = o.XConvertLocator = o.XConvertSymbol = 0;
    o.XConvertGDT = c.kind;
    o.Protocol = 4;
    G2SOptionAccessor a(&o);
    EXPECT_EQ(a.IsConvertGdt(), c.convert);
    EXPECT_EQ(a.IsConvertSemanticGdt(), c.semantic);
    EXPECT_EQ(a.IsConvertAnyPmi(), c.convert);
    EXPECT_EQ(a.IsConvertAnySemanticPmi(), c.semantic);
    o.Protocol = 3;  // no PMI outside AP242
    EXPECT_FALSE(a.IsConvertAnyPmi());
  }
}

TEST(ExportProgress, PercentagesMetersAndRepeats) {
  struct Step {
    bool writer;
    std::int64_t done;
    const char* printed;  // "" when nothing is shown
    int meter;            // main meter after the call (-1: unchanged)
  };
  SetProgressOnTerminal(1);  // the terminal's form: a carriage return per figure
  auto run = [](std::uint32_t total, const std::vector<Step>& steps) {
    G2SRunContext progress;
    progress.progressTotal = total;
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << total << ":" << s.done << (s.writer ? " writer" : ""));
      std::int32_t before = progress.lastMainMeter;
      testing::internal::CaptureStdout();
      int token = 0;
      EXPECT_EQ(ShowProgress(progress, s.writer ? &token : nullptr, s.done), 0);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), s.printed);
      EXPECT_EQ(progress.lastMainMeter, s.meter < 0 ? before : s.meter);
    }
  };
  run(1000, {{false, 500, "\rSTATUS : Translated  50% of VZT file", 37},
             {false, 500, "", -1},
             {false, 999, "\rSTATUS : Translated  99% of VZT file", 49},
             {false, 1000, "\rSTATUS : Translated 100% of VZT file\n", 50},
             {false, 1000, "", -1},
             {false, 10, "\rSTATUS : Translated   1% of VZT file", 25}});
  run(1000, {{true, 900, "\rSTATUS : Wrote  90% of STEP file    ", 90},
             {true, 901, "\rSTATUS : Wrote 100% of STEP file    \n", 95}});
  run(0, {{false, 0, "\rSTATUS : Translated 100% of VZT file\n", 50}});
  // 64-bit arithmetic: no overflow on large item counts.
  run(4000000000u, {{false, 3000000000, "\rSTATUS : Translated  75% of VZT file", 43}});
  // A weight set per part file takes the place of the computed meter.
  G2SRunContext weighted;
  weighted.progressTotal = 10;
  weighted.progressWeight = 54;
  testing::internal::CaptureStdout();
  ShowProgress(weighted, nullptr, 5);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(weighted.lastMainMeter, 54);
}

// A part's job counts its faces into a store of its own and records its progress; replayed at
// its adoption, after what the run counted before it, it shows and counts what the same
// increments made by the run itself show and count, and the run's count of increments goes on
// from where it would be.
TEST(ExportProgress, AJobsIncrementsReplayedShowWhatTheRunsOwnShow) {
  SetProgressOnTerminal(1);
  struct Case {
    int before, job, after;  // the run's increments, the job's, the run's again
  };
  const ov_TzVztToStepOpt options;
  for (const Case c : {Case{0, 0, 120}, Case{0, 1, 99}, Case{37, 62, 40}, Case{99, 100, 1}, Case{12, 263, 150},
                       Case{100, 199, 0}}) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.job << " " << c.after);
    auto count = [](G2SConversionStore& store, G2SProgress& progress, int increments) {
      for (int i = 0; i < increments; ++i) {
        ++store.FaceCount;
        progress.Increment();
      }
    };
    std::string shown[2];
    std::int32_t faces[2] = {};
    for (int road = 0; road < 2; ++road) {
      G2SRunContext run;
      run.progressTotal = 450;  // each increment's count a figure of its own, most of them
      G2SConversionStore store;
      G2SProgress progress(&options, &store, run);
      testing::internal::CaptureStdout();
      count(store, progress, c.before);
      if (road == 0) {
        count(store, progress, c.job);
      } else {
        // As a job ahead does: its runner counts into the job's store and records.
        G2SConversionStore jobStore;
        G2SProgress runner(&options, &store, run);
        runner.CountInto(&jobStore);
        runner.ReplayInto(&progress);
        MessageRecord said;
        {
          MessageRecorder recorder(said);
          count(jobStore, runner, c.job);
        }
        progress.CountInto(&jobStore);
        said.Replay();
        progress.TakeJobCounts();
        progress.CountInto(nullptr);
      }
      count(store, progress, c.after);
      shown[road] = testing::internal::GetCapturedStdout();
      faces[road] = store.FaceCount;
    }
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(faces[1], faces[0]);
    EXPECT_EQ(faces[0], c.before + c.job + c.after);
  }
}

// Each export run shows its progress from its own start: a run after one that ended at 100%
// shows its 100% again, also when it has nothing to count.
TEST(ExportProgress, EachRunShowsItsOwnProgress) {
  SetProgressOnTerminal(1);
  ax_clrall();
  etest::ScratchDir dir;
  std::string shown[2];
  for (std::string& s : shown) {
    ov_TzVztToStepOpt options;
    ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
    G2SConversionStore store;
    GUX2STEP driver(&options, &store);
    test_support::ReportCapture quiet;
    testing::internal::CaptureStdout();
    const long written = driver.WriteStep(dir.file("empty.stp"), nullptr);
    s = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, 0) << quiet.text();
  }
  EXPECT_NE(shown[0].find("Translated 100% of VZT file"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[1], shown[0]);
}

TEST(ExportPaths, SplittingTheOutput) {
  struct Case {
    const char* path;
    const char* format;
    const char* dir;
    const char* ext;
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"/out/assy.stp", "step", "/out/", "stp", "assy.stp", "assy"},
      {"/out/assy.stp", "p28", "/out/", "stp", "assy.stp", "assy.stp"},
      {"assy", "step", "", "", "assy", "assy"},
      {"out/assy.stp", "p21", "out/", "stp", "assy.stp", "assy"},
      {"/tmp/x/Top.STEP", "STEP", "/tmp/x/", "STEP", "Top.STEP", "Top"},
      {"/tmp/x/a.b.stpZ", "step-zip", "/tmp/x/", "stpZ", "a.b.stpZ", "a.b"},
      {"/tmp/x/a.stp", "p21-zip", "/tmp/x/", "stp", "a.stp", "a"},
      {"/tmp/x/model.rose", "binary", "/tmp/x/", "rose", "model.rose", "model"},
      // A dot in a folder's name is no extension, and a backslash is part of a file name.
      {"/tmp/v1.2/assy", "step", "/tmp/v1.2/", "", "assy", "assy"},
      {"/tmp/a\\b.stp", "step", "/tmp/", "stp", "a\\b.stp", "a\\b"},
      {"/top.stp", "step", "/", "stp", "top.stp", "top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    G2SPath p(c.path);
    EXPECT_EQ(p.Directory, c.dir);
    EXPECT_EQ(p.Extension, c.ext);
    EXPECT_EQ(p.FileName, c.name);
    EXPECT_EQ(p.GetStem(c.format), c.stem);
    EXPECT_EQ(p.FullPath(), c.path);
  }
  EXPECT_EQ(G2SPath("/out/Assy.stp").GetLowerCaseStem("step"), "assy");
}

TEST(ExportPaths, PartFileNamesAreSafeAndUnique) {
  etest::ScratchDir dir;
  const std::string d = dir.path().string() + "/";
  G2SConversionStore store;
  store.FileStems.emplace("", 1);
  store.FileStems.emplace("assy", 1);
  G2SPathCreator creator(false, &store);
  struct Case {
    const char* name;
    const char* ext;
    const char* file;
  };
  const Case cases[] = {
      {"Bolt", "stp", "Bolt.stp"},
      {"BOLT", "stp", "BOLT_1.stp"},
      {"assy", "stp", "assy_1.stp"},
      {"   ", "stp", "unnamed_.stp"},
      {"  Nut", "stpZ", "Nut.stp"},
      // Names never leave the output directory.
      {"../../etc/passwd", "stp", ".._.._etc_passwd.stp"},
      {"..", "stp", "unnamed__1.stp"},
      {"a/b\\c:d*e?f\"g<h>i|j", "stp", "a_b_c_d_e_f_g_h_i_j.stp"},
  };
  for (const Case& c : cases) EXPECT_EQ(creator.CreatePath(d.c_str(), c.name, c.ext), d + c.file) << c.name;
  // The tenth clash takes the suffix "_a" (base 17): BOLT was the first.
  std::string last;
  for (int i = 0; i < 9; ++i) last = creator.CreatePath(d.c_str(), "Bolt", "stp");
  EXPECT_EQ(last, d + "Bolt_a.stp");
  EXPECT_EQ(creator.CreatePath(d.c_str(), nullptr, "stp"), "");
  // A directory that leaves no room for a name gives no path.
  std::string deep = d + std::string(250, 'x') + "/";
  EXPECT_EQ(creator.CreatePath(deep.c_str(), "Washer", "stp"), "");
}

TEST(ExportPaths, AsciiNamesEncodeOtherCharacters) {
  G2SConversionStore store;
  G2SPathCreator creator(true, &store);
  std::string path = creator.CreatePath("/tmp/", "\xE6\x97\xA5\xE6\x9C\xAC", "stp");
  EXPECT_EQ(path.rfind("/tmp/_X2_", 0), 0u) << path;
  EXPECT_NE(path.find("_X0_.stp"), std::string::npos) << path;
}

TEST(ExportFileSchema, TextByProtocolExternalReferenceAndFileVersion) {
  struct Case {
    int protocol, externalReference, fileVersion;
    const char* text;
  };
  const std::string e2 =
      "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF { 1 0 10303 203 3 1 4 }";
  const Case cases[] = {{1, 0, 0, "CONFIG_CONTROL_DESIGN"},
                        {1, 0, 2, e2.c_str()},  // styles and invisibility are edition 2 content
                        {1, 1, 0, e2.c_str()},
                        {1, 2, 0, e2.c_str()},
                        {1, -1, 0, "CONFIG_CONTROL_DESIGN"},
                        {2, 0, 0, e2.c_str()},
                        {3, 0, 2, "AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }"},
                        {5, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }"},
                        {0, 0, 0, ""}};
  stepkit::Design design("d");
  for (const Case& c : cases)
    EXPECT_EQ(FileSchemaText(c.protocol, c.externalReference, c.fileVersion, design, 0), c.text)
        << c.protocol << "/" << c.externalReference << "/" << c.fileVersion;
}

TEST(ExportUnits, LengthUnitKinds) {
  struct Case {
    double value;
    int kind;
  };
  for (Case c : {Case{1, 2}, Case{10, 3}, Case{1000, 4}, Case{25.4000001, 5}, Case{25.5, 0}, Case{304.8, 6},
                 Case{0.001, 7}, Case{0, 0}})
    EXPECT_EQ(G2SUnit::LengthValueToUnitKind(c.value), c.kind) << c.value;
  ov_TzVztToStepOpt o;
  G2SUnit unit(&o);
  EXPECT_EQ(unit.GetLengthUnitKind(nullptr), 2);
  o.LengthUnit = 1;
  EXPECT_EQ(unit.GetLengthUnitKind(nullptr), 5);
  unit.SetUnitKind(5);
  EXPECT_DOUBLE_EQ(unit.GetLengthFactor(), 1 / 25.4);
  EXPECT_EQ(unit.GetAreaUnitCode(), 14);
  EXPECT_EQ(unit.GetVolumeUnitCode(), 19);
  unit.SetUnitKind(3);
  EXPECT_DOUBLE_EQ(unit.GetLengthFactor(), 1.0);
  EXPECT_EQ(unit.GetAreaUnitCode(), 11);
}

// A driver with a fresh design over a model holding two box parts.
class ExportDriver : public ::testing::Test {
 protected:
  ExportDriver() {
    ax_clrall();
    gxbCreateBoxPart("Block", nullptr, nullptr, &block);
    gxbCreateBoxPart("Bolt", nullptr, nullptr, &bolt);
  }
  ~ExportDriver() override { ax_clrall(); }
  std::unique_ptr<GUX2STEP> Make() {
    auto d = std::make_unique<GUX2STEP>(&options, &store);
    EXPECT_EQ(d->CreateDesign("test.stp"), 0);
    return d;
  }
  ov_TzVztToStepOpt options;
  G2SConversionStore store;
  GxbPart block, bolt;
};

TEST_F(ExportDriver, ProductTextsFromTheComponent) {
  struct Case {
    bool system;
    const char *number, *partName, *revision, *version, *source, *definition;
    const char *id, *name, *formation, *makeOrBuy, *pdId;
  };
  const Case cases[] = {
      {false, "N1", "P1", "R", "V", "Made", "D", "Block", "Block", "", "not_known", "design"},
      {true, "N1", "", "", "", "", "", "N1", "Block", "", "not_known", ""},
      {true, "", "P1", "", "", "bOuGhT", "D1", "P1", "P1", "", "bought", "D1"},
      {true, "N1", "P1", "R1", "V2", "MADE", "", "N1", "P1", "R1", "made", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.system << c.number << c.partName);
    options.XConvertSystemProperty = c.system;
    v3_SetComponentPartNumber(block.component, c.number);
    v3_SetComponentPartName(block.component, c.partName);
    v3_SetComponentPartRevision(block.component, c.revision);
    v3_SetComponentPartSource(block.component, c.source);
    v3_SetComponentPartDefinition(block.component, c.definition);
    auto d = Make();
    std::string name = "Block";
    ov_TzProductData data;
    Entity pd = d->CreateProduct(block.component, V3_COMPONENT_PART, name, data);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(Str(data.product, "id"), c.id);
    EXPECT_EQ(Str(data.product, "name"), c.name);
    EXPECT_EQ(Str(data.formation, "id"), c.formation);
    EXPECT_EQ(data.formation->enumName(stepkit::attr::make_or_buy).value_or(""), c.makeOrBuy);
    EXPECT_EQ(Str(pd, "id"), c.pdId);
    EXPECT_EQ(Str(data.category, "name"), "detail");
    EXPECT_EQ(Str(data.categoryRelationship->ref(stepkit::attr::category), "name"), "part");
  }
}

TEST_F(ExportDriver, AP203PersonFromTheAuthorWords) {
  struct Case {
    const char* author;
    const char *first, *last;
    std::vector<std::string> middle;
  };
  const Case cases[] = {{"W1", "W1", "", {}},
                        {"W1 W2", "W1", "W2", {}},
                        {"W1 W2 W3 W4", "W1", "W3", {"W2"}},
                        {"", "", "", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.author);
    options.Protocol = 1;
    ov_TzVztToStepOpt::SetText(options.Author, c.author);
    auto d = Make();
    std::string a = "Block", b = "Bolt";
    ov_TzProductData da, db;
    ASSERT_NE(d->CreateProductAP203(block.component, V3_COMPONENT_PART, a, da), nullptr);
    ASSERT_NE(d->CreateProductAP203(bolt.component, V3_COMPONENT_PART, b, db), nullptr);
    stepkit::Design& design = *d->GetDesign();
    // Two parts share one set of management entities.
    ASSERT_EQ(design.instancesOf(stepkit::entity::person).size(), 1u);
    EXPECT_EQ(design.instancesOf(stepkit::entity::approval).size(), 1u);
    EXPECT_EQ(design.instancesOf(stepkit::entity::date_and_time).size(), 1u);
    EXPECT_EQ(design.instancesOf(stepkit::entity::security_classification).size(), 1u);
    Entity person = design.instancesOf(stepkit::entity::person)[0];
    EXPECT_EQ(Str(person, "first_name"), c.first);
    EXPECT_EQ(Str(person, "last_name"), c.last);
    const stepkit::Aggregate* middle = person->agg(stepkit::attr::middle_names);
    std::vector<std::string> names;
    if (middle) {
      for (const auto& v : *middle) names.emplace_back(v.asString());
    }
    EXPECT_EQ(names, c.middle);
    EXPECT_EQ(Str(da.productDefinition->ref(stepkit::attr::frame_of_reference), "name"), "");
  }
}

TEST_F(ExportDriver, ContextsAndUnitsAreSharedWithinADesign) {
  auto d = Make();
  EXPECT_EQ(d->CreateDesign(nullptr), 1);
  Entity a = d->CreateRepresentationContext(block.component, 0.01);
  Entity again = d->CreateRepresentationContext(block.component, 0.01);
  Entity b = d->CreateRepresentationContext(bolt.component, 0.01);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->agg(stepkit::attr::uncertainty)->at(0).asRef(), b->agg(stepkit::attr::uncertainty)->at(0).asRef());
  EXPECT_EQ(Str(a, "context_identifier"), "3");
  EXPECT_EQ(Str(a, "context_type"), "3D");
  const stepkit::Aggregate* units = a->agg(stepkit::attr::units);
  ASSERT_EQ(units->size(), 3u);
  EXPECT_EQ(Str(units->at(0).asRef(), "name"), "MILLIMETRE");
  EXPECT_EQ(Str(units->at(1).asRef(), "name"), "DEGREE");
  EXPECT_TRUE(units->at(2).asRef()->isa(stepkit::entity::solid_angle_unit));

  // An inch part in the same design: its own unit and a scaled tolerance.
  d->GetUnit().SetUnitKind(G2SUnit::kInch);
  Entity inch = d->CreateRepresentationContext(bolt.component, 0.01);
  EXPECT_NE(inch, b);
  Entity length = inch->agg(stepkit::attr::units)->at(0).asRef();
  EXPECT_EQ(Str(length, "name"), "INCH");
  EXPECT_DOUBLE_EQ(length->ref(stepkit::attr::conversion_factor)->real(stepkit::attr::value_component).value_or(0),
                   25.4);
  Entity uncertainty = inch->agg(stepkit::attr::uncertainty)->at(0).asRef();
  EXPECT_DOUBLE_EQ(uncertainty->real(stepkit::attr::value_component).value_or(0), 0.01 / 25.4);
  EXPECT_EQ(uncertainty->ref(stepkit::attr::unit_component), length);
  EXPECT_EQ(d->GetDesign()->instancesOf(stepkit::entity::uncertainty_measure_with_unit).size(), 2u);
  // Only a part or an assembly has a context.
  EXPECT_EQ(d->GetRepresentationContext(nullptr), nullptr);
  EXPECT_EQ(d->GetRepresentationContext(block.brep), nullptr);
}

// A part asks for its context twice in a row (its product, then its body): each ask in turn is
// answered as if it were the first, whatever was asked just before.
TEST_F(ExportDriver, AContextAskedInTurnIsTheOneItsAskNames) {
  auto d = Make();
  struct Ask {
    bool bolt;
    double tolerance;
    std::int32_t unitKind;
    int sameAs;  // the earlier ask whose context it gets; -1: a context of its own
    std::size_t uncertainties;
  };
  const Ask asks[] = {
      {false, 0.01, G2SUnit::kMillimetre, -1, 1},  // the first
      {false, 0.01, G2SUnit::kMillimetre, 0, 1},   // again, at once
      {true, 0.01, G2SUnit::kMillimetre, -1, 1},   // another part, the same tolerance
      {false, 0.01, G2SUnit::kMillimetre, 0, 1},   // the first again, after another
      {false, 0.02, G2SUnit::kMillimetre, -1, 2},  // the same part, another tolerance
      {false, 0.02, 3, 4, 3},                      // another unit of the same scale: its own uncertainty
      {false, 0.02, G2SUnit::kInch, -1, 4},        // inches: scaled, a context of its own
      {false, 0.02, G2SUnit::kInch, 6, 4},
  };
  std::vector<Entity> made;
  for (std::size_t i = 0; i < std::size(asks); ++i) {
    const Ask& ask = asks[i];
    SCOPED_TRACE(i);
    d->GetUnit().SetUnitKind(ask.unitKind);
    Entity context = d->CreateRepresentationContext(ask.bolt ? bolt.component : block.component, ask.tolerance);
    ASSERT_NE(context, nullptr);
    if (ask.sameAs >= 0)
      EXPECT_EQ(context, made[std::size_t(ask.sameAs)]);
    else
      EXPECT_EQ(std::count(made.begin(), made.end(), context), 0);
    EXPECT_EQ(d->GetDesign()->instancesOf(stepkit::entity::uncertainty_measure_with_unit).size(), ask.uncertainties);
    made.push_back(context);
  }
  EXPECT_EQ(Str(made[6]->agg(stepkit::attr::units)->at(0).asRef(), "name"), "INCH");
}

TEST_F(ExportDriver, NamesOfTheSecondReferenceMode) {
  options.ExternalReference = 2;
  auto d = Make();
  GxbPart twin;
  gxbCreateBoxPart("Block", nullptr, nullptr, &twin);
  GxbPart wide;
  gxbCreateBoxPart("Blo\xC3\xA9", nullptr, nullptr, &wide);
  char name[261];
  EXPECT_EQ(d->GetComponentName(block.component, name), 0);
  EXPECT_STREQ(name, "Block");
  EXPECT_EQ(d->GetComponentName(block.component, name), 0);
  EXPECT_STREQ(name, "Block");
  EXPECT_EQ(d->GetComponentName(twin.component, name), 0);
  EXPECT_STREQ(name, "Block0");
  EXPECT_EQ(d->GetComponentName(wide.component, name), 0);
  EXPECT_EQ(std::string(name).rfind("Blo___", 0), 0u) << name;
  EXPECT_EQ(d->GetComponentName(nullptr, name), 10);
  // Mode 1 keeps the names as read.
  options.ExternalReference = 1;
  EXPECT_EQ(d->GetComponentName(twin.component, name), 0);
  EXPECT_STREQ(name, "Block");
}

TEST_F(ExportDriver, APartIsConvertedOnceAndReportedWhenItFails) {
  auto d = Make();
  ov_TzProductData first, second;
  d->ConvertPart(block.component, first, false);
  d->ConvertPart(block.component, second, false);
  EXPECT_EQ(first.productDefinition, second.productDefinition);
  EXPECT_EQ(d->GetDesign()->instancesOf(stepkit::entity::product).size(), 1u);
  ASSERT_NE(first.definitionShape, nullptr);
  EXPECT_EQ(Str(first.definitionShape, "description"), "Block Shape");
  // A component that is not a part gets no body: reported once, not converted again.
  GxHandle asmComponent = nullptr;
  v3_CreateComponent(ax_GetModel(), V3_COMPONENT_ASSEMBLY, &asmComponent);
  v3_SetComponentName(asmComponent, "Odd");
  etest::ReportCapture capture;
  ov_TzProductData odd, oddAgain;
  d->ConvertPart(asmComponent, odd, false);
  d->ConvertPart(asmComponent, oddAgain, false);
  EXPECT_EQ(d->GetDesign()->instancesOf(stepkit::entity::product).size(), 2u);
  std::string text = capture.text();
  EXPECT_NE(text.find("ERROR  :  failed to convert a body id="), std::string::npos) << text;
  EXPECT_NE(text.find(", name=Odd, iRc=  120\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("failed to convert a body", text.find("failed to convert a body") + 1), std::string::npos);
}

TEST_F(ExportDriver, FailureLinesKeepTheirFormat) {
  etest::ReportCapture capture;
  LogElementConversionError(nullptr, v3_CastComponentToElement(block.component), "an assembly", nullptr, 7);
  LogElementConversionError(nullptr, nullptr, "ignored", "x", 1);
  LogBrepElementConversionError(block.brep, block.faces[0], "a face", "F", 3);
  std::string text = capture.text();
  EXPECT_NE(text.find(" failed to convert an assembly id="), std::string::npos) << text;
  EXPECT_NE(text.find(", name=, iRc=    7\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ignored"), std::string::npos);
  EXPECT_NE(text.find(" failed to convert a face id=  201, name=F [body id="), std::string::npos) << text;
  EXPECT_NE(text.find("], iRc=    3\n"), std::string::npos) << text;
}

TEST_F(ExportDriver, ExternalReferenceOnlyForRecordedFiles) {
  options.Protocol = 3;
  auto d = Make();
  ov_TzProductData data;
  std::string name = "Block";
  Entity pd = d->CreateProduct(block.component, V3_COMPONENT_PART, name, data);
  d->CreateExternalDocumentReference(block.component, pd, nullptr, true);
  EXPECT_TRUE(d->GetDesign()->instancesOf(stepkit::entity::document_file).empty());
  store.PartFiles[block.component] = "Block.stp";
  d->CreateExternalDocumentReference(block.component, pd, nullptr, false);
  EXPECT_TRUE(d->GetDesign()->instancesOf(stepkit::entity::document_file).empty());
  d->CreateExternalDocumentReference(block.component, pd, nullptr, true);
  auto files = d->GetDesign()->instancesOf(stepkit::entity::document_file);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Str(files[0], "id"), "Block.stp");
  auto items = d->GetDesign()->instancesOf(stepkit::entity::descriptive_representation_item);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Str(items[0], "description"), "STEP AP214");
  auto refs = d->GetDesign()->instancesOf(stepkit::entity::applied_document_reference);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0]->agg(stepkit::attr::items)->at(0).asRef(), pd);
}

// On every core (Threads 0) a model runs on one thread where the threads cost more than they
// gain: few components, or many parts too small for their volumes to go to workers and few
// elements in all. A thread count given, or knobs that lower the bounds, keep the threads; the
// file is the same either way.
TEST(ExportThreads, SmallModelsRunOnOneThreadByDefault) {
  etest::ScratchDir dir;
  // Parts of one box each (19 faces, edges and volumes), side by side.
  auto boxes = [&](int count) {
    ax_clrall();
    for (int k = 0; k < count; ++k) {
      GxbPart part;
      const double corner[3] = {20.0 * k, 0, 0};
      const std::string name = "Box" + std::to_string(k);
      if (gxbCreateBoxPart(name.c_str(), corner, nullptr, &part) != 0 ||
          v3_AttachModelOccTree(etest::Model3(), part.tree) != 0)
        return std::string();
    }
    const std::string vzt = dir.file("boxes" + std::to_string(count) + ".vzt");
    return ax_WriteVzt(vzt.c_str()) == 0 ? vzt : std::string();
  };
  struct Case {
    const char* name;
    int parts, threads;
    std::size_t leastComponents;
    std::uint64_t leastElements;
    const char* said;  // why one thread, or null
  };
  const Case cases[] = {
      {"few components", 3, 0, 64, 16000, "few components"},
      {"many small parts, few elements", 80, 0, 64, 16000, "few small parts"},
      {"elements enough", 80, 0, 64, 1000, nullptr},
      {"components enough", 3, 0, 2, 16000, "few small parts"},
      {"both bounds off", 3, 0, 0, 0, nullptr},
      {"threads given", 80, 4, 64, 16000, nullptr},
  };
  std::map<int, std::string> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!files.count(c.parts)) files[c.parts] = boxes(c.parts);
    ASSERT_FALSE(files[c.parts].empty());
    PontrelRunContext tuned;
    tuned.knobs.exportThreadsLeastComponents = c.leastComponents;
    tuned.knobs.exportThreadsLeastElements = c.leastElements;
    PontrelRunBinding bound(tuned);
    ov_TzVztToStepOpt options;
    options.Threads = c.threads;
    options.DebugLevel = 2;
    const std::string out = dir.file(std::string(c.name) + ".stp");
    etest::ExportRun r = etest::RunExport(files[c.parts], out, options);
    ASSERT_EQ(r.write, 0) << r.report;
    const std::string said = r.output + r.report;
    const std::size_t at = said.find("The export runs on one thread");
    if (c.said) {
      EXPECT_NE(said.find(std::string("The export runs on one thread (") + c.said + ")"), std::string::npos) << said;
      EXPECT_NE(said.find("Parts' volumes converted at their turn (two threads or fewer)"), std::string::npos) << said;
    } else {
      EXPECT_EQ(at, std::string::npos) << said;
    }
    auto design = etest::ReadBack(out);
    ASSERT_TRUE(design);
    EXPECT_EQ(design->instancesOf(stepkit::entity::product).size(), std::size_t(c.parts));
  }
}

// Handles of one model lie close together and share their low bits; the row must find each of
// many thousands again after growing, tell apart handles next to each other, keep a null
// handle's entry apart, and find nothing for a handle never entered.
TEST(ExportModelStore, ElementRowFindsEveryHandleAfterGrowing) {
  stepkit::Design design("d");
  Entity entities[2] = {design.create(stepkit::entity::vertex_point), design.create(stepkit::entity::edge_curve)};
  struct Case {
    std::size_t count, stride;
  };
  for (const Case c : {Case{1, 16}, Case{33, 8}, Case{5000, 16}, Case{70000, 64}, Case{4096, 4096}}) {
    SCOPED_TRACE(testing::Message() << c.count << " handles " << c.stride << " bytes apart");
    std::vector<unsigned char> space((c.count + 1) * c.stride);
    auto handle = [&](std::size_t i) { return reinterpret_cast<GxHandle>(space.data() + i * c.stride); };
    G2SModelStore::ElementRow row;
    for (std::size_t i = 0; i < c.count; ++i) row[handle(i)] = entities[i % 2];
    ASSERT_EQ(row.size(), c.count);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      const auto found = row.find(handle(i));
      if (found == row.end() || found->first != handle(i) || found->second != entities[i % 2]) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(row.find(handle(c.count)), row.end());
    EXPECT_EQ(row.find(nullptr), row.end());
    row[nullptr] = entities[1];
    row[handle(0)] = entities[1];
    EXPECT_EQ(row.size(), c.count + 1);
    EXPECT_EQ(row.find(nullptr)->second, entities[1]);
    EXPECT_EQ(row.find(handle(0))->second, entities[1]);
  }
}

// A row joined into another holds the entries of both, the joined one's where both have a
// handle, however large either is against the other (the larger grows once, the slots asked
// ahead), a null handle's entry included.
TEST(ExportModelStore, ElementRowJoinedHoldsBothRows) {
  stepkit::Design design("d");
  Entity mine = design.create(stepkit::entity::vertex_point), theirs = design.create(stepkit::entity::edge_curve);
  struct Case {
    std::size_t into, made, shared;
    bool nullMade;
  };
  for (const Case c : {Case{0, 0, 0, false}, Case{0, 5, 0, true}, Case{100, 3, 1, false}, Case{3, 100, 2, true},
                       Case{70000, 20000, 500, false}, Case{20000, 70000, 20000, true}}) {
    SCOPED_TRACE(testing::Message() << c.into << " joined by " << c.made << ", " << c.shared << " in both");
    // The joined row's handles start where the first row's last ones are.
    const std::size_t first = c.into - c.shared, count = c.into + c.made - c.shared;
    std::vector<unsigned char> space((count + 1) * 16);
    auto handle = [&](std::size_t i) { return reinterpret_cast<GxHandle>(space.data() + i * 16); };
    G2SModelStore::ElementRow into, made;
    for (std::size_t i = 0; i < c.into; ++i) into[handle(i)] = mine;
    for (std::size_t i = first; i < count; ++i) made[handle(i)] = theirs;
    if (c.nullMade) made[nullptr] = theirs;
    into.Join(std::move(made));
    EXPECT_EQ(into.size(), count + (c.nullMade ? 1 : 0));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto found = into.find(handle(i));
      if (found == into.end() || found->second != (i < first ? mine : theirs)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(into.find(handle(count)), into.end());
    EXPECT_EQ(into.find(nullptr) != into.end(), c.nullMade);
  }
}

// The rows of parts joined one after another (each packed where it was made, or not; looked up
// once packed, or not), entries added between, the row looked up between the joins or only at
// the end, and packed itself at the end: every handle finds the entity of the last row or entry
// that gave it, and a walk over the row meets each entry once and may change it.
TEST(ExportModelStore, ElementRowsJoinedInTurnKeepTheLastWord) {
  stepkit::Design design("d");
  Entity entities[4] = {design.create(stepkit::entity::vertex_point), design.create(stepkit::entity::edge_curve),
                        design.create(stepkit::entity::advanced_face), design.create(stepkit::entity::closed_shell)};
  struct Case {
    const char* name;
    std::size_t rows, perRow, shared;  // shared: handles each row has of the row before
    bool packed, lookedUpPacked, lookedUpBetween, addedBetween, packedAtEnd;
  };
  const Case cases[] = {
      {"tables joined, looked up at the end", 3, 40, 0, false, false, false, false, false},
      {"packed, looked up at the end", 5, 40, 10, true, false, false, false, false},
      {"packed and looked up before joining", 4, 100, 30, true, true, false, false, false},
      {"looked up between joins, packed at the end", 6, 70, 20, true, false, true, false, true},
      {"entries added after each join", 4, 3000, 500, true, false, false, true, false},
      {"all of it", 8, 900, 300, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = c.rows * c.perRow;
    std::vector<unsigned char> space((count + 1) * 16);
    auto handle = [&](std::size_t i) { return reinterpret_cast<GxHandle>(space.data() + i * 16); };
    std::map<GxHandle, Entity> expected;
    G2SModelStore::ElementRow into;
    auto same = [&] {
      std::size_t wrong = 0;
      for (const auto& [key, entity] : expected) {
        const auto found = into.find(key);
        if (found == into.end() || found->second != entity) ++wrong;
      }
      return wrong;
    };
    for (std::size_t r = 0; r < c.rows; ++r) {
      if (c.lookedUpBetween) {
        EXPECT_EQ(same(), 0u);
      }
      G2SModelStore::ElementRow made;
      const std::size_t first = r == 0 ? 0 : r * (c.perRow - c.shared);
      for (std::size_t i = first; i < first + c.perRow; ++i) expected[handle(i)] = made[handle(i)] = entities[r % 4];
      if (c.packed) made.Pack();
      if (c.lookedUpPacked) {
        EXPECT_EQ(made.size(), c.perRow);
        EXPECT_EQ(made.find(handle(first))->second, entities[r % 4]);
      }
      into.Join(std::move(made));
      EXPECT_EQ(made.size(), 0u);
      if (c.addedBetween) {
        // Over a handle just joined: the later word wins.
        GxHandle over = handle(first + c.perRow / 2);
        expected[over] = into[over] = entities[(r + 1) % 4];
      }
    }
    if (c.packedAtEnd) into.Pack();
    EXPECT_EQ(into.size(), expected.size());
    EXPECT_EQ(same(), 0u);
    EXPECT_EQ(into.find(handle(count)), into.end());
    std::size_t met = 0;
    into.ForEach([&](G2SModelStore::ElementRow::value_type& entry) {
      ++met;
      if (entry.second == entities[0]) entry.second = entities[3];
    });
    EXPECT_EQ(met, expected.size());
    for (auto& [key, entity] : expected)
      if (entity == entities[0]) entity = entities[3];
    EXPECT_EQ(same(), 0u);
  }
}

TEST(ExportModelStore, CountersAndValueFormats) {
  stepkit::Design design("d");
  G2SModelStore store(&design);
  EXPECT_EQ(store.CountName("edge_curve"), 1);
  EXPECT_EQ(store.CountName("edge_curve"), 2);
  EXPECT_EQ(store.CountName("edge_curve"), 3);
  EXPECT_EQ(store.CountName("advanced_face"), 1);
  Entity q = store.GetValueFormatQualifier(3, 2, 1, 0);
  EXPECT_EQ(Str(q, "format_type"), "NR2 3.2");
  EXPECT_EQ(store.GetValueFormatQualifier(3, 2, 1, 0), q);
  EXPECT_EQ(Str(store.GetValueFormatQualifier(3, 2, 0, 0), "format_type"), "NR2..3.2");
  EXPECT_EQ(Str(store.GetValueFormatQualifier(3, 2, 0, 1), "format_type"), "NR2S..3.2");
  struct TextCase {
    const char* text;
    const char* format;
  };
  for (TextCase c : {TextCase{"-0.05", "NR2 1.2"}, TextCase{"45#{degree}", "NR2 2.0"},
                     TextCase{"#{plus-minus}12.345", "NR2 2.3"}})
    EXPECT_EQ(Str(store.GetValueFormatQualifierFromText(c.text), "format_type"), c.format) << c.text;
  EXPECT_EQ(store.GetValueFormatQualifierFromText(""), nullptr);
  EXPECT_EQ(Str(store.GetValueFormatQualifierFromValue(25.4, 2, 5, true, false, false), "format_type"), "NR2 1.2");
  EXPECT_EQ(Str(store.GetValueFormatQualifierFromValue(25.4, 2, 1, true, false, false), "format_type"), "NR2 5.2");
  EXPECT_EQ(Str(store.GetValueFormatQualifierFromValues(9.5, 10.2, 1, 2, true, false, false), "format_type"),
            "NR2 2.1");
  // one draughting model a component: a part written out must not gain the next part's PMI
  char components[2] = {};
  GxHandle first = reinterpret_cast<GxHandle>(&components[0]), second = reinterpret_cast<GxHandle>(&components[1]);
  Entity model = store.GetPmiDraughtingModel(first, 4);
  EXPECT_EQ(store.GetPmiDraughtingModel(first, 7), model);
  EXPECT_TRUE(model->isExactly(stepkit::entity::draughting_model));
  Entity other = store.GetPmiDraughtingModel(second, 7);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, model);
  EXPECT_TRUE(other->isa(stepkit::entity::tessellated_shape_representation));
  EXPECT_TRUE(store.AddIdentifiedEntity(q));
  EXPECT_FALSE(store.AddIdentifiedEntity(q));
  EXPECT_FALSE(store.SetVolumeItem(nullptr, q));
  EXPECT_FALSE(store.SetProductData(nullptr, ov_TzProductData()));
}

}  // namespace
