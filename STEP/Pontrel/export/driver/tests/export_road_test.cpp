// The export road end to end: a neutral file through Pontrel's export calls into STEP files
// under every protocol, read back by our own reader and by Open CASCADE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "G2SPath.h"
#include "GUX2STEP.h"
#include "PontrelRunContext.h"
#include "STEPErrorReporter.h"
#include "export_test_util.h"

#include "test_support/occt_read.h"

using etest::Model;

namespace {

using OcctView = test_support::OcctProducts;

// Load checks, then the product structure through XDE.
OcctView ReadWithOcct(const std::string& path) { return test_support::ReadProducts(path); }

// One row holds the options a run is given and what the finished file must then declare. The test
// looks for the declaration in three places: the raw FILE_SCHEMA text, the first description line
// of the header, and the application_protocol_definition instance in the data.
struct ProtocolCase {
  int protocol;
  int fileVersion;
  int externalReference;
  // Matched as raw text between FILE_SCHEMA((' and ')), so case, braces and single spaces all
  // count.
  const char* fileSchema;
  const char* firstLine;
  // Kept apart from fileSchema because the two need not agree: the {2, 0} row declares edition 2
  // in the header while its data still says config_control_design.
  const char* apdSchema;
  int year;
};

const char* kAP242Schema = "ap242_managed_model_based_3d_engineering_mim_lf";
const char* kAP203e2Name =
    "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF { 1 0 10303 203 3 1 4 }";

// For protocol 1 the edition decides the outcome: 0 expects year 1994, 1 expects 1996, and 2
// expects the edition 2 schema with 2001. The AP242 rows differ only in the number after 442, and
// codes 4 and 8 expect the same declarations, so this table cannot tell those two apart. The
// protocol and edition pair also names the output file, so keep it unique.
const ProtocolCase kProtocols[] = {
    {1, 0, 0, "CONFIG_CONTROL_DESIGN", "AP203 STEP file", "config_control_design", 1994},
    {1, 1, 0, "CONFIG_CONTROL_DESIGN", "AP203 STEP file", "config_control_design", 1996},
    // Edition 2 content asked for under the first edition's code: declared as edition 2.
    {1, 2, 0, kAP203e2Name, "AP203 edition2 STEP file",
     "ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf", 2001},
    {2, 0, 0, kAP203e2Name, "AP203 edition2 STEP file", "config_control_design", 2001},
    {2, 2, 0, kAP203e2Name, "AP203 edition2 STEP file",
     "ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf", 2001},
    {3, 0, 0, "AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }", "AP214 STEP file", "automotive_design", 2001},
    {4, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }", "AP242 STEP file",
     kAP242Schema, 2011},
    {5, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }", "AP242 STEP file",
     kAP242Schema, 2011},
    {6, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 4 1 4 }", "AP242 STEP file",
     kAP242Schema, 2011},
    {7, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 7 1 4 }", "AP242 STEP file",
     kAP242Schema, 2011},
    {8, 0, 0, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }", "AP242 STEP file",
     kAP242Schema, 2011},
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// directory and with ax_clrall run before and after it.
class ExportRoad : public ::testing::Test {
 protected:
  ExportRoad() { ax_clrall(); }
  // The destructor body runs before members are destroyed, so the clearing happens while dir still
  // exists.
  ~ExportRoad() override { ax_clrall(); }

  // The file name is fixed, so a second call in one test would target the same path; tests call
  // this once and reuse the result. ASSERT macros need a void function, so a failed build is
  // recorded with EXPECT, the path is still returned, and the caller carries on.
  std::string Vzt(Model kind) {
    std::string path = dir.file("model.qelt");
    EXPECT_TRUE(etest::BuildVzt(kind, path));
    return path;
  }

  // Exports made in a loop share this directory, so each pass needs an output name of its own.
  etest::ScratchDir dir;
};

// A failed ASSERT leaves the whole test, not just the current row, so the rows after it are then
// not tried.
TEST_F(ExportRoad, SinglePartUnderEveryProtocol) {
  const std::string vzt = Vzt(Model::Part);
  for (const ProtocolCase& c : kProtocols) {
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " edition " << c.fileVersion);
    ov_TzVztToStepOpt options;
    options.Protocol = c.protocol;
    options.FileVersion = c.fileVersion;
    ov_TzVztToStepOpt::SetText(options.Author, "Ann Lee");
    ov_TzVztToStepOpt::SetText(options.Organization, "Orvane");
    // Protocol 1 with edition 2 gives part1_2.stp; the same name is expected back in the header
    // further down.
    const std::string out = dir.file("part" + std::to_string(c.protocol) + "_" + std::to_string(c.fileVersion) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    // Reading the neutral file and writing STEP have separate results. Checking the read first
    // keeps a loading failure from looking like a writer failure.
    ASSERT_EQ(run.read, 0) << run.report;
    ASSERT_EQ(run.write, 0) << run.report;

    // The schema and translator strings are sought in the file's own text, before any reader has
    // had a chance to normalise them. The failure message shows only the first 900 characters,
    // enough to see the header.
    const std::string text = etest::ReadFile(out);
    EXPECT_NE(text.find("FILE_SCHEMA(('" + std::string(c.fileSchema) + "'));"), std::string::npos) << text.substr(0, 900);
    EXPECT_NE(text.find("'Orvane STEP Translator v11.0.0.5'"), std::string::npos);
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    const stepkit::Header& h = d->header();
    // Must stop the test when it fails, since the next line indexes the first element.
    ASSERT_FALSE(h.description.empty());
    EXPECT_EQ(h.description[0], c.firstLine);
    EXPECT_EQ(h.name, std::filesystem::path(out).filename().string());
    EXPECT_EQ(h.author, std::vector<std::string>{"Ann Lee"});
    EXPECT_EQ(h.organization, std::vector<std::string>{"Orvane"});
    auto apd = d->instancesOf(stepkit::entity::application_protocol_definition);
    // Exactly one instance is required, which also makes the apd[0] accesses below valid.
    ASSERT_EQ(apd.size(), 1u);
    EXPECT_EQ(apd[0]->str(stepkit::attr::application_interpreted_model_schema_name).value_or(""), c.apdSchema);
    EXPECT_EQ(apd[0]->integer(stepkit::attr::application_protocol_year).value_or(0), c.year);
    EXPECT_EQ(etest::ProductNames(*d), std::vector<std::string>{"Block"});
    // Management data only in AP203 first edition.
    EXPECT_EQ(d->instancesOf(stepkit::entity::approval).size(), c.protocol == 1 ? 1u : 0u);
    auto pdc = d->instancesOf(stepkit::entity::product_definition_context);
    ASSERT_EQ(pdc.size(), 1u);
    // The fallback is "?" and not an empty string because protocol 1 expects an empty name: an
    // unset attribute must fail there too. The choice goes by protocol code alone, so the {1, 2}
    // row expects the empty name although it is declared as edition 2.
    EXPECT_EQ(pdc[0]->str(stepkit::attr::name).value_or("?"), c.protocol == 1 ? "" : "part definition");

    // Open CASCADE is a second, independent reader, so a misreading shared by our writer and our
    // reader can still show up here.
    OcctView v = ReadWithOcct(out);
    EXPECT_TRUE(v.loaded);
    EXPECT_EQ(v.checkMessages, 0) << v.checkLog;
    EXPECT_EQ(v.freeShapes, 1);
    EXPECT_EQ(v.names, std::vector<std::string>{"Block"});
  }
}

// The header names a recommended practice only for content the file holds. A box part has no
// tessellation, styles, datums, PMI, attributes or material, so however the options ask for
// them, the header claims none of these; it gets validation properties, and its faces and
// edges persistent identifiers, where the protocol has them (AP242, edition 4).
TEST_F(ExportRoad, HeaderClaimsOnlyWhatTheFileHolds) {
  const std::string vzt = Vzt(Model::Part);
  // The description is the complete expected list, compared for equality: an extra, missing or
  // reordered line fails.
  struct Case {
    int protocol;
    bool everythingAsked;
    std::vector<std::string> description;
  };
  // Codes 7 and 8 ask for the same content, yet only 7 gains the two practice lines. Code 4 leaves
  // the options at their defaults and shows the plain header.
  const Case cases[] = {
      {4, false, {"AP242 STEP file"}},
      {7,
       true,
       {"AP242 STEP file", "CAx-IF Rec.Pracs.---Geometric and Assembly Validation Properties---4.4--2015-08-17",
        "CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12"}},
      {8, true, {"AP242 STEP file"}},
      {3, true, {"AP214 STEP file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    ov_TzVztToStepOpt options;
    options.Protocol = c.protocol;
    if (c.everythingAsked) {
      options.ConvertValidationProperty = 3;
      options.XConvertPMI = 1;
      options.XConvertUserProperty = true;
      options.ConvertGeometryType = 3;
      options.ConvertPersistentID = true;
      options.XConvertMaterial = true;
      options.ConvertDatumAxis = options.ConvertDatumPlane = options.ConvertDatumCoordinateSystem = true;
    }
    // The protocol alone names the file, which works while no two cases share a protocol.
    const std::string out = dir.file("rp" + std::to_string(c.protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header().description, c.description);
  }
}

// A part that holds tessellated geometry beside its B-rep under AP214, which has no tessellated
// items, and no faceted B-rep asked for: the run says once what it leaves out and what would
// carry it, and the header does not claim it.
TEST_F(ExportRoad, TessellatedGeometryLeftOutIsNamedAndNotClaimed) {
  // The part is built here by direct calls, not by Vzt(), so that a box and a polygon
  // representation can sit in the same component.
  const std::string vzt = dir.file("tess.qelt");
  {
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    GxHandle polygonRep = nullptr;
    ASSERT_EQ(v3_CreatePolygonRep(part.component, &polygonRep), 0);
    GxHandle points = nullptr;
    // A single point is enough to make the export treat the part as holding tessellated geometry.
    const double xyz[3] = {1, 2, 3};
    ASSERT_EQ(v3_CreatePolygonRepPointElement(polygonRep, &points), 0);
    ASSERT_EQ(v3_AddPointElementPoint(points, xyz), 0);
    // ax_WriteVzt is given only a path, so the part has to be attached to the model before that
    // call.
    ASSERT_EQ(v3_AttachModelOccTree(etest::Model3(), part.tree), 0);
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  }
  ov_TzVztToStepOpt options;
  options.Protocol = 3;
  options.ConvertGeometryType = 3;
  const std::string out = dir.file("tess.stp");
  etest::ExportRun run = etest::RunExport(vzt, out, options);
  ASSERT_EQ(run.write, 0) << run.report;
  const std::string warning =
      "WARNING: Tessellated geometry not written beside the exact shape: AP214 cannot hold it; ConvertPolygon=1";
  // The second search starts one character past the first hit, so finding nothing proves the
  // warning came once. If the first search fails, npos + 1 wraps to 0 and the second covers the
  // whole report, but the check in between has already failed.
  const std::size_t first = run.report.find(warning);
  EXPECT_NE(first, std::string::npos) << run.report;
  EXPECT_EQ(run.report.find(warning, first + 1), std::string::npos) << run.report;
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  // Header and data are both checked: no practice line is claimed, and no tessellated_item was
  // written.
  EXPECT_EQ(d->header().description, std::vector<std::string>{"AP214 STEP file"});
  EXPECT_TRUE(d->instancesOf(stepkit::entity::tessellated_item).empty());
}

// Each kind of content a writer plans names its own practice, in the header's order.
TEST(ExportHeader, PracticeLinesFollowThePlannedContent) {
  EXPECT_TRUE(RecommendedPracticeLines({}).empty());
  // With every bit set there must be one line for each content kind, which ties the number of
  // lines to G2SContent::Count.
  G2SContentSet all;
  all.set();
  const std::vector<const char*> lines = RecommendedPracticeLines(all);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(G2SContent::Count));
  // Listed in the order of the content bits. The loop below is bounded by the number of lines, not
  // by this array, so a new content kind needs its text added here at the matching position.
  const char* expected[] = {"Validation Properties", "(PMI)", "User Defined Attributes", "3D Tessellated Geometry",
                            "Model Styling and Organization", "Persistent IDs", "Material Identification",
                            "Supplemental Geometry"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(std::string(lines[i]).find(expected[i]), std::string::npos) << lines[i];
    G2SContentSet one;
    one.set(i);
    // Bit i alone must give line i of the full list. The vectors hold const char*, so this
    // compares addresses and not text: the function has to return the same stored strings on each
    // call.
    EXPECT_EQ(RecommendedPracticeLines(one), std::vector<const char*>{lines[i]});
  }
}

TEST_F(ExportRoad, TwoLevelAssemblyKeepsItsStructure) {
  const std::string vzt = Vzt(Model::TwoLevelAssembly);
  for (int protocol : {1, 3, 4}) {
    SCOPED_TRACE(protocol);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    const std::string out = dir.file("assy" + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.read, 0) << run.report;
    ASSERT_EQ(run.write, 0) << run.report;
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    // Sorted so that the check rests on which products exist and not on the order they were
    // written in.
    auto names = etest::ProductNames(*d);
    std::sort(names.begin(), names.end());
    // Block is placed twice but must appear as one product; the repeat shows only in the usage
    // count below.
    EXPECT_EQ(names, (std::vector<std::string>{"Block", "Bolt", "Pair", "Top"}));
    // Top places Pair and Bolt, Pair places Block twice.
    EXPECT_EQ(d->instancesOf(stepkit::entity::next_assembly_usage_occurrence).size(), 4u);
    std::size_t assemblies = 0;
    for (auto* c : d->instancesOf(stepkit::entity::product_related_product_category))
      if (c->str(stepkit::attr::name).value_or("") == "assembly") ++assemblies;
    // The two are Top and Pair, the products that place others.
    EXPECT_EQ(assemblies, 2u);
    OcctView v = ReadWithOcct(out);
    EXPECT_TRUE(v.loaded);
    EXPECT_EQ(v.checkMessages, 0) << v.checkLog;
    // Only Top is placed by nothing, so it is the single free shape. The four components are the
    // same four placements counted above: two in Top and two in Pair.
    EXPECT_EQ(v.freeShapes, 1);
    EXPECT_EQ(v.components, 4);
    EXPECT_EQ(v.names, (std::vector<std::string>{"Block", "Bolt", "Pair", "Top"}));
  }
}

TEST_F(ExportRoad, ExternalReferencesWriteOneFilePerPart) {
  const std::string vzt = Vzt(Model::TwoLevelAssembly);
  for (int protocol : {2, 4}) {
    SCOPED_TRACE(protocol);
    // A new directory for each protocol, because the part files take their names from the parts
    // and not from the main output. In a shared one, Block.stp from the first pass would satisfy
    // the existence check of the second.
    etest::ScratchDir out;
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    options.ExternalReference = 1;
    const std::string main = out.file("top.stp");
    etest::ExportRun run = etest::RunExport(vzt, main, options);
    ASSERT_EQ(run.write, 0) << run.report;
    for (const char* part : {"Block.stp", "Bolt.stp"}) {
      const std::string file = out.file(part);
      // Gathered only for the failure message, to show which names were written instead.
      std::string listing;
      for (auto& e : std::filesystem::directory_iterator(out.path())) listing += e.path().filename().string() + " ";
      ASSERT_TRUE(std::filesystem::exists(file)) << part << ": " << listing << "\n" << run.report;
      auto d = etest::ReadBack(file);
      ASSERT_TRUE(d);
      // A part file's header carries the bare part name, such as Block, whereas a directly
      // exported file carries its full file name with the extension.
      EXPECT_EQ(d->header().name, std::filesystem::path(part).stem().string());
      EXPECT_EQ(etest::ProductNames(*d).size(), 1u);
      OcctView v = ReadWithOcct(file);
      EXPECT_TRUE(v.loaded) << part;
      EXPECT_EQ(v.checkMessages, 0) << v.checkLog;
    }
    auto d = etest::ReadBack(main);
    ASSERT_TRUE(d);
    std::vector<std::string> files;
    for (auto* f : d->instancesOf(stepkit::entity::document_file))
      files.emplace_back(f->str(stepkit::attr::id).value_or(""));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Block.stp", "Bolt.stp"}));
    auto refs = d->instancesOf(stepkit::entity::applied_document_reference);
    // One reference for each part file, not for each placement: Block is used twice and still
    // counts once.
    EXPECT_EQ(refs.size(), 2u);
    // Each such item in the main file must state the format of the part files, so an item written
    // there for another purpose would fail this loop.
    for (auto* item : d->instancesOf(stepkit::entity::descriptive_representation_item))
      EXPECT_EQ(item->str(stepkit::attr::description).value_or(""), protocol == 2 ? "STEP AP203 ed2" : "STEP AP242");
    OcctView v = ReadWithOcct(main);
    EXPECT_TRUE(v.loaded);
    EXPECT_EQ(v.checkMessages, 0) << v.checkLog;
  }
}

// The part files and the assembly file land together: one part file that cannot be saved fails
// the run, and neither the other part file nor the assembly is left behind.
TEST_F(ExportRoad, AFailedPartFileFailsTheRunAndNoFileOfTheSetLands) {
  const std::string vzt = Vzt(Model::TwoLevelAssembly);
  // Kept apart from the fixture's directory, which holds model.qelt, so that the listing at the
  // end shows only what this run left.
  etest::ScratchDir out;
  // A directory where the part file should go makes its save fail.
  std::filesystem::create_directory(out.file("Bolt.stp"));
  ov_TzVztToStepOpt options;
  options.ExternalReference = 1;
  etest::ExportRun run = etest::RunExport(vzt, out.file("top.stp"), options);
  EXPECT_EQ(run.write, 1010) << run.report;
  EXPECT_NE(run.report.find("Failed to save STEP File"), std::string::npos);
  EXPECT_NE(run.report.find("no file of the set was written"), std::string::npos) << run.report;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out.path())) names.push_back(e.path().filename().string());
  // The one name left is the blocking directory itself. The iterator also returns names that begin
  // with a dot, so a leftover temporary would be caught as well.
  EXPECT_EQ(names, std::vector<std::string>{"Bolt.stp"});
}

TEST_F(ExportRoad, ZippedAndXmlOutputsHoldTheSameInstances) {
  const std::string vzt = Vzt(Model::Assembly);
  ov_TzVztToStepOpt plainOptions;
  const std::string plain = dir.file("plain.stp");
  // The default format gives the reference that the other three outputs are compared with.
  ASSERT_EQ(etest::RunExport(vzt, plain, plainOptions).write, 0);
  auto reference = etest::ReadBack(plain);
  ASSERT_TRUE(reference);

  struct Case {
    const char* format;
    const char* file;
  };
  for (Case c : {Case{"step-zip", "zipped.stpZ"}, Case{"p28", "xml.p28"}, Case{"p28-raw", "raw.xml"}}) {
    SCOPED_TRACE(c.format);
    ov_TzVztToStepOpt options;
    ov_TzVztToStepOpt::SetText(options.FileFormat, c.format);
    const std::string out = dir.file(c.file);
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto back = etest::ReadBack(out);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->damaged());
    // Compares the number of instances of each type, not their attribute values. For the two XML
    // forms this is the whole content check; the zipped form gets a full text comparison below.
    EXPECT_EQ(back->typeCounts(), reference->typeCounts());
    // Wrapped in std::string to compare characters, since == on two char pointers would compare
    // addresses.
    if (std::string(c.format) == "step-zip") {
      // Unzipped, the same Part 21 text apart from the names and time stamp in the header.
      stepkit::CollectMessages msgs;
      stepkit::WriteOptions w;
      back->header().name = reference->header().name;
      // Any fixed value would do, as long as both sides get the same one. Changing the shared
      // reference does not disturb later passes, which use only its type counts.
      back->header().timeStamp = reference->header().timeStamp = "2026-01-01T00:00:00";
      back->header().schemas = reference->header().schemas;
      // Both designs are written again in memory with the same options, so the comparison does not
      // depend on how either file was laid out on disk.
      EXPECT_EQ(stepkit::writeString(*back, w, msgs), stepkit::writeString(*reference, w, msgs));
    }
  }
}

TEST_F(ExportRoad, LineBreaksFollowTheOptionOnEverySave) {
  const std::string vzt = Vzt(Model::Part);
  // Set, then clear: the second save must break long lines again.
  for (bool unbroken : {true, false}) {
    SCOPED_TRACE(unbroken);
    ov_TzVztToStepOpt options;
    options.RemoveStepEncodedStringLineFeed = unbroken;
    const std::string out = dir.file(unbroken ? "unbroken.stp" : "broken.stp");
    ASSERT_EQ(etest::RunExport(vzt, out, options).write, 0);
    std::istringstream lines(etest::ReadFile(out));
    std::string line;
    // Counts lines in the data section that begin with # but do not end with a semicolon. A
    // continuation line that opens with a reference may be counted too, which does no harm because
    // only zero or not zero matters.
    int continued = 0;
    bool inData = false;
    while (std::getline(lines, line)) {
      // Header lines are ignored, since the test concerns instances only.
      if (line == "DATA;") inData = true;
      if (inData && !line.empty() && line[0] == '#' && line.back() != ';') ++continued;
    }
    // Works in both directions: the unbroken file must have no such line, and the other at least
    // one, so the model has to contain an instance long enough to be broken.
    EXPECT_EQ(continued == 0, unbroken);
  }
}

TEST_F(ExportRoad, FailurePathsGiveTheirResults) {
  const std::string vzt = Vzt(Model::Part);
  {
    SCOPED_TRACE("unknown format");
    ov_TzVztToStepOpt options;
    ov_TzVztToStepOpt::SetText(options.FileFormat, "p22");
    const std::string out = dir.file("bad.stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    // An unknown format is reported as a failed save, 1010, and not as a bad option; compare the
    // protocol case below.
    EXPECT_EQ(run.write, 1010);
    EXPECT_NE(run.report.find("ERROR  : Unknown FileFormat type."), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("ERROR  : Failed to save STEP File"), std::string::npos);
    EXPECT_NE(run.report.find("Error in writing output file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  {
    SCOPED_TRACE("the FILE_SCHEMA hook never ran");
    PontrelRunContext tuned;
    tuned.knobs.silentFileSchemaHooks = 100;
    // Locals are destroyed in reverse order, so the binding goes before the context it was given.
    // The enclosing block ends both before the next case runs.
    PontrelRunBinding bound(tuned);
    ov_TzVztToStepOpt options;
    const std::string out = dir.file("schema.stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.write, 1010);
  }
  {
    SCOPED_TRACE("unknown protocol code");
    ov_TzVztToStepOpt options;
    options.Protocol = 9;
    etest::ExportRun run = etest::RunExport(vzt, dir.file("p9.stp"), options);
    // An unknown protocol gives 1001, a different result from the 1010 of a failed save.
    EXPECT_EQ(run.write, 1001);
    EXPECT_FALSE(std::filesystem::exists(dir.file("p9.stp")));
  }
}

}  // namespace

namespace {

// What the write-time check finds in a save is the run's error: an ERROR line naming the
// instance, type and attribute, a failed save, and nothing under the output name. Whole saves
// and streamed ones (checked as each instance is spilled) alike.
TEST(ExportSave, AViolationOfTheSchemaFailsTheSaveWithAnErrorNamingTheInstance) {
  // No neutral file or fixture is involved: the design is made directly in memory and handed to
  // the exporter.
  etest::ScratchDir dir;
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed);
    // Created anew in each pass, so the streamed pass cannot succeed on text reported by the whole
    // save, and ahead of the exporter, so nothing it reports is missed.
    test_support::ReportCapture capture;
    ov_TzVztToStepOpt options;
    ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
    G2SRunContext run;
    run.streaming = streamed;
    G2SStepExporter exporter(&options, run);
    const std::string out = dir.file(streamed ? "streamed.stp" : "whole.stp");
    const G2SPath path(out);
    stepkit::Design design("checked");
    const bool streaming = exporter.BeginStream(&design, path);
    // The return value must agree with the streaming setting, otherwise both passes would exercise
    // the same kind of save.
    EXPECT_EQ(streaming, streamed);
    stepkit::Instance* placement = design.create(stepkit::entity::axis2_placement_3d);
    // The name is filled in and the location left unset, so the location is the attribute the
    // check must name.
    placement->set(stepkit::attr::name, "");
    if (streamed) design.spill();
    const std::string id = "#" + std::to_string(placement->id());
    // In the streamed pass the violation is met at spill(), before this call, so Save still has to
    // fail for an error found earlier.
    EXPECT_FALSE(exporter.Save(&design, path));
    const std::string report = capture.text();
    EXPECT_NE(report.find("ERROR  : " + id + ": AXIS2_PLACEMENT_3D: attribute location: unset ($)"), std::string::npos)
        << report;
    EXPECT_FALSE(std::filesystem::exists(out));
    // nor the hidden temporary the save goes through
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
      EXPECT_NE(entry.path().filename().string().rfind("." + std::filesystem::path(out).filename().string(), 0), 0u)
          << entry.path();
  }
}

}  // namespace
