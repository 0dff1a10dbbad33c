// PMI through both programs with PMI on: a dimension read and written again keeps its AP242
// name and its sides, a directed one its direction, and what the model cannot carry (a path)
// is named once; the run's summary counts the dimension it wrote. The fidelity fixture 17 (a
// complex location with a path and a direction, semantic only) under AP242 and AP214.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "ProgramRunner.h"
#include "test_support/corpus.h"

namespace {

using stepkit::Instance;

const std::map<std::string, std::string> kImportPmi = {{"ORV_STEP2_CONVERT_PMI", "1"}};
const std::map<std::string, std::string> kExportPmi = {{"ORV_2STEP_CONVERT_PMI", "1"}};

std::string FixturePath(const std::string& name) {
  return (std::filesystem::path(test_support::CorpusDir()).parent_path() / "fixtures" / "fidelity" / name).string();
}

std::vector<std::string> LinesWith(const std::string& log, const std::string& level) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(level, 0) == 0) out.push_back(line);
  return out;
}

// The surface kind of the face a shape aspect names through its item usage; "" for none.
std::string SurfaceOfAspect(stepkit::Design& design, const Instance* aspect) {
  for (Instance* usage : design.instancesOf("item_identified_representation_usage"))
    if (usage->ref("definition") == aspect)
      if (const Instance* face = usage->ref("identified_item"); face && face->isa("face_surface"))
        if (const Instance* surface = face->ref("face_geometry")) return std::string(surface->typeName());
  return {};
}

class FidelityPmi : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchDir("fidelity_pmi"); }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FidelityPmi, DimensionKeepsItsNameSidesAndDirectionAndNamesItsPath) {
  const std::string fixture = FixturePath("17-dimension-type-name-and-path-lost.stp");
  if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "fixture not present: " << fixture;

  const std::string vzt = Path("model.vzt");
  const ProgramResult in = RunProgram(STEP2VZT_PATH, {"-i" + fixture, "-o" + vzt}, kImportPmi);
  ASSERT_EQ(in.exitCode, 0) << in.output;
  // the path is the one thing the model has no place for: one warning names the dimension and it
  const std::vector<std::string> warnings = LinesWith(in.output, "WARNING");
  ASSERT_EQ(warnings.size(), 1u) << in.output;
  EXPECT_NE(warnings[0].find("'linear distance centre inner' (#106)"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("path"), std::string::npos) << warnings[0];
  EXPECT_TRUE(LinesWith(in.output, "ERROR").empty()) << in.output;

  for (const char* protocol : {"242", "214"}) {
    SCOPED_TRACE(protocol);
    const std::string step = Path(std::string("out_") + protocol + ".stp");
    const ProgramResult out = RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + step, std::string("-f") + protocol}, kExportPmi);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_TRUE(LinesWith(out.output, "ERROR").empty()) << out.output;
    stepkit::CollectMessages messages;
    std::unique_ptr<stepkit::Design> design = stepkit::read(step, {}, messages);
    ASSERT_TRUE(design);
    const std::vector<Instance*> locations = design->instancesOf("dimensional_location");

    if (std::string(protocol) == "214") {
      // AP214 has no semantic PMI: nothing written, and the run says so
      EXPECT_TRUE(locations.empty());
      EXPECT_NE(out.output.find("PMI not written: the model holds 1 annotations"), std::string::npos) << out.output;
      EXPECT_NE(out.output.find(" 0 annotations"), std::string::npos) << out.output;
      continue;
    }
    EXPECT_TRUE(LinesWith(out.output, "WARNING").empty()) << out.output;
    EXPECT_NE(out.output.find(" 1 annotations"), std::string::npos) << out.output;
    ASSERT_EQ(locations.size(), 1u);
    const Instance* location = locations[0];
    EXPECT_EQ(location->str("name").value_or(""), "linear distance centre inner");
    EXPECT_TRUE(location->isa("directed_dimensional_location"));
    // measured from the plane face (the relating side, the origin) to the cylinder face
    EXPECT_EQ(SurfaceOfAspect(*design, location->ref("relating_shape_aspect")), "plane");
    EXPECT_EQ(SurfaceOfAspect(*design, location->ref("related_shape_aspect")), "cylindrical_surface");
    double nominal = 0;
    for (Instance* item : design->instancesOf("measure_representation_item"))
      if (item->str("name").value_or("") == "nominal value")
        if (const stepkit::Value* v = item->get("value_component")) nominal = v->untyped().asReal().value_or(0);
    EXPECT_DOUBLE_EQ(nominal, 20.0);
  }
}

// The NIST files read with PMI on: a shape aspect whose geometry is not related is warned about
// only where the row says why, and what the import leaves out is named.
TEST_F(FidelityPmi, NistRelationsFailOnlyWhereNothingIsThere) {
  struct Row {
    const char* file;
    std::vector<std::string> unrelated;  // "EID : n" of the aspects the import cannot relate
    const char* why;
    const char* leftOut;  // a warning naming what the import leaves out, "" none
  };
  const Row rows[] = {
      {"nist_ctc_01_asme1_ap242-e1.stp", {}, "", ""},
      {"nist_ftc_06_asme1_ap242-e2.stp", {"EID : 2817", "EID : 2818"},
       "the aspects of a note and of 'Geometrical Tolerance.1' name no geometry", ""},
      {"nist_ftc_08_asme1_ap242-e1-tg.stp", {"EID : 56176"},
       "'Flatness.3' names a triangulated face of the supplemental geometry, which the model has no place for",
       "Tessellated supplemental geometry not converted"},
      {"nist_ftc_10_asme1_ap242-e2.stp", {}, "", ""},
      {"nist_stc_06_asme1_ap242-e3.stp", {}, "", ""},
  };
  const std::map<std::string, std::string> pmi = {{"ORV_STEP2_CONVERT_PMI", "1"},
                                                  {"ORV_STEP2_CONVERT_GDT", "1"},
                                                  {"ORV_STEP2_CONVERT_NOTE", "1"},
                                                  {"ORV_STEP2_CONVERT_DIMENSION", "1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.why);
    const std::string path = test_support::CorpusDir() + "/nist/" + row.file;
    if (!std::filesystem::exists(path)) continue;
    const ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + path, "-o" + Path("nist.vzt")}, pmi);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> unrelated;
    for (const std::string& line : LinesWith(r.output, "WARNING: Failed to get PMI Relation"))
      unrelated.push_back(line.substr(line.find("EID : "), line.rfind(')') - line.find("EID : ")));
    EXPECT_EQ(unrelated, row.unrelated) << r.output;
    if (*row.leftOut) {
      EXPECT_NE(r.output.find(row.leftOut), std::string::npos) << r.output;
    }
  }
}

}  // namespace
