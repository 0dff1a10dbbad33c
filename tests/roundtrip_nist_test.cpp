// The NIST PMI files imported and exported again as AP242: Open CASCADE's XDE finds in the
// file written the same numbers of semantic dimensions, graphic-only annotations, geometric
// tolerances and datum labels as in the original, except where a row below names the file, the
// column and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ProgramRunner.h"
#include "nist_pmi_counts.h"
#include "test_support/corpus.h"

namespace {

using nisttest::Difference;

// XDE 7.6 reads a draughting callout without semantics as a 'common label' dimension; it makes
// its datum labels from the datum systems of tolerances.
const Difference kDifferences[] = {
    {"nist_ctc_01_asme1_ap242-e1.stp", "graphic",
     "XDE cannot read the original's presentations (each a repositioned tessellated set, a complex instance it "
     "does not know), so it finds no graphic-only annotation there; in the file written it reads the two "
     "notes' presentations as 'common label' annotations"},
    {"nist_ftc_06_asme1_ap242-e2.stp", "graphic",
     "as for nist_ctc_01: XDE reads no presentation of the original, and the five notes' presentations of the "
     "file written as 'common label' annotations"},
    {"nist_ftc_08_asme1_ap242-e1-tg.stp", "graphic",
     "the original's 60 presentations stand alone, without callout, and XDE counts none; the file written "
     "puts each in a draughting callout, which XDE counts"},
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
      {"graphic", {written.graphicOnly, original.graphicOnly}},
      {"tolerances", {written.tolerances, original.tolerances}},
      {"datums", {written.datumLabels, original.datumLabels}},
  };
  nisttest::ExpectAgreeOrListed<int>(kDifferences, name, columns);
#endif
}

INSTANTIATE_TEST_SUITE_P(Nist, NistRoundTrip, ::testing::ValuesIn(nisttest::kFiles),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "none");
                         });

}  // namespace
