// An assembly of machined parts made and written by Open CASCADE (fillets, chamfers,
// counterbored holes, keyways, cones, truncated spheres, torus elbows; parts placed more than
// once) goes STEP -> neutral file -> STEP in both protocols and comes back with every solid,
// every face and the volume and area of the original, as Open CASCADE reads both files. With
// PMI on every block, every block's PMI comes back too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "ProgramRunner.h"
#include "nist_pmi_counts.h"
#include "test_support/occt_read.h"

namespace {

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

  const std::string vzt = Path("blocks.vzt");
  ProgramResult imported = RunProgram(STEP2VZT_PATH, {"-i" + original, "-o" + vzt}, nisttest::kPmiImportEnvironment);
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  // every block's PMI names faces of its own block: no relation is missing
  EXPECT_EQ(imported.output.find("Failed to get PMI Relation"), std::string::npos) << imported.output;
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
  }
}

}  // namespace
