// PMI and attribute validation properties through the whole export: a box part with
// annotations, attributes and a saved view, exported as the export program does and read back;
// every count and measure is checked against what the model holds, computed here on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "G2SGeometricVP.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiVPConverter.h"
#include "G2SUnit.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "gux_builder.h"
#include "gux_camera.h"
#include "lumo.h"
#include "pmi_fixture.h"
#include "test_support/export_run.h"
#include "test_support/files.h"

namespace {

using pmitest::AnnotationSpec;
using Entity = stepkit::Instance*;

const char kPracticeLine[] = "CAx-IF Rec.Pracs.---Geometric and Assembly Validation Properties---4.4--2015-08-17";

// The default box is 10 x 20 x 30 from the origin: faces 0 and 1 lie across z (10 x 20),
// 2 and 4 across y (10 x 30), 3 and 5 across x (20 x 30).
constexpr double kFaceArea[6] = {200, 200, 300, 600, 300, 600};

struct Written {
  Entity property = nullptr;
  Entity definition = nullptr;
  std::vector<Entity> representations;
  std::map<std::string, Entity> items;
  std::vector<std::string> order;  // item names in the representation's order
};

std::vector<Written> PropertiesNamed(const stepkit::Design& d, const std::string& name) {
  std::map<Entity, Written> found;
  std::vector<Entity> order;
  for (Entity link : d.instancesOf(stepkit::entity::property_definition_representation)) {
    Entity pd = link->ref(stepkit::attr::definition);
    Entity rep = link->ref(stepkit::attr::used_representation);
    if (!pd || !rep || pd->str(stepkit::attr::name).value_or("") != name) continue;
    auto [it, fresh] = found.try_emplace(pd);
    if (fresh) order.push_back(pd);
    Written& w = it->second;
    w.property = pd;
    w.definition = pd->ref(stepkit::attr::definition);
    w.representations.push_back(rep);
    if (const stepkit::Aggregate* items = rep->agg(stepkit::attr::items))
      for (Entity i : items->refs()) {
        const std::string itemName(i->str(stepkit::attr::name).value_or(""));
        w.items[itemName] = i;
        w.order.push_back(itemName);
      }
  }
  std::vector<Written> out;
  for (Entity pd : order) out.push_back(found[pd]);
  return out;
}

double Number(Entity item) {
  if (!item) return -1.0;
  if (const stepkit::Value* v = item->get(stepkit::attr::the_value);
      v && item->isa(stepkit::entity::integer_representation_item))
    return static_cast<double>(v->asInteger());
  return item->real(stepkit::attr::value_component).value_or(item->real(stepkit::attr::the_value).value_or(-1.0));
}

ov_TzVztToStepOpt Options(int protocol, int validation) {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = protocol;
  options.XConvertPMI = 1;
  options.ConvertValidationProperty = validation;
  return options;
}

AnnotationSpec Dimension(const char* name, int type, std::vector<int> faces) {
  AnnotationSpec s;
  s.kind = V3_ANN_DIMENSION;
  s.feature = name;
  s.relatedFaces = std::move(faces);
  s.relatedFace = -1;
  s.fill = [type](GxHandle a, GxHandle owner) {
    ASSERT_EQ(v3_SetDimensionType(a, type), 0);
    GxHandle value = pmitest::Make(V3_ANN_STRUCT_VALUE, owner);
    v3_SetStructuredValueValue(value, 10.0);
    v3_SetStructuredValueDecimal(value, 2);
    ASSERT_EQ(v3_SetDimensionStructuredValue(a, value), 0);
  };
  return s;
}

class PmiAttributeVP : public testing::Test {
 protected:
  test_support::ScratchDir dir{"pontrel_pmi_vp"};
  test_support::ExportRun run;

  std::unique_ptr<stepkit::Design> Export(const std::string& name, ov_TzVztToStepOpt options) {
    const std::string vzt = dir.file(name + ".qelt");
    EXPECT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    const std::string out = dir.file(name + ".stp");
    run = test_support::RunExport(vzt, out, options);
    if (run.write != 0) return nullptr;
    return test_support::ReadBack(out);
  }
};

// The component's counts: three datum symbols of two labels, a location and a size; the items
// come in their fixed order, each group only where its semantics are converted, and the
// header names the practice.
TEST_F(PmiAttributeVP, ComponentCountsFollowWhatWasWritten) {
  pmitest::WriteModel({pmitest::DatumSpec("A", 2), pmitest::DatumSpec("A", 4), pmitest::DatumSpec("B", 3), Dimension("Distance", 1, {0, 1}),
                       Dimension("Thickness", 1, {3})},
                      dir.file("unused.qelt"));
  auto d = Export("counts", Options(7, 8));
  ASSERT_TRUE(d) << run.report;
  EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
  const auto& description = d->header().description;
  EXPECT_NE(std::find(description.begin(), description.end(), kPracticeLine), description.end());

  Written component;
  for (Written w : PropertiesNamed(*d, "pmi validation property"))
    if (w.definition && w.definition->isa(stepkit::entity::product_definition_shape)) component = w;
  ASSERT_TRUE(component.property);
  const std::vector<std::string> expectedOrder = {
      "number of annotations",       "number of views",
      "number of dimensional locations", "number of dimensional sizes",
      "number of geometric tolerances", "number of composite tolerances",
      "number of datums",             "number of datum targets",
      "number of semantic pmi elements", "number of semantic text notes",
      "number of semantic text notes on part", "number of semantic text notes on geometry",
      "number of semantic text notes on PMI"};
  EXPECT_EQ(component.order, expectedOrder);
  // What the file holds, counted in the file.
  const auto callouts = d->instancesOf(stepkit::entity::draughting_callout);
  EXPECT_EQ(Number(component.items["number of annotations"]), static_cast<double>(callouts.size()));
  EXPECT_EQ(Number(component.items["number of annotations"]), 5);
  EXPECT_EQ(Number(component.items["number of views"]), 0);
  EXPECT_EQ(Number(component.items["number of dimensional locations"]),
            static_cast<double>(d->instancesOf(stepkit::entity::dimensional_location).size()));
  EXPECT_EQ(Number(component.items["number of dimensional locations"]), 1);
  EXPECT_EQ(Number(component.items["number of dimensional sizes"]), 1);
  EXPECT_EQ(Number(component.items["number of datums"]), 2);
  EXPECT_EQ(Number(component.items["number of datums"]),
            static_cast<double>(d->instancesOf(stepkit::entity::datum).size()));
  EXPECT_EQ(Number(component.items["number of semantic pmi elements"]), 5);

  // Without semantic dimensions, tolerances and notes only the general counts remain.
  ov_TzVztToStepOpt plain = Options(7, 8);
  plain.XConvertPMI = 2;  // presentation only
  auto p = Export("counts-plain", plain);
  ASSERT_TRUE(p) << run.report;
  for (Written w : PropertiesNamed(*p, "pmi validation property")) {
    if (w.definition && w.definition->isa(stepkit::entity::product_definition_shape)) {
      EXPECT_EQ(w.order, (std::vector<std::string>{"number of annotations", "number of views"}));
    }
  }
}

// Each annotation's property holds the area of the faces it points at, in the unit of the
// file; a semantic annotation also gets one on its semantic entity with one presentation. The
// second edition moves a datum's to the datum it defines and lets a size have one.
TEST_F(PmiAttributeVP, AnnotationAreasAndTheirOwners) {
  struct Case {
    const char* name;
    int protocol;
    int lengthUnit;      // 0 millimetre, 1 inch
    const char* datum;   // what the datum's semantic property characterizes
    bool sizeProperty;   // a size gets one
  };
  const Case cases[] = {
      {"ed1", 4, 0, "datum_feature", false},
      {"ed2", 5, 0, "datum", true},
      {"ed4-inch", 7, 1, "datum", true},
  };
  // datum A on face 3, a size on face 2, a location between faces 0 and 1
  const double datumArea = kFaceArea[3], sizeArea = kFaceArea[2], locationArea = kFaceArea[0] + kFaceArea[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pmitest::WriteModel({pmitest::DatumSpec("A", 3), Dimension("Thickness", 1, {2}), Dimension("Distance", 1, {0, 1})},
                        dir.file("unused.qelt"));
    ov_TzVztToStepOpt options = Options(c.protocol, 8);
    options.LengthUnit = c.lengthUnit;
    options.ConvertPmiValueUnitSystem = false;
    auto d = Export(c.name, options);
    ASSERT_TRUE(d) << run.report;
    const double f2 = c.lengthUnit == 1 ? 1.0 / (25.4 * 25.4) : 1.0;
    std::multiset<double> within;
    std::map<std::string, double> semantic;
    for (Written w : PropertiesNamed(*d, "pmi validation property")) {
      ASSERT_TRUE(w.definition);
      if (w.definition->isa(stepkit::entity::product_definition_shape)) continue;
      Entity area = w.items["affected area"];
      ASSERT_TRUE(area);
      EXPECT_TRUE(area->isa(stepkit::entity::measure_representation_item));
      if (w.definition->isa(stepkit::entity::characterized_item_within_representation)) {
        EXPECT_EQ(w.order.size(), 1u);
        within.insert(std::round(Number(area) / f2 * 1e6) / 1e6);
        continue;
      }
      EXPECT_EQ(w.order.front(), "number of PMI presentation elements");
      EXPECT_EQ(Number(w.items["number of PMI presentation elements"]), 1);
      semantic[std::string(w.definition->typeName())] = Number(area) / f2;
    }
    EXPECT_EQ(within, (std::multiset<double>{datumArea, sizeArea, locationArea}));
    ASSERT_TRUE(semantic.count(c.datum));
    EXPECT_NEAR(semantic[c.datum], datumArea, 1e-9 * datumArea);
    ASSERT_TRUE(semantic.count("dimensional_location"));
    EXPECT_NEAR(semantic["dimensional_location"], locationArea, 1e-9 * locationArea);
    EXPECT_EQ(semantic.count("dimensional_size"), c.sizeProperty ? 1u : 0u);
    if (c.sizeProperty) {
      EXPECT_NEAR(semantic["dimensional_size"], sizeArea, 1e-9 * sizeArea);
    }
    EXPECT_EQ(semantic.size(), c.sizeProperty ? 3u : 2u);
  }
}

// A composite frame's rows: the first row's datum references join the annotation's semantic
// property, each later row written gets a property on its own tolerance, and a row that wrote no
// tolerance (a parallelism without datum) is passed over without ending the walk. The component
// counts a tolerance per row written and a composite relationship per row below the first.
TEST_F(PmiAttributeVP, DatumReferencesOfEveryRowWritten) {
  constexpr int kPosition = 10, kParallelism = 7;
  auto row = [](int type, std::vector<pmitest::CellSpec> cells) {
    pmitest::RowSpec r;
    r.type = type;
    r.cells = std::move(cells);
    return r;
  };
  pmitest::WriteModel({pmitest::DatumSpec("A", 0), pmitest::DatumSpec("B", 2), pmitest::DatumSpec("C", 4), pmitest::DatumSpec("D", 3),
                       pmitest::ToleranceSpec("Position.1",
                                              {row(kPosition, {{{"A"}}, {{"B", "C"}}, {{"D"}}}),
                                               row(kParallelism, {}), row(kPosition, {{{"A"}}}), row(kPosition, {})},
                                              5)},
                      dir.file("unused.qelt"));
  auto d = Export("datum-references", Options(7, 8));
  ASSERT_TRUE(d) << run.report;
  const auto tolerances = d->instancesOf(stepkit::entity::geometric_tolerance);
  ASSERT_EQ(tolerances.size(), 3u) << run.report;

  std::map<Entity, std::vector<std::string>> byTolerance;  // item names
  std::multiset<std::string> references;
  Written component;
  for (Written w : PropertiesNamed(*d, "pmi validation property")) {
    ASSERT_TRUE(w.definition);
    if (w.definition->isa(stepkit::entity::product_definition_shape)) component = w;
    if (!w.definition->isa(stepkit::entity::geometric_tolerance)) continue;
    byTolerance[w.definition] = w.order;
    Entity item = w.items["datum references"];
    ASSERT_TRUE(item);
    references.insert(std::string(item->str(stepkit::attr::description).value_or("")));
  }
  EXPECT_EQ(references, (std::multiset<std::string>{"A,B-C,D", "A", "none"}));
  ASSERT_EQ(byTolerance.size(), 3u);
  for (const auto& [tolerance, items] : byTolerance) {
    // The first row's property is the annotation's, the later rows' hold their references only.
    if (items.size() > 1) {
      EXPECT_EQ(items.front(), "number of PMI presentation elements");
      EXPECT_EQ(items.back(), "datum references");
    } else {
      EXPECT_EQ(items, (std::vector<std::string>{"datum references"}));
    }
  }
  ASSERT_TRUE(component.property);
  EXPECT_EQ(Number(component.items["number of geometric tolerances"]), 3);
  EXPECT_EQ(Number(component.items["number of composite tolerances"]), 2);
  EXPECT_EQ(Number(component.items["number of composite tolerances"]),
            static_cast<double>(d->instancesOf(stepkit::entity::geometric_tolerance_relationship).size()));
}

double EdgeLength(GxHandle edge) {
  GxHandle from = nullptr, to = nullptr;
  double p[3] = {}, q[3] = {};
  if (ax_GetEdgeStartVertex(edge, &from) != 0 || ax_GetEdgeEndVertex(edge, &to) != 0 ||
      ax_GetVertexGeometry(from, p) != 0 || ax_GetVertexGeometry(to, q) != 0)
    return -1.0;
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The measures of the elements an annotation points at: faces give area, edges length (an
// isolated curve of the body only when asked), in millimetres also for a body kept in inches;
// elements of neither kind give nothing.
TEST(PmiVPMeasures, AreasAndLengthsOfTheRelatedElements) {
  struct Case {
    const char* name;
    double unit;  // millimetres per body unit
    bool withIsolated;
  };
  const Case cases[] = {{"mm", 1.0, true}, {"mm-no-isolated", 1.0, false}, {"inch-body", 25.4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    ASSERT_EQ(v3_SetCompRepLengthUnit(part.brep, c.unit), 0);
    // A loose line of length 7 in the body: an isolated curve.
    ASSERT_EQ(ax_SetCurrentBody(part.body), 0);
    const double a[3] = {0, 0, 50}, b[3] = {0, 0, 57};
    LmCurve* line = nullptr;
    ASSERT_EQ(nwCvLnNb(nullptr, 0, a, b, &line), 0);
    GxHandle curve = nullptr, isolated = nullptr;
    ASSERT_EQ(ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, line, &curve), 0);
    nwFreNbs(line);
    ASSERT_EQ(ax_creedg(-1, curve, &isolated), 0);

    ov_TzVztToStepOpt options;
    options.CalcAffectedLengthOfIsoCurve = c.withIsolated;
    G2SOptionAccessor accessor(&options);
    G2SUnit unit(&options);
    G2SModelStore store;
    G2SPmiVPConverter converter(&store, &accessor, &unit, nullptr);

    const double u2 = c.unit * c.unit;
    const std::vector<GxHandle> faces = {part.faces[2], part.faces[4], part.edges[0]};
    auto area = converter.CalculateAffectedArea(faces);
    ASSERT_TRUE(area);
    EXPECT_NEAR(*area, (kFaceArea[2] + kFaceArea[4]) * u2, 1e-9 * *area);

    const std::vector<GxHandle> edges = {part.edges[0], part.edges[8], isolated, part.faces[0]};
    const double boxEdges = EdgeLength(part.edges[0]) + EdgeLength(part.edges[8]);
    auto length = converter.CalculateAffectedCurveLength(edges);
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, (boxEdges + (c.withIsolated ? 7.0 : 0.0)) * c.unit, 1e-9 * *length);

    EXPECT_FALSE(converter.CalculateAffectedArea({part.edges[0], part.volume}));
    EXPECT_FALSE(converter.CalculateAffectedCurveLength({part.faces[0]}));
    EXPECT_EQ(converter.CalculateAffectedCurveLength({isolated}).has_value(), c.withIsolated);
  }
}

// The solids' measure hands the area of every face it integrated to the run's memo, and the
// affected areas take them from there; a volume whose three values are stored is not
// integrated, so its faces are measured one by one as before. The next part forgets them.
TEST(PmiVPMeasures, AffectedAreasTakeTheFacesTheSolidsMeasureIntegrated) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "values stored" : "values measured");
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    ASSERT_EQ(v3_SetCompRepLengthUnit(part.brep, 25.4), 0);
    if (stored) {
      const double centre[3] = {5, 10, 15};
      ASSERT_EQ(ax_SetVolumeVolume(part.volume, 6000), 0);
      ASSERT_EQ(ax_SetVolumeSurfaceArea(part.volume, 2200), 0);
      ASSERT_EQ(ax_SetVolumeGravityPoint(part.volume, centre), 0);
    }
    G2SMeasureMemo memo;
    G2SVPAnswer volume;
    ASSERT_TRUE(G2SGeometricVP(memo, G2SVPOwner::Volume, part.volume).Get(G2SVPQuantity::Volume, volume));
    EXPECT_NEAR(volume.value, 6000, 1e-9 * 6000);
    for (int i = 0; i < 6; ++i) {
      const std::optional<double> area = memo.FaceArea(part.faces[i]);
      EXPECT_EQ(area.has_value(), !stored) << "face " << i;
      if (area) {
        EXPECT_NEAR(*area, kFaceArea[i], 1e-9 * kFaceArea[i]) << "face " << i;
      }
    }

    ov_TzVztToStepOpt options;
    G2SOptionAccessor accessor(&options);
    G2SUnit unit(&options);
    G2SModelStore store;
    G2SPmiVPConverter converter(&store, &accessor, &unit, nullptr, &memo);
    const auto area = converter.CalculateAffectedArea({part.faces[3], part.faces[5]});
    ASSERT_TRUE(area);
    EXPECT_NEAR(*area, (kFaceArea[3] + kFaceArea[5]) * 25.4 * 25.4, 1e-9 * *area);

    memo.ForgetVolumes();
    EXPECT_FALSE(memo.FaceArea(part.faces[0]));
  }
}

// A saved view that shows two datums and a dimension: counts by kind, the scale of its window
// and the test cube as it is and as the camera places it (a rigid placement keeps its edges).
TEST_F(PmiAttributeVP, SavedViewCountsScaleAndTestCube) {
  std::vector<GxHandle> made;
  GxbPart part;
  pmitest::WriteModel({pmitest::DatumSpec("A", 2), pmitest::DatumSpec("B", 3), Dimension("Thickness", 1, {2, 4})}, dir.file("unused.qelt"),
                      &made, &part);
  GxHandle camera = nullptr;
  ASSERT_EQ(gxbAddCamera(part.brep, "Front", &camera), 0);
  for (GxHandle a : made) ASSERT_EQ(ax_SetCameraPmiVisibility(camera, a, V3_VIEW_SHOWN), 0);
  ov_TzVztToStepOpt options = Options(7, 8);
  options.XConvertView = true;
  auto d = Export("view", options);
  ASSERT_TRUE(d) << run.report;
  EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;

  const auto views = d->instancesOf(stepkit::entity::model_geometric_view);
  ASSERT_EQ(views.size(), 1u);
  Written view, component;
  for (Written w : PropertiesNamed(*d, "pmi validation property")) {
    if (w.definition == views[0]) view = w;
    if (w.definition && w.definition->isa(stepkit::entity::product_definition_shape)) component = w;
  }
  ASSERT_TRUE(view.property);
  EXPECT_EQ(Number(component.items["number of views"]), 1);
  EXPECT_EQ(Number(view.items["number of annotations"]), 3);
  EXPECT_EQ(Number(view.items["number of datum annotations"]), 2);
  EXPECT_EQ(Number(view.items["number of dimension annotations"]), 1);
  EXPECT_EQ(Number(view.items["number of tolerance annotations"]), 0);
  EXPECT_EQ(Number(view.items["number of other annotations"]), 0);

  Entity cameraModel = d->instancesOf(stepkit::entity::camera_model_d3).at(0);
  Entity volume = cameraModel->ref(stepkit::attr::perspective_of_volume);
  Entity window = volume->ref(stepkit::attr::view_window);
  const double scale = 0.5 *
                       std::hypot(*window->real(stepkit::attr::size_in_x), *window->real(stepkit::attr::size_in_y)) /
                       *volume->real(stepkit::attr::view_plane_distance);
  EXPECT_NEAR(Number(view.items["saved view scale"]), scale, 1e-12);

  ASSERT_EQ(view.representations.size(), 2u);
  Entity tessellated = view.representations[0];
  ASSERT_TRUE(tessellated->isa(stepkit::entity::tessellated_shape_representation));
  ASSERT_TRUE(view.items.count("saved view world coordinates"));
  ASSERT_TRUE(view.items.count("saved view camera coordinates"));
  auto points = [](Entity list) {
    std::vector<std::vector<double>> out;
    for (const stepkit::Value& p : *list->agg(stepkit::attr::position_coords)) out.push_back(p.asAggregate()->reals());
    return out;
  };
  const auto world = points(view.items["saved view world coordinates"]);
  const auto placed = points(view.items["saved view camera coordinates"]);
  ASSERT_EQ(world.size(), 8u);
  ASSERT_EQ(placed.size(), 8u);
  EXPECT_EQ(world[6], (std::vector<double>{10, 10, 10}));
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      };
      EXPECT_NEAR(distance(placed[i], placed[j]), distance(world[i], world[j]), 1e-9);
    }
}

// The attribute counts of a part: two texts on the product, a real on a face and a mass as a
// measure (counted as a measure and as a real); a part without attributes gets nine zeros;
// the AP214 item format writes counts as count measures.
TEST_F(PmiAttributeVP, AttributeCounts) {
  struct Case {
    const char* name;
    bool attributes;
    bool ap214Format;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"attributes", true, false, {3, 0, 0, 1, 2, 0, 2, 0, 1}},
      {"none", false, false, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"ap214-format", true, true, {3, 0, 0, 1, 2, 0, 2, 0, 1}},
  };
  const std::vector<std::string> names = {
      "part user attributes",   "geometric set user attributes", "pmi user attributes",
      "face user attributes",   "text user attributes",          "integer user attributes",
      "real user attributes",   "boolean user attributes",       "measure value user attributes"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    if (c.attributes) {
      ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "Material", "steel", "text", 0), 0);
      ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "Finish", "polished", "text", 0), 0);
      ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "Mass", "2.5_kg", "Mass", 0), 0);
      ASSERT_EQ(ax_CreateElementUserAttribute(part.faces[2], 2, "Ra", "0.8", "number", 0), 0);
    }
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
    ov_TzVztToStepOpt options = Options(7, 4);
    options.XConvertPMI = 0;
    options.XConvertUserProperty = true;
    options.ConvertUDAMeasureAttribute = true;
    options.AP214RepresentationItemFormat = c.ap214Format;
    auto d = Export(c.name, options);
    ASSERT_TRUE(d) << run.report;
    const auto written = PropertiesNamed(*d, "attribute validation property");
    ASSERT_EQ(written.size(), 1u);
    const Written& w = written[0];
    ASSERT_TRUE(w.definition && w.definition->isa(stepkit::entity::product_definition));
    EXPECT_EQ(w.order, names);
    // The counts agree with the attribute properties the file holds.
    double onProduct = 0, onFaces = 0;
    for (Entity pd : d->instancesOf(stepkit::entity::property_definition)) {
      if (pd->str(stepkit::attr::description).value_or("") != "user defined attribute") continue;
      Entity definition = pd->ref(stepkit::attr::definition);
      if (definition && definition->isa(stepkit::entity::product_definition)) ++onProduct;
      if (definition && definition->isa(stepkit::entity::shape_aspect)) ++onFaces;
    }
    EXPECT_EQ(onProduct, c.expected[0]);
    EXPECT_EQ(onFaces, c.expected[3]);
    for (std::size_t i = 0; i < names.size(); ++i) {
      Entity item = w.items.at(names[i]);
      if (c.ap214Format) {
        EXPECT_TRUE(item->isa(stepkit::entity::value_representation_item)) << names[i];
        EXPECT_EQ(item->get(stepkit::attr::value_component)->typeName(), "count_measure") << names[i];
      } else {
        EXPECT_TRUE(item->isa(stepkit::entity::integer_representation_item)) << names[i];
      }
      EXPECT_EQ(Number(item), c.expected[i]) << names[i];
    }
  }
}

}  // namespace
