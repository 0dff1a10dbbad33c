// Geometric tolerances: the row reader and its suffix parsers, the modifiers written per AP242
// edition, and fixture models exported under every AP242 edition, checked against the schema
// (attributes and the partial types of each complex instance) and read back by Open CASCADE's
// XDE reader, which must find each tolerance with its type, value, modifiers and datums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "G2SOptionAccessor.h"
#include "G2SPmiGdtConverter.h"
#include "G2SPmiToleranceRow.h"
#include "G2SUnit.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "export_test_util.h"
#include "import_test_support.h"
#include "pmi_fixture.h"

#include <TDF_LabelSequence.hxx>
#include <TCollection_HAsciiString.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_GeomTolerance.hxx>

#include "test_support/occt_xde.h"

namespace {

using pmitest::AnnotationSpec;
using pmitest::CellSpec;
using pmitest::DatumSpec;
using pmitest::Make;
using pmitest::RefDatum;
using pmitest::RowSpec;
using pmitest::ToleranceSpec;
using Row = G2SGDTRow;

// A tolerance annotation alone in a fresh model, for the row reader.
GxHandle LoneTolerance(const std::vector<RowSpec>& rows, const std::string& lower = "") {
  ax_clrall();
  GxbPart part;
  EXPECT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  return pmitest::AddAnnotation(part, ToleranceSpec("T", rows, 3, lower));
}

std::set<std::string> Names(const std::vector<const char*>& values) { return {values.begin(), values.end()}; }

// ---- the row reader ----------------------------------------------------------------------------

TEST(G2SGDTRow, UnitBasisSuffixes) {
  struct Case {
    const char* suffix;
    bool parsed;
    int area;
    double size;
    const char* text;
    double second;
  };
  const Case cases[] = {
      {"/25", true, PmiVocabulary::kAreaNone, 25, "25", 0},
      {"/#{square}25", true, PmiVocabulary::kAreaSquare, 25, "25", 0},
      {"/25X50", true, PmiVocabulary::kAreaRectangular, 25, "25", 50},
      {"/25#{times}50", true, PmiVocabulary::kAreaRectangular, 25, "25", 50},
      {"/#{diameter}25", true, PmiVocabulary::kAreaCircular, 25, "25", 0},
      {"/#{spherical-diameter}25", true, PmiVocabulary::kAreaCircular, 25, "25", 0},
      {"/ 2 5", true, PmiVocabulary::kAreaNone, 25, "25", 0},
      {"CZ/0.5", true, PmiVocabulary::kAreaNone, 0.5, "0.5", 0},
      {"/abc", false, 0, 0, "", 0},
      {"/", false, 0, 0, "", 0},
      {"25", false, 0, 0, "", 0},
      {"/25X", false, 0, 0, "", 0},
      {"/#{square}", false, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    Row::UnitBasis basis;
    ASSERT_EQ(Row::ParseUnitSize(c.suffix, basis), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(basis.AreaType, c.area);
    EXPECT_DOUBLE_EQ(basis.Size, c.size);
    EXPECT_EQ(basis.SizeText, c.text);
    EXPECT_EQ(basis.HasSecond, c.second != 0);
    EXPECT_DOUBLE_EQ(basis.Second, c.second);
  }
}

// A displacement needs its number: a stray token must not make an unequal zone of 0.
TEST(G2SGDTRow, UnequallyDisposedZoneSuffixes) {
  struct Case {
    const char* suffix;
    bool parsed;
    double value;
  };
  const Case cases[] = {{"UZ0.3", true, 0.3}, {"#{u-circled}0.3", true, 0.3}, {"#{u-circled}0.2UZ", false, 0},
                        {"UZ", false, 0},     {"#{u-circled}", false, 0},    {"UZx", false, 0},
                        {"CZ", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    double value = -1;
    std::string text;
    ASSERT_EQ(Row::ParseUnequallyDisposedZone(c.suffix, value, text), c.parsed);
    if (c.parsed) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

TEST(G2SGDTRow, FrameHashIsFnv1aOverTheDecimalTexts) {
  Row::DatumReference a{"A", {}, {}};
  EXPECT_EQ(Row::HashFrame({{a}}), 3217276313018403875ull);
  Row::DatumReference modified{"A", {17}, {}};
  EXPECT_NE(Row::HashFrame({{a}}), Row::HashFrame({{modified}}));
}

// Data cells become compartments in order; an empty cell between two stays, trailing ones go;
// a common datum keeps each datum's modifiers; a model value wins over a suffix.
TEST(G2SGDTRow, ReadsFramesZonesAndValues) {
  ov_TzVztToStepOpt options;
  options.Protocol = 7;
  G2SOptionAccessor accessor(&options);
  G2SUnit unit(&options);

  RowSpec r;
  r.type = 10;
  r.cells = {{{"A"}, 1, 0x01}, {}, {{"B", "C"}, 2}, {}};
  r.suffix = "UZ0.7/25";
  r.unequal = 0.2;
  GxHandle a = LoneTolerance({r});
  Row row(a, 0, &unit, &accessor);
  ASSERT_EQ(row.GetGuxGdtSemantic(), 0);
  const Row::Frame& frame = row.GetDatumReferenceFrame();
  ASSERT_EQ(frame.size(), 3u);
  EXPECT_EQ(frame[0], (Row::Compartment{{"A", {8, 17}, {}}}));
  EXPECT_TRUE(frame[1].empty());
  ASSERT_EQ(frame[2].size(), 1u);
  EXPECT_EQ(frame[2][0], (Row::DatumReference{"", {}, {{"B", {18}, {}}, {"C", {}, {}}}}));
  EXPECT_TRUE(row.HasUnequalZone());
  EXPECT_DOUBLE_EQ(row.GetUnequalValue(), 0.2);
  EXPECT_TRUE(row.HasUnitSize());
  EXPECT_DOUBLE_EQ(row.GetUnitBasis().Size, 25);

  // A reference names its datum by the datum's label, and by its own where the datum has none.
  GxHandle owner = nullptr;
  ASSERT_EQ(v3_GetAnnotationOwner(a, &owner), 0);
  GxHandle labelled = Make(V3_ANN_DATUM, owner), unlabelled = Make(V3_ANN_DATUM, owner);
  v3_SetDatumLabelString(labelled, "D");
  std::vector<GxHandle> cells;
  for (GxHandle datum : {labelled, unlabelled}) {
    GxHandle ref = RefDatum(owner, "R");
    v3_SetRefDatumDatum(ref, datum);
    cells.push_back(Make(V3_ANN_DATA_CELL, owner));
    v3_SetDataCellRefDatum(cells.back(), ref);
  }
  v3_SetGdtType(a, 2, 1);
  v3_SetGdtValue(a, 0.1, 1);
  v3_SetGdtDataCell(a, cells.data(), 2, 1);
  Row second(a, 1, &unit, &accessor);
  ASSERT_EQ(second.GetGuxGdtSemantic(), 0);
  EXPECT_EQ(second.GetDatumReferenceFrame(), (Row::Frame{{{"D", {}, {}}}, {{"R", {}, {}}}}));

  // A restricted zone of the model wins over the suffix; spherical and cylindrical areas exist
  // from the second edition on.
  for (const auto& [protocol, zone, area] :
       std::vector<std::tuple<int, int, int>>{{4, 7, PmiVocabulary::kAreaNone},
                                              {5, 7, PmiVocabulary::kAreaSpherical},
                                              {4, 9, PmiVocabulary::kAreaNone},
                                              {5, 9, PmiVocabulary::kAreaCylindrical},
                                              {4, 4, PmiVocabulary::kAreaRectangular},
                                              {4, 5, PmiVocabulary::kAreaSquare},
                                              {4, 6, PmiVocabulary::kAreaCircular}}) {
    SCOPED_TRACE(std::to_string(protocol) + "/" + std::to_string(zone));
    options.Protocol = protocol;
    RowSpec z;
    z.restrictedZone = zone;
    z.suffix = "/10";
    Row zoned(LoneTolerance({z}), 0, &unit, &accessor);
    ASSERT_EQ(zoned.GetGuxGdtSemantic(), 0);
    EXPECT_EQ(zoned.GetUnitBasis().AreaType, area);
    EXPECT_DOUBLE_EQ(zoned.GetUnitBasis().Size, 25);
    EXPECT_EQ(zoned.GetUnitBasis().HasSecond, zone == 4);
  }
}

// A row without kind or value is not kept; a frame with no row left has nothing to write.
TEST(G2SPmiGDTConverter, UnreadableRowsAreDroppedAndNoneLeftIsNoSemantics) {
  ov_TzVztToStepOpt options;
  options.Protocol = 7;
  G2SOptionAccessor accessor(&options);
  G2SUnit unit(&options);
  GxHandle a = LoneTolerance({RowSpec{}});
  v3_SetGdtValue(a, 0.2, 2);  // row 2 has a value but no kind; row 1 nothing
  G2SPmiGDTConverter converter(nullptr, &accessor, &unit, nullptr);
  ASSERT_EQ(converter.GetGuxSemantic(a), 0);
  EXPECT_EQ(converter.GetRows().size(), 1u);

  GxHandle kindless = LoneTolerance({});
  v3_SetGdtValue(kindless, 0.2, 0);
  G2SPmiGDTConverter empty(nullptr, &accessor, &unit, nullptr);
  EXPECT_EQ(empty.GetGuxSemantic(kindless), 30);
  EXPECT_EQ(empty.GetGuxSemantic(nullptr), 10);
}

// The modifiers of a row per edition: values the edition's schema lacks are left out and
// named. Conditional codes are bits; both material requirements at once give neither.
TEST(G2SGDTRow, ModifiersPerEdition) {
  struct Case {
    const char* name;
    RowSpec row;
    std::string lower;
    std::set<std::string> ed1, ed2, ed4;  // written under AP242 editions 1, 2 (and 3), 4
  };
  const auto with = [](auto set) {
    RowSpec r;
    set(r);
    return r;
  };
  const std::set<std::string> none;
  const Case cases[] = {
      {"mmr", with([](RowSpec& r) { r.conditional = 1; }), "", {"maximum_material_requirement"},
       {"maximum_material_requirement"}, {"maximum_material_requirement"}},
      {"lmr", with([](RowSpec& r) { r.conditional = 2; }), "", {"least_material_requirement"},
       {"least_material_requirement"}, {"least_material_requirement"}},
      {"both materials", with([](RowSpec& r) { r.conditional = 3; }), "", none, none, none},
      {"reciprocity", with([](RowSpec& r) { r.conditional = 4; }), "", {"reciprocity_requirement"},
       {"reciprocity_requirement"}, {"reciprocity_requirement"}},
      {"mmr reciprocity", with([](RowSpec& r) { r.conditional = 5; }), "",
       {"maximum_material_requirement", "reciprocity_requirement"},
       {"maximum_material_requirement", "reciprocity_requirement"},
       {"maximum_material_requirement", "reciprocity_requirement"}},
      {"lmr reciprocity", with([](RowSpec& r) { r.conditional = 6; }), "",
       {"least_material_requirement", "reciprocity_requirement"},
       {"least_material_requirement", "reciprocity_requirement"},
       {"least_material_requirement", "reciprocity_requirement"}},
      {"all three", with([](RowSpec& r) { r.conditional = 7; }), "", {"reciprocity_requirement"},
       {"reciprocity_requirement"}, {"reciprocity_requirement"}},
      {"word", with([](RowSpec& r) { r.modifier = 0x01 | 0x04 | 0x08 | 0x20; }), "",
       {"free_state", "tangent_plane", "statistical_tolerance", "common_zone"},
       {"free_state", "tangent_plane", "statistical_tolerance", "common_zone"},
       {"free_state", "tangent_plane", "statistical_tolerance", "common_zone"}},
      {"circle a", with([](RowSpec& r) { r.modifier = 0x40; }), "", none, {"circle_a"}, {"circle_a"}},
      {"edition 4 zones", with([](RowSpec& r) { r.modifier = 0x100 | 0x200 | 0x400; }), "", none, none,
       {"separate_zones", "offset_zone", "variable_angle"}},
      {"common zone in suffix", with([](RowSpec& r) { r.suffix = "CZ"; }), "", {"common_zone"}, {"common_zone"},
       {"common_zone"}},
      {"separate requirement", RowSpec{}, "2X SEP REQT", {"separate_requirement"}, {"separate_requirement"},
       {"separate_requirement"}},
      {"association", with([](RowSpec& r) { r.association = 0xF; }), "", none,
       {"associated_minmax_feature", "associated_least_square_feature", "associated_minimum_inscribed_feature",
        "associated_maximum_inscribed_feature"},
       {"associated_minmax_feature", "associated_least_square_feature", "associated_minimum_inscribed_feature",
        "associated_maximum_inscribed_feature"}},
      {"reference association", with([](RowSpec& r) { r.referenceAssociation = 0x81; }), "", none,
       {"reference_maximum_inscribed_feature", "reference_minimax_feature_without_constraint"},
       {"reference_maximum_inscribed_feature", "reference_minimax_feature_without_constraint"}},
      {"parameters", with([](RowSpec& r) { r.referenceAssociationParameter = 0xF; }), "", none,
       {"standard_deviation", "valley_depth", "peak_height", "total_range_deviations"},
       {"standard_deviation", "valley_depth", "peak_height", "total_range_deviations"}},
      {"continuous", with([](RowSpec& r) { r.continuous = 0x3; }), "", none, {"united_feature"},
       {"united_feature", "continuous_features"}},
      {"diameters and section", with([](RowSpec& r) {
         r.diameter = 0x7;
         r.section = 0x1;
       }),
       "", {"pitch_diameter", "major_diameter", "minor_diameter", "any_cross_section"},
       {"pitch_diameter", "major_diameter", "minor_diameter", "any_cross_section"},
       {"pitch_diameter", "major_diameter", "minor_diameter", "any_cross_section"}},
  };
  ov_TzVztToStepOpt options;
  G2SOptionAccessor accessor(&options);
  G2SUnit unit(&options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxHandle a = LoneTolerance({c.row}, c.lower);
    for (const auto& [protocol, expected] :
         std::vector<std::pair<int, std::set<std::string>>>{{4, c.ed1}, {5, c.ed2}, {6, c.ed2}, {7, c.ed4}}) {
      SCOPED_TRACE(protocol);
      options.Protocol = protocol;
      Row row(a, 0, &unit, &accessor);
      ASSERT_EQ(row.GetGuxGdtSemantic(), 0);
      std::vector<const char*> dropped;
      std::set<std::string> written = Names(row.GetGdtModifiers(&dropped));
      EXPECT_EQ(written, expected);
      // What an edition lacks is named, never lost silently.
      written.insert(dropped.begin(), dropped.end());
      EXPECT_EQ(written, c.ed4);
    }
  }
}

// ---- fixture models exported -------------------------------------------------------------------

stepkit::SchemaId SchemaOf(int protocol) {
  switch (protocol) {
    case 4: return stepkit::SchemaId::AP242e1;
    case 5: return stepkit::SchemaId::AP242e2;
    case 6: return stepkit::SchemaId::AP242e3;
    default: return stepkit::SchemaId::AP242e4;
  }
}

// One tolerance of each kind, then the properties a tolerance may carry. Each has its own
// value, by which it is found again.
struct ToleranceCase {
  const char* name;
  std::vector<RowSpec> rows;
  const char* lower = "";
  int face = 3;
  // Open CASCADE 7.6 knows no complex of a kind with a defined unit or area unit, and reads
  // no tolerance from it.
  bool readByXde = true;
};

std::vector<ToleranceCase> ToleranceCases() {
  const auto row = [](int type, double value, std::vector<CellSpec> cells = {}) {
    RowSpec r;
    r.type = type;
    r.value = value;
    r.cells = std::move(cells);
    return r;
  };
  std::vector<ToleranceCase> cases = {
      {"Straightness", {row(1, 0.011)}},
      {"Flatness", {row(2, 0.012)}},
      {"Circularity", {row(3, 0.013)}},
      {"Cylindricity", {row(4, 0.014)}},
      {"Line profile", {row(5, 0.015, {{{"A"}}})}},
      {"Surface profile", {row(6, 0.016)}},
      {"Angularity", {row(7, 0.017, {{{"A"}}})}},
      {"Perpendicularity", {row(8, 0.018, {{{"A"}}, {{"B"}}})}},
      {"Parallelism", {row(9, 0.019, {{{"A"}}})}},
      {"Position", {row(10, 0.020, {{{"A"}}, {{"B"}}, {{"C"}}})}},
      {"Concentricity", {row(11, 0.021, {{{"A"}}})}},
      {"Symmetry", {row(12, 0.022, {{{"A"}}})}},
      {"Circular runout", {row(13, 0.023, {{{"A", "B"}}})}},
      {"Total runout", {row(14, 0.024, {{{"A", "B"}}})}},
  };
  RowSpec modified = row(10, 0.031, {{{"A"}, 1}, {{"B"}, 0, 0x01}});
  modified.conditional = 1;
  modified.modifier = 0x01 | 0x04;
  modified.diameter = 0x1;
  modified.prefix = "#{diameter}";
  modified.projected = 12.0;
  cases.push_back({"Position modified", {modified}});
  // Open CASCADE reads an unequally disposed zone on a tolerance with datum reference only.
  RowSpec unequal = row(6, 0.032, {{{"A"}}});
  unequal.unequal = 0.01;
  cases.push_back({"Profile unequal", {unequal}});
  RowSpec unitBasis = row(1, 0.033);
  unitBasis.suffix = "/25";
  cases.push_back({"Straightness per unit", {unitBasis}, "", 3, false});
  RowSpec area = row(2, 0.034);
  area.restrictedZone = 4;
  cases.push_back({"Flatness per area", {area}, "", 3, false});
  RowSpec maximum = row(9, 0.035, {{{"A"}}});
  maximum.maximum = 0.1;
  maximum.conditional = 2;
  cases.push_back({"Parallelism maximum", {maximum}});
  RowSpec sphere = row(10, 0.036, {{{"A"}}, {}, {{"C"}}});
  sphere.prefix = "S#{diameter}";
  cases.push_back({"Position spherical", {sphere}, "SEP REQT"});
  // A composite frame: the pattern-locating row above the feature-relating one.
  cases.push_back({"Composite position", {row(10, 0.041, {{{"A"}}, {{"B"}}}), row(10, 0.042, {{{"A"}}})}});
  return cases;
}

std::vector<AnnotationSpec> ModelSpecs() {
  std::vector<AnnotationSpec> specs = {DatumSpec("A", 0), DatumSpec("B", 1), DatumSpec("C", 2)};
  for (const ToleranceCase& c : ToleranceCases()) specs.push_back(ToleranceSpec(c.name, c.rows, c.face, c.lower));
  return specs;
}

class ExportGdt : public ::testing::Test {
 protected:
  ExportGdt() { ax_clrall(); }
  ~ExportGdt() override { ax_clrall(); }

  std::unique_ptr<stepkit::Design> Export(const std::vector<AnnotationSpec>& specs, int protocol,
                                          const std::string& name, std::string* report = nullptr,
                                          ov_TzVztToStepOpt options = {}, const char* extension = ".stp") {
    const std::string vzt = dir.file(name + ".qelt");
    pmitest::WriteModel(specs, vzt);
    options.Protocol = protocol;
    options.XConvertPMI = 1;
    out = dir.file(name + std::to_string(protocol) + extension);
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    if (report) *report = run.report;
    return etest::ReadBack(out);
  }

  etest::ScratchDir dir;
  std::string out;
};

double Measure(stepkit::Instance* measure) {
  return measure ? measure->real(stepkit::attr::value_component).value_or(-1) : -1;
}

std::set<std::string> Enums(const stepkit::Aggregate* set) {
  std::set<std::string> names;
  if (!set) return names;
  for (std::size_t i = 0; i < set->size(); ++i) {
    const stepkit::Value& v = set->at(i).untyped();
    if (!v.asEnum().empty()) names.insert(std::string(v.asEnum()));
  }
  return names;
}

// The handles a list getter gives, released.
std::vector<GxHandle> Handles(int (*get)(GxHandle, int*, GxHandle**, int*), GxHandle h) {
  int count = 0, set = 0;
  GxHandle* list = nullptr;
  std::vector<GxHandle> out;
  if (get(h, &count, &list, &set) == 0 && set && list) out.assign(list, list + count);
  if (list) ax_free(&list);
  return out;
}
std::vector<GxHandle> RowHandles(int (*get)(GxHandle, int, int*, GxHandle**, int*), GxHandle h, int row) {
  int count = 0, set = 0;
  GxHandle* list = nullptr;
  std::vector<GxHandle> out;
  if (get(h, row, &count, &list, &set) == 0 && set && list) out.assign(list, list + count);
  if (list) ax_free(&list);
  return out;
}

// The model's tolerances written and read back by our own import: each frame comes back with
// its rows, and each row with its type, value, material condition, zone values and the datums
// of its compartments in order.
TEST_F(ExportGdt, OurImportReadsBackEveryRow) {
  ASSERT_TRUE(Export(ModelSpecs(), 7, "gdt_back"));
  ax_clrall();
  ov_TzStepToVztOpt importOptions;
  importOptions.SetDefaults();
  importOptions.XConvertPMI = true;
  testing::internal::CaptureStdout();
  const long rc = STEP2GUX(importOptions).ReadStep(out);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log;
  std::map<std::string, GxHandle> frames;
  for (const auto& [type, annotation] : importtest::AnnotationsByType())
    if (type == V3_ANN_GDT) frames[importtest::AnnotationText(v3_GetAnnFeatureName, annotation)] = annotation;
  const std::vector<ToleranceCase> cases = ToleranceCases();
  ASSERT_EQ(frames.size(), cases.size()) << log;
  // a reference datum names the datum's annotation, or carries the label
  auto label = [](GxHandle ref) {
    GxHandle datum = nullptr;
    int set = 0;
    if (v3_GetRefDatumDatum(ref, &datum, &set) == 0 && set && datum)
      return importtest::AnnotationText(v3_GetDatumLabelString, datum);
    return importtest::AnnotationText(v3_GetRefDatumLabel, ref);
  };
  for (const ToleranceCase& c : cases) {
    SCOPED_TRACE(c.name);
    GxHandle a = frames[c.name];
    ASSERT_TRUE(a);
    int rows = 0, set = 0;
    ASSERT_EQ(v3_GetGdtNumRows(a, &rows, &set), 0);
    ASSERT_EQ(rows, static_cast<int>(c.rows.size()));
    for (int i = 0; i < rows; ++i) {
      const RowSpec& r = c.rows[i];
      int value = 0;
      double real = 0;
      v3_GetGdtType(a, i, &value, &set);
      EXPECT_EQ(value, r.type) << "row " << i;
      v3_GetGdtValue(a, i, &real, &set);
      EXPECT_NEAR(real, r.value, 1e-12) << "row " << i;
      value = 0;
      v3_GetGdtConditionalModifier(a, i, &value, &set);
      EXPECT_EQ(set ? value : 0, r.conditional) << "row " << i;
      if (r.maximum > 0) {
        v3_GetGdtMaximumValue(a, i, &real, &set);
        EXPECT_NEAR(real, r.maximum, 1e-12) << "row " << i;
      }
      if (r.projected > 0) {
        v3_GetGdtProjectedValue(a, i, &real, &set);
        EXPECT_NEAR(real, r.projected, 1e-12) << "row " << i;
      }
      if (r.unequal > 0) {
        v3_GetGdtUnequallyDisposedZoneValue(a, i, &real, &set);
        EXPECT_NEAR(real, r.unequal, 1e-12) << "row " << i;
      }
      std::vector<std::vector<std::string>> expected, found;
      // a datum system holds compartments with datums only: an empty one between closes up
      for (const CellSpec& cell : r.cells)
        if (!cell.labels.empty()) expected.push_back(cell.labels);
      for (GxHandle cell : RowHandles(v3_GetGdtDataCell, a, i)) {
        std::vector<std::string> labels;
        for (GxHandle ref : Handles(v3_GetDataCellRefDatum, cell)) {
          const std::vector<GxHandle> common = Handles(v3_GetRefDatumRefDatums, ref);
          if (common.empty()) labels.push_back(label(ref));
          for (GxHandle member : common) labels.push_back(label(member));
        }
        found.push_back(labels);
      }
      EXPECT_EQ(found, expected) << "row " << i;
    }
  }
}

// Each written tolerance is a valid instance of the edition: every attribute fits (the
// dictionary check), every partial type exists in the edition, the instance is not only of
// abstract types, and it carries at most one kind, as the supertype constraints demand.
TEST_F(ExportGdt, ComplexInstancesAreValidUnderEveryEdition) {
  const std::set<std::string> kinds = {
      "straightness_tolerance",   "flatness_tolerance",         "roundness_tolerance",
      "cylindricity_tolerance",   "line_profile_tolerance",     "surface_profile_tolerance",
      "angularity_tolerance",     "perpendicularity_tolerance", "parallelism_tolerance",
      "position_tolerance",       "concentricity_tolerance",    "symmetry_tolerance",
      "circular_runout_tolerance", "total_runout_tolerance",    "coaxiality_tolerance"};
  const std::vector<AnnotationSpec> specs = ModelSpecs();
  std::size_t rows = 0;
  for (const ToleranceCase& c : ToleranceCases()) rows += c.rows.size();
  const stepkit::Schema& schema = stepkit::Schema::merged();
  for (int protocol : {4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    std::string report;
    auto d = Export(specs, protocol, "gdt_editions", &report);
    ASSERT_TRUE(d);
    EXPECT_EQ(report.find("geometric tolerances not converted"), std::string::npos) << report;
    stepkit::CollectMessages msgs;
    EXPECT_EQ(stepkit::check(*d, SchemaOf(protocol), msgs), 0u) << msgs.joined();
    const auto tolerances = d->instancesOf(stepkit::entity::geometric_tolerance);
    EXPECT_EQ(tolerances.size(), rows);
    for (stepkit::Instance* t : tolerances) {
      SCOPED_TRACE(std::string(t->str(stepkit::attr::name).value_or("")));
      std::size_t kindCount = 0;
      bool concrete = false;
      for (std::string_view partial : t->partialNames()) {
        const stepkit::EntityDef* def = schema.entity(partial);
        ASSERT_TRUE(def);
        EXPECT_TRUE(schema.inSchema(def, SchemaOf(protocol))) << partial;
        kindCount += kinds.count(std::string(partial));
        concrete = concrete || partial != "geometric_tolerance";
      }
      EXPECT_LE(kindCount, 1u);
      EXPECT_TRUE(concrete);
    }
  }
}

// The written graph: modifiers, the shared datum systems and their compartments, tolerance
// zones, unit bases and the composite chain.
TEST_F(ExportGdt, TolerancesCarryTheirModifiersDatumsAndZones) {
  auto d = Export(ModelSpecs(), 7, "gdt_graph");
  ASSERT_TRUE(d);
  std::map<double, stepkit::Instance*> byValue;
  for (stepkit::Instance* t : d->instancesOf(stepkit::entity::geometric_tolerance))
    byValue[std::round(Measure(t->ref(stepkit::attr::magnitude)) * 1000) / 1000] = t;
  const auto at = [&](double value) {
    stepkit::Instance* t = byValue[value];
    EXPECT_TRUE(t) << value;
    return t;
  };

  stepkit::Instance* modified = at(0.031);
  ASSERT_TRUE(modified);
  EXPECT_EQ(Enums(modified->agg(stepkit::attr::modifiers)),
            (std::set<std::string>{"maximum_material_requirement", "free_state", "tangent_plane", "pitch_diameter"}));
  stepkit::Instance* system = modified->agg(stepkit::attr::datum_system)->refs().at(0);
  ASSERT_TRUE(system->isa(stepkit::entity::datum_system));
  const auto constituents = system->agg(stepkit::attr::constituents)->refs();
  ASSERT_EQ(constituents.size(), 2u);
  EXPECT_EQ(Enums(constituents[0]->agg(stepkit::attr::modifiers)),
            std::set<std::string>{"maximum_material_requirement"});
  EXPECT_EQ(Enums(constituents[1]->agg(stepkit::attr::modifiers)),
            std::set<std::string>{"degree_of_freedom_constraint_x"});
  EXPECT_EQ(constituents[0]->ref(stepkit::attr::base)->str(stepkit::attr::identification), "A");

  // Equal frames share one datum system: the parallelism, angularity, concentricity and
  // symmetry rows all refer to A alone. The first is numbered 1.
  std::set<stepkit::Instance*> aloneA;
  for (double v : {0.017, 0.019, 0.021, 0.022, 0.035})
    aloneA.insert(at(v)->agg(stepkit::attr::datum_system)->refs().at(0));
  EXPECT_EQ(aloneA.size(), 1u);
  std::set<std::string> systemNames;
  for (stepkit::Instance* s : d->instancesOf(stepkit::entity::datum_system))
    systemNames.insert(std::string(s->str(stepkit::attr::name).value_or("")));
  EXPECT_TRUE(systemNames.count("Datum System .1"));
  EXPECT_EQ(systemNames.size(), d->instancesOf(stepkit::entity::datum_system).size());

  // A common datum A-B: one compartment over a list of two elements.
  stepkit::Instance* runout =
      at(0.023)->agg(stepkit::attr::datum_system)->refs().at(0)->agg(stepkit::attr::constituents)->refs().at(0);
  const stepkit::Value* base = runout->get(stepkit::attr::base);
  ASSERT_TRUE(base && base->untyped().asAggregate());
  EXPECT_EQ(base->untyped().asAggregate()->size(), 2u);

  // An empty cell between two keeps the tertiary datum in the second place.
  EXPECT_EQ(at(0.036)->agg(stepkit::attr::datum_system)->refs().at(0)->agg(stepkit::attr::constituents)->size(), 2u);
  EXPECT_TRUE(Enums(at(0.036)->agg(stepkit::attr::modifiers)).count("separate_requirement"));

  // Zones: cylindrical with its projection, spherical.
  std::map<stepkit::Instance*, std::string> forms;
  for (stepkit::Instance* z : d->instancesOf(stepkit::entity::tolerance_zone))
    forms[z->agg(stepkit::attr::defining_tolerance)->refs().at(0)] =
        std::string(z->ref(stepkit::attr::form)->str(stepkit::attr::name).value_or(""));
  EXPECT_EQ(forms[modified], "cylindrical or circular");
  EXPECT_EQ(forms[at(0.036)], "spherical");
  const auto projections = d->instancesOf(stepkit::entity::projected_zone_definition);
  ASSERT_EQ(projections.size(), 1u);
  EXPECT_DOUBLE_EQ(Measure(projections[0]->ref(stepkit::attr::projected_length)), 12.0);

  // Unit bases, the unequal zone and the maximum tolerance.
  stepkit::Instance* perUnit = at(0.033);
  EXPECT_TRUE(perUnit->isa(stepkit::entity::geometric_tolerance_with_defined_unit));
  EXPECT_FALSE(perUnit->isa(stepkit::entity::geometric_tolerance_with_defined_area_unit));
  EXPECT_DOUBLE_EQ(Measure(perUnit->ref(stepkit::attr::unit_size)), 25);
  stepkit::Instance* perArea = at(0.034);
  ASSERT_TRUE(perArea->isa(stepkit::entity::geometric_tolerance_with_defined_area_unit));
  EXPECT_EQ(perArea->enumName(stepkit::attr::area_type), "rectangular");
  EXPECT_DOUBLE_EQ(Measure(perArea->ref(stepkit::attr::second_unit_size)), 50);
  EXPECT_DOUBLE_EQ(Measure(at(0.032)->ref(stepkit::attr::displacement)), 0.01);
  EXPECT_DOUBLE_EQ(Measure(at(0.035)->ref(stepkit::attr::maximum_upper_tolerance)), 0.1);

  // The composite frame: its second row refines its first, and both are linked to the callout
  // that shows them (a reader finds each row's presentation).
  const auto relationships = d->instancesOf(stepkit::entity::geometric_tolerance_relationship);
  ASSERT_EQ(relationships.size(), 1u);
  EXPECT_EQ(relationships[0]->str(stepkit::attr::name), "composite");
  EXPECT_EQ(relationships[0]->ref(stepkit::attr::relating_geometric_tolerance), at(0.041));
  EXPECT_EQ(relationships[0]->ref(stepkit::attr::related_geometric_tolerance), at(0.042));
  std::set<stepkit::Instance*> linked;
  for (stepkit::Instance* link : d->instancesOf(stepkit::entity::draughting_model_item_association))
    if (link->str(stepkit::attr::name) == "PMI representation to presentation link")
      linked.insert(link->ref(stepkit::attr::definition));
  EXPECT_TRUE(linked.count(at(0.041)));
  EXPECT_TRUE(linked.count(at(0.042)));
}

// What cannot be written soundly is reported and the rest of the frame still goes out: a
// kind that needs datums without any, and a general tolerance with nothing to make it one.
TEST_F(ExportGdt, RowsWithoutAnAP242FormAreReportedAndSkipped) {
  RowSpec orphan;
  orphan.type = 9;
  orphan.value = 0.1;
  RowSpec general;
  general.type = 15;
  general.value = 0.2;
  RowSpec flat;
  flat.value = 0.3;
  RowSpec generalWithDatum = general;
  generalWithDatum.value = 0.4;
  generalWithDatum.cells = {{{"A"}}};
  std::string report;
  auto d = Export({DatumSpec("A", 0), ToleranceSpec("Frame", {orphan, general, flat, generalWithDatum})}, 7,
                  "gdt_skipped", &report);
  ASSERT_TRUE(d);
  stepkit::CollectMessages msgs;
  EXPECT_EQ(stepkit::check(*d, stepkit::SchemaId::AP242e4, msgs), 0u) << msgs.joined();
  const auto tolerances = d->instancesOf(stepkit::entity::geometric_tolerance);
  ASSERT_EQ(tolerances.size(), 2u);
  EXPECT_TRUE(tolerances[0]->isa(stepkit::entity::flatness_tolerance));
  EXPECT_TRUE(tolerances[1]->isExactly(stepkit::entity::geometric_tolerance_with_datum_reference));
  EXPECT_NE(report.find("Frame: a parallelism tolerance without datum reference is not written"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Frame: a general tolerance without datum, modifier or unit basis has no AP242 form"),
            std::string::npos)
      << report;
  // The chain goes on past the skipped rows.
  EXPECT_EQ(d->instancesOf(stepkit::entity::geometric_tolerance_relationship).size(), 1u);
}

// Datum systems are named in the anchor section by their frame when asked, in Part 28 and in
// Part 21 alike: a Part 21 design that anchors its PMI is written whole, not streamed, so its
// anchor section can name what the PMI adds.
TEST_F(ExportGdt, DatumSystemAnchors) {
  const std::vector<AnnotationSpec> specs = {DatumSpec("A", 0), ToleranceSpec("Parallel", {[] {
                                               RowSpec r;
                                               r.type = 9;
                                               r.cells = {{{"A"}}};
                                               return r;
                                             }()})};
  ov_TzVztToStepOpt options;
  options.WriteUuidInAnchorSection = true;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "p28");
  auto xml = Export(specs, 7, "gdt_anchor", nullptr, options, ".p28");
  ASSERT_TRUE(xml);
  const auto systems = xml->instancesOf(stepkit::entity::datum_system);
  ASSERT_EQ(systems.size(), 1u);
  bool anchored = false;
  for (const auto& [name, instance] : xml->anchors()) anchored = anchored || instance == systems.front();
  EXPECT_TRUE(anchored);

  std::string report;
  ov_TzVztToStepOpt streamed;
  streamed.WriteUuidInAnchorSection = true;
  auto text = Export(specs, 7, "gdt_anchor", &report, streamed);
  ASSERT_TRUE(text);
  const auto written = text->instancesOf(stepkit::entity::datum_system);
  ASSERT_EQ(written.size(), 1u);
  anchored = false;
  for (const auto& [name, instance] : text->anchors()) anchored = anchored || instance == written.front();
  EXPECT_TRUE(anchored);
  EXPECT_EQ(report.find("not converted"), std::string::npos) << report;
}

// A tolerance over all of the part (zone type 2 on its leader) applies to the product shape
// itself, whatever faces the annotation names.
TEST_F(ExportGdt, AllOverToleranceAppliesToTheProductShape) {
  AnnotationSpec over = ToleranceSpec("All over", {RowSpec{}});
  const auto fill = over.fill;
  over.fill = [fill](GxHandle a, GxHandle owner) {
    fill(a, owner);
    GxHandle leader = Make(V3_ANN_LEADER, owner);
    const double points[] = {2, 3, 0, 5, 5, 0};
    v3_SetLeaderPoints(leader, points, 6);
    v3_SetLeaderZoneType(leader, 2);
    ASSERT_EQ(v3_SetGdtLeader(a, &leader, 1), 0);
  };
  auto d = Export({over}, 7, "gdt_all_over");
  ASSERT_TRUE(d);
  const auto tolerances = d->instancesOf(stepkit::entity::geometric_tolerance);
  ASSERT_EQ(tolerances.size(), 1u);
  stepkit::Instance* target = tolerances[0]->ref(stepkit::attr::toleranced_shape_aspect);
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->isa(stepkit::entity::product_definition_shape));
}

// An empty data cell between two has no place a STEP file can hold (a null list member would
// make the whole file invalid): asked to keep it, the run says it could not.
TEST_F(ExportGdt, EmptyDataCellBetweenTwo) {
  RowSpec r;
  r.type = 10;
  r.cells = {{{"A"}}, {}, {{"B"}}};
  const std::vector<AnnotationSpec> specs = {DatumSpec("A", 0), DatumSpec("B", 1), ToleranceSpec("Gap", {r})};
  ov_TzVztToStepOpt options;
  options.ConvertGDTEmptyDataCell = true;
  std::string report;
  auto d = Export(specs, 7, "gdt_gap", &report, options);
  ASSERT_TRUE(d) << report;
  const auto systems = d->instancesOf(stepkit::entity::datum_system);
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems[0]->agg(stepkit::attr::constituents)->size(), 2u);
  EXPECT_NE(report.find("Gap: Failed to convert PMI property [empty data cell]."), std::string::npos) << report;
}

XCAFDimTolObjects_GeomToleranceType XdeType(int type) {
  static const XCAFDimTolObjects_GeomToleranceType types[] = {
      XCAFDimTolObjects_GeomToleranceType_Straightness,     XCAFDimTolObjects_GeomToleranceType_Flatness,
      XCAFDimTolObjects_GeomToleranceType_CircularityOrRoundness, XCAFDimTolObjects_GeomToleranceType_Cylindricity,
      XCAFDimTolObjects_GeomToleranceType_ProfileOfLine,    XCAFDimTolObjects_GeomToleranceType_ProfileOfSurface,
      XCAFDimTolObjects_GeomToleranceType_Angularity,       XCAFDimTolObjects_GeomToleranceType_Perpendicularity,
      XCAFDimTolObjects_GeomToleranceType_Parallelism,      XCAFDimTolObjects_GeomToleranceType_Position,
      XCAFDimTolObjects_GeomToleranceType_Concentricity,    XCAFDimTolObjects_GeomToleranceType_Symmetry,
      XCAFDimTolObjects_GeomToleranceType_CircularRunout,   XCAFDimTolObjects_GeomToleranceType_TotalRunout};
  return types[type - 1];
}

// Open CASCADE finds every row of the model as a tolerance of its type and value, with its
// material condition, zone modifier, other modifiers and datums in their places, and its
// presentation.
TEST_F(ExportGdt, OpenCascadeFindsEachToleranceAsTheModelHasIt) {
  auto d = Export(ModelSpecs(), 7, "gdt_xde");
  ASSERT_TRUE(d);
  test_support::XdeDocument xde(out, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence labels;
  xde.DimTols()->GetGeomToleranceLabels(labels);
  struct Found {
    Handle(XCAFDimTolObjects_GeomToleranceObject) object;
    std::vector<std::pair<int, std::string>> datums;  // position, name
    std::map<std::string, std::set<int>> datumModifiers;
  };
  std::vector<Found> found;
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    Handle(XCAFDoc_GeomTolerance) tolerance;
    if (!it.Value().FindAttribute(XCAFDoc_GeomTolerance::GetID(), tolerance) || tolerance->GetObject().IsNull())
      continue;
    Found f{tolerance->GetObject(), {}, {}};
    TDF_LabelSequence datums;
    xde.DimTols()->GetDatumWithObjectOfTolerLabels(it.Value(), datums);
    for (TDF_LabelSequence::Iterator dt(datums); dt.More(); dt.Next()) {
      Handle(XCAFDoc_Datum) datum;
      if (!dt.Value().FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
      Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
      if (object.IsNull()) continue;
      const std::string name = object->GetName().IsNull() ? "" : object->GetName()->ToCString();
      f.datums.emplace_back(object->GetPosition(), name);
      const XCAFDimTolObjects_DatumModifiersSequence datumModifiers = object->GetModifiers();
      for (XCAFDimTolObjects_DatumModifiersSequence::Iterator m(datumModifiers); m.More(); m.Next())
        f.datumModifiers[name].insert(m.Value());
    }
    std::sort(f.datums.begin(), f.datums.end());
    found.push_back(f);
  }

  std::size_t rows = 0;
  for (const ToleranceCase& c : ToleranceCases()) {
    if (!c.readByXde) continue;
    for (const RowSpec& r : c.rows) {
      ++rows;
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(r.value));
      const Found* match = nullptr;
      for (const Found& f : found)
        if (std::abs(f.object->GetValue() - r.value) < 1e-9) match = &f;
      ASSERT_TRUE(match);
      const auto& object = match->object;
      EXPECT_EQ(object->GetType(), XdeType(r.type));
      // linked to its presentation in the plain form XDE reads, beside the placeholder form
      EXPECT_FALSE(object->GetPresentation().IsNull());
      const XCAFDimTolObjects_GeomToleranceMatReqModif material =
          r.conditional == 1   ? XCAFDimTolObjects_GeomToleranceMatReqModif_M
          : r.conditional == 2 ? XCAFDimTolObjects_GeomToleranceMatReqModif_L
                               : XCAFDimTolObjects_GeomToleranceMatReqModif_None;
      EXPECT_EQ(object->GetMaterialRequirementModifier(), material);
      if (r.projected > 0) {
        EXPECT_EQ(object->GetZoneModifier(), XCAFDimTolObjects_GeomToleranceZoneModif_Projected);
        EXPECT_NEAR(object->GetValueOfZoneModifier(), r.projected, 1e-9);
      }  // XDE 7.6 reads neither the displacement of an unequal zone nor a maximum tolerance.
      std::set<int> modifiers;
      const XCAFDimTolObjects_GeomToleranceModifiersSequence sequence = object->GetModifiers();
      for (XCAFDimTolObjects_GeomToleranceModifiersSequence::Iterator m(sequence); m.More(); m.Next())
        modifiers.insert(m.Value());
      std::set<int> expected;
      if (r.modifier & 0x01) expected.insert(XCAFDimTolObjects_GeomToleranceModif_Free_State);
      if (r.modifier & 0x04) expected.insert(XCAFDimTolObjects_GeomToleranceModif_Tangent_Plane);
      if (r.modifier & 0x08) expected.insert(XCAFDimTolObjects_GeomToleranceModif_Statistical_Tolerance);
      if (r.diameter & 0x1) expected.insert(XCAFDimTolObjects_GeomToleranceModif_Pitch_Diameter);
      if (std::string(c.lower).find("SEP REQT") != std::string::npos)
        expected.insert(XCAFDimTolObjects_GeomToleranceModif_Separate_Requirement);
      EXPECT_EQ(modifiers, expected);

      // Datums by position (a common datum gives each of its datums the same position).
      std::vector<std::pair<int, std::string>> datums;
      int position = 0;
      for (const CellSpec& cell : r.cells) {
        if (cell.labels.empty()) continue;
        ++position;
        for (const std::string& label : cell.labels) datums.emplace_back(position, label);
      }
      std::sort(datums.begin(), datums.end());
      EXPECT_EQ(match->datums, datums);
      for (const CellSpec& cell : r.cells) {
        if (cell.labels.size() != 1) continue;
        std::set<int> want;
        if (cell.conditional == 1) want.insert(XCAFDimTolObjects_DatumSingleModif_MaximumMaterialRequirement);
        if (cell.freedom & 0x01) want.insert(XCAFDimTolObjects_DatumSingleModif_DegreeOfFreedomConstraintX);
        const auto got = match->datumModifiers.find(cell.labels.front());
        EXPECT_EQ(got == match->datumModifiers.end() ? std::set<int>() : got->second, want) << cell.labels.front();
      }
    }
  }
  EXPECT_EQ(found.size(), rows);
}

}  // namespace
