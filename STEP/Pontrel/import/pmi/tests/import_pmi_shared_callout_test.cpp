// Semantic items presented together by one draughting callout (a hole's diameter and depth, a
// size inside a tolerance frame, the rows of a composite frame): each comes in with its own
// values, the callout's graphics stay with the one the callout's kind reads, and the others
// name that annotation as their presenter. A size on a pattern of features keeps the features.
// Exported again, every item is written and linked to the one callout, the pattern is written as
// a pattern, and a second import finds them all as before.
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gux_ann.h"
#include "import_test_support.h"
#include "pmi_test_support.h"
#include "test_support/export_run.h"
#include "test_support/files.h"

using namespace importtest;
using namespace pmitest;

namespace {

// What the test compares of one annotation; -1 where a number is not set.
struct Fields {
  int type = -1, form = -1, toleranceRep = -1, rows = -1, origin = -1;
  double value = -1, upper = -1, lower = -1;
  std::size_t graphics = 0, related = 0;
  std::string presenter;
  std::vector<int> features;  // offsets of a pattern's features in the related elements
  bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << "{type " << f.type << ", form " << f.form << ", tolerance " << f.toleranceRep << ", rows " << f.rows
            << ", origin " << f.origin << ", " << f.value << " " << f.upper << " " << f.lower << ", graphics "
            << f.graphics << ", related " << f.related << ", presenter '" << f.presenter << "', features "
            << f.features.size() << "}";
}

double Rounded(double v) { return std::round(v * 1e6) / 1e6; }

Fields Read(GxHandle a) {
  Fields f;
  int set = 0;
  v3_GetAnnType(a, &f.type, &set);
  if (v3_GetAnnOriginType(a, &f.origin, &set) != 0 || !set) f.origin = -1;
  f.graphics = List<GxHandle>(v3_GetGraphicDataElem, a).size();
  f.related = List<GxHandle>(v3_GetAnnRelElem, a).size();
  GxHandle presenter = nullptr;
  if (v3_GetAnnPresentedBy(a, &presenter, &set) == 0 && set && presenter)
    f.presenter = Text(v3_GetAnnFeatureName, presenter);
  f.features = List<int>(v3_GetAnnPatternFeatureOffsets, a);
  if (f.type == V3_ANN_GDT) {
    v3_GetGdtNumRows(a, &f.rows, &set);
    double value = 0;
    if (v3_GetGdtValue(a, 0, &value, &set) == 0 && set) f.value = Rounded(value);
    if (v3_GetGdtValue(a, 1, &value, &set) == 0 && set) f.lower = Rounded(value);
    return f;
  }
  if (v3_GetDimensionForm(a, &f.form, &set) != 0 || !set) f.form = -1;
  GxHandle value = nullptr;
  if (v3_GetDimensionStructuredValue(a, &value, &set) != 0 || !set || !value) return f;
  double real = 0;
  if (v3_GetStructuredValueValue(value, &real, &set) == 0 && set) f.value = Rounded(real);
  v3_GetStructuredValueToleranceRep(value, &f.toleranceRep, &set);
  if (v3_GetStructuredValueToleranceUpper(value, &real, &set) == 0 && set) f.upper = Rounded(real);
  if (v3_GetStructuredValueToleranceLower(value, &real, &set) == 0 && set) f.lower = Rounded(real);
  return f;
}

struct Expected {
  const char* name;
  Fields fields;
};

// The fixture's items as the import makes them, the first time and after the export.
const Expected kExpected[] = {
    // the hole callout: its diameter keeps the graphics
    {"Hole callout", {V3_ANN_DIMENSION, 1, 1, -1, 13, 20.0, 0.1, -0.1, 1, 1, "", {}}},
    // its thickness on both faces of the wall: a size, not a distance between the faces
    {"thickness", {V3_ANN_DIMENSION, 1, 2, -1, 13, 5.0, 0.2, -0.1, 0, 2, "Hole callout", {}}},
    // the frame: both rows of the composite flatness in one annotation with the graphics
    {"Frame", {V3_ANN_GDT, -1, -1, 2, 13, 0.05, -1, 0.02, 1, 1, "", {}}},
    // the size shown inside the frame
    {"curve length", {V3_ANN_DIMENSION, 1, -1, -1, 13, 10.0, -1, -1, 0, 1, "Frame", {}}},
    // a size on a pattern of two features: both faces, then the edge
    {"Pattern size", {V3_ANN_DIMENSION, 1, -1, -1, 13, 6.0, -1, -1, 1, 3, "", {0, 2, 3}}},
};

class SharedCallout : public ImportPmiTest {
 protected:
  void ExpectEveryItem(const std::string& log) {
    const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
    EXPECT_EQ(part.size(), std::size(kExpected)) << log;
    for (const Expected& e : kExpected) {
      SCOPED_TRACE(e.name);
      const Annotation* a = Named(part, e.name);
      ASSERT_NE(a, nullptr) << log;
      EXPECT_EQ(Read(a->handle), e.fields);
    }
  }
};

TEST_F(SharedCallout, EachSemanticItemLandsWithItsValuesAndItsPresenter) {
  options.XConvertDimension = 1;
  testing::internal::CaptureStdout();
  const long rc = ImportPmi("pmi_shared_callout.stp");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log;
  ExpectEveryItem(log);
}

// The semantic entities a callout of the written file presents, by callout name: type and name,
// from the plain links (a placeholder's link repeats one of them).
std::map<std::string, std::multiset<std::string>> PresentedByCallout(stepkit::Design& design) {
  design.buildBackRefs();
  std::map<std::string, std::multiset<std::string>> out;
  for (stepkit::Instance* link : design.instancesOf(stepkit::entity::draughting_model_item_association)) {
    if (link->str(stepkit::attr::name).value_or("") != "PMI representation to presentation link") continue;
    if (link->isa(stepkit::entity::draughting_model_item_association_with_placeholder)) continue;
    stepkit::Instance* callout = link->ref(stepkit::attr::identified_item);
    stepkit::Instance* definition = link->ref(stepkit::attr::definition);
    if (!callout || !definition || !callout->isa(stepkit::entity::draughting_callout)) continue;
    out[std::string(callout->str(stepkit::attr::name).value_or(""))].insert(
        std::string(definition->typeName()) + " " + std::string(definition->str(stepkit::attr::name).value_or("")));
  }
  return out;
}

TEST_F(SharedCallout, ExportWritesEveryItemLinkedToTheOneCalloutAndImportFindsThemAgain) {
  options.XConvertDimension = 1;
  testing::internal::CaptureStdout();
  long rc = ImportPmi("pmi_shared_callout.stp");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log;
  test_support::ScratchDir scratch("pontrel_pmi_shared_callout");
  const std::string vzt = scratch.file("shared.vzt"), out = scratch.file("shared.stp");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0) << log;

  ov_TzVztToStepOpt exportOptions;
  exportOptions.Protocol = 7;
  exportOptions.XConvertPMI = 1;
  ov_TzVztToStepOpt::SetText(exportOptions.FileFormat, "step");
  const test_support::ExportRun run = test_support::RunExport(vzt, out, exportOptions);
  ASSERT_EQ(run.write, 0) << run.report << run.output;

  auto written = test_support::ReadBack(out);
  ASSERT_TRUE(written);
  // one callout each, presenting all its items; the composite rows share the flatness' name
  const std::map<std::string, std::multiset<std::string>> expected = {
      {"Hole callout", {"dimensional_size diameter", "dimensional_size thickness"}},
      {"Frame", {"dimensional_size curve length", "flatness_tolerance Frame", "flatness_tolerance Frame"}},
      {"Pattern size", {"dimensional_size diameter"}},
  };
  EXPECT_EQ(PresentedByCallout(*written), expected);
  EXPECT_EQ(written->instancesOf(stepkit::entity::draughting_callout).size(), 3u);
  // the pattern keeps its features: a group of a unified item of two aspects and one aspect
  std::multiset<std::string> features;
  for (stepkit::Instance* size : written->instancesOf(stepkit::entity::dimensional_size)) {
    stepkit::Instance* pattern = size->ref(stepkit::attr::applies_to);
    if (!pattern || !pattern->isa(stepkit::entity::composite_group_shape_aspect)) continue;
    EXPECT_EQ(pattern->str(stepkit::attr::description).value_or(""), "pattern of features");
    for (stepkit::Instance* part :
         written->usedIn(pattern, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect)) {
      stepkit::Instance* feature = part->ref(stepkit::attr::related_shape_aspect);
      features.insert(
          std::string(feature->typeName()) + " " + std::string(feature->str(stepkit::attr::description).value_or("")) +
          " " +
          std::to_string(
              written->usedIn(feature, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect)
                  .size()));
    }
  }
  EXPECT_EQ(features, (std::multiset<std::string>{"composite_shape_aspect unified geometric item 2", "shape_aspect  0"}));
  written.reset();

  SetUp();
  options.XConvertPMI = true;
  options.XConvertDimension = 1;
  testing::internal::CaptureStdout();
  rc = Import(out);
  log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log;
  ExpectEveryItem(log);
}

}  // namespace
