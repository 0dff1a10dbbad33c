// The NIST PMI files imported and exported again as AP242: Open CASCADE's XDE finds in the
// file written the same numbers of semantic dimensions, geometric tolerances and datum labels
// as in the original, except where a row below names the file, the column and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ProgramRunner.h"
#include "nist_pmi_counts.h"
#include "test_support/corpus.h"

namespace {

using nisttest::Difference;

// XDE reads a draughting callout without semantics as a dimension; it makes its datum labels
// from the datum systems of tolerances.
const Difference kDifferences[] = {
    {"nist_ftc_08_asme1_ap242-e1-tg.stp", "dimensions",
     "the original's 60 presentations stand alone, without callout, and XDE counts none; the file written "
     "puts each in a draughting callout, which XDE counts as a dimension"},
    {"nist_ctc_01_asme1_ap242-e1.stp", "dimensions",
     "XDE reads no presentation of the original, but every one of the file written (in the form it knows), and "
     "makes the two notes' presentations 'common label' dimensions: 14 against 12; the 12 semantic dimensions "
     "are all there"},
    {"nist_stc_06_asme1_ap242-e3.stp", "dimensions",
     "dimensions presented in one callout together come in as one annotation (see the statistics test), so 15 "
     "of XDE's 19 are written"},
    {"nist_ftc_06_asme1_ap242-e2.stp", "dimensions",
     "XDE reads no presentation of the original, but every one of the file written, and makes the five notes' "
     "presentations 'common label' dimensions: 29 against 24"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "dimensions",
     "the file written has callouts XDE counts as dimensions beyond the original's (39 against 36)"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "tolerances",
     "the import makes a row for each of the file's 40 tolerances and writes 38 again; XDE finds 35 in the "
     "original, leaving out the all-over one, the pattern positions and Straightness.1 (see the statistics test)"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "datums",
     "XDE makes a datum label per datum reference of each tolerance it reads: with more tolerances read, more "
     "labels (86 against 77)"},
};

class NistRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(NistRoundTrip, XdeCountsAgreeOrDifferForTheGivenReason) {
#ifndef PONTREL_TEST_WITH_OCCT
  GTEST_SKIP() << "built without Open CASCADE";
#else
  const std::string name = GetParam();
  const std::string path = test_support::CorpusDir() + "/nist/" + name;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present: " << path;

  const std::string dir = MakeScratchDir("roundtrip_nist");
  const std::string vzt = dir + "/model.vzt", step = dir + "/model.stp";
  ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + path, "-o" + vzt}, nisttest::kPmiImportEnvironment);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + step, "-f242"}, {{"ORV_2STEP_CONVERT_PMI", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const nisttest::XdeCounts original = nisttest::CountXdePmi(path);
  const nisttest::XdeCounts written = nisttest::CountXdePmi(step);
  RemoveTree(dir);
  ASSERT_TRUE(original.ok);
  ASSERT_TRUE(written.ok);
  const std::map<std::string, std::pair<int, int>> columns = {
      {"dimensions", {written.dimensions, original.dimensions}},
      {"tolerances", {written.tolerances, original.tolerances}},
      {"datums", {written.datumLabels, original.datumLabels}},
  };
  for (const auto& [column, counts] : columns) {
    if (const Difference* d = nisttest::FindDifference(kDifferences, name, column)) {
      if (std::string(d->file) != "*") {
        EXPECT_NE(counts.first, counts.second) << column << ": listed as differing (" << d->reason
                                               << ") but now agrees";
      }
      continue;
    }
    EXPECT_EQ(counts.first, counts.second) << column;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Nist, NistRoundTrip, ::testing::ValuesIn(nisttest::kFiles),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "none");
                         });

}  // namespace
