// Name-based UUIDs and the entities that carry them.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "G2SPersistentId.h"

namespace {

// Vectors from the standard's own example and from an independent implementation (Python's
// uuid.uuid5 with uuid.NAMESPACE_DNS), hard-coded.
TEST(PersistentIdUuid, KnownVectorsInTheDnsNamespace) {
  struct Case {
    std::string text;
    const char* uuid;
  };
  const Case cases[] = {
      {"www.example.com", "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
      {"python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {"Block Part 7", "03469b87-c2b2-580e-8b06-9004324ce4ea"},
      {"FACE-12 \xc3\xa9", "60690a6d-5517-5da2-badc-7273a42f05e4"},  // bytes as given, no re-encoding
      {"", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      // Only the bytes before the first zero byte are the name.
      {std::string("python.org\0tail", 15), "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
  };
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string uuid = MakeUuidString(c.text);
    EXPECT_EQ(uuid, c.uuid);
    EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
  }
}

TEST(PersistentIdUuid, DistinctTextsGiveDistinctUuids) {
  std::set<std::string> seen;
  for (int i = 1; i <= 2000; ++i) EXPECT_TRUE(seen.insert(MakeUuidString("Block Part " + std::to_string(i))).second);
}

class PersistentIdConverter : public testing::Test {
 protected:
  stepkit::Design design{"ids"};
  stepkit::Instance* Edge() { return design.create(stepkit::entity::edge_curve); }
};

TEST_F(PersistentIdConverter, OneEntityGetsOneAttributeOverASetOfIt) {
  stepkit::Instance* face = design.create(stepkit::entity::advanced_face);
  G2SFreeStringIdentificationGetter getter("Block Part 7");
  EXPECT_TRUE(G2SPersistentIdConverter(&getter).Convert(face));
  auto attributes = design.instancesOf(stepkit::entity::v5_uuid_attribute);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0]->str(stepkit::attr::identifier).value_or(""), "03469b87-c2b2-580e-8b06-9004324ce4ea");
  const stepkit::Value* item = attributes[0]->get(stepkit::attr::identified_item);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->typeName(), "uuid_set_item");
  ASSERT_TRUE(item->untyped().asAggregate());
  EXPECT_EQ(item->untyped().asAggregate()->refs(), std::vector<stepkit::Instance*>{face});
}

TEST_F(PersistentIdConverter, ASetSharesOneAttributeAndSeparateCallsRepeatTheId) {
  std::vector<stepkit::Instance*> edges = {Edge(), Edge(), Edge()};
  G2SFreeStringIdentificationGetter getter("EDGE-GROUP");
  G2SPersistentIdConverter converter(&getter);
  EXPECT_TRUE(converter.ConvertSet(edges));
  EXPECT_TRUE(converter.Convert(Edge()));
  auto attributes = design.instancesOf(stepkit::entity::v5_uuid_attribute);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0]->get(stepkit::attr::identified_item)->untyped().asAggregate()->refs(), edges);
  EXPECT_EQ(attributes[0]->str(stepkit::attr::identifier), attributes[1]->str(stepkit::attr::identifier));
}

// Nothing is written for nothing to identify, nor for an empty identification string (its UUID
// is one fixed value that unrelated entities would share).
TEST_F(PersistentIdConverter, NullEmptySetAndEmptyStringWriteNothing) {
  G2SFreeStringIdentificationGetter named("A");
  G2SFreeStringIdentificationGetter empty("");
  EXPECT_FALSE(G2SPersistentIdConverter(&named).Convert(nullptr));
  EXPECT_FALSE(G2SPersistentIdConverter(&named).ConvertSet({}));
  EXPECT_FALSE(G2SPersistentIdConverter(&empty).Convert(Edge()));
  EXPECT_FALSE(G2SPersistentIdConverter(&named).AddAnchor(nullptr));
  EXPECT_FALSE(G2SPersistentIdConverter(&empty).AddAnchor(Edge()));
  EXPECT_TRUE(design.instancesOf(stepkit::entity::v5_uuid_attribute).empty());
  EXPECT_TRUE(design.anchors().empty());
}

// An anchor names the entity by its UUID in the file's anchor section, and reads back.
TEST_F(PersistentIdConverter, AnchorIsWrittenAndReadBack) {
  stepkit::Instance* edge = Edge();
  G2SFreeStringIdentificationGetter getter("python.org");
  ASSERT_TRUE(G2SPersistentIdConverter(&getter).AddAnchor(edge));
  ASSERT_EQ(design.anchors().size(), 1u);
  EXPECT_EQ(design.anchors()[0].first, "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(design.anchors()[0].second, edge);
  EXPECT_TRUE(design.instancesOf(stepkit::entity::v5_uuid_attribute).empty());
  // An anchor name names one instance: the same text again takes the next free suffix.
  stepkit::Instance* other = Edge();
  ASSERT_TRUE(G2SPersistentIdConverter(&getter).AddAnchor(other));
  ASSERT_EQ(design.anchors().size(), 2u);
  EXPECT_EQ(design.anchors()[1].first, MakeUuidString("python.org #2"));
  EXPECT_EQ(design.anchors()[1].second, other);
  design.header().schemas = {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 4 1 4 }"};
  const std::string path = testing::TempDir() + "pontrel_anchor_test.stp";
  stepkit::CollectMessages msgs;
  ASSERT_TRUE(stepkit::write(design, path, {}, msgs)) << msgs.joined();
  auto back = stepkit::read(path, {}, msgs);
  ASSERT_TRUE(back) << msgs.joined();
  ASSERT_EQ(back->anchors().size(), 2u);
  EXPECT_EQ(back->anchors()[0].first, "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  ASSERT_TRUE(back->anchors()[0].second);
  EXPECT_EQ(back->anchors()[0].second->typeName(), "edge_curve");
  std::remove(path.c_str());
}

// A UUID names one thing per design: a repeated text gets the next free suffix, and a text that
// happens to equal a suffixed one is moved on too. Empty stays empty.
TEST(PersistentIdClaim, RepeatedTextsGetTheNextFreeSuffix) {
  G2SModelStore store;
  const std::pair<const char*, const char*> claims[] = {
      {"201", "201"}, {"201", "201 #2"}, {"201 #3", "201 #3"}, {"201", "201 #4"}, {"", ""}, {"", ""}, {"101", "101"},
  };
  for (const auto& [text, expected] : claims) EXPECT_EQ(store.ClaimIdentification(text), expected) << text;
  EXPECT_EQ(store.WrittenUuids.size(), 5u);
}

}  // namespace
