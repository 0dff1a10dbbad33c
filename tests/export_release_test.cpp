// The export gives back each part's bodies once the part is written: the STEP data must be
// what a run that keeps every body in memory writes, for the shipped sample and every B-rep
// file of the corpus (read into a neutral file first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PontrelRunContext.h"
#include "ProgramRunner.h"
#include "release_inputs.h"
#include "test_support/corpus.h"
#include "test_support/files.h"
#include "Vzt2StepSettings.h"
#include "gux_env.h"

namespace {

using release_inputs::CorpusDir;
using release_inputs::DataSection;
using release_inputs::Inputs;

class ExportRelease : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("release");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ax_clrall();
    RemoveTree(dir_);
  }
  // Runs the export in this process; what it gave back and loaded again in *counts.
  long Export(const std::string& input, const std::string& output, bool release, release_inputs::Counts* counts) {
    PontrelRunContext tuned;
    tuned.knobs.exportReleasesBodies = release;
    PontrelRunBinding bound(tuned);
    return release_inputs::RunCounted(vzt2step::Run, {"vzt2STEP", "-i" + input, "-o" + output, "-l" + dir_ + "/log.txt"},
                                      counts);
  }
  std::string dir_;
};

TEST_P(ExportRelease, StepDataAsWhenEveryBodyStays) {
  std::string vzt = test_support::SourceDir() + "/samples/box.vzt";
  if (!GetParam().empty()) {
    const std::string source = CorpusDir() + "/" + GetParam();
    if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
    vzt = dir_ + "/in.vzt";
    const ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + source, "-o" + vzt});
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  }
  release_inputs::Counts keeping, releasing;
  ASSERT_EQ(Export(vzt, dir_ + "/kept.stp", false, &keeping), 0);
  ASSERT_EQ(Export(vzt, dir_ + "/released.stp", true, &releasing), 0);
  const std::string kept = DataSection(ReadFile(dir_ + "/kept.stp"));
  EXPECT_FALSE(kept.empty());
  EXPECT_TRUE(kept == DataSection(ReadFile(dir_ + "/released.stp"))) << "the STEP data differ when bodies are given back";
  EXPECT_EQ(keeping.released, 0u);
  // What comes after the parts (assemblies, their PMI and properties) needs no part's body.
  EXPECT_EQ(releasing.reloaded, 0u);
  RecordProperty("bodies_given_back", static_cast<int>(releasing.released));
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  return test_support::CorpusTestName(info.param, "sample");
}

INSTANTIATE_TEST_SUITE_P(Inputs, ExportRelease, ::testing::ValuesIn(Inputs()), CaseName);

}  // namespace
