// An assembly of machined parts made and written by Open CASCADE (fillets, chamfers,
// counterbored holes, keyways, cones, truncated spheres, torus elbows; parts placed more than
// once) goes STEP -> neutral file -> STEP in both protocols and comes back with every solid,
// every face and the volume and area of the original, as Open CASCADE reads both files. With
// PMI on every block, every block's PMI comes back too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <TDF_Tool.hxx>

#include "ProgramRunner.h"
#include "nist_pmi_counts.h"
#include "test_support/occt_read.h"

namespace {

// The parts whose faces the file's dimensions, tolerances and datums name, as XDE reads it (a
// face's label lies under its part's); "" for an item naming no face.
std::multiset<std::string> PmiParts(const std::string& path) {
  std::multiset<std::string> parts;
  test_support::XdeDocument xde(path, test_support::XdeRead::Shapes);
  if (!xde.ok()) return parts;
  TDF_LabelSequence labels, dimensions, tolerances;
  xde.DimTols()->GetDatumLabels(labels);
  xde.DimTols()->GetDimensionLabels(dimensions);
  xde.DimTols()->GetGeomToleranceLabels(tolerances);
  labels.Append(dimensions);
  labels.Append(tolerances);
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    TDF_LabelSequence first, second;
    xde.DimTols()->GetRefShapeLabel(it.Value(), first, second);
    if (first.IsEmpty()) parts.insert("");
    first.Append(second);
    for (TDF_LabelSequence::Iterator face(first); face.More(); face.Next()) {
      TCollection_AsciiString entry;
      TDF_Tool::Entry(face.Value().Father(), entry);
      parts.insert(entry.ToCString());
    }
  }
  return parts;
}

// The import's summary line ("Wrote N parts, ... annotations, ..."), "" when missing.
std::string ImportSummary(const std::string& output) {
  const std::size_t at = output.find("Wrote ");
  return at == std::string::npos ? std::string() : output.substr(at, output.find(" to ", at) - at);
}

class OcctAssemblyRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchDir("occt_assembly"); }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(OcctAssemblyRoundTrip, KeepsEverySolidWithItsVolume) {
  // Two of each kind of part, placed 14 times; PONTREL_OCCT_ASSEMBLY="parts placements" makes
  // a larger one.
  std::string parts = "10", placements = "14";
  if (const char* size = std::getenv("PONTREL_OCCT_ASSEMBLY")) {
    std::istringstream in(size);
    in >> parts >> placements;
  }
  const std::string original = Path("machine.stp");
  ProgramResult made = RunProgram(MAKE_OCCT_ASSEMBLY_PATH, {parts, placements, original});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const test_support::OcctShape before = test_support::ReadShape(original);
  ASSERT_TRUE(before.loaded);
  ASSERT_EQ(before.solids, std::stoi(placements));

  ProgramResult imported = RunProgram(STEP2VZT_PATH, {"-i" + original, "-o" + Path("machine.vzt")});
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  for (const char* protocol : {"214", "242"}) {
    SCOPED_TRACE(protocol);
    const std::string written = Path(std::string("machine_") + protocol + ".stp");
    ProgramResult exported =
        RunProgram(VZT2STEP_PATH, {"-i" + Path("machine.vzt"), "-o" + written, std::string("-f") + protocol});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const test_support::OcctShape after = test_support::ReadShape(written);
    ASSERT_TRUE(after.loaded);
    EXPECT_EQ(after.fails, 0) << after.failLog;
    EXPECT_TRUE(after.valid);
    EXPECT_EQ(after.solids, before.solids);
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_NEAR(after.volume, before.volume, 1e-6 * before.volume);
    EXPECT_NEAR(after.area, before.area, 1e-6 * before.area);
  }
}

// Two blocks of six parts carry PMI (a datum, two dimensions, two tolerances each): each part's
// PMI is its own, in the part's own context, so a part written out before the next one's PMI
// is made need not change. On one thread and on eight, as the parts are written in turn either way.
TEST_F(OcctAssemblyRoundTrip, KeepsThePmiOfEveryPart) {
  const std::string original = Path("blocks.stp");
  ProgramResult made = RunProgram(MAKE_OCCT_ASSEMBLY_PATH, {"6", "6", original, "pmi"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const nisttest::XdeCounts before = nisttest::CountXdePmi(original);
  ASSERT_TRUE(before.ok);
  ASSERT_EQ(before.datumNames, (std::set<std::string>{"A", "B"}));
  ASSERT_EQ(before.dimensions, 4);
  ASSERT_EQ(before.tolerances, 4);
  const std::multiset<std::string> partsBefore = PmiParts(original);
  ASSERT_EQ(std::set<std::string>(partsBefore.begin(), partsBefore.end()).size(), 2u);

  const std::string vzt = Path("blocks.vzt");
  ProgramResult imported = RunProgram(STEP2VZT_PATH, {"-i" + original, "-o" + vzt}, nisttest::kPmiImportEnvironment);
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  // every block's PMI names faces of its own block: no relation is missing
  EXPECT_EQ(imported.output.find("Failed to get PMI Relation"), std::string::npos) << imported.output;
  // a datum, two dimensions and two tolerances a block
  ASSERT_NE(ImportSummary(imported.output).find(" 10 annotations"), std::string::npos) << imported.output;
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const std::string written = Path(std::string("blocks_") + threads + ".stp");
    ProgramResult exported = RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + written, "-f242"},
                                        {{"ORV_2STEP_CONVERT_PMI", "1"}, {"ORV_2STEP_THREADS", threads}});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const nisttest::XdeCounts after = nisttest::CountXdePmi(written);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.datumNames, before.datumNames);
    EXPECT_EQ(after.dimensionValues, before.dimensionValues);
    EXPECT_EQ(after.toleranceValues, before.toleranceValues);
    // each block's PMI still names its own block's faces
    const std::multiset<std::string> parts = PmiParts(written);
    EXPECT_EQ(parts.count(""), 0u);
    EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()).size(), 2u);
    EXPECT_EQ(parts.size(), partsBefore.size());
    // and our own import reads every annotation back, each related
    ProgramResult again = RunProgram(STEP2VZT_PATH, {"-i" + written, "-o" + Path("again.vzt")},
                                     nisttest::kPmiImportEnvironment);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(ImportSummary(again.output), ImportSummary(imported.output));
    EXPECT_EQ(again.output.find("Failed to get PMI Relation"), std::string::npos) << again.output;
  }
}

}  // namespace
