// Forced failures at the named steps of the export road. The hook fires once per step and
// process, so these cases live in a program of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export_test_util.h"

namespace {

// The two-part model exported with failures forced at the steps named, in order.
etest::ExportRun RunForcing(const etest::ScratchDir& dir, std::initializer_list<const char*> steps) {
  const std::string vzt = dir.file("model.qelt");
  EXPECT_TRUE(etest::BuildVzt(etest::Model::TwoParts, vzt));
  int n = 0;
  for (const char* step : steps) setenv(("ORV_TEST_XML_ERROR" + std::to_string(++n)).c_str(), step, 1);
  ov_TzVztToStepOpt options;
  etest::ExportRun run = etest::RunExport(vzt, dir.file("forced.stp"), options);
  while (n > 0) unsetenv(("ORV_TEST_XML_ERROR" + std::to_string(n--)).c_str());
  return run;
}

TEST(ExportRoadForcedFailures, BodyAndFileStepsAreReportedAndTheRunGoesOn) {
  etest::ScratchDir dir;
  etest::ExportRun run = RunForcing(dir, {"Body", "File"});
  const std::string out = dir.file("forced.stp");

  // The saved file is there, but the run fails.
  EXPECT_EQ(run.write, 1010) << run.report;
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_NE(run.report.find("ERROR  : Failed to save STEP File\n"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("ERROR  : Error in writing output file\n"), std::string::npos);
  // The first part's body is reported with the failure line; both parts are still written.
  EXPECT_NE(run.report.find("ERROR  :  failed to convert a body id="), std::string::npos) << run.report;
  EXPECT_NE(run.report.find(", name=Block, iRc=    0\n"), std::string::npos) << run.report;
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  EXPECT_EQ(etest::ProductNames(*d), (std::vector<std::string>{"Block", "Bolt"}));

  // Each step fires once per process: a second run succeeds.
  ov_TzVztToStepOpt options;
  etest::ExportRun again = etest::RunExport(dir.file("model.qelt"), dir.file("again.stp"), options);
  EXPECT_EQ(again.write, 0) << again.report;
}

// A body without isolated geometry is not asked for each kind of it, yet a failure forced at the
// step of reading a kind is still said, and the parts are still written.
TEST(ExportRoadForcedFailures, IsolatedKindsABodyLacksStillReportTheirSteps) {
  etest::ScratchDir dir;
  etest::ExportRun run = RunForcing(dir, {"BodyIsoFaces", "BodyIsoWire", "BodyIsoPoints"});
  const std::string out = dir.file("forced.stp");

  for (const char* what : {"isolated faces in body", "isolated wire in body", "isolated points in body"})
    EXPECT_NE(run.report.find(what), std::string::npos) << what << "\n" << run.report;
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  EXPECT_EQ(etest::ProductNames(*d), (std::vector<std::string>{"Block", "Bolt"}));
}

}  // namespace
