// Validation and mass properties through the whole export: small parts and assemblies built in
// the neutral model, exported as the export program does and read back by our reader and, where
// it is installed, by Open CASCADE's XDE reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "gux.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/occt_read.h"
#include "test_support/report_capture.h"
#include "test_support/turned_voids.h"

#include "vp_xde.h"

namespace {

const char kPracticeLine[] = "CAx-IF Rec.Pracs.---Geometric and Assembly Validation Properties---4.4--2015-08-17";

// One item of a property's representation: a measure or a point.
struct Item {
  std::string type, name;
  double value = 0.0;
  std::vector<double> point;
};
struct Property {
  std::string description, representationName;
  stepkit::Instance* definition = nullptr;
  std::vector<Item> items;
};

std::vector<Property> Properties(const stepkit::Design& d, const std::string& name) {
  std::vector<Property> found;
  for (stepkit::Instance* link : d.instancesOf(stepkit::entity::property_definition_representation)) {
    stepkit::Instance* pd = link->ref(stepkit::attr::definition);
    stepkit::Instance* rep = link->ref(stepkit::attr::used_representation);
    if (!pd || !rep || pd->str(stepkit::attr::name).value_or("") != name) continue;
    Property p;
    p.description = std::string(pd->str(stepkit::attr::description).value_or(""));
    p.representationName = std::string(rep->str(stepkit::attr::name).value_or(""));
    p.definition = pd->ref(stepkit::attr::definition);
    if (const stepkit::Aggregate* items = rep->agg(stepkit::attr::items))
      for (stepkit::Instance* i : items->refs()) {
        Item item;
        item.type = std::string(i->typeName());
        item.name = std::string(i->str(stepkit::attr::name).value_or(""));
        if (const stepkit::Aggregate* c = i->agg(stepkit::attr::coordinates)) item.point = c->reals();
        item.value = i->real(stepkit::attr::value_component).value_or(i->real(stepkit::attr::the_value).value_or(0.0));
        if (item.type == "integer_representation_item")
          if (const stepkit::Value* v = i->get(stepkit::attr::the_value))
            item.value = static_cast<double>(v->asInteger());
        p.items.push_back(item);
      }
    found.push_back(p);
  }
  return found;
}

const Item* FindItem(const Property& p, const std::string& name) {
  for (const Item& i : p.items)
    if (i.name == name) return &i;
  return nullptr;
}

void ExpectPoint(const Item* item, double x, double y, double z) {
  ASSERT_TRUE(item);
  ASSERT_EQ(item->point.size(), 3u);
  EXPECT_NEAR(item->point[0], x, 1e-9 * (1 + std::fabs(x)));
  EXPECT_NEAR(item->point[1], y, 1e-9 * (1 + std::fabs(y)));
  EXPECT_NEAR(item->point[2], z, 1e-9 * (1 + std::fabs(z)));
}

bool HeaderClaims(const stepkit::Design& d) {
  const auto& description = d.header().description;
  return std::find(description.begin(), description.end(), kPracticeLine) != description.end();
}

std::array<double, 16> Translation(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// A 10 x 20 x 30 box at (5, 0, 0) named "Block": volume 6000, area 2200, centroid (10, 10, 15).
struct Model {
  bool assembly = false;
  std::array<double, 16> second = Translation(20, 0, 0);
  double storedVolume = -1.0;  // stored on the box volume when not negative
};

bool BuildVzt(const Model& m, const std::string& path) {
  ax_clrall();
  GxbPart part;
  const double corner[3] = {5, 0, 0};
  if (gxbCreateBoxPart("Block", corner, nullptr, &part) != 0) return false;
  if (m.storedVolume >= 0.0 && ax_SetVolumeVolume(part.volume, m.storedVolume) != 0) return false;
  if (m.assembly) {
    const auto first = Translation(0, 0, 0);
    GxbAssembly pair;
    if (gxbCreateAssemblyOfTwo("Pair", part, first.data(), m.second.data(), &pair) != 0) return false;
  } else if (v3_AttachModelOccTree(test_support::Model3(), part.tree) != 0) {
    return false;
  }
  return ax_WriteVzt(path.c_str()) == 0;
}

ov_TzVztToStepOpt Options(int validation) {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = 7;
  options.ConvertValidationProperty = validation;
  return options;
}

class ValidationPropertyRoad : public testing::Test {
 protected:
  test_support::ScratchDir dir{"pontrel_vp"};
  std::string out;
  test_support::ExportRun run;

  // Reads a STEP file into an empty model with the import's defaults; the import's result, and
  // what it reported in `said`.
  long Read(const std::string& step, std::string* said = nullptr) {
    ax_clrall();
    ov_TzStepToVztOpt in;
    in.SetDefaults();
    test_support::ReportCapture report;
    testing::internal::CaptureStdout();
    const long read = STEP2GUX(in).ReadStep(step);
    testing::internal::GetCapturedStdout();
    if (said) *said = report.text();
    return read;
  }

  // Reads a STEP file into the model, writes it as a neutral file and exports that to `out`
  // (name.stp) with the options given: false when a step fails.
  bool ImportAndExport(const std::string& step, const std::string& name, ov_TzVztToStepOpt options) {
    if (Read(step) != 0) return false;
    const std::string vzt = dir.file(name + ".vzt");
    if (ax_WriteVzt(vzt.c_str()) != 0) return false;
    out = dir.file(name + ".stp");
    run = test_support::RunExport(vzt, out, options);
    return run.write == 0;
  }

  // The values XDE reads of the output's one part; false, with a failure, when it does not hold
  // exactly one.
  bool OnePart(vptest::XdeValues& part) {
    bool ok = false;
    const auto values = vptest::ReadXdeValues(out, ok);
    EXPECT_TRUE(ok);
    int parts = 0;
    for (const auto& v : values) {
      if (v.kind != vptest::LabelKind::Shape || !v.hasArea) continue;
      ++parts;
      part = v;
    }
    EXPECT_EQ(parts, 1);
    return ok && parts == 1;
  }

  // The output holds one part, whose area written is the one given (to 1e-9).
  void ExpectOnePartOfArea(double area) {
    vptest::XdeValues part;
    if (OnePart(part)) {
      EXPECT_NEAR(part.area, area, 1e-9 * area);
    }
  }

  // Reads the file of one solid with the import's healing and without it, and exports it with
  // validation properties: the volume, area and centroid written are the ones given and Open
  // CASCADE's measure of the original.
  void ExpectMeasuredHealedOrNot(const std::string& original, double volume, double area, const gp_Pnt& centroid) {
    const test_support::OcctShape occt = test_support::ReadShape(original);
    ASSERT_EQ(occt.solids, 1);
    EXPECT_NEAR(occt.volume, volume, 1e-9 * volume);
    EXPECT_NEAR(occt.area, area, 1e-9 * area);
    ASSERT_EQ(occt.centres.size(), 1u);
    const gp_Pnt occtCentroid(occt.centres[0][0], occt.centres[0][1], occt.centres[0][2]);
    const double size = std::sqrt(area);
    for (const long heal : {1L, 0L}) {
      SCOPED_TRACE(heal ? "healed" : "not healed");
      ax_clrall();
      ov_TzStepToVztOpt in;
      in.SetDefaults();
      in.SetHealLevel(heal);
      testing::internal::CaptureStdout();
      const long read = STEP2GUX(in).ReadStep(original);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(read, 0);
      const std::string vzt = dir.file("solid.vzt");
      ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
      out = dir.file("solid-out.stp");
      ov_TzVztToStepOpt options = Options(3);
      run = test_support::RunExport(vzt, out, options);
      ASSERT_EQ(run.write, 0) << run.report;
      vptest::XdeValues part;
      ASSERT_TRUE(OnePart(part));
      ASSERT_TRUE(part.hasVolume && part.hasCentroid);
      EXPECT_NEAR(part.volume, volume, 1e-9 * volume);
      EXPECT_NEAR(part.area, area, 1e-9 * area);
      EXPECT_LT(part.centroid.Distance(centroid), 1e-9 * size);
      EXPECT_LT(part.centroid.Distance(occtCentroid), 1e-9 * size);
    }
  }

  std::unique_ptr<stepkit::Design> Export(const Model& m, ov_TzVztToStepOpt options, const std::string& name) {
    const std::string vzt = dir.file(name + ".vzt");
    out = dir.file(name + ".stp");
    EXPECT_TRUE(BuildVzt(m, vzt));
    run = test_support::RunExport(vzt, out, options);
    if (run.write != 0) return nullptr;
    return test_support::ReadBack(out);
  }
};

// The part's and the volume's properties of a box, in millimetres and in inches, computed from
// the component model or from the body model: one property each, the three items in order,
// the volume's on a shape aspect of the solid; the header claims the practice.
TEST_F(ValidationPropertyRoad, BoxPartAndVolume) {
  struct Case {
    const char* name;
    int lengthUnit;
    bool vzt2;
    double f;
  };
  const Case cases[] = {{"mm", 0, false, 1.0}, {"inch", 1, false, 1.0 / 25.4}, {"vzt2", 0, true, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options = Options(1);
    options.LengthUnit = c.lengthUnit;
    options.ConvertGVPUsingVZT2 = c.vzt2;
    auto d = Export(Model{}, options, c.name);
    ASSERT_TRUE(d) << run.report;
    EXPECT_TRUE(HeaderClaims(*d));
    EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
    EXPECT_EQ(run.report.find("Retry"), std::string::npos) << run.report;
    const auto props = Properties(*d, "geometric validation property");
    ASSERT_EQ(props.size(), 2u);
    int onShape = 0, onAspect = 0;
    for (const Property& p : props) {
      ASSERT_TRUE(p.definition);
      EXPECT_EQ(p.description, "volume of Block");
      EXPECT_EQ(p.representationName, "");
      ASSERT_EQ(p.items.size(), 3u);
      EXPECT_EQ(p.items[0].name, "volume measure");
      EXPECT_EQ(p.items[1].name, "surface area measure");
      EXPECT_EQ(p.items[2].name, "centre point");
      EXPECT_NEAR(p.items[0].value, 6000 * c.f * c.f * c.f, 1e-9 * 6000);
      EXPECT_NEAR(p.items[1].value, 2200 * c.f * c.f, 1e-9 * 2200);
      ExpectPoint(&p.items[2], 10 * c.f, 10 * c.f, 15 * c.f);
      if (p.definition->isa(stepkit::entity::product_definition_shape)) ++onShape;
      if (p.definition->isa(stepkit::entity::shape_aspect)) {
        ++onAspect;
        EXPECT_EQ(p.definition->str(stepkit::attr::description).value_or(""), "Block");
      }
    }
    EXPECT_EQ(onShape, 1);
    EXPECT_EQ(onAspect, 1);
    // The solid's aspect is tied to a shape representation of the solid alone.
    const auto solid = Properties(*d, "");
    int sdr = 0;
    for (stepkit::Instance* s : d->instancesOf(stepkit::entity::shape_definition_representation)) {
      stepkit::Instance* pd = s->ref(stepkit::attr::definition);
      if (pd && pd->str(stepkit::attr::description).value_or("") ==
                    "shape for solid data with which properties are associated") {
        ++sdr;
        const stepkit::Aggregate* items = s->ref(stepkit::attr::used_representation)->agg(stepkit::attr::items);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->refs().size(), 1u);
        EXPECT_TRUE(items->refs()[0]->isa(stepkit::entity::manifold_solid_brep));
      }
    }
    EXPECT_EQ(sdr, 1);
    (void)solid;
  }
  // Open CASCADE reads the part's values back as its own measure of the box.
  auto d = Export(Model{}, Options(1), "occt");
  ASSERT_TRUE(d);
  bool ok = false;
  const auto values = vptest::ReadXdeValues(out, ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(values.empty());
  for (const auto& v : values) {
    if (v.kind != vptest::LabelKind::Shape) continue;
    EXPECT_NEAR(v.volume, v.measuredVolume, 1e-6 * v.measuredVolume);
    EXPECT_NEAR(v.area, v.measuredArea, 1e-6 * v.measuredArea);
    EXPECT_LT(v.centroid.Distance(v.measuredCentroid), 1e-4 * v.size);
  }
}

// An assembly placing the box twice: instance centroids, the assembly's sums and weighted
// centroid, the number of children and the notional solids centroid (a point (10, 10, 10) of
// each child, placed), also with a rotated child and in inches.
TEST_F(ValidationPropertyRoad, AssemblyOfTwo) {
  const std::array<double, 16> rotated = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
  struct Case {
    const char* name;
    std::array<double, 16> second;
    int lengthUnit;
    bool ap214Items;
    double notional[3];
    double secondCentroid[3];
  };
  const double in = 1.0 / 25.4;
  const Case cases[] = {
      {"translated", Translation(20, 0, 0), 0, false, {20, 10, 10}, {30, 10, 15}},
      {"rotated", rotated, 0, false, {0, 10, 10}, {-10, 10, 15}},
      {"inch", Translation(20, 0, 0), 1, true, {20 * in, 10 * in, 10 * in}, {30 * in, 10 * in, 15 * in}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.assembly = true;
    m.second = c.second;
    ov_TzVztToStepOpt options = Options(3);
    options.LengthUnit = c.lengthUnit;
    options.AP214RepresentationItemFormat = c.ap214Items;
    auto d = Export(m, options, c.name);
    ASSERT_TRUE(d) << run.report;
    EXPECT_TRUE(HeaderClaims(*d));
    const double f = c.lengthUnit == 1 ? in : 1.0;

    const auto assembly = Properties(*d, "assembly validation property");
    ASSERT_EQ(assembly.size(), 2u);
    for (const Property& p : assembly) {
      if (p.representationName == "number of children") {
        ASSERT_EQ(p.items.size(), 1u);
        EXPECT_EQ(p.items[0].type, c.ap214Items ? "value_representation_item" : "integer_representation_item");
        EXPECT_EQ(p.items[0].value, 2.0);
        EXPECT_TRUE(p.definition->isa(stepkit::entity::product_definition));
      } else {
        EXPECT_EQ(p.representationName, "notional solids centroid");
        EXPECT_EQ(p.description, "notional solids centroid");
        ExpectPoint(FindItem(p, "centre point"), c.notional[0], c.notional[1], c.notional[2]);
        EXPECT_TRUE(p.definition->isa(stepkit::entity::product_definition_shape));
      }
    }

    // Two instances (centroids only), the part and its volume, and the assembly.
    std::vector<const Property*> instances;
    const Property* whole = nullptr;
    const auto geometric = Properties(*d, "geometric validation property");
    for (const Property& p : geometric) {
      if (p.items.size() == 1) instances.push_back(&p);
      if (p.description == "volume of Pair") whole = &p;
    }
    ASSERT_EQ(instances.size(), 2u);
    for (const Property* p : instances) EXPECT_EQ(p->representationName, "centroid");
    std::vector<std::vector<double>> centres = {instances[0]->items[0].point, instances[1]->items[0].point};
    std::sort(centres.begin(), centres.end());
    std::vector<std::vector<double>> expected = {{10 * f, 10 * f, 15 * f},
                                                 {c.secondCentroid[0] * f, c.secondCentroid[1] * f, c.secondCentroid[2] * f}};
    if (c.lengthUnit == 1) expected[1] = {c.secondCentroid[0], c.secondCentroid[1], c.secondCentroid[2]};
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(centres[i][k], expected[i][k], 1e-9);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->items.size(), 3u);
    EXPECT_NEAR(whole->items[0].value, 12000 * f * f * f, 1e-9 * 12000);
    EXPECT_NEAR(whole->items[1].value, 4400 * f * f, 1e-9 * 4400);
  }
}

// The centroids written on the shapes of assembly usages, by the usage's instance name.
std::map<std::string, std::vector<double>> InstanceCentroids(const stepkit::Design& d) {
  std::map<std::string, std::vector<double>> found;
  for (const Property& p : Properties(d, "geometric validation property")) {
    stepkit::Instance* usage = p.definition ? p.definition->ref(stepkit::attr::definition) : nullptr;
    if (!usage || !usage->isa(stepkit::entity::next_assembly_usage_occurrence)) continue;
    if (const Item* centre = FindItem(p, "centre point"))
      found[std::string(usage->str(stepkit::attr::name).value_or(""))] = centre->point;
  }
  return found;
}

// The first entry of one list (the occurrence trees, the representations) of each component of
// the model of one type.
std::vector<GxHandle> FirstOfEach(int componentType, int (*getAll)(GxHandle, int*, GxHandle**)) {
  std::vector<GxHandle> found;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (v3_CollectAllComponentInModel(test_support::Model3(), &count, &components) != 0) return found;
  for (int i = 0; i < count; ++i) {
    int type = 0, entries = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> listGuard(&list);
    if (v3_GetComponentType(components[i], &type) == 0 && type == componentType &&
        getAll(components[i], &entries, &list) == 0 && entries >= 1)
      found.push_back(list[0]);
  }
  return found;
}

// The model's instances by name, with their stored centroid (empty when none).
std::map<std::string, std::vector<double>> StoredInstanceCentroids() {
  std::map<std::string, std::vector<double>> found;
  for (GxHandle tree : FirstOfEach(V3_COMPONENT_ASSEMBLY, v3_GetComponentAllOccTree)) {
    GxHandle root = nullptr, child = nullptr;
    if (v3_GetOccTreeRootOccurrence(tree, &root) != 0 || v3_GetOccurrenceFirstChildOccInst(root, &child) != 0)
      continue;
    for (GxHandle first = child; child;) {
      char name[64] = {};
      v3_GetOccInstName(child, sizeof name, nullptr, name);
      double c[3];
      found[name] = v3_GetOccInstGravityPoint(child, c) == 0 ? std::vector<double>(c, c + 3) : std::vector<double>{};
      if (v3_GetOccInstNextInParentOccurrence(child, &child) != 0 || child == first) break;
    }
  }
  return found;
}

// Our import keeps the instances' values of such a file on the instances (also in inches);
// written to a neutral file and exported again with mass properties, they come out as they
// came in. A part alone has no instance and nothing is reported.
TEST_F(ValidationPropertyRoad, InstanceValuesTravelThroughTheNeutralFile) {
  struct Case {
    const char* name;
    bool assembly;
    int lengthUnit;
  };
  const Case cases[] = {{"pair", true, 0}, {"pair-inch", true, 1}, {"block", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.assembly = c.assembly;
    ov_TzVztToStepOpt options = Options(3);
    options.LengthUnit = c.lengthUnit;
    auto d = Export(m, options, c.name);
    ASSERT_TRUE(d) << run.report;
    const auto written = InstanceCentroids(*d);
    ASSERT_EQ(written.size(), c.assembly ? 2u : 0u);

    std::string said;
    ASSERT_EQ(Read(out, &said), 0);
    // No kind of content is declared unsupported; the per-type list of what no converter
    // looked for (identifiers, category links, the protocol record) is information only.
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("not converted") != std::string::npos) {
        EXPECT_EQ(line.rfind("INFO", 0), 0u) << line;
      }
    }
    const double mm = c.lengthUnit == 1 ? 25.4 : 1.0;
    const auto stored = StoredInstanceCentroids();
    ASSERT_EQ(stored.size(), written.size());
    for (const auto& [name, point] : written) {
      ASSERT_EQ(stored.at(name).size(), 3u) << name;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(stored.at(name)[k], point[k] * mm, 1e-9 * (1 + std::fabs(point[k] * mm)));
    }
    if (!c.assembly) continue;

    // Again to STEP from the neutral file, the stored values as mass properties.
    const std::string vzt = dir.file(std::string(c.name) + "-again.vzt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt again = Options(0);
    again.LengthUnit = c.lengthUnit;
    again.ConvertMassProperty = true;
    const std::string second = dir.file(std::string(c.name) + "-again.stp");
    run = test_support::RunExport(vzt, second, again);
    ASSERT_EQ(run.write, 0) << run.report;
    auto d2 = test_support::ReadBack(second);
    ASSERT_TRUE(d2);
    const auto rewritten = InstanceCentroids(*d2);
    ASSERT_EQ(rewritten.size(), written.size());
    for (const auto& [name, point] : written)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(rewritten.at(name)[k], point[k], 1e-9 * (1 + std::fabs(point[k])));
  }
}

// The count and centre (mm) of independent points the model keeps for its one part; count -1
// and no centre when it keeps none.
std::pair<int, std::vector<double>> StoredIndependentPoints() {
  std::pair<int, std::vector<double>> found{-1, {}};
  for (GxHandle rep : FirstOfEach(V3_COMPONENT_PART, v3_GetComponentAllCompRep)) {
    double c[3] = {};
    if (v3_GetCompRepIndependentPoints(rep, &found.first) != 0) found.first = -1;
    if (v3_GetCompRepIndependentCentre(rep, c) == 0) found.second.assign(c, c + 3);
  }
  return found;
}

// A part of three points whose file states eight independent points centred elsewhere (as a
// NIST file states them, the count written as a real): the import keeps the stated count and
// centre, and the export writes them back on the part, as an integer item or a count measure,
// the centre in the output's unit; without a statement the export counts the part's own points
// and writes their mean. Read again, the output gives the model the same values.
TEST_F(ValidationPropertyRoad, IndependentPointsAsStatedOrCounted) {
  const std::string fixture =
      test_support::ReadFile(test_support::SourceDir() + "/STEP/Pontrel/export/properties/tests/data/independent_points.stp");
  ASSERT_FALSE(fixture.empty());
  struct Case {
    const char* name;
    bool stated;
    bool ap214Items;
    int lengthUnit;
    int count;
    std::vector<double> centre;  // mm
  };
  const Case cases[] = {
      {"stated, integer item", true, false, 0, 8, {129.5, 0.5, 29.0}},
      {"stated, count measure", true, true, 0, 8, {129.5, 0.5, 29.0}},
      {"stated, written in inches", true, false, 1, 8, {129.5, 0.5, 29.0}},
      {"counted from the part's points", false, false, 0, 3, {10.0, 20.0, 3.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the statement: its records #200 to #204 left out.
    std::string text;
    std::istringstream lines(fixture);
    for (std::string line; std::getline(lines, line);)
      if (c.stated || line.rfind("#20", 0) != 0 || line.size() < 5 || line[4] != '=') text += line + "\n";
    const std::string original = dir.file("points.stp");
    test_support::WriteFile(original, text);
    ov_TzVztToStepOpt options = Options(3);
    options.AP214RepresentationItemFormat = c.ap214Items;
    options.LengthUnit = c.lengthUnit;
    ASSERT_TRUE(ImportAndExport(original, "points-out", options)) << run.report;
    auto d = test_support::ReadBack(out);
    ASSERT_TRUE(d);
    const double f = c.lengthUnit == 1 ? 1.0 / 25.4 : 1.0;
    int onPart = 0;
    for (const Property& p : Properties(*d, "geometric validation property")) {
      if (!p.definition || !p.definition->isa(stepkit::entity::product_definition_shape)) continue;
      ++onPart;
      const Item* count = FindItem(p, "number of independent points");
      ASSERT_TRUE(count);
      EXPECT_EQ(count->type, c.ap214Items ? "value_representation_item" : "integer_representation_item");
      EXPECT_EQ(count->value, c.count);
      ExpectPoint(FindItem(p, "independent points centre point"), c.centre[0] * f, c.centre[1] * f, c.centre[2] * f);
    }
    EXPECT_EQ(onPart, 1);

    std::string said;
    ASSERT_EQ(Read(out, &said), 0);
    EXPECT_EQ(said.find("independent points"), std::string::npos) << said;
    const auto [count, centre] = StoredIndependentPoints();
    EXPECT_EQ(count, c.count);
    ASSERT_EQ(centre.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], c.centre[k], 1e-9 * (1 + std::fabs(c.centre[k])));
  }
}

// Two parts whose shapes are one ball, loaded once and used by both: the assembly placing them
// counts both balls, as Open CASCADE measures the shapes written, and so does each part.
TEST_F(ValidationPropertyRoad, PartsUsingOneBodyBothCountInTheirAssembly) {
  ASSERT_EQ(Read(test_support::SourceDir() + "/STEP/Pontrel/import/tests/data/shared_solid_two_parts.stp"), 0);
  const std::string vzt = dir.file("shared.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  out = dir.file("shared.stp");
  ov_TzVztToStepOpt options = Options(3);
  run = test_support::RunExport(vzt, out, options);
  ASSERT_EQ(run.write, 0) << run.report;
  bool ok = false;
  const auto values = vptest::ReadXdeValues(out, ok);
  ASSERT_TRUE(ok);
  const double ball = 4.0 / 3.0 * M_PI * 1000.0;
  int balls = 0, pairs = 0;
  for (const auto& v : values) {
    if (v.kind != vptest::LabelKind::Shape || !v.hasVolume) continue;
    SCOPED_TRACE(v.name);
    EXPECT_NEAR(v.volume, v.measuredVolume, 1e-6 * v.measuredVolume);
    EXPECT_NEAR(v.area, v.measuredArea, 1e-6 * v.measuredArea);
    EXPECT_LT(v.centroid.Distance(v.measuredCentroid), 1e-4 * v.size);
    balls += std::fabs(v.volume - ball) < 1e-6 * ball ? 1 : 0;
    pairs += std::fabs(v.volume - 2 * ball) < 1e-6 * ball ? 1 : 0;
  }
  EXPECT_GE(balls, 1);
  EXPECT_EQ(pairs, 1);
}

// A solid with two voids, a box whose top is a B-spline surface and a cylinder, each given as
// writers give them: the void's faces pointing into it or away from it, its shell turned over or
// not. The material is what lies inside the outer shell and outside the voids, however the file
// turns them, so the volume, area and centroid written are Open CASCADE's measure of the original
// (which orients the shells by where they lie) and the exact ones.
TEST_F(ValidationPropertyRoad, VoidsTakeAwayTheirVolumeHoweverTheyAreTurned) {
  const std::string fixture =
      test_support::ReadFile(test_support::SourceDir() + "/STEP/Pontrel/export/properties/tests/data/voids_turned_twice.stp");
  ASSERT_FALSE(fixture.empty());
  const double exact = 40.0 * 40.0 * 40.0 - 10.0 * 10.0 * 10.0 - M_PI * 4.0 * 4.0 * 10.0;
  const double exactArea = 6 * 1600.0 + 6 * 100.0 + 2 * M_PI * 4.0 * 10.0 + 2 * M_PI * 16.0;
  for (const test_support::VoidTurn& c : test_support::kVoidTurns) {
    SCOPED_TRACE(c.name);
    const std::string text = test_support::WithVoidsTurned(fixture, c);
    const std::string original = dir.file("voids.stp");
    test_support::WriteFile(original, text);
    const test_support::OcctShape occt = test_support::ReadShape(original);
    ASSERT_EQ(occt.solids, 1);
    EXPECT_NEAR(occt.volume, exact, 1e-9 * exact);

    ASSERT_TRUE(ImportAndExport(original, "voids-out", Options(3))) << run.report;
    bool ok = false;
    const auto values = vptest::ReadXdeValues(out, ok);
    ASSERT_TRUE(ok);
    int parts = 0;
    for (const auto& v : values) {
      if (v.kind != vptest::LabelKind::Shape || !v.hasVolume) continue;
      ++parts;
      EXPECT_NEAR(v.volume, occt.volume, 1e-9 * occt.volume);
      EXPECT_NEAR(v.area, occt.area, 1e-9 * occt.area);
      EXPECT_NEAR(v.area, exactArea, 1e-9 * exactArea);
      ASSERT_EQ(occt.centres.size(), 1u);
      EXPECT_LT(v.centroid.Distance(gp_Pnt(occt.centres[0][0], occt.centres[0][1], occt.centres[0][2])), 1e-9 * 40.0);
    }
    EXPECT_EQ(parts, 1);
  }
}

// A small face of a part in metres (a cylinder of radius 0.4 mm bounded by eight arcs and lines,
// edges of 0.2 mm among them) is measured in the part's own unit: its area is Open CASCADE's
// measure of the original, not that of a face healed to a tolerance of a thousandth of a metre.
TEST_F(ValidationPropertyRoad, AFaceOfAPartInMetresKeepsItsArea) {
  const std::string original =
      test_support::SourceDir() + "/STEP/Pontrel/export/properties/tests/data/small_face_metres.stp";
  const test_support::OcctShape occt = test_support::ReadShape(original);
  ASSERT_EQ(occt.faces, 1);
  ASSERT_TRUE(ImportAndExport(original, "face-out", Options(3))) << run.report;
  ExpectOnePartOfArea(occt.area);
}

// The start of a file in millimetres holding one part, "SOLID", whose shape is the solid #90
// placed in the frame #23 (origin #22, axis #20, reference direction #21); the instances from #24
// to #29 and from #36 on are free.
std::string SolidFileStart() {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('solid.stp','2026-01-01T00:00:00',(''),(''),'',"
         "'','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
         "#1=APPLICATION_CONTEXT('automotive design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
         "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
         "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#11=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
         "#12=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
         "#13=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#10,'distance_accuracy_value','');\n"
         "#14=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#13))"
         "GLOBAL_UNIT_ASSIGNED_CONTEXT((#10,#11,#12))REPRESENTATION_CONTEXT('',''));\n"
         "#20=DIRECTION('',(0.,0.,1.));\n#21=DIRECTION('',(1.,0.,0.));\n#22=CARTESIAN_POINT('',(0.,0.,0.));\n"
         "#23=AXIS2_PLACEMENT_3D('',#22,#20,#21);\n"
         "#30=PRODUCT('SOLID','Solid','',(#2));\n#31=PRODUCT_DEFINITION_FORMATION('','',#30);\n"
         "#32=PRODUCT_DEFINITION('design','',#31,#3);\n#33=PRODUCT_DEFINITION_SHAPE('','',#32);\n"
         "#34=ADVANCED_BREP_SHAPE_REPRESENTATION('SOLID',(#23,#90),#14);\n"
         "#35=SHAPE_DEFINITION_REPRESENTATION(#33,#34);\n";
}

// A solid of revolution standing on a disc in the plane z = 0: a cone or a hemisphere bounded by
// the disc's circle and a vertex loop at its apex or pole (as a NIST file gives its countersinks),
// or a cylinder between two circles and two discs without a seam edge. The circles' vertices lie
// at `angle` from the surfaces' reference direction, so that a seam through the vertex is not on
// the surface's own one.
struct Revolved {
  const char* name;
  enum Kind { Cone, Sphere, Cylinder } kind;
  bool below;          // the solid lies under the disc (z < 0)
  double angle;        // degrees: the first circle's vertex
  double radius, height;
  double volume, area, centroidZ;
};

std::string RevolvedStep(const Revolved& c) {
  std::ostringstream s;
  s.precision(17);
  const double a = c.angle * M_PI / 180.0;
  const double z = c.below ? -c.height : c.height;  // apex, pole or top circle
  s << SolidFileStart() << "#24=DIRECTION('',(0.,0.,-1.));\n#25=AXIS2_PLACEMENT_3D('',#22,#24,#21);\n"
    << "#26=DIRECTION('',(0.,1.,0.));\n#27=AXIS2_PLACEMENT_3D('',#22,#20,#26);\n"
    << "#28=AXIS2_PLACEMENT_3D('',#22,#24,#26);\n";
  // The circle in z = 0, counter-clockwise about +z, and the disc it bounds, facing away from the
  // solid.
  s << "#40=CARTESIAN_POINT('',(" << c.radius * std::cos(a) << "," << c.radius * std::sin(a) << ",0.));\n"
    << "#41=VERTEX_POINT('',#40);\n#42=CIRCLE('',#23," << c.radius << ");\n#43=EDGE_CURVE('',#41,#41,#42,.T.);\n"
    << "#44=ORIENTED_EDGE('',*,*,#43," << (c.below ? ".T." : ".F.") << ");\n#45=EDGE_LOOP('',(#44));\n"
    << "#46=FACE_OUTER_BOUND('',#45,.T.);\n#47=PLANE('',#" << (c.below ? 23 : 25) << ");\n"
    << "#48=ADVANCED_FACE('',(#46),#47,.T.);\n"
    << "#50=ORIENTED_EDGE('',*,*,#43," << (c.below ? ".F." : ".T.") << ");\n#51=EDGE_LOOP('',(#50));\n"
    << "#52=FACE_OUTER_BOUND('',#51,.T.);\n";
  std::string faces = "#48,#59";
  switch (c.kind) {
    case Revolved::Cone:
    case Revolved::Sphere:
      s << "#53=CARTESIAN_POINT('',(0.,0.," << z << "));\n#54=VERTEX_POINT('',#53);\n#55=VERTEX_LOOP('',#54);\n"
        << "#56=FACE_BOUND('',#55,.T.);\n";
      // Each surface's normal points out of the solid; the cone's reference direction is turned
      // a quarter from the circle's.
      if (c.kind == Revolved::Cone)
        s << "#57=CONICAL_SURFACE('',#" << (c.below ? 27 : 28) << "," << c.radius << ","
          << std::atan(c.radius / c.height) << ");\n";
      else
        s << "#57=SPHERICAL_SURFACE('',#23," << c.radius << ");\n";
      s << "#59=ADVANCED_FACE('',(#52,#56),#57,.T.);\n";
      break;
    case Revolved::Cylinder: {
      const double b = a + 100.0 * M_PI / 180.0;
      s << "#60=CARTESIAN_POINT('',(0.,0.," << c.height << "));\n#61=AXIS2_PLACEMENT_3D('',#60,#20,#21);\n"
        << "#62=CARTESIAN_POINT('',(" << c.radius * std::cos(b) << "," << c.radius * std::sin(b) << "," << c.height
        << "));\n#63=VERTEX_POINT('',#62);\n#64=CIRCLE('',#61," << c.radius << ");\n"
        << "#65=EDGE_CURVE('',#63,#63,#64,.T.);\n#66=ORIENTED_EDGE('',*,*,#65,.T.);\n#67=EDGE_LOOP('',(#66));\n"
        << "#68=FACE_OUTER_BOUND('',#67,.T.);\n#69=PLANE('',#61);\n#70=ADVANCED_FACE('',(#68),#69,.T.);\n"
        << "#71=ORIENTED_EDGE('',*,*,#65,.F.);\n#72=EDGE_LOOP('',(#71));\n#73=FACE_BOUND('',#72,.T.);\n"
        << "#57=CYLINDRICAL_SURFACE('',#23," << c.radius << ");\n#59=ADVANCED_FACE('',(#52,#73),#57,.T.);\n";
      faces += ",#70";
      break;
    }
  }
  s << "#80=CLOSED_SHELL('',(" << faces << "));\n#90=MANIFOLD_SOLID_BREP('Solid',#80);\nENDSEC;\nEND-ISO-10303-21;\n";
  return s.str();
}

// Solids with a cone or sphere face closed at its apex or pole, and one with a cylinder face
// without a seam: the kernel's repair of such faces faulted (apex) or gave their edges copies the
// neighbouring faces do not share, so the solids did not close and their volume and centroid
// were left out with a warning. Volume, area and centroid written are the exact ones and Open
// CASCADE's measure of the original; the faces are tessellated without a fault.
TEST_F(ValidationPropertyRoad, SolidsClosedAtAnApexOrPoleOrWithoutASeamAreMeasuredAndMeshed) {
  const double r = 3.175, h = 1.907732465, R = 12.7, l = std::hypot(r, h);
  const double cone = M_PI * r * r * h / 3, coneArea = M_PI * r * r + M_PI * r * l;
  const double half = 2.0 / 3.0 * M_PI * R * R * R, halfArea = 3 * M_PI * R * R;
  const Revolved cases[] = {
      {"cone, apex above", Revolved::Cone, false, 0.0, r, h, cone, coneArea, h / 4},
      {"cone, apex below, vertex off the seam", Revolved::Cone, true, 45.0, r, h, cone, coneArea, -h / 4},
      {"hemisphere, north pole", Revolved::Sphere, false, 30.0, R, R, half, halfArea, 3 * R / 8},
      {"hemisphere, south pole", Revolved::Sphere, true, 0.0, R, R, half, halfArea, -3 * R / 8},
      {"cylinder without a seam", Revolved::Cylinder, false, 20.0, 5.0, 8.0, M_PI * 25 * 8,
       2 * M_PI * 25 + 2 * M_PI * 5 * 8, 4.0},
  };
  for (const Revolved& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = dir.file("revolved.stp");
    test_support::WriteFile(original, RevolvedStep(c));
    const test_support::OcctShape occt = test_support::ReadShape(original);
    ASSERT_EQ(occt.solids, 1);
    EXPECT_NEAR(occt.volume, c.volume, 1e-6 * c.volume);

    ASSERT_TRUE(ImportAndExport(original, "revolved-out", Options(3))) << run.report;
    EXPECT_EQ(run.report.find("Geometry kernel fault"), std::string::npos) << run.report;
    EXPECT_EQ(run.report.find("left out"), std::string::npos) << run.report;
    vptest::XdeValues part;
    ASSERT_TRUE(OnePart(part));
    ASSERT_TRUE(part.hasVolume && part.hasCentroid);
    EXPECT_NEAR(part.volume, c.volume, 1e-6 * c.volume);
    EXPECT_NEAR(part.area, c.area, 1e-6 * c.area);
    EXPECT_LT(part.centroid.Distance(gp_Pnt(0, 0, c.centroidZ)), 1e-6 * c.height);

    ov_TzVztToStepOpt meshing = Options(0);
    meshing.TessellateGeometry = true;
    ASSERT_TRUE(ImportAndExport(original, "revolved-mesh", meshing)) << run.report;
    EXPECT_EQ(run.report.find("Geometry kernel fault"), std::string::npos) << run.report;
    EXPECT_NE(test_support::ReadFile(out).find("TRIANGULATED_FACE"), std::string::npos);
  }
}

// A plate 10 x 20 x 5, with or without a hole 3 x 10 through it, whose top face's loops are
// written as the case says; every other face is written as it should be. Each loop is given by
// its corners, counter-clockwise seen from outside the material for outer loops, clockwise for
// holes, before the case turns it.
struct PlateTop {
  const char* name;
  bool hole;
  bool turnOuter, turnHole;    // the loop's edges listed the other way round
  bool outerFalse, holeFalse;  // the bound's orientation .F.
  bool senseFalse;             // the plane's normal points into the plate, same_sense .F.
};

std::string PlateStep(const PlateTop& c) {
  struct P {
    double x, y, z;
  };
  std::vector<P> v = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0}, {0, 0, 5}, {10, 0, 5}, {10, 20, 5}, {0, 20, 5}};
  std::vector<std::vector<std::vector<int>>> faces = {{{0, 3, 2, 1}}, {{4, 5, 6, 7}}, {{0, 1, 5, 4}},
                                                      {{1, 2, 6, 5}}, {{2, 3, 7, 6}}, {{3, 0, 4, 7}}};
  if (c.hole) {
    for (double z : {0.0, 5.0})
      for (P p : {P{2, 4, z}, P{5, 4, z}, P{5, 14, z}, P{2, 14, z}}) v.push_back(p);
    faces[0].push_back({8, 9, 10, 11});
    faces[1].push_back({12, 15, 14, 13});
    for (int i = 0; i < 4; ++i) faces.push_back({{8 + i, 12 + i, 12 + (i + 1) % 4, 8 + (i + 1) % 4}});
  }
  std::ostringstream s;
  s.precision(17);
  s << std::showpoint;  // reals with their decimal point
  s << SolidFileStart();
  int id = 100;
  auto point = [&](const P& p) {
    s << "#" << ++id << "=CARTESIAN_POINT('',(" << p.x << "," << p.y << "," << p.z << "));\n";
    return id;
  };
  auto direction = [&](double x, double y, double z) {
    s << "#" << ++id << "=DIRECTION('',(" << x << "," << y << "," << z << "));\n";
    return id;
  };
  std::vector<int> vertex;
  for (const P& p : v) {
    const int at = point(p);
    s << "#" << ++id << "=VERTEX_POINT('',#" << at << ");\n";
    vertex.push_back(id);
  }
  std::map<std::pair<int, int>, int> edges;
  std::vector<int> faceIds;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const bool top = f == 1;
    const P& a = v[faces[f][0][0]];
    const P& b = v[faces[f][0][1]];
    const P& d = v[faces[f][0][2]];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, wx = d.x - b.x, wy = d.y - b.y, wz = d.z - b.z;
    double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz), ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    const bool sense = !(top && c.senseFalse);
    if (!sense) nx = -nx, ny = -ny, nz = -nz;
    std::vector<int> bounds;
    for (std::size_t l = 0; l < faces[f].size(); ++l) {
      std::vector<int> loop = faces[f][l];
      if (top && (l == 0 ? c.turnOuter : c.turnHole)) std::reverse(loop.begin(), loop.end());
      std::vector<int> used;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const int from = loop[i], to = loop[(i + 1) % loop.size()];
        bool forward = true;
        auto it = edges.find({from, to});
        if (it == edges.end() && (it = edges.find({to, from})) != edges.end()) forward = false;
        if (it == edges.end()) {
          const P& p = v[from];
          const P& q = v[to];
          const double length = std::hypot(q.x - p.x, q.y - p.y, q.z - p.z);
          const int at = point(p);
          const int along = direction((q.x - p.x) / length, (q.y - p.y) / length, (q.z - p.z) / length);
          const int vector = ++id, line = ++id, edge = ++id;
          s << "#" << vector << "=VECTOR('',#" << along << "," << length << ");\n";
          s << "#" << line << "=LINE('',#" << at << ",#" << vector << ");\n";
          s << "#" << edge << "=EDGE_CURVE('',#" << vertex[from] << ",#" << vertex[to] << ",#" << line << ",.T.);\n";
          it = edges.emplace(std::make_pair(from, to), edge).first;
        }
        s << "#" << ++id << "=ORIENTED_EDGE('',*,*,#" << it->second << (forward ? ",.T." : ",.F.") << ");\n";
        used.push_back(id);
      }
      const int loopId = ++id, bound = ++id;
      s << "#" << loopId << "=EDGE_LOOP('',(";
      for (std::size_t i = 0; i < used.size(); ++i) s << (i ? ",#" : "#") << used[i];
      s << "));\n";
      const bool boundFalse = top && (l == 0 ? c.outerFalse : c.holeFalse);
      s << "#" << bound << "=" << (l == 0 ? "FACE_OUTER_BOUND" : "FACE_BOUND") << "('',#" << loopId
        << (boundFalse ? ",.F." : ",.T.") << ");\n";
      bounds.push_back(bound);
    }
    const int origin = point(a);
    const int normal = direction(nx / nl, ny / nl, nz / nl);
    const int reference = direction(ux / ul, uy / ul, uz / ul);
    const int frame = ++id, plane = ++id, face = ++id;
    s << "#" << frame << "=AXIS2_PLACEMENT_3D('',#" << origin << ",#" << normal << ",#" << reference << ");\n";
    s << "#" << plane << "=PLANE('',#" << frame << ");\n";
    s << "#" << face << "=ADVANCED_FACE('',(";
    for (std::size_t i = 0; i < bounds.size(); ++i) s << (i ? ",#" : "#") << bounds[i];
    s << "),#" << plane << (sense ? ",.T." : ",.F.") << ");\n";
    faceIds.push_back(face);
  }
  s << "#" << ++id << "=CLOSED_SHELL('',(";
  for (std::size_t i = 0; i < faceIds.size(); ++i) s << (i ? ",#" : "#") << faceIds[i];
  s << "));\n#90=MANIFOLD_SOLID_BREP('Plate',#" << id << ");\nENDSEC;\nEND-ISO-10303-21;\n";
  return s.str();
}

// A plane face whose loops run the wrong way round about its normal (writers list the outer
// loop clockwise, or turn every loop of a face over) bounds the region its loops enclose, as
// every reader takes it: the face was measured with a negative area and closed off a negative
// volume unless the import healed it in full. Volume, area and centroid written are the exact
// ones and Open CASCADE's measure of the original, whether the import heals or not; the rows
// whose loops are right keep them.
TEST_F(ValidationPropertyRoad, PlaneFacesWithLoopsTheWrongWayRoundAreMeasuredAsTheyBound) {
  const PlateTop cases[] = {
      {"loops right", false, false, false, false, false, false},
      {"outer loop clockwise", false, true, false, false, false, false},
      {"outer loop clockwise through its bound's .F.", false, false, false, true, false, false},
      {"outer loop listed clockwise, its bound .F.", false, true, false, true, false, false},
      {"same_sense .F., loops right", false, false, false, false, false, true},
      {"same_sense .F., outer loop clockwise", false, true, false, false, false, true},
      {"hole, loops right", true, false, false, false, false, false},
      {"hole, outer loop clockwise", true, true, false, false, false, false},
      {"hole, both loops turned over", true, true, true, false, false, false},
      {"hole, outer loop clockwise through its bound's .F.", true, false, false, true, false, false},
      {"hole, both bounds .F.", true, false, false, true, true, false},
      {"hole, both loops listed the other way, both bounds .F.", true, true, true, true, true, false},
      {"hole, same_sense .F., both loops turned over", true, true, true, false, false, true},
  };
  for (const PlateTop& c : cases) {
    SCOPED_TRACE(c.name);
    const double hole = c.hole ? 3.0 * 10.0 * 5.0 : 0.0;
    const double volume = 1000.0 - hole;
    const double area = 700.0 + (c.hole ? -2 * 30.0 + 2 * (3.0 + 10.0) * 5.0 : 0.0);
    const gp_Pnt centroid((1000.0 * 5.0 - hole * 3.5) / volume, (1000.0 * 10.0 - hole * 9.0) / volume, 2.5);
    const std::string original = dir.file("plate.stp");
    test_support::WriteFile(original, PlateStep(c));
    ExpectMeasuredHealedOrNot(original, volume, area, centroid);
  }
}

// The same of a curved face: a half cylinder (radius 5, height 8, on the side y > 0) whose
// cylinder face's loop runs as it should, or the wrong way round through its bound's .F. The
// healing gives such a face its parameter curves but leaves its one wire running clockwise.
TEST_F(ValidationPropertyRoad, CurvedFacesWithLoopsTheWrongWayRoundAreMeasuredAsTheyBound) {
  const std::string fixture =
      test_support::ReadFile(test_support::SourceDir() + "/STEP/Pontrel/export/properties/tests/data/half_cylinder.stp");
  const std::string right = "FACE_OUTER_BOUND('curved',";
  const std::size_t at = fixture.find(right);
  ASSERT_NE(at, std::string::npos);
  const std::size_t flag = fixture.find(",.T.);", at);
  ASSERT_NE(flag, std::string::npos);
  const double r = 5.0, h = 8.0;
  const double volume = M_PI * r * r / 2 * h, area = M_PI * r * r + 2 * r * h + M_PI * r * h;
  const gp_Pnt centroid(0.0, 4 * r / (3 * M_PI), h / 2);
  for (const bool wrongWay : {false, true}) {
    SCOPED_TRACE(wrongWay ? "the wrong way round" : "as it should");
    std::string text = fixture;
    if (wrongWay) text.replace(flag, 6, ",.F.);");
    const std::string original = dir.file("half_cylinder.stp");
    test_support::WriteFile(original, text);
    ExpectMeasuredHealedOrNot(original, volume, area, centroid);
  }
}

// A part whose volume cannot be measured (its stored volume is 0) never stops the export: with
// or without the avoidance option, a warning names the value and its owner, the value is left
// out and the others are written.
TEST_F(ValidationPropertyRoad, UnmeasurablePart) {
  for (const bool avoid : {false, true}) {
    SCOPED_TRACE(avoid ? "avoiding errors" : "by default");
    ov_TzVztToStepOpt options = Options(1);
    options.AvoidErrorForFailedValidationProperty = avoid;
    Model m;
    m.storedVolume = 0.0;
    auto d = Export(m, options, avoid ? "avoided" : "default");
    ASSERT_TRUE(d) << run.report;
    EXPECT_EQ(run.write, 0);
    EXPECT_EQ(run.report.find("ERROR"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("WARNING: Failed to convert Geometric Validation Property of 'volume'. (Owner name : "
                              "Block) The value is left out."),
              std::string::npos)
        << run.report;
    const auto props = Properties(*d, "geometric validation property");
    ASSERT_EQ(props.size(), 2u);
    for (const Property& p : props) {
      EXPECT_FALSE(FindItem(p, "volume measure"));
      ASSERT_TRUE(FindItem(p, "surface area measure"));
      EXPECT_NEAR(FindItem(p, "surface area measure")->value, 2200, 1e-6);
    }
  }
}

// Mass properties where validation properties are not written: one property per quantity read,
// on the solid's aspect for a volume and on the part's shape for the part's stored values;
// none in AP203 first edition.
TEST_F(ValidationPropertyRoad, MassProperties) {
  struct Case {
    const char* name;
    int protocol;
    int validation;
    std::size_t properties;
  };
  const Case cases[] = {{"ap214", 3, 0, 3}, {"ap242-without-geometric", 7, 2, 3}, {"ap203e1", 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options = Options(c.validation);
    options.Protocol = c.protocol;
    options.ConvertMassProperty = true;
    auto d = Export(Model{}, options, c.name);
    ASSERT_TRUE(d) << run.report;
    const auto props = Properties(*d, "geometric validation property");
    ASSERT_EQ(props.size(), c.properties);
    if (c.properties == 0) continue;
    std::vector<std::string> descriptions, representations;
    for (const Property& p : props) {
      descriptions.push_back(p.description);
      representations.push_back(p.representationName);
      ASSERT_TRUE(p.definition && p.definition->isa(stepkit::entity::shape_aspect));
      EXPECT_EQ(p.definition->str(stepkit::attr::description).value_or(""), "solid data associated with Block");
    }
    EXPECT_EQ(descriptions, (std::vector<std::string>{"volume of Block", "surface area of Block", "centroid of Block"}));
    EXPECT_EQ(representations, (std::vector<std::string>{"volume", "surface area", "centroid"}));
    EXPECT_NEAR(props[0].items[0].value, 6000, 1e-6);
    ExpectPoint(&props[2].items[0], 10, 10, 15);
  }
}

// Volume, area and centroid of a volume come from one integration of its faces: a part with
// validation properties of its volume and of itself, the same part placed twice by an
// assembly, and its mass properties each measure the box once, and what is written is the
// box's closed form.
TEST_F(ValidationPropertyRoad, OneIntegrationPerVolume) {
  struct Case {
    const char* name;
    bool assembly;
    int validation;
    bool mass;
    const char* property;
  };
  const Case cases[] = {
      {"part", false, 1, false, "geometric validation property"},
      {"assembly", true, 3, false, "geometric validation property"},
      {"mass", false, 0, true, "geometric validation property"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.assembly = c.assembly;
    ov_TzVztToStepOpt options = Options(c.validation);
    options.ConvertMassProperty = c.mass;
    const std::uint64_t before = ax_GetVolumeIntegrationCount();
    auto d = Export(m, options, std::string("once-") + c.name);
    const std::uint64_t integrations = ax_GetVolumeIntegrationCount() - before;
    ASSERT_TRUE(d) << run.report;
    EXPECT_EQ(integrations, 1u);
    int volumes = 0, areas = 0, centroids = 0;
    for (const Property& p : Properties(*d, c.property)) {
      if (p.definition && p.definition->isa(stepkit::entity::next_assembly_usage_occurrence)) continue;
      if (const Item* v = FindItem(p, "volume measure")) {
        ++volumes;
        EXPECT_NEAR(v->value,
                    c.assembly && p.definition->isa(stepkit::entity::product_definition_shape) &&
                            p.description.find("Pair") != std::string::npos
                        ? 12000
                        : 6000,
                    1e-9 * 12000);
      }
      if (FindItem(p, "surface area measure")) ++areas;
      if (FindItem(p, "centre point")) ++centroids;
    }
    EXPECT_GE(volumes, 1);
    EXPECT_GE(areas, 1);
    EXPECT_GE(centroids, 1);
  }
}

// The header names the practice only where the file holds what it names.
TEST_F(ValidationPropertyRoad, HeaderClaimsOnlyWhatIsWritten) {
  struct Case {
    const char* name;
    int validation;
    bool assembly;
    bool claims;
    const char* warning;
    int external = 0;
  };
  const Case cases[] = {
      {"off", 0, true, false, nullptr},
      {"geometric", 1, false, true, nullptr},
      {"assembly-bit-part-only", 2, false, false, nullptr},
      {"assembly-bit", 2, true, true, nullptr},
      // The assembly file of a set of part files sums up its parts.
      {"geometric-external", 1, true, true, nullptr, 1},
      // Counts of attributes and of PMI are written for every product, zeros too.
      {"attributes", 4, true, true, nullptr},
      {"pmi", 8, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.assembly = c.assembly;
    ov_TzVztToStepOpt options = Options(c.validation);
    options.ExternalReference = c.external;
    auto d = Export(m, options, c.name);
    ASSERT_TRUE(d) << run.report;
    EXPECT_EQ(HeaderClaims(*d), c.claims);
    EXPECT_EQ(!Properties(*d, "geometric validation property").empty() ||
                  !Properties(*d, "assembly validation property").empty() ||
                  !Properties(*d, "attribute validation property").empty() ||
                  !Properties(*d, "pmi validation property").empty(),
              c.claims);
    if (c.warning) {
      EXPECT_NE(run.report.find(c.warning), std::string::npos) << run.report;
    } else {
      EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
    }
  }
}

}  // namespace
