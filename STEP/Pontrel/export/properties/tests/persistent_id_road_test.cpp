// Persistent identifiers through the whole export: box parts built in the neutral model,
// exported as the export program does, read back by our reader and by Open CASCADE.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stepkit/stepkit.h>

#include "G2SConversionStore.h"
#include "G2SPersistentId.h"
#include "GUX2STEP.h"
#include "gux.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/occt_read.h"

namespace {

const char kPersistentIdLine[] = "CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12";

struct Fixture {
  // Identification strings of the first part's faces, by face index (0-5); "" = none.
  std::vector<std::string> faceIds;
  std::string permanentId;  // user attribute "OrvPermanentId" of the first part's body
  bool twoParts = false;
};

bool BuildVzt(const Fixture& f, const std::string& path) {
  ax_clrall();
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0) return false;
  int count = 0;
  GxHandle* faces = nullptr;
  if (ax_GetAllFaceInBody(part.body, &count, &faces) != 0 || count != 6) return false;
  for (std::size_t i = 0; i < f.faceIds.size() && i < 6; ++i)
    if (!f.faceIds[i].empty()) v3_SetElementTextProperty(faces[i], "$Identification", f.faceIds[i].c_str());
  ax_free(&faces);
  if (!f.permanentId.empty() &&
      ax_CreateElementUserAttribute(part.body, 0, "OrvPermanentId", f.permanentId.c_str(), "text", 0) != 0)
    return false;
  if (v3_AttachModelOccTree(test_support::Model3(), part.tree) != 0) return false;
  if (f.twoParts) {
    GxbPart other;
    const double corner[3] = {50, 0, 0};
    if (gxbCreateBoxPart("Bolt", corner, nullptr, &other) != 0) return false;
    if (v3_AttachModelOccTree(test_support::Model3(), other.tree) != 0) return false;
  }
  return ax_WriteVzt(path.c_str()) == 0;
}

ov_TzVztToStepOpt IdOptions() {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = 7;
  options.ConvertPersistentID = true;
  options.ConvertUuidForAllAdvancedFaces = true;
  return options;
}

// Identifier -> the entities it names, as written.
std::map<std::string, std::vector<stepkit::Instance*>> Identifiers(const stepkit::Design& d) {
  std::map<std::string, std::vector<stepkit::Instance*>> ids;
  for (stepkit::Instance* a : d.instancesOf(stepkit::entity::v5_uuid_attribute)) {
    const stepkit::Value* item = a->get(stepkit::attr::identified_item);
    EXPECT_TRUE(item && item->typeName() == "uuid_set_item");
    auto& named = ids[std::string(a->str(stepkit::attr::identifier).value_or(""))];
    EXPECT_TRUE(named.empty()) << "identifier written twice: " << a->str(stepkit::attr::identifier).value_or("");
    if (item && item->untyped().asAggregate()) named = item->untyped().asAggregate()->refs();
  }
  return ids;
}

class PersistentIdRoad : public testing::Test {
 protected:
  test_support::ScratchDir dir{"pontrel_pid"};

  std::unique_ptr<stepkit::Design> Export(const Fixture& f, ov_TzVztToStepOpt options, const std::string& name) {
    const std::string vzt = dir.file(name + ".vzt");
    const std::string out = dir.file(name + ".stp");
    EXPECT_TRUE(BuildVzt(f, vzt));
    test_support::ExportRun run = test_support::RunExport(vzt, out, options);
    EXPECT_EQ(run.write, 0) << run.report;
    EXPECT_EQ(run.report.find("not converted"), std::string::npos) << run.report;
    last = out;
    return test_support::ReadBack(out);
  }
  std::string last;
};

// Every face and edge of two parts gets an identifier of its own, none shared, all the same in
// a second export of the same model; the header claims the practice and Open CASCADE reads the
// file as before.
TEST_F(PersistentIdRoad, EveryFaceAndEdgeHasItsOwnStableIdentifier) {
  const Fixture f{{}, "", true};
  auto first = Export(f, IdOptions(), "a");
  ASSERT_TRUE(first);
  const auto ids = Identifiers(*first);
  EXPECT_EQ(ids.size(), 2u * (6 + 12 + 2));  // faces, edges, the solid and the part's shape
  std::set<stepkit::Instance*> named;
  for (const auto& [id, entities] : ids) {
    ASSERT_EQ(entities.size(), 1u) << id;
    EXPECT_TRUE(named.insert(entities[0]).second);
  }
  for (const char* type : {"advanced_face", "edge_curve", "manifold_solid_brep", "product_definition_shape"})
    for (stepkit::Instance* e : first->instancesOf(type)) EXPECT_TRUE(named.count(e)) << type << " #" << e->id();
  const auto& description = first->header().description;
  EXPECT_NE(std::find(description.begin(), description.end(), kPersistentIdLine), description.end());

  auto second = Export(f, IdOptions(), "b");
  ASSERT_TRUE(second);
  std::vector<std::string> a, b;
  for (const auto& [id, e] : ids) a.push_back(id);
  for (const auto& [id, e] : Identifiers(*second)) b.push_back(id);
  EXPECT_EQ(a, b);

  const test_support::OcctShape shape = test_support::ReadShape(last);
  EXPECT_TRUE(shape.loaded);
  EXPECT_EQ(shape.fails, 0) << shape.failLog;
  EXPECT_EQ(shape.solids, 2);
}

// Faces sharing an identification are one identity: one shape aspect over them and one
// identifier for the group; a face with a text of its own is named by the permanent id of its
// body joined to that text (or the owning part's name and kind when asked and no permanent id).
TEST_F(PersistentIdRoad, IdentificationGroupsAndTexts) {
  struct Case {
    const char* name;
    std::string permanentId;
    bool ownerName;
    const char* uuidOfB;
  };
  const Case cases[] = {
      {"plain", "", false, "8a0ba01a-b2c2-5f79-a36c-8262f7f0d083"},         // "B"
      {"permanent", "PID", false, "8313fe68-b171-54b1-8b9b-f77db17d2511"},  // "PID B"
      {"owner", "", true, "00d782ac-d628-53ab-99d5-06647d981189"},          // "Block Part B"
      {"permanentFirst", "PID", true, "8313fe68-b171-54b1-8b9b-f77db17d2511"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options = IdOptions();
    options.UseOwnerComponentNameForUuid = c.ownerName;
    auto d = Export(Fixture{{"A", "A", "B"}, c.permanentId, false}, options, c.name);
    ASSERT_TRUE(d);
    const auto ids = Identifiers(*d);
    // group A, face B, three faces by index, edges, the solid and the part's shape
    EXPECT_EQ(ids.size(), 1u + 1u + 3u + 12u + 2u);
    ASSERT_TRUE(ids.count(c.uuidOfB));
    EXPECT_EQ(ids.at(c.uuidOfB).size(), 1u);

    // The group: one shape aspect of the part's shape over both faces, and one identifier.
    const auto aspects = d->instancesOf(stepkit::entity::shape_aspect);
    ASSERT_EQ(aspects.size(), 1u);
    EXPECT_EQ(aspects[0]->ref(stepkit::attr::of_shape),
              d->instancesOf(stepkit::entity::product_definition_shape).at(0));
    const auto usages = d->instancesOf(stepkit::entity::item_identified_representation_usage);
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0]->ref(stepkit::attr::definition), aspects[0]);
    const stepkit::Value* items = usages[0]->get(stepkit::attr::identified_item);
    ASSERT_TRUE(items && items->untyped().asAggregate());
    const auto groupFaces = items->untyped().asAggregate()->refs();
    EXPECT_EQ(groupFaces.size(), 2u);
    bool found = false;
    for (const auto& [id, entities] : ids) found = found || entities == groupFaces;
    EXPECT_TRUE(found) << "no identifier shared by the group's faces";
    // The shape aspect itself is named by a plain id attribute.
    const auto attributes = d->instancesOf(stepkit::entity::id_attribute);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0]->str(stepkit::attr::attribute_value).value_or(""), "shape_aspect.1");
    EXPECT_EQ(attributes[0]->ref(stepkit::attr::identified_item), aspects[0]);
  }
}

// Without the option, or before AP242 edition 4, no identifier is written and none is claimed;
// without the face option only edges are identified.
TEST_F(PersistentIdRoad, OptionsDecideWhatIsIdentified) {
  struct Case {
    const char* name;
    int protocol;
    bool convert, faces;
    std::size_t expected;
  };
  const Case cases[] = {
      {"off", 7, false, true, 0}, {"ed3", 6, true, true, 0}, {"edgesOnly", 7, true, false, 14}, {"all", 7, true, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options = IdOptions();
    options.Protocol = c.protocol;
    options.ConvertPersistentID = c.convert;
    options.ConvertUuidForAllAdvancedFaces = c.faces;
    auto d = Export(Fixture{}, options, c.name);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->instancesOf(stepkit::entity::v5_uuid_attribute).size(), c.expected);
    const auto& description = d->header().description;
    EXPECT_EQ(std::find(description.begin(), description.end(), kPersistentIdLine) != description.end(),
              c.expected > 0);
  }
}

// A datum axis written as an isolated curve is named by its body's permanent id and its own
// name; one the export did not write, or one outside any body, gets nothing.
TEST(PersistentIdDatumAxis, NamedByPermanentIdAndName) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  ASSERT_EQ(ax_CreateElementUserAttribute(part.body, 0, "OrvPermanentId", "PID", "text", 0), 0);
  ASSERT_EQ(ax_SetEdgeNameProperty(part.edges[0], "Axis A"), 0);
  ov_TzVztToStepOpt options = IdOptions();
  G2SConversionStore conversions;
  GUX2STEP driver(&options, &conversions);
  ASSERT_EQ(driver.CreateDesign("axis"), 0);
  stepkit::Design& d = *driver.GetDesign();
  stepkit::Instance* line = d.create(stepkit::entity::line);
  driver.ConvertDatumEntityPersistentId(part.edges[0]);  // not written: nothing
  EXPECT_TRUE(d.instancesOf(stepkit::entity::v5_uuid_attribute).empty());
  driver.GetModelStore().SetIsolatedElementItem(part.edges[0], line);
  driver.ConvertDatumEntityPersistentId(part.edges[0]);
  driver.ConvertDatumEntityPersistentId(nullptr);
  const auto attributes = d.instancesOf(stepkit::entity::v5_uuid_attribute);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0]->str(stepkit::attr::identifier).value_or(""), MakeUuidString("PID Axis A"));
  EXPECT_EQ(attributes[0]->get(stepkit::attr::identified_item)->untyped().asAggregate()->refs(),
            std::vector<stepkit::Instance*>{line});
}

}  // namespace
