// The CAx-IF statistics of the NIST PMI files against Open CASCADE's XDE reading of the same
// files: the import's counts of dimensions, tolerances and datums, and whether a saved view is
// named, agree with XDE's, except where a row below names the file, the column and the reason.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "nist_pmi_counts.h"
#include "test_support/corpus.h"
#include "test_support/occt_read.h"

namespace {

// The columns compared, by the names of the statistics header line.
struct Counts {
  std::map<std::string, std::string> values;  // column -> value
};

// The header and value lines that follow the statistics title in the log.
Counts ParseStatistics(const std::string& log) {
  Counts c;
  const std::string title = "Export GUX Statistics for CAx-IF SP.\n";
  std::size_t at = log.find(title);
  if (at == std::string::npos) return c;
  std::istringstream lines(log.substr(at + title.size()));
  std::string header, values;
  std::getline(lines, header);
  std::getline(lines, values);
  std::vector<std::string> names, fields;
  std::istringstream h(header), v(values);
  for (std::string item; std::getline(h, item, ',');) names.push_back(item);
  for (std::string item; std::getline(v, item, ',');) fields.push_back(item);
  for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) c.values[names[i]] = fields[i];
  return c;
}

using nisttest::Difference;

// Where the import's count differs from XDE's, and why.
const Difference kDifferences[] = {
    {"nist_ftc_10_asme1_ap242-e2.stp", "dimensions",
     "the file has 26 semantic dimensions, each presented once, and the import makes 26; XDE counts 23: it drops "
     "the three sizes on patterns of thread cylinders (Linear Size.19 to .21), whose curves are supplemental "
     "geometry (a constructive_geometry_representation it does not resolve to shapes)"},
    {"nist_ftc_06_asme1_ap242-e2.stp", "tolerances",
     "the file has 28 geometric tolerances, all presented, and the import makes a row for each; XDE counts 27: it "
     "leaves out 'Geometrical Tolerance.1', whose shape aspect names no geometry"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "tolerances",
     "the file has 40 geometric tolerances, all presented, and the import makes a row for each; XDE counts 35: it "
     "leaves out the one on the whole part (toleranced aspect the product_definition_shape), the three on "
     "patterns of thread cylinders (Position.16 to .18), whose curves are supplemental geometry, and "
     "Straightness.1, a complex instance with geometric_tolerance_with_defined_unit it does not read"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "saved_view",
     "XDE 7.6 reads no view of this file: its views are complex instances with a tessellated shape"},
    {"nist_stc_06_asme1_ap242-e3.stp", "saved_view",
     "XDE 7.6 reads no view of this file: its views are complex instances with a tessellated shape"},
};

class StatisticsAgainstXde : public ::testing::TestWithParam<std::string> {};

TEST_P(StatisticsAgainstXde, CountsAgreeOrDifferForTheGivenReason) {
  const std::string name = GetParam();
  const std::string path = test_support::CorpusDir() + "/nist/" + name;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present: " << path;

  const std::string dir = MakeScratchDir("statistics_nist");
  std::map<std::string, std::string> environment = nisttest::kPmiImportEnvironment;
  environment["ORV_STEP2_EXPORT_CAX_IF_STATISTICS"] = "1";
  environment["ORV_STEP2_CONVERT_VIEW"] = "1";
  ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + path, "-o" + dir + "/out.vzt"}, environment);
  RemoveTree(dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Counts ours = ParseStatistics(r.output);
  ASSERT_FALSE(ours.values.empty()) << r.output;

  const nisttest::XdeCounts xde = nisttest::CountXdePmi(path);
  ASSERT_TRUE(xde.ok);
  // XDE makes a datum for each use in a tolerance's datum system; the statistics count the
  // datums of the model, so XDE's are counted by name.
  const std::map<std::string, std::string> theirs = {
      {"dimensions", std::to_string(xde.dimensions)},
      {"tolerances", std::to_string(xde.tolerances)},
      {"datums", std::to_string(xde.datumNames.size())},
      {"saved_view", xde.views ? "named" : "none"},
  };
  std::map<std::string, std::pair<std::string, std::string>> columns;
  for (const auto& [column, expected] : theirs) {
    std::string value = ours.values[column];
    if (column == "saved_view" && value != "none") value = "named";
    columns[column] = {value, expected};
  }
  nisttest::ExpectAgreeOrListed<std::string>(kDifferences, name, columns);
}

INSTANTIATE_TEST_SUITE_P(Nist, StatisticsAgainstXde,
                         ::testing::ValuesIn(nisttest::kFiles),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "none");
                         });

}  // namespace
