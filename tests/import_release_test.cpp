// The import gives back each part's bodies once the part is converted, and reads the STEP values
// of each product only while converting it: the neutral file must be what a run that holds
// everything in memory writes, byte for byte, and so must the STEP data exported from it, for
// the shipped sample and every B-rep file of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "release_inputs.h"
#include "test_support/corpus.h"
#include "test_support/files.h"
#include "S2GImportState.h"
#include "PontrelRunContext.h"
#include "Step2VztSettings.h"
#include "gux_env.h"

namespace {

using release_inputs::CorpusDir;
using release_inputs::DataSection;
using release_inputs::Inputs;

class ImportRelease : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("irelease");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ax_clrall();
    RemoveTree(dir_);
  }
  // Runs the import in this process, lean or holding everything; what it gave back and loaded
  // again in *counts.
  long Import(const std::string& input, const std::string& output, bool lean, release_inputs::Counts* counts) {
    PontrelRunContext tuned;
    tuned.knobs.importReleasesBodies = lean;
    tuned.knobs.valuesOnDemandFrom = lean ? 0 : UINTMAX_MAX;
    PontrelRunBinding bound(tuned);
    return release_inputs::RunCounted(step2vzt::Run, {"STEP2vzt", "-i" + input, "-o" + output, "-l" + dir_ + "/log.txt"},
                                      counts);
  }
  std::string dir_;
};

TEST_P(ImportRelease, NeutralFileAsWhenEverythingStays) {
  std::string source = test_support::SourceDir() + "/samples/box.stp";
  if (!GetParam().empty()) {
    source = CorpusDir() + "/" + GetParam();
    if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  }
  release_inputs::Counts keeping, releasing;
  ASSERT_EQ(Import(source, dir_ + "/kept.vzt", false, &keeping), 0);
  ASSERT_EQ(Import(source, dir_ + "/released.vzt", true, &releasing), 0);
  const std::string kept = ReadFile(dir_ + "/kept.vzt");
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(kept == ReadFile(dir_ + "/released.vzt")) << "the neutral files differ when the import runs lean";
  EXPECT_EQ(keeping.released, 0u);
  // What comes after the parts, the writer included, needs no part's body in memory.
  EXPECT_EQ(releasing.reloaded, 0u);
  RecordProperty("bodies_given_back", static_cast<int>(releasing.released));

  for (const char* which : {"kept", "released"}) {
    const ProgramResult r = RunProgram(VZT2STEP_PATH, {"-i" + dir_ + "/" + which + ".vzt", "-o" + dir_ + "/" + which + ".stp"});
    ASSERT_EQ(r.exitCode, 0) << which << ": " << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  }
  const std::string keptData = DataSection(ReadFile(dir_ + "/kept.stp"));
  EXPECT_FALSE(keptData.empty());
  EXPECT_TRUE(keptData == DataSection(ReadFile(dir_ + "/released.stp"))) << "the exported STEP data differ";
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  return test_support::CorpusTestName(info.param, "sample");
}

INSTANTIATE_TEST_SUITE_P(Inputs, ImportRelease, ::testing::ValuesIn(Inputs()), CaseName);

// A run reading PMI keeps the parts' bodies for the annotations that name their elements, and
// only then: a file without PMI is read as lean as without the setting, to the same file.
TEST(ImportReleaseWithPmi, BodiesStayOnlyForAFileHoldingPmi) {
  const std::string dir = MakeScratchDir("ireleasepmi");
  ASSERT_FALSE(dir.empty());
  const std::string ini = dir + "/pmi.ini";
  std::ofstream(ini) << "[STEP2VZT]\nXConvertPMI=1\n";
  const struct {
    const char* input;
    bool givesBack;
  } cases[] = {
      {"/samples/box.stp", true},
      {"/STEP/Pontrel/import/pmi/tests/data/pmi_kinds.stp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string source = test_support::SourceDir() + c.input;
    release_inputs::Counts keeping, running;
    {
      PontrelRunContext keepingAll;
      keepingAll.knobs.importReleasesBodies = false;
      PontrelRunBinding bound(keepingAll);
      ASSERT_EQ(release_inputs::RunCounted(step2vzt::Run, {"STEP2vzt", "-i" + source, "-o" + dir + "/kept.vzt",
                                                           "-c" + ini, "-l" + dir + "/log.txt"},
                                           &keeping),
                0);
    }
    ASSERT_EQ(release_inputs::RunCounted(step2vzt::Run, {"STEP2vzt", "-i" + source, "-o" + dir + "/run.vzt", "-c" + ini,
                                                         "-l" + dir + "/log.txt"},
                                         &running),
              0);
    EXPECT_EQ(running.released > 0, c.givesBack);
    EXPECT_EQ(running.reloaded, 0u);
    const std::string kept = ReadFile(dir + "/kept.vzt");
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept == ReadFile(dir + "/run.vzt")) << "the neutral files differ";
    ax_clrall();
  }
  RemoveTree(dir);
}

}  // namespace
