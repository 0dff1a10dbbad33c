// User-defined attributes through the whole export and back: attributes of parts and
// assemblies built in the neutral model, exported as the export program does, checked in the
// STEP structure, read by Open CASCADE and read back by our import into the same attributes.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SPersistentId.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "gux.h"
#include "gux_builder.h"
#include "test_support/corpus.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/occt_read.h"
#include "test_support/report_capture.h"
#include "test_support/user_attributes.h"

namespace {

// Takes attributes from a model built by hand to a STEP file and back, checking them at each
// station. BuildVzt, or a test itself, fills the one global model and writes it to disk, RunExport
// turns that file into STEP, and WrittenAttributes collects the properties from the file read
// back. ImportLast then replaces the global model with the import of the path in last, and UdasOf
// reads the attributes from its components, faces or groups. Handles taken before an import or a
// clearing belong to the former model, so each test looks its components up again by name.
const char kUdaLine[] = "CAx-IF Rec.Pracs.---User Defined Attributes---1.8---2021-02-18";

using test_support::Uda;
using test_support::UdasOf;

// Adds the attributes in the order of the list, which the checks by index later rely on. The first
// refusal ends the loop with false, and the attributes added before it stay on the component.
bool AddUdas(GxHandle component, const std::vector<Uda>& udas) {
  for (const Uda& u : udas)
    if (v3_CreateComponentUserAttribute(component, u.type, u.name.c_str(), u.value.c_str(), u.word.c_str(), 0) != 0)
      return false;
  return true;
}

// Gives the first component with exactly this name, or null when the collection fails or no name
// matches. Callers test the handle before use or pass it to TopGroupsOf, which takes null.
GxHandle ComponentNamed(const std::string& wanted) {
  GxHandle model3 = test_support::Model3();
  int count = 0;
  GxHandle* items = nullptr;
  // The guard takes the address of the pointer because the array arrives only with the call below;
  // it then covers each of the returns.
  AxFreeGuard<GxHandle> guard(&items);
  if (v3_CollectAllComponentInModel(model3, &count, &items) != 0 || !items) return nullptr;
  for (int i = 0; i < count; ++i) {
    // The buffer starts empty on every pass, so a name that could not be read does not leave the
    // previous component's name to be compared.
    char name[300] = "";
    v3_GetComponentName(items[i], sizeof name, nullptr, name);
    if (wanted == name) return items[i];
  }
  return nullptr;
}

// A part "Block" with partUdas, optionally placed twice by an assembly "Pair" with
// assemblyUdas.
bool BuildVzt(const std::vector<Uda>& partUdas, const std::vector<Uda>* assemblyUdas, const std::string& path) {
  // The model is global, so whatever an earlier test or pass left must go before the new part is
  // made; otherwise it would be written along with it.
  ax_clrall();
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0 || !AddUdas(part.component, partUdas)) return false;
  if (assemblyUdas) {
    GxbAssembly pair;
    // Read by rows this is the identity with 50 in the fourth place of the first row: the second
    // placement is moved by 50 along x and not turned.
    double shifted[16] = {1, 0, 0, 50, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &pair) != 0) return false;
    if (!AddUdas(pair.component, *assemblyUdas)) return false;
  } else if (v3_AttachModelOccTree(test_support::Model3(), part.tree) != 0) {
    return false;
  }
  return ax_WriteVzt(path.c_str()) == 0;
}

// The common starting point: AP242 output with user attributes and measures on. It returns a
// value, so a test can change single fields, such as Protocol or ConvertPersistentID, without
// touching the others.
ov_TzVztToStepOpt UdaOptions() {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = 7;
  options.XConvertUserProperty = true;
  options.ConvertUDAMeasureAttribute = true;
  return options;
}

// The user attributes as written: property name -> the one item of its representation.
struct Written {
  std::string name;
  stepkit::Instance* definition = nullptr;
  // Stays null when the property has no representation or an empty one, so tests assert it before
  // they read a value.
  stepkit::Instance* item = nullptr;
  // The first is set when an associated general property bears the same name as the property, the
  // second when an id attribute on the property has the value "general property".
  bool general = false, idAttribute = false;
};

// Starts from the property definitions and follows references backwards to what points at them:
// representation, general property and id attribute. The result keeps the order in which the
// design lists the properties.
std::vector<Written> WrittenAttributes(const stepkit::Design& d) {
  std::vector<Written> out;
  // The links wanted here run from other instances to the property, so the back references have to
  // be built before the first call of referrers.
  d.buildBackRefs();
  for (stepkit::Instance* p : d.instancesOf(stepkit::entity::property_definition)) {
    // The description tells user attributes from other property definitions in the file; a shape
    // definition or a validation property is passed over here.
    if (p->str(stepkit::attr::description).value_or("") != "user defined attribute") continue;
    Written w;
    w.name = std::string(p->str(stepkit::attr::name).value_or(""));
    w.definition = p->ref(stepkit::attr::definition);
    for (stepkit::Instance* r : d.referrers(p, stepkit::entity::property_definition_representation)) {
      stepkit::Instance* rep = r->ref(stepkit::attr::used_representation);
      const stepkit::Aggregate* items = rep ? rep->agg(stepkit::attr::items) : nullptr;
      EXPECT_TRUE(items && items->size() == 1) << w.name;
      if (items && !items->empty()) w.item = items->at(0).asRef();
    }
    for (stepkit::Instance* a : d.referrers(p, stepkit::entity::general_property_association)) {
      stepkit::Instance* g = a->ref(stepkit::attr::base_definition);
      w.general = w.general || (g && g->str(stepkit::attr::name).value_or("") == w.name);
    }
    for (stepkit::Instance* a : d.referrers(p, stepkit::entity::id_attribute))
      w.idAttribute = w.idAttribute || a->str(stepkit::attr::attribute_value).value_or("") == "general property";
    out.push_back(w);
  }
  return out;
}

// Looks for the whole line among the header's description entries; a line with another version or
// date does not count as a match.
bool Claims(const stepkit::Design& d, const char* line) {
  const auto& description = d.header().description;
  return std::find(description.begin(), description.end(), line) != description.end();
}

// The fixture joins the two halves of a round trip through last: Export, or the test itself, sets
// the path, and ImportLast reads it. ImportLast without a path set before has nothing to read.
class UserAttributeRoad : public testing::Test {
 protected:
  test_support::ScratchDir dir{"pontrel_uda"};

  // Returns the design read from the written file, so the checks see what is on disk and not what
  // the exporter held in memory. It reports with EXPECT because a function with a return value
  // cannot use ASSERT; callers therefore assert the pointer. Any "not converted" in the report
  // fails the test, also where attributes are switched off on purpose.
  std::unique_ptr<stepkit::Design> Export(const std::vector<Uda>& part, const std::vector<Uda>* assembly,
                                          ov_TzVztToStepOpt options, const std::string& name) {
    const std::string vzt = dir.file(name + ".vzt");
    last = dir.file(name + ".stp");
    EXPECT_TRUE(BuildVzt(part, assembly, vzt));
    test_support::ExportRun run = test_support::RunExport(vzt, last, options);
    EXPECT_EQ(run.write, 0) << run.report;
    EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
    return test_support::ReadBack(last);
  }

  // Our import of the last file written, with user attributes (and geometric sets) on.
  void ImportLast() {
    ax_clrall();
    ov_TzStepToVztOpt in;
    // The defaults come first, since set later they could overwrite the two switches below. The
    // geometric sets are needed by the test that looks for feature groups.
    in.SetDefaults();
    in.XConvertUserProperty = true;
    in.ConvertGeometricalSet = true;
    test_support::ReportCapture quiet;
    // The import's console output is captured and dropped. The capture is ended before the result
    // is asserted, so a failed read does not leave it open for the next test.
    testing::internal::CaptureStdout();
    const long read = STEP2GUX(in).ReadStep(last);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 0);
  }
  std::string last;
};

// Eight entries give seven properties. Type 0 is written as text or, when the last field names a
// kind such as "Length", as a measure; 1, 2 and 3 become integer, real and boolean items. The
// order counts: tests address the written properties by index, for example 4 for Thickness. A new
// entry changes the expected tables and the counts of 7 in several tests.
const std::vector<Uda> kPartUdas = {
    {0, "Material", "steel", "text"},
    {1, "Count", "42", "number"},
    {2, "Weight", "2.5", "number"},
    {3, "Checked", "1", "bool"},
    {0, "Thickness", "12.5mm", "Length"},
    {0, "OrvPermanentId", "PID", "text"},  // names the part; never a property
    {0, "Mass", "2.5_kg", "Mass"},
    {0, "Density", "7850kg/m3", "Density"},
};

// A part's attributes of each kind become one property each, typed or a measure in its unit,
// the header claims the practice, Open CASCADE reads the file, and our import gives back the
// same attributes (a measure as its value text with unit and its kind).
TEST_F(UserAttributeRoad, PartAttributesRoundTrip) {
  auto d = Export(kPartUdas, nullptr, UdaOptions(), "part");
  ASSERT_TRUE(d);
  EXPECT_TRUE(Claims(*d, kUdaLine));
  const auto written = WrittenAttributes(*d);
  // This has to be fatal: the loop below runs over written and indexes expected, which has exactly
  // seven rows.
  ASSERT_EQ(written.size(), 7u);
  stepkit::Instance* definition = d->instancesOf(stepkit::entity::product_definition).at(0);
  struct Expect {
    const char* name;
    const char* type;
  };
  const Expect expected[] = {{"Material", "descriptive_representation_item"},
                             {"Count", "integer_representation_item"},
                             {"Weight", "real_representation_item"},
                             {"Checked", "boolean_representation_item"},
                             {"Thickness", "measure_representation_item"},
                             {"Mass", "measure_representation_item"},
                             {"Density", "measure_representation_item"}};
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(written[i].name, expected[i].name);
    // Every attribute of the part must hang on the part's one product definition, not on its
    // shape.
    EXPECT_EQ(written[i].definition, definition);
    ASSERT_TRUE(written[i].item);
    EXPECT_TRUE(written[i].item->isa(expected[i].type)) << written[i].item->typeName();
    EXPECT_TRUE(written[i].general);
    EXPECT_TRUE(written[i].idAttribute);
  }
  EXPECT_EQ(written[0].item->str(stepkit::attr::description).value_or(""), "steel");
  EXPECT_EQ(written[1].item->integer(stepkit::attr::the_value).value_or(0), 42);
  EXPECT_DOUBLE_EQ(written[2].item->real(stepkit::attr::the_value).value_or(0), 2.5);
  EXPECT_EQ(written[3].item->boolean(stepkit::attr::the_value), std::optional<bool>(true));
  // "12.5mm" has to be split into a number and a unit: the value is a length_measure of 12.5, and
  // the unit is the SI length unit with the prefix milli. The number is not converted to metres.
  const stepkit::Value* measure = written[4].item->get(stepkit::attr::value_component);
  ASSERT_TRUE(measure);
  EXPECT_EQ(measure->typeName(), "length_measure");
  EXPECT_DOUBLE_EQ(measure->untyped().asReal().value_or(0), 12.5);
  stepkit::Instance* unit = written[4].item->ref(stepkit::attr::unit_component);
  ASSERT_TRUE(unit);
  EXPECT_TRUE(unit->isa(stepkit::entity::length_unit) && unit->isa(stepkit::entity::si_unit));
  EXPECT_EQ(unit->enumName(stepkit::attr::prefix).value_or(""), "milli");

  // Open CASCADE reads the part; its checker knows no real_representation_item, no
  // boolean_representation_item and no measure item complexed with mass_measure_with_unit (all
  // AP242 forms) and flags the three representations that hold them, and nothing else.
  const test_support::OcctShape shape = test_support::ReadShape(last);
  EXPECT_TRUE(shape.loaded);
  EXPECT_EQ(shape.solids, 1);
  EXPECT_EQ(shape.fails, 3) << shape.failLog;
  // The indexes 2, 3 and 5 are Weight, Checked and Mass. For each the representation that holds
  // the item is looked up by back reference, and its instance number must appear in the checker's
  // log. Together with the count of 3 this leaves no room for another complaint.
  for (const stepkit::Instance* item : {written[2].item, written[3].item, written[5].item}) {
    const std::string flagged = "#" + std::to_string(d->referrers(item, stepkit::entity::representation).at(0)->id()) +
                                "   Type:REPRESENTATION";
    EXPECT_NE(shape.failLog.find(flagged), std::string::npos) << shape.failLog;
  }

  // From here on the global model is the imported one. The design d is a separate reading of the
  // file and stays valid beside it.
  ImportLast();
  GxHandle block = ComponentNamed("Block");
  ASSERT_TRUE(block);
  // Measures come back in the importer's own spelling, with six decimals and a normal unit text:
  // "2.5_kg" returns as "2.500000kg" and "7850kg/m3" as "7850.000000kg/m^3". The permanent id is
  // not among them, as it was never written as a property.
  const std::vector<Uda> back = {
      {0, "Material", "steel", "text"}, {1, "Count", "42", "number"},   {2, "Weight", "2.5", "number"},
      {3, "Checked", "1", "bool"},      {0, "Thickness", "12.500000mm", "Length"},
      {0, "Mass", "2.500000kg", "Mass"}, {0, "Density", "7850.000000kg/m^3", "Density"},
  };
  EXPECT_EQ(UdasOf(block), back);
}

// An assembly's attributes go on its own product definition and come back on the assembly;
// the part placed twice keeps one set.
TEST_F(UserAttributeRoad, AssemblyAttributesRoundTrip) {
  const std::vector<Uda> assembly = {{0, "Supplier", "ACME", "text"}, {1, "Revision", "3", "number"}};
  auto d = Export({{0, "Material", "steel", "text"}}, &assembly, UdaOptions(), "assembly");
  ASSERT_TRUE(d);
  const auto written = WrittenAttributes(*d);
  // Two of the assembly and one of the part. Attributes written once per placement would give
  // four, since the assembly places the part twice.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(Claims(*d, kUdaLine));
  ImportLast();
  GxHandle pair = ComponentNamed("Pair");
  GxHandle block = ComponentNamed("Block");
  ASSERT_TRUE(pair && block);
  EXPECT_EQ(UdasOf(pair), (std::vector<Uda>{{0, "Supplier", "ACME", "text"}, {1, "Revision", "3", "number"}}));
  EXPECT_EQ(UdasOf(block), (std::vector<Uda>{{0, "Material", "steel", "text"}}));
}

// With persistent identifiers every attribute's property, the solid and the part's shape are
// named by the part's permanent id joined to their own names; the same model gives the same
// identifiers again.
TEST_F(UserAttributeRoad, PersistentIdentifiersOfAttributesSolidAndProduct) {
  ov_TzVztToStepOpt options = UdaOptions();
  options.ConvertPersistentID = true;
  // Filled by the first pass and compared by the second. Only the identifiers may be used across
  // passes: the entities stored with them belong to the first design, which ends with its pass.
  std::map<std::string, stepkit::Instance*> named;
  for (const char* run : {"ids1", "ids2"}) {
    auto d = Export(kPartUdas, nullptr, options, run);
    ASSERT_TRUE(d);
    std::map<std::string, stepkit::Instance*> byUuid;
    for (stepkit::Instance* a : d->instancesOf(stepkit::entity::v5_uuid_attribute)) {
      // The identified item is a typed aggregate, so the type is taken off before its references
      // are read. Each identifier must name exactly one entity.
      const auto entities = a->get(stepkit::attr::identified_item)->untyped().asAggregate()->refs();
      ASSERT_EQ(entities.size(), 1u);
      // emplace reports false for a key already there, so two entities with the same identifier in
      // one file fail here.
      EXPECT_TRUE(byUuid.emplace(std::string(a->str(stepkit::attr::identifier).value_or("")), entities[0]).second);
    }
    const auto written = WrittenAttributes(*d);
    ASSERT_EQ(written.size(), 7u);
    for (const Written& w : written) {
      // The identifier is computed again from the text it must stand for: the permanent id, a
      // space and the attribute's name, as in "PID Material". The lookup is asserted because at()
      // would throw on a missing key.
      ASSERT_TRUE(byUuid.count(MakeUuidString("PID " + w.name))) << w.name;
      EXPECT_EQ(byUuid.at(MakeUuidString("PID " + w.name))->str(stepkit::attr::name).value_or(""), w.name);
    }
    stepkit::Instance* solid = d->instancesOf(stepkit::entity::manifold_solid_brep).at(0);
    const std::string solidText = "PID " + std::string(solid->str(stepkit::attr::name).value_or(""));
    ASSERT_TRUE(byUuid.count(MakeUuidString(solidText)));
    EXPECT_EQ(byUuid.at(MakeUuidString(solidText)), solid);
    // The permanent id alone, with no name joined to it, belongs to the product definition shape.
    ASSERT_TRUE(byUuid.count(MakeUuidString("PID")));
    EXPECT_TRUE(byUuid.at(MakeUuidString("PID"))->isa(stepkit::entity::product_definition_shape));
    if (named.empty()) {
      for (const auto& [uuid, entity] : byUuid) named[uuid] = entity;
    } else {
      EXPECT_EQ(named.size(), byUuid.size());
      // Equal sizes and every identifier found in the first run together mean that the two sets
      // are the same.
      for (const auto& [uuid, entity] : byUuid) EXPECT_TRUE(named.count(uuid)) << uuid;
    }
  }
}

// A face's attributes hang on a shape aspect that names the face in its representation; our
// import puts them back on the face, and only there.
TEST_F(UserAttributeRoad, FaceAttributesRoundTrip) {
  const std::string vzt = dir.file("face.vzt");
  // This test builds its own model because BuildVzt attaches attributes to components only, so it
  // must set last itself for ImportLast.
  last = dir.file("face.stp");
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  ASSERT_EQ(ax_CreateElementUserAttribute(part.faces[2], 0, "Finish", "polished", "text", 0), 0);
  ASSERT_EQ(ax_CreateElementUserAttribute(part.faces[2], 2, "Ra", "0.8", "number", 0), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ov_TzVztToStepOpt options = UdaOptions();
  test_support::ExportRun run = test_support::RunExport(vzt, last, options);
  ASSERT_EQ(run.write, 0) << run.report;
  EXPECT_EQ(run.report.find("ERROR"), std::string::npos) << run.report;
  auto d = test_support::ReadBack(last);
  ASSERT_TRUE(d);
  const auto written = WrittenAttributes(*d);
  ASSERT_EQ(written.size(), 2u);
  stepkit::Instance* aspect = written[0].definition;
  ASSERT_TRUE(aspect && aspect->isExactly(stepkit::entity::shape_aspect));
  // Both attributes share one shape aspect; a second aspect for the same face would fail here.
  EXPECT_EQ(written[1].definition, aspect);
  // The usage ties the aspect to the face: it refers to the aspect, to the advanced_face itself
  // and to the B-rep representation that contains the face.
  const auto usages = d->referrers(aspect, stepkit::entity::geometric_item_specific_usage);
  ASSERT_EQ(usages.size(), 1u);
  stepkit::Instance* face = usages[0]->ref(stepkit::attr::identified_item);
  ASSERT_TRUE(face && face->isa(stepkit::entity::advanced_face));
  EXPECT_TRUE(
      usages[0]->ref(stepkit::attr::used_representation)->isa(stepkit::entity::advanced_brep_shape_representation));

  ImportLast();
  std::vector<std::vector<Uda>> withAttributes;
  GxHandle block = ComponentNamed("Block");
  ASSERT_TRUE(block);
  EXPECT_TRUE(UdasOf(block).empty());
  int reps = 0, faces = 0;
  GxHandle* repList = nullptr;
  AxFreeGuard<GxHandle> repGuard(&repList);
  ASSERT_EQ(v3_GetComponentAllCompRep(block, &reps, &repList), 0);
  for (int r = 0; r < reps; ++r) {
    GxHandle brep = v3_CastCompRepToBrep(repList[r]), body = nullptr;
    // A representation that is no B-rep, or a B-rep without a body, has no faces to look at and is
    // passed over.
    if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) continue;
    GxHandle* faceList = nullptr;
    AxFreeGuard<GxHandle> faceGuard(&faceList);
    ASSERT_EQ(ax_GetAllFaceInBody(body, &faces, &faceList), 0);
    for (int f = 0; f < faces; ++f)
      if (auto udas = UdasOf(faceList[f]); !udas.empty()) withAttributes.push_back(udas);
  }
  // One list is collected for each face that has attributes. A single expected list therefore also
  // proves that no second face received them.
  EXPECT_EQ(withAttributes,
            (std::vector<std::vector<Uda>>{{{0, "Finish", "polished", "text"}, {2, "Ra", "0.8", "number"}}}));
}

// The top feature groups of a component's B-rep body, by name.
std::map<std::string, GxHandle> TopGroupsOf(GxHandle component) {
  // Keyed by name, so a later group of the same name replaces an earlier one. A null component or
  // a failed call gives an empty map, which the caller's check of the size then reports.
  std::map<std::string, GxHandle> groups;
  int reps = 0;
  GxHandle* repList = nullptr;
  AxFreeGuard<GxHandle> repGuard(&repList);
  if (!component || v3_GetComponentAllCompRep(component, &reps, &repList) != 0) return groups;
  for (int r = 0; r < reps; ++r) {
    GxHandle brep = v3_CastCompRepToBrep(repList[r]), body = nullptr;
    if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) continue;
    int count = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> guard(&list);
    if (ax_GetAllTopFeatureGroup(body, &count, &list) != 0 || !list) continue;
    for (int i = 0; i < count; ++i) {
      char* name = nullptr;
      AxFreeGuard<char> nameGuard(&name);
      if (ax_GetFeatureGroupName(list[i], &name) == 0 && name) groups[name] = list[i];
    }
  }
  return groups;
}

// The groups nested in a feature group, by name.
std::map<std::string, GxHandle> ChildGroupsOf(GxHandle group) {
  std::map<std::string, GxHandle> groups;
  int count = 0;
  // The call fills a parallel array of kinds besides the children. It is not evaluated here, but
  // it has to be received and released like the other one.
  unsigned char* kinds = nullptr;
  GxHandle* children = nullptr;
  AxFreeGuard<unsigned char> kindGuard(&kinds);
  AxFreeGuard<GxHandle> childGuard(&children);
  if (ax_GetFeatureGroupChildren(group, &count, &kinds, &children) != 0 || !children) return groups;
  for (int i = 0; i < count; ++i) {
    char* name = nullptr;
    AxFreeGuard<char> nameGuard(&name);
    // A member for which no name is obtained is left out, so the map can be smaller than the
    // number of children.
    if (ax_GetFeatureGroupName(children[i], &name) == 0 && name) groups[name] = children[i];
  }
  return groups;
}

// A CATIA model's geometric sets carry their attributes as properties of their shape aspects;
// our import puts them back on the feature groups it makes of the sets, the nested set's on
// the nested group. Without the option the sets are written without them, silently.
TEST_F(UserAttributeRoad, GeometricSetAttributesRoundTrip) {
  const std::vector<Uda> outer = {{0, "Owner", "Design", "text"}, {1, "Level", "3", "number"},
                                  {0, "Offset", "2.5mm", "Length"}};
  const std::vector<Uda> inner = {{2, "Weight", "0.5", "number"}};
  // Both passes build the same model and use the same file names; the second overwrites the files
  // of the first.
  for (const bool convert : {true, false}) {
    SCOPED_TRACE(convert ? "attributes on" : "attributes off");
    const std::string vzt = dir.file("sets.vzt");
    last = dir.file("sets.stp");
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    // Creates a group and its attributes in one step. It checks with EXPECT since it returns the
    // handle that the enclosing groups need.
    auto group = [&](long id, int type, const std::vector<GxHandle>& members, const char* name,
                     const std::vector<Uda>& udas) {
      GxHandle g = nullptr;
      EXPECT_EQ(0, ax_CreateFeatureGroup(id, part.body, type, static_cast<int>(members.size()), members.data(), name,
                                         &g));
      for (const Uda& u : udas)
        EXPECT_EQ(0, ax_CreateElementUserAttribute(g, u.type, u.name.c_str(), u.value.c_str(), u.word.c_str(), 0));
      return g;
    };
    // Built from the inside out, because a group needs its members' handles. The result is Set A
    // holding Edge A and Set B, and Set B holding Edge B; only Set A is at the top.
    GxHandle edgeA = group(1, 5, {part.edges[0]}, "Edge A", {});
    GxHandle edgeB = group(2, 5, {part.edges[1]}, "Edge B", {});
    GxHandle setB = group(3, 2, {edgeB}, "Set B", inner);
    group(4, 2, {edgeA, setB}, "Set A", outer);
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
    // the originating system of a CATIA V5 translation, which keeps geometric sets
    ASSERT_EQ(ax_stflwt(vzt.c_str(), 117, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options = UdaOptions();
    options.ConvertGeometricalSet = true;
    options.XConvertUserProperty = convert;
    test_support::ExportRun run = test_support::RunExport(vzt, last, options);
    ASSERT_EQ(run.write, 0) << run.report;
    EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
    auto d = test_support::ReadBack(last);
    ASSERT_TRUE(d);

    // Collects the attribute names under the name of their shape aspect, so a property of the
    // nested set that landed on the outer one would show.
    std::map<std::string, std::vector<std::string>> byAspect;
    for (const Written& w : WrittenAttributes(*d)) {
      ASSERT_TRUE(w.definition && w.definition->isExactly(stepkit::entity::shape_aspect)) << w.name;
      EXPECT_EQ(w.definition->str(stepkit::attr::description).value_or(""), "CATIA Geometric Set");
      EXPECT_TRUE(w.general && w.idAttribute) << w.name;
      byAspect[std::string(w.definition->str(stepkit::attr::name).value_or(""))].push_back(w.name);
    }
    if (convert)
      EXPECT_EQ(byAspect, (std::map<std::string, std::vector<std::string>>{{"Set A", {"Owner", "Level", "Offset"}},
                                                                         {"Set B", {"Weight"}}}));
    else
      EXPECT_TRUE(byAspect.empty());

    ImportLast();
    const auto tops = TopGroupsOf(ComponentNamed("Block"));
    // One top group means that the import kept the nesting: Set B must be found below Set A and
    // not beside it.
    ASSERT_EQ(tops.size(), 1u);
    ASSERT_TRUE(tops.count("Set A"));
    const auto nested = ChildGroupsOf(tops.at("Set A"));
    ASSERT_TRUE(nested.count("Set B"));
    if (convert) {
      std::vector<Uda> back = UdasOf(tops.at("Set A"));
      // The order of the attributes on the imported group is not part of what is tested, so they
      // are sorted by name before the comparison.
      std::sort(back.begin(), back.end(), [](const Uda& a, const Uda& b) { return a.name < b.name; });
      EXPECT_EQ(back, (std::vector<Uda>{{1, "Level", "3", "number"},
                                        {0, "Offset", "2.500000mm", "Length"},
                                        {0, "Owner", "Design", "text"}}));
      EXPECT_EQ(UdasOf(nested.at("Set B")), inner);
    } else {
      EXPECT_TRUE(UdasOf(tops.at("Set A")).empty());
      EXPECT_TRUE(UdasOf(nested.at("Set B")).empty());
    }
  }
}

// Without the option, outside AP242 or without attributes to write nothing is written and the
// header claims nothing; a permanent id alone is no attribute.
TEST_F(UserAttributeRoad, NothingWrittenNothingClaimed) {
  // Each row varies the protocol, the switch or the attributes. The expected number also decides
  // the header: the practice is claimed exactly when it is above zero.
  struct Case {
    const char* name;
    int protocol;
    bool convert;
    std::vector<Uda> udas;
    std::size_t expected;
  };
  const Case cases[] = {
      {"off", 7, false, kPartUdas, 0},
      {"ap214", 3, true, kPartUdas, 0},
      {"onlyPermanentId", 7, true, {{0, "OrvPermanentId", "PID", "text"}}, 0},
      {"ap242ed1", 4, true, kPartUdas, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options = UdaOptions();
    options.Protocol = c.protocol;
    options.XConvertUserProperty = c.convert;
    auto d = Export(c.udas, nullptr, options, c.name);
    ASSERT_TRUE(d);
    EXPECT_EQ(WrittenAttributes(*d).size(), c.expected);
    EXPECT_EQ(Claims(*d, kUdaLine), c.expected > 0);
  }
}

// Every component's attributes after our import of all products of the model, by name.
std::map<std::string, std::vector<Uda>> ComponentAttributes() {
  // Components without attributes get no entry. Components of the same name share one key and the
  // last one stays, so the total taken from this map fits the model only while the names differ.
  std::map<std::string, std::vector<Uda>> out;
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  if (v3_CollectAllComponentInModel(test_support::Model3(), &count, &items) != 0 || !items) return out;
  for (int i = 0; i < count; ++i) {
    char name[300] = "";
    v3_GetComponentName(items[i], sizeof name, nullptr, name);
    std::vector<Uda> udas = UdasOf(items[i]);
    if (!udas.empty()) out[name] = udas;
  }
  return out;
}

// A file of another system with product attributes of measures and numbers: its attributes
// as our import reads them survive an export and a second import unchanged, and the export
// gives every attribute property a persistent identifier of its own.
TEST_F(UserAttributeRoad, CorpusAttributesSurviveExportAndImport) {
  const std::string source = test_support::CorpusDir() + "/nist/nist_stc_06_asme1_ap242-e3.stp";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus file absent";
  // ImportLast reads whatever last names, so the foreign file is put there first and our own
  // export later.
  last = source;
  ImportLast();
  const auto first = ComponentAttributes();
  std::size_t count = 0;
  for (const auto& [name, udas] : first) count += udas.size();
  // Without this a first import that found no attributes would let the later comparisons pass on
  // empty maps.
  ASSERT_GT(count, 0u);
  const std::string vzt = dir.file("nist.vzt");
  // Writes the model that the import just left in memory, so nothing may clear it between the two
  // steps.
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);

  ov_TzVztToStepOpt options = UdaOptions();
  options.ConvertPersistentID = true;
  last = dir.file("nist.stp");
  test_support::ExportRun run = test_support::RunExport(vzt, last, options);
  ASSERT_EQ(run.write, 0) << run.report;
  auto d = test_support::ReadBack(last);
  ASSERT_TRUE(d);
  EXPECT_TRUE(Claims(*d, kUdaLine));
  EXPECT_EQ(WrittenAttributes(*d).size(), count);
  std::set<std::string> ids;
  for (stepkit::Instance* a : d->instancesOf(stepkit::entity::v5_uuid_attribute))
    EXPECT_TRUE(ids.insert(std::string(a->str(stepkit::attr::identifier).value_or(""))).second);
  // Counts only exact property definitions. A product definition shape is a subtype and can carry
  // an identifier too; counted with isa it would raise the sum above the number of attributes.
  std::size_t identifiedProperties = 0;
  for (stepkit::Instance* a : d->instancesOf(stepkit::entity::v5_uuid_attribute))
    for (stepkit::Instance* e : a->get(stepkit::attr::identified_item)->untyped().asAggregate()->refs())
      identifiedProperties += e->isExactly(stepkit::entity::property_definition) ? 1 : 0;
  EXPECT_EQ(identifiedProperties, count);

  ImportLast();
  // Both sides come from our import, so values and units are already in its own spelling and can
  // be compared exactly.
  EXPECT_EQ(ComponentAttributes(), first);
}

}  // namespace
