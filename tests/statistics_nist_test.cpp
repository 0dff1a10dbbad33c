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
#include "test_support/corpus.h"
#include "test_support/occt_read.h"

#ifdef PONTREL_TEST_WITH_OCCT
#include <TDF_LabelSequence.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDoc_Datum.hxx>

#include "test_support/occt_xde.h"
#endif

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

// Where the import's count differs from XDE's, and why.
struct Difference {
  const char* file;
  const char* column;
  const char* reason;
};

const Difference kDifferences[] = {
    {"nist_ftc_08_asme1_ap242-e1-tg.stp", "dimensions",
     "its dimensions are presentation only (the file has no semantic dimension): the import keeps each as a "
     "dimension annotation without values, which the statistics count; XDE counts semantic dimensions only"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "dimensions",
     "the file has 26 semantic dimensions, each presented once, and the import makes 26; XDE counts 36"},
    {"nist_stc_06_asme1_ap242-e3.stp", "dimensions",
     "dimensions presented in one callout together (a hole's diameter and depth, a size inside a tolerance "
     "frame) give one annotation for the callout, 13 for the 17 semantic dimensions; XDE counts 19"},
    {"*", "tolerances", "the semantics of geometric tolerances are not imported yet: their presentation is"},
    {"nist_ftc_10_asme1_ap242-e2.stp", "saved_view",
     "XDE 7.6 reads no view of this file: its views are complex instances with a tessellated shape"},
    {"nist_stc_06_asme1_ap242-e3.stp", "saved_view",
     "XDE 7.6 reads no view of this file: its views are complex instances with a tessellated shape"},
};

// The row for the file and column; a row for every file ("*") says the column may differ,
// a row for one file that it does.
const Difference* FindDifference(const std::string& file, const std::string& column) {
  for (const Difference& d : kDifferences)
    if ((std::string(d.file) == "*" || file == d.file) && column == d.column) return &d;
  return nullptr;
}

class StatisticsAgainstXde : public ::testing::TestWithParam<std::string> {};

TEST_P(StatisticsAgainstXde, CountsAgreeOrDifferForTheGivenReason) {
#ifndef PONTREL_TEST_WITH_OCCT
  GTEST_SKIP() << "built without Open CASCADE";
#else
  const std::string name = GetParam();
  const std::string path = test_support::CorpusDir() + "/nist/" + name;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present: " << path;

  const std::string dir = MakeScratchDir("statistics_nist");
  ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + path, "-o" + dir + "/out.vzt"},
                               {{"ORV_STEP2_EXPORT_CAX_IF_STATISTICS", "1"},
                                {"ORV_STEP2_CONVERT_PMI", "1"},
                                {"ORV_STEP2_CONVERT_VIEW", "1"},
                                {"ORV_STEP2_CONVERT_GDT", "1"},
                                {"ORV_STEP2_CONVERT_NOTE", "1"},
                                {"ORV_STEP2_CONVERT_DIMENSION", "1"}});
  RemoveTree(dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Counts ours = ParseStatistics(r.output);
  ASSERT_FALSE(ours.values.empty()) << r.output;

  test_support::XdeDocument xde(path, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence dimensions, tolerances, datums, views;
  xde.DimTols()->GetDimensionLabels(dimensions);
  xde.DimTols()->GetGeomToleranceLabels(tolerances);
  xde.DimTols()->GetDatumLabels(datums);
  xde.Views()->GetViewLabels(views);
  // XDE makes a datum for each use in a tolerance's datum system; the statistics count the
  // datums of the model, so XDE's are counted by name.
  std::set<std::string> datumNames;
  for (int i = 1; i <= datums.Length(); ++i) {
    Handle(XCAFDoc_Datum) datum;
    if (!datums(i).FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
    Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
    if (!object.IsNull() && !object->GetName().IsNull()) datumNames.insert(object->GetName()->ToCString());
  }
  const std::map<std::string, std::string> theirs = {
      {"dimensions", std::to_string(dimensions.Length())},
      {"tolerances", std::to_string(tolerances.Length())},
      {"datums", std::to_string(datumNames.size())},
      {"saved_view", views.Length() > 0 ? "named" : "none"},
  };
  for (const auto& [column, expected] : theirs) {
    std::string value = ours.values[column];
    if (column == "saved_view" && value != "none") value = "named";
    if (const Difference* d = FindDifference(name, column)) {
      if (std::string(d->file) != "*") {
        EXPECT_NE(value, expected) << column << ": listed as differing (" << d->reason << ") but now agrees";
      }
      continue;
    }
    EXPECT_EQ(value, expected) << column;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Nist, StatisticsAgainstXde,
                         ::testing::Values("nist_ctc_01_asme1_ap242-e1.stp", "nist_ftc_06_asme1_ap242-e2.stp",
                                           "nist_ftc_08_asme1_ap242-e1-tg.stp", "nist_ftc_10_asme1_ap242-e2.stp",
                                           "nist_stc_06_asme1_ap242-e3.stp"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "none");
                         });

}  // namespace
