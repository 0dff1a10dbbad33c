// Datum targets and free symbols: a box part carrying a target of each kind, exported under
// AP242, read back by our reader, by our import (every field of the annotation store) and, where
// it is installed, by Open CASCADE's XDE reader.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "G2SPmiDatumTargetConverter.h"
#include "G2SPmiFreeSymbolConverter.h"
#include "STEPUtilUnits.h"
#include "export_test_util.h"
#include "import_test_support.h"
#include "pmi_fixture.h"

#include <TCollection_HAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDoc_Datum.hxx>

#include "test_support/occt_xde.h"

namespace {

using pmitest::AnnotationSpec;
using Entity = stepkit::Instance*;

std::string Text(const Entity i, const char* attr) { return i ? std::string(i->str(attr).value_or("")) : std::string(); }

using importtest::AnnotationText;

double MeasureValue(const Entity item) {
  const stepkit::Value* v = item ? item->get(stepkit::attr::value_component) : nullptr;
  return v ? v->untyped().asReal().value_or(0.0) : 0.0;
}

// One datum target of the fixture and what it must become.
struct TargetCase {
  const char* name;
  // The target's data; the part gives the geometry, datum A is the datum annotation "A".
  std::function<void(GxHandle target, const GxbPart& part, GxHandle datumA)> fill;
  bool leader;  // a leader to the top face (the face is the target's geometry but for a line)
  // In the file.
  const char* entity;
  const char* kind;
  const char* label;
  int index;
  std::map<std::string, double> sizes;  // parameter name -> millimetres
  // Back in the annotation store after our import: type (0 not set), upper text, decimals.
  int type;
  std::string upper;
  int decimals;
};

void SetIndexOfA(GxHandle target, GxHandle datumA, int index) {
  v3_SetDatumTargetDatum(target, datumA);
  v3_SetDatumTargetIndex(target, index);
}

const TargetCase kTargets[] = {
    {"Point A1",
     [](GxHandle t, const GxbPart&, GxHandle a) {
       SetIndexOfA(t, a, 1);
       v3_SetDatumTargetType(t, 1);
     },
     true, "placed_datum_target_feature", "point", "A", 1, {}, 1, "", 2},
    {"Rectangle B2",
     [](GxHandle t, const GxbPart&, GxHandle) {
       v3_SetDatumTargetLowerString(t, "B2");
       v3_SetDatumTargetType(t, 4);
       v3_SetDatumTargetValue1(t, 10.0);
       v3_SetDatumTargetValue2(t, 20.0);
       v3_SetDatumTargetDecimal(t, 1);
       v3_SetDatumTargetUpperString(t, "10.0#{times}20.0");
     },
     true, "placed_datum_target_feature", "rectangle", "B", 2, {{"target length", 10.0}, {"target width", 20.0}}, 4,
     "10.0#{times}20.0", 1},
    {"Rectangle A6",
     [](GxHandle t, const GxbPart&, GxHandle a) {
       SetIndexOfA(t, a, 6);
       v3_SetDatumTargetType(t, 4);
       v3_SetDatumTargetValue1(t, 12.0);
       v3_SetDatumTargetValue2(t, 6.0);
     },
     true, "placed_datum_target_feature", "rectangle", "A", 6, {{"target length", 12.0}, {"target width", 6.0}}, 4,
     "12.00#{times}6.00", 2},
    {"Square A3",
     [](GxHandle t, const GxbPart&, GxHandle a) {
       SetIndexOfA(t, a, 3);
       v3_SetDatumTargetValue1(t, 5.0);
       v3_SetDatumTargetDecimal(t, 2);
       v3_SetDatumTargetUpperString(t, "#{square}5.00");
     },
     true, "placed_datum_target_feature", "rectangle", "A", 3, {{"target length", 5.0}, {"target width", 5.0}}, 4,
     "#{square}5.00", 2},
    {"Circle A4",
     [](GxHandle t, const GxbPart&, GxHandle a) {
       SetIndexOfA(t, a, 4);
       v3_SetDatumTargetUpperString(t, "#{diameter}8");
     },
     true, "placed_datum_target_feature", "circle", "A", 4, {{"target diameter", 8.0}}, 3, "#{diameter}8", 0},
    {"Line A5",
     [](GxHandle t, const GxbPart& part, GxHandle a) {
       SetIndexOfA(t, a, 5);
       // the annotation's own size gives way to the edge's length
       v3_SetDatumTargetValue1(t, 99.0);
       v3_SetAnnRelElem3(t, &part.edges[0], 1);
     },
     true, "placed_datum_target_feature", "line", "A", 5, {{"target length", 20.0}}, 2, "", 2},
    {"Area C1",
     [](GxHandle t, const GxbPart& part, GxHandle) {
       v3_SetDatumTargetLowerString(t, "C-1");
       v3_SetAnnRelElem3(t, &part.faces[2], 1);
     },
     false, "datum_target", "area", "C", 1, {}, 0, "", 2},
    {"Area C2",
     [](GxHandle t, const GxbPart& part, GxHandle) {
       v3_SetDatumTargetLowerString(t, "C2");
       const GxHandle faces[] = {part.faces[3], part.faces[4]};
       v3_SetAnnRelElem3(t, faces, 2);
     },
     false, "datum_target", "area", "C", 2, {}, 0, "", 2},
};

// The box part with datum A on its top face and the targets, written as the current model.
void WriteTargets(const std::string& path, const std::vector<const TargetCase*>& cases) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  AnnotationSpec datum;
  datum.relatedFace = 1;
  GxHandle datumA = pmitest::AddAnnotation(part, datum);
  for (const TargetCase* c : cases) {
    AnnotationSpec s;
    s.kind = V3_ANN_DATUM_TARGET;
    s.feature = c->name;
    s.label.clear();
    s.leader = c->leader;
    s.relatedFace = c->leader && std::string(c->kind) != "line" ? 1 : -1;
    s.fill = [&](GxHandle target, GxHandle) { c->fill(target, part, datumA); };
    pmitest::AddAnnotation(part, s);
  }
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  ASSERT_EQ(ax_WriteVzt(path.c_str()), 0);
}

class ExportTargets : public ::testing::Test {
 protected:
  ExportTargets() { ax_clrall(); }
  ~ExportTargets() override { ax_clrall(); }

  std::unique_ptr<stepkit::Design> Export(const std::string& name, ov_TzVztToStepOpt options, int protocol = 7) {
    const std::string vzt = dir.file(name + ".qelt");
    options.Protocol = protocol;
    out = dir.file(name + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    report = run.report + run.output;
    auto design = etest::ReadBack(out);
    EXPECT_TRUE(design);
    if (design) design->buildBackRefs();
    return design;
  }

  // The exported file read by our import into a new model: its annotations by type.
  std::multimap<int, GxHandle> ImportBack(std::string* log = nullptr) {
    ax_clrall();
    ov_TzStepToVztOpt options;
    options.SetDefaults();
    options.XConvertPMI = true;
    testing::internal::CaptureStdout();
    const long rc = STEP2GUX(options).ReadStep(out);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << printed;
    if (log) *log = printed;
    return importtest::AnnotationsByType();
  }

  static ov_TzVztToStepOpt AllPmi() {
    ov_TzVztToStepOpt options;
    options.XConvertPMI = 1;
    return options;
  }

  etest::ScratchDir dir;
  std::string out;
  std::string report;
};

// The semantic entity linked to each callout, by the callout's name.
std::map<std::string, Entity> LinkedSemantics(const stepkit::Design& d) {
  std::map<std::string, Entity> byCallout;
  for (Entity link : d.instancesOf(stepkit::entity::draughting_model_item_association))
    if (Text(link, "name") == "PMI representation to presentation link")
      byCallout[Text(link->ref(stepkit::attr::identified_item), "name")] = link->ref(stepkit::attr::definition);
  return byCallout;
}

// The items of the target's parameter representation.
std::vector<Entity> ParameterItems(const stepkit::Design& d, Entity target) {
  for (Entity property : d.usedIn(target, stepkit::entity::property_definition, stepkit::attr::definition))
    for (Entity link : d.usedIn(property, stepkit::entity::shape_definition_representation, stepkit::attr::definition))
      if (Entity rep = link->ref(stepkit::attr::used_representation);
          rep && rep->isa(stepkit::entity::shape_representation_with_parameters))
        return rep->agg(stepkit::attr::items)->refs();
  return {};
}

// Every kind of target: its entity, kind, id, datum, placement and sizes in the file; under every
// AP242 edition.
TEST_F(ExportTargets, EveryKindWithItsDatumPlacementAndSizes) {
  std::vector<const TargetCase*> cases;
  for (const TargetCase& c : kTargets) cases.push_back(&c);
  WriteTargets(dir.file("targets.qelt"), cases);
  for (int protocol : {4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export("targets", AllPmi(), protocol);
    ASSERT_TRUE(d);
    EXPECT_EQ(report.find("datum targets not converted"), std::string::npos) << report;
    stepkit::CollectMessages msgs;
    const stepkit::SchemaId schemas[] = {stepkit::SchemaId::AP242e1, stepkit::SchemaId::AP242e2,
                                         stepkit::SchemaId::AP242e3, stepkit::SchemaId::AP242e4};
    EXPECT_EQ(stepkit::check(*d, schemas[protocol - 4], msgs), 0u) << msgs.joined();

    const std::map<std::string, Entity> semantics = LinkedSemantics(*d);
    std::map<std::string, Entity> datums;  // label -> datum
    for (Entity datum : d->instancesOf(stepkit::entity::datum)) {
      EXPECT_FALSE(datums.count(Text(datum, "identification"))) << "one datum per label";
      datums[Text(datum, "identification")] = datum;
    }
    for (const TargetCase& c : kTargets) {
      SCOPED_TRACE(c.name);
      auto it = semantics.find(c.name);
      ASSERT_NE(it, semantics.end());
      Entity target = it->second;
      ASSERT_TRUE(target && target->isExactly(c.entity)) << Text(target, "description");
      EXPECT_EQ(Text(target, "name"), c.name);
      EXPECT_EQ(Text(target, "description"), c.kind);
      EXPECT_EQ(Text(target, "target_id"), std::to_string(c.index));
      // related to the datum of its label, the one the datum feature symbol uses for A
      std::vector<Entity> toDatum;
      for (Entity r :
           d->usedIn(target, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect))
        if (r->ref(stepkit::attr::related_shape_aspect) &&
            r->ref(stepkit::attr::related_shape_aspect)->isa(stepkit::entity::datum))
          toDatum.push_back(r->ref(stepkit::attr::related_shape_aspect));
      ASSERT_EQ(toDatum.size(), 1u);
      EXPECT_EQ(toDatum[0], datums[c.label]);

      const std::vector<Entity> items = ParameterItems(*d, target);
      std::map<std::string, double> sizes;
      Entity placement = nullptr;
      for (Entity item : items) {
        if (item->isa(stepkit::entity::axis2_placement_3d)) {
          EXPECT_EQ(Text(item, "name"), "orientation");
          placement = item;
        } else {
          EXPECT_TRUE(item->isa(stepkit::entity::measure_representation_item) &&
                      item->isa(stepkit::entity::length_measure_with_unit));
          sizes[Text(item, "name")] = MeasureValue(item);
        }
      }
      EXPECT_EQ(sizes.size(), c.sizes.size());
      for (const auto& [name, value] : c.sizes) EXPECT_NEAR(sizes[name], value, 1e-9) << name;
      if (std::string(c.entity) == "placed_datum_target_feature") {
        ASSERT_TRUE(placement);
        // at the end of its leader, the top face's normal its axis
        stepkit::Instance* location = placement->ref(stepkit::attr::location);
        EXPECT_EQ(location->agg(stepkit::attr::coordinates)->reals(), (std::vector<double>{5, 5, 30}));
        const std::vector<double> axis =
            placement->ref(stepkit::attr::axis)->agg(stepkit::attr::direction_ratios)->reals();
        EXPECT_NEAR(std::fabs(axis[2]), 1.0, 1e-12);
        // marked on the face its leader points at
        EXPECT_EQ(d->usedIn(target, stepkit::entity::feature_for_datum_target_relationship,
                            stepkit::attr::related_shape_aspect)
                      .size(),
                  1u);
      } else {
        EXPECT_FALSE(placement);
        // an area is its faces: one usage naming the face, or their set
        std::vector<Entity> usages;
        for (Entity u :
             d->usedIn(target, stepkit::entity::item_identified_representation_usage, stepkit::attr::definition))
          if (!u->isa(stepkit::entity::draughting_model_item_association)) usages.push_back(u);
        ASSERT_EQ(usages.size(), 1u);
        stepkit::Instance* item = usages[0]->ref(stepkit::attr::identified_item);
        if (item)
          EXPECT_TRUE(item->isa(stepkit::entity::advanced_face) &&
                      usages[0]->isa(stepkit::entity::geometric_item_specific_usage));
        else
          EXPECT_EQ(usages[0]->get(stepkit::attr::identified_item)->untyped().asAggregate()->size(), 2u);
      }
    }
  }
}

// Sizes are written in the length unit of the file, or, with PMI values in their own unit, in
// the target's (inches here): the rectangle's 10 x 20 mm in each.
TEST_F(ExportTargets, SizesInTheUnitOfTheFileOrOfTheTarget) {
  TargetCase inInches = kTargets[1];
  inInches.fill = [](GxHandle t, const GxbPart& part, GxHandle datumA) {
    kTargets[1].fill(t, part, datumA);
    v3_SetDatumTargetUnitSystem(t, 5);
  };
  WriteTargets(dir.file("inch.qelt"), {&inInches});
  struct Case {
    bool ownUnit;
    int lengthUnit;  // of the file: 0 millimetre, 1 inch
    int expected;    // unit kind of the sizes: 2 millimetre, 5 inch
  };
  for (const Case& c : {Case{false, 0, 2}, Case{false, 1, 5}, Case{true, 0, 5}}) {
    SCOPED_TRACE(std::to_string(c.ownUnit) + " " + std::to_string(c.lengthUnit));
    ov_TzVztToStepOpt options = AllPmi();
    options.ConvertPmiValueUnitSystem = c.ownUnit;
    options.LengthUnit = c.lengthUnit;
    auto d = Export("inch", options);
    ASSERT_TRUE(d);
    Entity target = LinkedSemantics(*d)[inInches.name];
    ASSERT_TRUE(target);
    std::map<std::string, double> sizes;
    for (Entity item : ParameterItems(*d, target)) {
      if (!item->isa(stepkit::entity::measure_with_unit)) continue;
      EXPECT_EQ(STEPUtil::GetMeasureLengthUnit(item), c.expected);
      sizes[Text(item, "name")] = MeasureValue(item);
    }
    const double factor = c.expected == 5 ? 1.0 / 25.4 : 1.0;
    EXPECT_NEAR(sizes["target length"], 10.0 * factor, 1e-12);
    EXPECT_NEAR(sizes["target width"], 20.0 * factor, 1e-12);
  }
}

// What our import makes of the exported file: every field of each target, its datum annotation
// (the datum feature symbol's for A; one made for B and one shared by C's two targets) and the
// geometry it is related to.
TEST_F(ExportTargets, OurImportReadsBackEveryField) {
  std::vector<const TargetCase*> cases;
  for (const TargetCase& c : kTargets) cases.push_back(&c);
  WriteTargets(dir.file("targets.qelt"), cases);
  ASSERT_TRUE(Export("targets", AllPmi()));

  std::string log;
  const std::multimap<int, GxHandle> annotations = ImportBack(&log);
  EXPECT_EQ(log.find("Datum target semantics not converted"), std::string::npos) << log;
  std::map<std::string, GxHandle> targets;
  std::set<GxHandle> datums;
  for (const auto& [type, annotation] : annotations) {
    if (type == V3_ANN_DATUM_TARGET) targets[AnnotationText(v3_GetAnnFeatureName, annotation)] = annotation;
    if (type == V3_ANN_DATUM) datums.insert(annotation);
  }
  ASSERT_EQ(targets.size(), std::size(kTargets));
  EXPECT_EQ(datums.size(), 3u) << "A from its symbol, B and C made for their targets";
  for (const TargetCase& c : kTargets) {
    SCOPED_TRACE(c.name);
    GxHandle t = targets[c.name];
    ASSERT_TRUE(t);
    int value = 0, set = 0;
    EXPECT_EQ(v3_GetDatumTargetIndex(t, &value, &set), 0);
    EXPECT_EQ(value, c.index);
    value = 0;
    v3_GetDatumTargetType(t, &value, &set);
    EXPECT_EQ(set ? value : 0, c.type);
    EXPECT_EQ(AnnotationText(v3_GetDatumTargetLowerString, t), c.label + std::to_string(c.index));
    EXPECT_EQ(AnnotationText(v3_GetDatumTargetUpperString, t), c.upper);
    EXPECT_EQ(v3_GetDatumTargetDecimal(t, &value, &set), 0);
    EXPECT_EQ(value, c.decimals);
    std::vector<double> sizes;
    for (const auto& [name, size] : c.sizes)
      if (name != "target width") sizes.insert(sizes.begin(), size); else sizes.push_back(size);
    double size = 0.0;
    v3_GetDatumTargetValue1(t, &size, &set);
    EXPECT_EQ(set != 0, !sizes.empty());
    if (set && !sizes.empty()) {
      EXPECT_NEAR(size, sizes[0], 1e-9);
    }
    v3_GetDatumTargetValue2(t, &size, &set);
    EXPECT_EQ(set != 0, sizes.size() == 2);
    if (set && sizes.size() == 2) {
      EXPECT_NEAR(size, sizes[1], 1e-9);
    }
    value = 0;
    v3_GetDatumTargetUnitSystem(t, &value, &set);
    EXPECT_EQ(set ? value : 0, sizes.empty() ? 0 : 2) << "millimetres";
    GxHandle datum = nullptr;
    ASSERT_EQ(v3_GetDatumTargetDatum(t, &datum, &set), 0);
    ASSERT_TRUE(set && datum);
    EXPECT_TRUE(datums.count(datum));
    EXPECT_EQ(AnnotationText(v3_GetDatumLabelString, datum), c.label);
    int related = 0;
    GxHandle* elements = nullptr;
    AxFreeGuard<GxHandle> guard(&elements);
    v3_GetAnnAllRelElem3(t, &related, &elements, &set);
    EXPECT_GT(related, 0);
  }
}

// Placement without a leader: a target on a vertex stands on it, oriented by the plane of a face
// through it; a target with nothing to stand on is placed at the origin, and the run says so.
TEST_F(ExportTargets, PlacementFromVertexAndOfBrokenLeader) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  const auto target = [&](const char* name, const char* lower) {
    AnnotationSpec s;
    s.kind = V3_ANN_DATUM_TARGET;
    s.feature = name;
    s.relatedFace = -1;
    GxHandle t = pmitest::AddAnnotation(part, s);
    v3_SetDatumTargetLowerString(t, lower);
    v3_SetDatumTargetType(t, 1);
    return t;
  };
  GxHandle onVertex = target("On vertex", "D1");
  v3_SetAnnRelElem3(onVertex, &part.vertices[6], 1);
  double corner[3] = {};
  ASSERT_EQ(ax_GetVertexGeometry(part.vertices[6], corner), 0);
  target("Nowhere", "D3");
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  ASSERT_EQ(ax_WriteVzt(dir.file("placement.qelt").c_str()), 0);

  ov_TzVztToStepOpt options = AllPmi();
  options.DebugLevel = 1;
  auto d = Export("placement", options);
  ASSERT_TRUE(d);
  const std::map<std::string, Entity> semantics = LinkedSemantics(*d);
  const auto placementOf = [&](const char* name) -> Entity {
    for (Entity item : ParameterItems(*d, semantics.at(name)))
      if (item->isa(stepkit::entity::axis2_placement_3d)) return item;
    return nullptr;
  };
  Entity vertex = placementOf("On vertex");
  ASSERT_TRUE(vertex);
  EXPECT_EQ(vertex->ref(stepkit::attr::location)->agg(stepkit::attr::coordinates)->reals(),
            std::vector<double>(corner, corner + 3));
  const std::vector<double> axis = vertex->ref(stepkit::attr::axis)->agg(stepkit::attr::direction_ratios)->reals();
  EXPECT_NEAR(std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]), 1.0, 1e-12) << "a face's normal";
  Entity nowhere = placementOf("Nowhere");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->ref(stepkit::attr::location)->agg(stepkit::attr::coordinates)->reals(),
            (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(nowhere->ref(stepkit::attr::axis)->agg(stepkit::attr::direction_ratios)->reals(),
            (std::vector<double>{0, 0, 1}));
  EXPECT_NE(report.find("placement of the datum target \"Nowhere\""), std::string::npos) << report;
  EXPECT_EQ(report.find("placement of the datum target \"On vertex\""), std::string::npos) << report;
}

TEST(G2SPmiDatumTargetConverter, LabelAndIndexOfTheLowerText) {
  using Parsed = std::optional<std::pair<std::string, int>>;
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {"A12", std::make_pair(std::string("A"), 12)}, {"AB3", std::make_pair(std::string("AB"), 3)},
      {"A-1", std::make_pair(std::string("A"), 1)},  {"C 2x", std::make_pair(std::string("C"), 2)},
      {"1A", std::nullopt},                          {"A", std::nullopt},
      {"", std::nullopt},                            {"A99999999999", std::nullopt}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(G2SPmiDatumTargetConverter::ParseLabelAndIndex(text), expected) << text;
}

TEST(G2SPmiDatumTargetConverter, ShapeAndSizesOfTheUpperText) {
  using Sizes = G2SPmiDatumTargetConverter::Sizes;
  struct Case {
    std::string upper;
    Sizes model;  // what the model gave
    Sizes expected;
  };
  const Case cases[] = {
      // a diameter gives a circle, and its size when the model has none
      {"#{diameter}8", {}, {3, true, 8.0, "8", false, 0.0, ""}},
      {"#{diameter}8", {0, true, 7.5, "", false, 0.0, ""}, {3, true, 7.5, "8", false, 0.0, ""}},
      {"#{spherical-diameter}4", {}, {3, false, 0.0, "4", false, 0.0, ""}},
      // a square: the length twice
      {"#{square}5", {0, true, 5.0, "", false, 0.0, ""}, {4, true, 5.0, "5", true, 5.0, "5"}},
      // length by width: texts from the text, numbers from the model
      {"10#{times}4", {4, true, 10.0, "", true, 4.0, ""}, {4, true, 10.0, "10", true, 4.0, "4"}},
      // a type the model gives stays
      {"#{diameter}8", {1, false, 0.0, "", false, 0.0, ""}, {1, true, 8.0, "8", false, 0.0, ""}},
      {"", {4, true, 2.0, "", true, 3.0, ""}, {4, true, 2.0, "", true, 3.0, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upper);
    Sizes sizes = c.model;
    G2SPmiDatumTargetConverter::ApplyUpperText(c.upper, sizes);
    EXPECT_EQ(sizes.type, c.expected.type);
    EXPECT_EQ(sizes.hasFirst, c.expected.hasFirst);
    EXPECT_DOUBLE_EQ(sizes.first, c.expected.first);
    EXPECT_EQ(sizes.firstText, c.expected.firstText);
    EXPECT_EQ(sizes.hasSecond, c.expected.hasSecond);
    EXPECT_DOUBLE_EQ(sizes.second, c.expected.second);
    EXPECT_EQ(sizes.secondText, c.expected.secondText);
  }
}

// ---- free symbols ---------------------------------------------------------------------------

// A free symbol as Creo leaves one: its definition name, variable texts and user attributes.
GxHandle AddFreeSymbol(const GxbPart& part, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& variableTexts,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       const std::string& definition = "weld-mark") {
  AnnotationSpec s;
  s.kind = V3_ANN_FREE_SYMBOL;
  s.feature = name;
  s.customTexts = {{"Note", "from the designer"}};
  GxHandle symbol = pmitest::AddAnnotation(part, s);
  GxHandle element = GetAnnotationElement(symbol);
  if (!definition.empty()) v3_SetElementTextProperty(element, "creo/symdefname", definition.c_str());
  v3_SetElementIntegerProperty(element, "creo/vartext/n", static_cast<int>(variableTexts.size()));
  for (std::size_t i = 0; i < variableTexts.size(); ++i) {
    const std::string at = "creo/vartext/" + std::to_string(i) + "/";
    if (!variableTexts[i].first.empty())
      v3_SetElementTextProperty(element, (at + "prompt").c_str(), variableTexts[i].first.c_str());
    if (!variableTexts[i].second.empty())
      v3_SetElementTextProperty(element, (at + "value").c_str(), variableTexts[i].second.c_str());
  }
  for (const auto& [key, value] : attributes)
    EXPECT_EQ(ax_CreateElementUserAttribute(element, 0, key.c_str(), value.c_str(), "text", 0), 0);
  return symbol;
}

// The entries of the "semantic text" property of the free symbol's callout, in order.
std::vector<std::pair<std::string, std::string>> SymbolTexts(const stepkit::Design& d, const std::string& callout) {
  std::vector<std::pair<std::string, std::string>> texts;
  Entity property = LinkedSemantics(d)[callout];
  if (!property) return texts;
  for (Entity link : d.usedIn(property, stepkit::entity::property_definition_representation, stepkit::attr::definition))
    for (Entity item : link->ref(stepkit::attr::used_representation)->agg(stepkit::attr::items)->refs())
      texts.emplace_back(Text(item, "name"), Text(item, "description"));
  return texts;
}

// A free symbol is written with its presentation, and with its texts as its semantic text when
// the options ask for them: the custom texts, then with ConvertSymbolText the definition name,
// the variable texts and the user attributes, one per key in any letter case, in the order first
// met; the run says what it renamed or dropped. Open CASCADE and our import find the symbol.
TEST_F(ExportTargets, FreeSymbolWithItsTexts) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  AddFreeSymbol(part, "Symbol 1",
                {{"Size", "4"}, {"SymbolName", "first"}, {"Pitch", ""}, {"symbolname", "lower"}, {"SymbolName", "again"}},
                {{"SIZE", "5"}, {"Finish", "ground"}});
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  ASSERT_EQ(ax_WriteVzt(dir.file("symbol.qelt").c_str()), 0);

  struct Case {
    bool custom, symbolText;
    std::vector<std::pair<std::string, std::string>> texts;
  };
  const Case cases[] = {
      {false, false, {}},
      {true, false, {{"Note", "from the designer"}}},
      {true, true,
       {{"SymbolName", "weld-mark"}, {"Note", "from the designer"}, {"Size", "4"}, {"SymbolName_1", "first"},
        {"SymbolName_2", "again"}, {"Finish", "ground"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.custom) + std::to_string(c.symbolText));
    ov_TzVztToStepOpt options = AllPmi();
    options.ConvertCustomSemanticText = c.custom;
    options.ConvertSymbolText = c.symbolText;
    auto d = Export("symbol", options);
    ASSERT_TRUE(d);
    EXPECT_EQ(report.find("free symbols not converted"), std::string::npos) << report;
    ASSERT_EQ(d->instancesOf(stepkit::entity::tessellated_annotation_occurrence).size(), 1u);
    EXPECT_EQ(
        Text(d->instancesOf(stepkit::entity::tessellated_annotation_occurrence)[0]->ref(stepkit::attr::item), "name"),
        "general note");
    EXPECT_EQ(SymbolTexts(*d, "Symbol 1"), c.texts);
    if (c.symbolText) {
      EXPECT_NE(report.find("Renamed Creo Vartext Name key \"SymbolName\" to \"SymbolName_1\". (Parameter Value : "
                            "first, Annotation Name : Symbol 1)"),
                std::string::npos)
          << report;
      for (const char* dropped : {"\"symbolname\"", "\"SIZE\""})
        EXPECT_NE(report.find(std::string("Creo Vartext Name key ") + dropped + " is duplicated."), std::string::npos)
            << dropped;
    }
  }

  {
    test_support::XdeDocument xde(out, test_support::XdeRead::Shapes);
    ASSERT_TRUE(xde.ok());
    TDF_LabelSequence labels;
    xde.DimTols()->GetDimensionLabels(labels);
    EXPECT_EQ(labels.Length(), 1) << "the symbol, as an annotation of its presentation";
  }
  std::vector<std::string> symbols;
  const std::multimap<int, GxHandle> imported = ImportBack();
  for (auto [it, end] = imported.equal_range(V3_ANN_FREE_SYMBOL); it != end; ++it)
    symbols.push_back(AnnotationText(v3_GetAnnFeatureName, it->second));
  EXPECT_EQ(symbols, std::vector<std::string>{"Symbol 1"});
}

TEST(G2SPmiFreeSymbolConverter, MergeKeepsTheFirstOfEachKey) {
  using Texts = std::vector<G2SPmiSemanticText>;
  const auto pairs = [](const Texts& texts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : texts) out.emplace_back(t.Key, t.Value);
    return out;
  };
  const std::string name = "sym";
  // without a definition name a "SymbolName" text is kept as it is
  EXPECT_EQ(pairs(G2SPmiFreeSymbolConverter::MergeSymbolProperties(nullptr, {{"SymbolName", "x"}, {"a", "1"}}, "n")),
            (std::vector<std::pair<std::string, std::string>>{{"SymbolName", "x"}, {"a", "1"}}));
  // a renamed key that is taken already is not written twice
  EXPECT_EQ(pairs(G2SPmiFreeSymbolConverter::MergeSymbolProperties(
                &name, {{"SymbolName_1", "own"}, {"SymbolName", "x"}, {"A", "1"}, {"a", "2"}}, "n")),
            (std::vector<std::pair<std::string, std::string>>{{"SymbolName", "sym"}, {"SymbolName_1", "own"}, {"A", "1"}}));
}

// Open CASCADE reads datums, and their targets with them, only through a tolerance that refers
// to them: the file gets a parallelism tolerance naming every datum of the design, and is
// written again beside the original.
std::string WithToleranceOnEveryDatum(stepkit::Design& d, const std::string& path) {
  std::vector<Entity> datums = d.instancesOf(stepkit::entity::datum);
  if (datums.empty()) return {};
  Entity shape = datums.front()->ref(stepkit::attr::of_shape);
  Entity system = d.create(stepkit::entity::datum_system);
  system->set(stepkit::attr::name, "");
  system->set(stepkit::attr::description, "");
  system->set(stepkit::attr::of_shape, shape);
  system->set(stepkit::attr::product_definitional, stepkit::Logical::False);
  stepkit::Aggregate& constituents = system->newAgg(stepkit::attr::constituents);
  for (Entity datum : datums) {
    Entity compartment = d.create(stepkit::entity::datum_reference_compartment);
    compartment->set(stepkit::attr::name, "");
    compartment->set(stepkit::attr::description, "");
    compartment->set(stepkit::attr::of_shape, shape);
    compartment->set(stepkit::attr::product_definitional, stepkit::Logical::False);
    compartment->set(stepkit::attr::base, datum);
    constituents.push(compartment);
  }
  Entity tolerance =
      d.createComplex({stepkit::entity::geometric_tolerance, stepkit::entity::geometric_tolerance_with_datum_reference,
                       stepkit::entity::parallelism_tolerance});
  tolerance->set(stepkit::attr::name, "parallelism");
  tolerance->set(stepkit::attr::description, "");
  tolerance->set(stepkit::attr::magnitude, STEPUtil::CreateMeasureWithFormat(d, 0.1, 1, 2));
  tolerance->set(stepkit::attr::toleranced_shape_aspect, d.instancesOf(stepkit::entity::datum_feature).at(0));
  tolerance->newAgg(stepkit::attr::datum_system).push(system);
  const std::string written = path + ".tolerance.stp";
  stepkit::CollectMessages msgs;
  EXPECT_TRUE(stepkit::write(d, written, {}, msgs)) << msgs.joined();
  return written;
}

// Open CASCADE's XDE reader finds each target of a placed kind with its kind and number, and its
// sizes where they carry no display format: XDE 7.6 reads a size only from a plain measure item,
// not from one qualified with its format. It reads no area target (neither of the NIST files'),
// only their datum.
TEST_F(ExportTargets, OpenCascadeReadsEachPlacedTargetWithItsKindAndSizes) {
  std::vector<const TargetCase*> cases;
  for (const TargetCase& c : kTargets) cases.push_back(&c);
  WriteTargets(dir.file("targets.qelt"), cases);
  auto d = Export("targets", AllPmi());
  ASSERT_TRUE(d);
  const std::map<std::string, Entity> semantics = LinkedSemantics(*d);
  const std::string path = WithToleranceOnEveryDatum(*d, out);
  test_support::XdeDocument xde(path, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence labels;
  xde.DimTols()->GetDatumLabels(labels);
  struct Found {
    XCAFDimTolObjects_DatumTargetType type;
    double length, width;
  };
  std::map<std::pair<std::string, int>, Found> targets;  // (label, number)
  std::set<std::string> datums;
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    Handle(XCAFDoc_Datum) datum;
    if (!it.Value().FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
    Handle(XCAFDimTolObjects_DatumObject) o = datum->GetObject();
    if (o.IsNull() || o->GetName().IsNull()) continue;
    datums.insert(o->GetName()->ToCString());
    if (o->IsDatumTarget())
      targets[{o->GetName()->ToCString(), o->GetDatumTargetNumber()}] = {
          o->GetDatumTargetType(), o->GetDatumTargetLength(), o->GetDatumTargetWidth()};
  }
  const std::map<std::string, XCAFDimTolObjects_DatumTargetType> types = {
      {"point", XCAFDimTolObjects_DatumTargetType_Point},
      {"line", XCAFDimTolObjects_DatumTargetType_Line},
      {"rectangle", XCAFDimTolObjects_DatumTargetType_Rectangle},
      {"circle", XCAFDimTolObjects_DatumTargetType_Circle}};
  for (const TargetCase& c : kTargets) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(datums.count(c.label));
    if (!types.count(c.kind)) continue;
    auto it = targets.find({c.label, c.index});
    ASSERT_NE(it, targets.end());
    EXPECT_EQ(it->second.type, types.at(c.kind));
    bool formatted = false;
    for (Entity item : ParameterItems(*d, semantics.at(c.name)))
      formatted = formatted || item->isa(stepkit::entity::qualified_representation_item);
    if (formatted) continue;
    for (const auto& [name, value] : c.sizes)
      EXPECT_NEAR(name == "target width" ? it->second.width : it->second.length, value, 1e-9) << name;
  }
}

}  // namespace
