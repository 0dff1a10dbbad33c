// Threads asked for beyond what the machine has, and a run under a limit of address space: the
// programs run on at most as many threads as there are cores, so that any number asked for
// (100,000, as a configuration file or the environment may say) imports and exports a model of
// 120 parts within 4 GB of address space, and writes what one thread writes; under a tighter
// limit, no more threads than it has room for. Each run is the
// program under `ulimit -v`, which the sanitizers' shadow memory alone exceeds: this test runs
// in the normal build only.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "release_inputs.h"

namespace {

using release_inputs::DataSection;


class ThreadsUnderAddressLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory exceeds any address limit";
#endif
    dir_ = MakeScratchDir("threads-limit");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) RemoveTree(dir_);
  }
  // The program under the address limit (kB), with the arguments and the environment.
  static ProgramResult Limited(const char* limitKb, const char* program, std::vector<std::string> args,
                               const std::map<std::string, std::string>& env) {
    args.insert(args.begin(), {"-c", std::string("ulimit -v ") + limitKb + " && exec \"$0\" \"$@\"", program});
    return RunProgram("/bin/sh", args, env);
  }
  // The configuration file of the section asking for the threads.
  std::string Config(const char* section, const char* threads) {
    const std::string file = dir_ + "/" + section + "-" + threads + ".ini";
    WriteFile(file, std::string("[") + section + "]\nThreads=" + threads + "\n");
    return "-c" + file;
  }
  // Files the runs left in the directory whose names start with a dot: a temporary output left.
  std::vector<std::string> HiddenLeft() const {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string().front() == '.') hidden.push_back(entry.path().filename().string());
    return hidden;
  }
  std::string dir_;
};

// On 1, 2, 3 and 8 threads and on 100,000, asked by the environment or by the configuration
// file: exit 0 under 4 GB of address space, the STEP data and the neutral file those of one
// thread, no temporary output left. And eight threads where one thread's run has room and eight
// threads' stacks and heaps have none (they reserved more than 400 MB for 120 small parts):
// fewer threads, the same files.
TEST_F(ThreadsUnderAddressLimit, AnyThreadsAskedForImportAndExportAsOneThreadDoes) {
  const std::string vzt = dir_ + "/parts.vzt";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"120", vzt}).exitCode, 0);
  struct Case {
    const char* threads;
    bool byConfig;
    const char* limitKb;
  };
  std::string oneStep, oneVzt;
  const std::string stepIn = dir_ + "/parts.stp";
  constexpr const char* k4GB = "4000000";
  for (const Case& c : {Case{"1", false, k4GB}, Case{"2", false, k4GB}, Case{"3", false, k4GB}, Case{"8", false, k4GB},
                        Case{"100000", false, k4GB}, Case{"100000", true, k4GB}, Case{"8", false, "300000"}}) {
    const std::string tag = std::string(c.threads) + (c.byConfig ? "-config-" : "-env-") + c.limitKb;
    SCOPED_TRACE(tag);
    const std::string stp = dir_ + "/out-" + tag + ".stp", back = dir_ + "/back-" + tag + ".vzt";
    std::vector<std::string> exportArgs = {"-i" + vzt, "-o" + stp, "-f214"};
    std::vector<std::string> importArgs = {"-i" + stepIn, "-o" + back};
    std::map<std::string, std::string> exportEnv, importEnv;
    if (c.byConfig) {
      exportArgs.push_back(Config("VZT2STEP", c.threads));
      importArgs.push_back(Config("STEP2VZT", c.threads));
    } else {
      exportEnv["ORV_2STEP_THREADS"] = c.threads;
      importEnv["ORV_STEP2_THREADS"] = c.threads;
    }
    const ProgramResult exported = Limited(c.limitKb, VZT2STEP_PATH, exportArgs, exportEnv);
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const std::string data = DataSection(ReadFile(stp));
    if (oneStep.empty()) {
      oneStep = data;
      ASSERT_GT(oneStep.size(), 6u);
      std::filesystem::copy_file(stp, stepIn);
    } else {
      EXPECT_TRUE(data == oneStep) << "the STEP data differ from one thread's";
    }
    const ProgramResult imported = Limited(c.limitKb, STEP2VZT_PATH, importArgs, importEnv);
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    const std::string bytes = ReadFile(back);
    if (oneVzt.empty()) {
      oneVzt = bytes;
      ASSERT_FALSE(oneVzt.empty());
    } else {
      EXPECT_TRUE(bytes == oneVzt) << "the neutral file differs from one thread's";
    }
    EXPECT_EQ(HiddenLeft(), std::vector<std::string>{});
  }
}

}  // namespace
