// A run on many threads writes what a run on one thread writes: the import's neutral file byte
// for byte, the export's STEP data. The import reads every file on demand, cut into pieces of a
// few kilobytes, so that small files are read on several threads too. One thread is asked for
// by the configuration file, many by the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "PontrelRunContext.h"
#include "Step2VztSettings.h"
#include "Vzt2StepSettings.h"
#include "release_inputs.h"
#include "test_support/files.h"

namespace {

using release_inputs::DataSection;

long RunInProcess(long (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return run(static_cast<int>(argv.size()), argv.data());
}

// The environment variable set for the scope of one run.
struct EnvScope {
  const char* name;
  EnvScope(const char* n, const std::string& value) : name(n) { ::setenv(n, value.c_str(), 1); }
  ~EnvScope() { ::unsetenv(name); }
};

class SameOnThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("threads");
    ASSERT_FALSE(dir_.empty());
    // every file read with values on demand and cut into pieces, so that small files are cut too
    tuned_.knobs.valuesOnDemandFrom = 0;
    tuned_.knobs.readPieceBytes = 4096;
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string Config(const char* section) {
    const std::string file = dir_ + "/" + section + ".ini";
    WriteFile(file, std::string("[") + section + "]\nThreads=1\n");
    return "-c" + file;
  }
  // Imports in, on one thread and on four: the neutral files alike; the one of one thread.
  std::string Import(const std::string& in, const std::string& name) {
    const std::string one = dir_ + "/" + name + "-1.vzt", many = dir_ + "/" + name + "-4.vzt";
    EXPECT_EQ(RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + in, "-o" + one, Config("STEP2VZT")}), 0) << name;
    {
      EnvScope four("ORV_STEP2_THREADS", "4");
      EXPECT_EQ(RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + in, "-o" + many}), 0) << name;
    }
    const std::string bytes = ReadFile(one);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(ReadFile(many) == bytes) << name << ": the neutral file differs between one thread and four";
    return one;
  }
  void Export(const std::string& vzt, const std::string& name) {
    const std::string one = dir_ + "/" + name + "-1.stp", many = dir_ + "/" + name + "-4.stp";
    EXPECT_EQ(RunInProcess(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + one, Config("VZT2STEP")}), 0) << name;
    {
      EnvScope four("ORV_2STEP_THREADS", "4");
      EXPECT_EQ(RunInProcess(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + many}), 0) << name;
    }
    const std::string data = DataSection(ReadFile(one));
    EXPECT_FALSE(data.empty()) << name;
    EXPECT_TRUE(DataSection(ReadFile(many)) == data) << name << ": the STEP data differ between one thread and four";
  }
  std::string dir_;
  PontrelRunContext tuned_;
  PontrelRunBinding bound_{tuned_};
};

TEST_F(SameOnThreads, ImportAndExportOfSamplesAndCorpusFiles) {
  const std::string source = test_support::SourceDir();
  struct Input {
    std::string name, path;
  };
  std::vector<Input> inputs{{"box", source + "/samples/box.stp"},
                            {"inch", source + "/STEP/Pontrel/import/tests/data/asm_inch.stp"}};
  const std::string corpus = release_inputs::CorpusDir();
  for (const char* f : {"occt_written/pmi-ap242.stp", "occt_written/asm2-ap214.stp", "caxif/trj6_as1-ec-214.stp",
                        "nist/nist_ctc_01_asme1_ap242-e1.stp", "vendor/CEL_LEXI.STEP"})
    if (FileExists(corpus + "/" + f)) inputs.push_back({std::filesystem::path(f).stem().string(), corpus + "/" + f});
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const std::string vzt = Import(in.path, in.name);
    Export(vzt, in.name);
  }
}

// The assembly of the end-to-end benchmark, smaller: exported, and its STEP file imported.
TEST_F(SameOnThreads, BenchmarkAssemblyBothWays) {
  const std::string vzt = dir_ + "/grid.vzt";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"400", vzt}).exitCode, 0);
  Export(vzt, "grid");
  Import(dir_ + "/grid-1.stp", "grid-back");
}

}  // namespace
