// Import of datum targets: a sheet part carries a target of every kind on its datums A (which
// has its feature symbol), B, C (an area target only) and D (no identification), with sizes in
// millimetres and inches, with and without display formats. NIST models with datum targets keep
// them.
#include <cmath>
#include <filesystem>
#include <ostream>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "S2GPmiDatumTargetConverter.h"
#include "gux_ann.h"
#include "import_test_support.h"
#include "test_support/corpus.h"
#include "test_support/export_run.h"
#include "test_support/files.h"

using namespace importtest;

namespace {

const auto Text = AnnotationText;

// What one datum target annotation holds; -1 and "" where a field is not set.
struct TargetFields {
  int index = -1, type = -1, decimals = -1, unitSystem = -1;
  double value1 = -1, value2 = -1;
  std::string lower, upper, datum;
  int related = 0;
  bool operator==(const TargetFields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TargetFields& f) {
  return os << "{index " << f.index << ", type " << f.type << ", decimals " << f.decimals << ", unit "
            << f.unitSystem << ", " << f.value1 << ", " << f.value2 << ", '" << f.lower << "', '" << f.upper
            << "', datum '" << f.datum << "', related " << f.related << "}";
}

TargetFields ReadTarget(GxHandle t) {
  TargetFields f;
  int set = 0, value = 0;
  double real = 0;
  if (v3_GetDatumTargetIndex(t, &value, &set) == 0 && set) f.index = value;
  if (v3_GetDatumTargetType(t, &value, &set) == 0 && set) f.type = value;
  if (v3_GetDatumTargetDecimal(t, &value, &set) == 0 && set) f.decimals = value;
  if (v3_GetDatumTargetUnitSystem(t, &value, &set) == 0 && set) f.unitSystem = value;
  if (v3_GetDatumTargetValue1(t, &real, &set) == 0 && set) f.value1 = std::round(real * 1e9) / 1e9;
  if (v3_GetDatumTargetValue2(t, &real, &set) == 0 && set) f.value2 = std::round(real * 1e9) / 1e9;
  f.lower = Text(v3_GetDatumTargetLowerString, t);
  f.upper = Text(v3_GetDatumTargetUpperString, t);
  GxHandle datum = nullptr;
  if (v3_GetDatumTargetDatum(t, &datum, &set) == 0 && set && datum) f.datum = Text(v3_GetDatumLabelString, datum);
  GxHandle* related = nullptr;
  AxFreeGuard<GxHandle> guard(&related);
  v3_GetAnnAllRelElem3(t, &f.related, &related, &set);
  return f;
}

class ImportDatumTargets : public ImportTest {};

TEST_F(ImportDatumTargets, EveryKindWithItsSizesTextsAndDatum) {
  options.XConvertPMI = true;
  options.XConvertUserProperty = true;
  testing::internal::CaptureStdout();
  const long rc = Import(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_datum_targets.stp");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log;
  const std::multimap<int, GxHandle> annotations = AnnotationsByType();
  std::map<std::string, TargetFields> targets;
  for (auto [it, end] = annotations.equal_range(V3_ANN_DATUM_TARGET); it != end; ++it)
    targets[Text(v3_GetAnnFeatureName, it->second)] = ReadTarget(it->second);
  // A from its feature symbol, once; B and C made for their targets, each once
  std::multiset<std::string> datums;
  for (auto [it, end] = annotations.equal_range(V3_ANN_DATUM); it != end; ++it)
    datums.insert(Text(v3_GetDatumLabelString, it->second));
  EXPECT_EQ(datums, (std::multiset<std::string>{"A", "B", "C"}));
  EXPECT_EQ(annotations.count(V3_ANN_NOT_SUPPORTED), 0u) << log;

  const std::map<std::string, TargetFields> expected = {
      // a point: no sizes, the default two decimals
      {"T1", {1, 1, 2, -1, -1, -1, "A1", "", "A", 1}},
      // a line in inches: millimetres, the text and decimals as the file shows them
      {"T2", {2, 2, 3, 5, 38.1, -1, "A2", "", "A", 1}},
      // a circle without its diameter
      {"T3", {3, 3, 2, -1, -1, -1, "A3", "", "A", 1}},
      {"T4", {4, 3, 2, 2, 8, -1, "B4", "#{diameter}8.00", "B", 1}},
      // a square, a rectangle (its items in any order) and one without its width
      {"T5", {5, 4, 2, 2, 10, 10, "B5", "#{square}10.00", "B", 1}},
      {"T6", {6, 4, 2, 2, 10, 20, "B6", "10.00#{times}20.00", "B", 1}},
      {"T7", {7, 4, 2, 2, 10, -1, "B7", "#{square}10.00", "B", 1}},
      // a circular curve is a curve: its diameter without a symbol text
      {"T8", {8, 2, 2, 2, 6, -1, "B8", "", "B", 1}},
      // an area: no type, on its face
      {"T9", {1, -1, 2, -1, -1, -1, "C1", "", "C", 1}},
      // a target id that starts with a letter has index 0
      {"T10", {0, 1, 2, -1, -1, -1, "AX1", "", "A", 1}},
      // a datum without identification: the target keeps its presentation only
      {"T11", {-1, -1, -1, -1, -1, -1, "", "", "", 1}},
  };
  EXPECT_EQ(targets.size(), expected.size());
  for (const auto& [name, fields] : expected) EXPECT_EQ(targets[name], fields) << name;
}

TEST(S2GPmiDatumTargetConverter, TypeByDescription) {
  const std::map<std::string, int> cases = {{"point", 1},  {"line", 2},      {"curve", 2}, {"circular curve", 2},
                                            {"circle", 3}, {"rectangle", 4}, {"area", 0},  {"Point", 0},
                                            {"", 0}};
  for (const auto& [description, type] : cases)
    EXPECT_EQ(S2GPmiDatumTargetConverter::GetTargetType(description), type) << description;
}

// The NIST models with datum targets import each target with its datum, index and kind.
TEST_F(ImportDatumTargets, NistTargetsKeepTheirDatumsAndSizes) {
  const std::filesystem::path dir = std::filesystem::path(test_support::CorpusDir()) / "nist";
  struct Expected {
    const char* file;
    std::multiset<std::string> lower;  // label and id of each target
    int withSize;                      // targets with a size
  };
  const Expected files[] = {
      {"nist_ftc_06_asme1_ap242-e2.stp", {"G1", "H1", "J1", "J2", "K1", "K2"}, 6},
      {"nist_ftc_10_asme1_ap242-e2.stp", {"K1", "K2", "L1", "L2"}, 0},
  };
  for (const Expected& e : files) {
    const std::filesystem::path path = dir / e.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    SCOPED_TRACE(e.file);
    SetUp();
    options.XConvertPMI = true;
    testing::internal::CaptureStdout();
    const long rc = Import(path.string());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << log;
    std::multiset<std::string> lower;
    int withSize = 0;
    const std::multimap<int, GxHandle> annotations = AnnotationsByType();
    for (auto [it, end] = annotations.equal_range(V3_ANN_DATUM_TARGET); it != end; ++it) {
      const TargetFields f = ReadTarget(it->second);
      lower.insert(f.lower);
      EXPECT_EQ(f.datum, f.lower.substr(0, 1));
      EXPECT_GT(f.related, 0) << f;
      if (f.value1 > 0) ++withSize;
    }
    EXPECT_EQ(lower, e.lower);
    EXPECT_EQ(withSize, e.withSize);
  }
}

// The NIST targets imported and exported again keep their kind, id, datum and size.
TEST_F(ImportDatumTargets, NistTargetsSurviveTheRoundTrip) {
  const std::filesystem::path dir = std::filesystem::path(test_support::CorpusDir()) / "nist";
  test_support::ScratchDir scratch("pontrel_targets");
  const std::pair<const char*, std::size_t> files[] = {{"nist_ftc_06_asme1_ap242-e2.stp", 6},
                                                       {"nist_ftc_10_asme1_ap242-e2.stp", 4}};
  for (const auto& [file, count] : files) {
    const std::filesystem::path path = dir / file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    SCOPED_TRACE(file);
    SetUp();
    options.XConvertPMI = true;
    testing::internal::CaptureStdout();
    const long rc = Import(path.string());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << log;
    const std::string vzt = scratch.file("t.vzt"), out = scratch.file("t.stp");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt exportOptions;
    exportOptions.Protocol = 7;
    exportOptions.XConvertPMI = 1;
    ov_TzVztToStepOpt::SetText(exportOptions.FileFormat, "step");
    test_support::ExportRun run = test_support::RunExport(vzt, out, exportOptions);
    ASSERT_EQ(run.write, 0) << run.report;
    auto before = test_support::ReadBack(path.string()), after = test_support::ReadBack(out);
    ASSERT_TRUE(before && after);
    const auto targets = [](stepkit::Design& d) {
      d.buildBackRefs();
      std::multiset<std::string> out;
      for (stepkit::Instance* t : d.instancesOf(stepkit::entity::datum_target)) {
        std::string datum;
        for (stepkit::Instance* r :
             d.usedIn(t, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect))
          if (r->ref(stepkit::attr::related_shape_aspect) &&
              r->ref(stepkit::attr::related_shape_aspect)->isa(stepkit::entity::datum))
            datum = std::string(
                r->ref(stepkit::attr::related_shape_aspect)->str(stepkit::attr::identification).value_or(""));
        std::string text = datum + std::string(t->str(stepkit::attr::target_id).value_or("")) + " " +
                           std::string(t->str(stepkit::attr::description).value_or(""));
        // its sizes, in millimetres (the export writes the unit of its options)
        std::set<std::string> sizes;
        for (stepkit::Instance* property : d.usedIn(t, stepkit::entity::property_definition, stepkit::attr::definition))
          for (stepkit::Instance* link :
               d.usedIn(property, stepkit::entity::shape_definition_representation, stepkit::attr::definition))
            if (stepkit::Instance* rep = link->ref(stepkit::attr::used_representation))
              for (stepkit::Instance* item : rep->agg(stepkit::attr::items)->refs())
                if (double mm = 0;
                    item->isa(stepkit::entity::measure_with_unit) && STEPUtil::GetMeasureValueInBaseUnit(item, &mm))
                  sizes.insert(std::string(item->str(stepkit::attr::name).value_or("")) + "=" +
                               std::to_string(std::lround(mm * 1e6)));
        for (const std::string& size : sizes) text += " " + size;
        out.insert(text);
      }
      return out;
    };
    const std::multiset<std::string> original = targets(*before);
    EXPECT_EQ(original.size(), count);
    EXPECT_EQ(targets(*after), original);
    // a datum its targets name without a feature of its own comes back as that datum alone
    EXPECT_EQ(run.report.find("convert error"), std::string::npos) << run.report;
    const auto datums = [](stepkit::Design& d) {
      std::set<std::string> labels;
      for (stepkit::Instance* datum : d.instancesOf(stepkit::entity::datum))
        labels.insert(std::string(datum->str(stepkit::attr::identification).value_or("")));
      return std::make_pair(labels, d.instancesOf(stepkit::entity::datum_feature).size());
    };
    EXPECT_EQ(datums(*after), datums(*before));
  }
}

}  // namespace
