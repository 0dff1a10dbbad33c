// Without the plug-in beside the program the optimisation is skipped and reading goes on;
// the failed load is reported once and not retried.
#include <gtest/gtest.h>

#include "Pontrel.h"
#include "gux.h"
#include "interface_test_util.h"
#include "kestor.h"
#include "plugin_test_util.h"

namespace {

_time_log_info g_timeLog;

TEST(PontrelInterfacePluginMissing, ReadingGoesOn) {
  itest::ScratchDir dir;
  // A plug-in of that name in the current directory must not be picked up either.
  std::string file = dir.file("box.qelt");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  itest::WriteFile(dir.file("libkestor.so"), "not a library");
  ASSERT_EQ(itest::WriteBoxPartFile(file, g_timeLog), 0);
  ax_clrall();
  Pontrel p("", AX_PROCESS_GUX2STEP, false, g_timeLog, 0, false, false, false, false, 2, nullptr);
  ov_TzVztToStepOpt options;
  options.PmiEnabled = true;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.ReadVzt(file, dir.file("box.stp"), options, nullptr, g_timeLog), 0);
  EXPECT_EQ(LoadPmiPluginFunction("GetOptimizerImpl"), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kestor] Error: Failed load module: libkestor.so\n");
  std::filesystem::current_path(previous);
}

}  // namespace
