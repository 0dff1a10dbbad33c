// The PMI optimisation plug-in: loading beside the program, its entry points and the four
// kinds of failure.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Pontrel.h"
#include "gux.h"
#include "interface_test_util.h"
#include "kestor.h"
#include "plugin_test_util.h"

namespace {

_time_log_info g_timeLog;

using Journal = const char* (*)();
using ClearJournal = void (*)();

// A neutral file with one part, written once for the whole test program.
class PontrelInterfacePlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new itest::ScratchDir();
    itest::WriteBoxPartFile(dir_->file("box.qelt"), g_timeLog);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  long Read(const char* mode, const char* policyFile, std::string& log) {
    setenv("KESTOR_TEST_MODE", mode, 1);
    ax_clrall();
    Pontrel p("", AX_PROCESS_GUX2STEP, false, g_timeLog, 0, false, false, false, false, 2, nullptr);
    ax_SetFuncShowMessageString(ShowMessageLine);
    ov_TzVztToStepOpt options;
    options.PmiEnabled = true;
    std::snprintf(options.PmiOptimizationPolicyFile, sizeof options.PmiOptimizationPolicyFile, "%s", policyFile);
    itest::ReportCapture capture;
    long rc = p.ReadVzt(dir_->file("box.qelt"), dir_->file("box.stp"), options, nullptr, g_timeLog);
    log = capture.text();
    unsetenv("KESTOR_TEST_MODE");
    return rc;
  }

  static itest::ScratchDir* dir_;
};

itest::ScratchDir* PontrelInterfacePlugin::dir_ = nullptr;

struct PluginCase {
  const char* mode;
  const char* policyFile;
  long result;
  const char* journal;
  const char* line;  // "" when no plug-in line is expected
};

TEST_F(PontrelInterfacePlugin, OptimizationOutcomes) {
  auto journal = reinterpret_cast<Journal>(LoadPmiPluginFunction("KestorTestJournal"));
  auto clear = reinterpret_cast<ClearJournal>(LoadPmiPluginFunction("KestorTestClearJournal"));
  ASSERT_NE(journal, nullptr);
  ASSERT_NE(clear, nullptr);
  const PluginCase cases[] = {
      {"ok", "policy.xml", 0, "target 198;policy file policy.xml;get policy;set policy;optimize;", ""},
      {"ok", "", 0, "target 198;get policy;set policy;optimize;", ""},
      {"config", "", 10, "target 198;get policy;set policy;optimize;",
       "ERROR  : Pontrel::ReadVzt: kestor: VztOptimization for PMI was failed. Invalid configuration. (bad policy)\n"},
      {"error", "", 0, "target 198;get policy;set policy;optimize;",
       "STATUS : Pontrel::ReadVzt: kestor: VztOptimization for PMI was failed. Optimizer error. (boom) Ignored.\n"},
      {"std", "", 0, "target 198;get policy;set policy;optimize;",
       "STATUS : Pontrel::ReadVzt: kestor: VztOptimization for PMI was failed. (oops) Ignored.\n"},
      {"other", "", 0, "target 198;get policy;set policy;optimize;",
       "STATUS : Pontrel::ReadVzt: kestor: VztOptimization for PMI was failed. () Ignored.\n"},
  };
  for (const PluginCase& c : cases) {
    clear();
    std::string log;
    EXPECT_EQ(Read(c.mode, c.policyFile, log), c.result) << c.mode;
    EXPECT_EQ(journal(), std::string(c.journal)) << c.mode;
    if (*c.line != '\0') {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("VztOptimization"), std::string::npos) << log;
    }
    // A configuration error ends the read before the model is prepared.
    EXPECT_EQ(log.find("Finished Reading VZT file") != std::string::npos, c.result == 0) << c.mode;
  }
}

TEST_F(PontrelInterfacePlugin, MissingEntryPointIsReported) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadPmiPluginFunction("NoSuchEntry"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kestor] Error: Failed to get function: NoSuchEntry\n");
}

}  // namespace
