// Entity queries, occurrence walks and box arithmetic.
#include <gtest/gtest.h>

#include "STEPUtil.h"
#include "gux.h"
#include "step_fixture.h"

namespace {

class PontrelInterfaceQuery : public ::testing::Test {
 protected:
  itest::StepBuilder b;
  stepkit::Instance* Measure(double v) {
    auto* u = b.SiUnit({"length_unit", "named_unit", "si_unit"}, "milli", "metre");
    return b.Measure("length_measure_with_unit", "length_measure", v, u);
  }
};

TEST_F(PontrelInterfaceQuery, ReferencingEntities) {
  stepkit::Instance* m = Measure(1.0);
  stepkit::Instance* other = Measure(2.0);
  auto* q = b.design.create(stepkit::entity::measure_qualification);
  q->set(stepkit::attr::name, "");
  q->set(stepkit::attr::description, "");
  q->set(stepkit::attr::qualified_measure, m);
  auto* f = b.design.create(stepkit::entity::value_format_type_qualifier);
  f->set(stepkit::attr::format_type, "NR2 1.2");
  q->newAgg(stepkit::attr::qualifiers).push(f);
  auto* rep = b.design.create(stepkit::entity::representation);
  rep->set(stepkit::attr::name, "");
  rep->newAgg(stepkit::attr::items).push(other).push(m);

  std::vector<stepkit::Instance*> found;
  EXPECT_EQ(STEPUtil::CollectReferencingEntities(m, stepkit::entity::measure_qualification, found), 1u);
  EXPECT_EQ(STEPUtil::CollectReferencingEntities(m, stepkit::entity::representation, found), 2u);
  EXPECT_EQ(found[1], rep);
  found.clear();
  EXPECT_TRUE(STEPUtil::CollectReferencingEntitiesByAttribute(m, stepkit::entity::measure_qualification,
                                                              stepkit::attr::qualified_measure, found));
  EXPECT_EQ(found, std::vector<stepkit::Instance*>{q});
  EXPECT_FALSE(STEPUtil::CollectReferencingEntitiesByAttribute(m, "no_such_type", stepkit::attr::x, found));
  EXPECT_FALSE(STEPUtil::CollectReferencingEntitiesByAttribute(nullptr, stepkit::entity::representation,
                                                               stepkit::attr::items, found));

  EXPECT_EQ(STEPUtil::FindReferencingEntityByAttribute(m, stepkit::entity::measure_qualification,
                                                       stepkit::attr::qualified_measure),
            q);
  EXPECT_EQ(STEPUtil::FindReferencingEntity(m, stepkit::entity::representation), rep);
  EXPECT_EQ(STEPUtil::FindReferencingEntity(other, stepkit::entity::measure_qualification), nullptr);
  EXPECT_EQ(STEPUtil::GetValueFormatQualifier(m), f);
  EXPECT_EQ(STEPUtil::GetValueFormatQualifier(other), nullptr);
}

TEST_F(PontrelInterfaceQuery, ReferrerThroughAnotherAttributeIsNotTakenForTheNamedOne) {
  // A shape_aspect_relationship refers to a through relating_shape_aspect only.
  auto* a = b.design.create(stepkit::entity::shape_aspect);
  auto* c = b.design.create(stepkit::entity::shape_aspect);
  auto* rel = b.design.create(stepkit::entity::shape_aspect_relationship);
  rel->set(stepkit::attr::name, "");
  rel->set(stepkit::attr::relating_shape_aspect, a);
  rel->set(stepkit::attr::related_shape_aspect, c);
  EXPECT_EQ(STEPUtil::FindReferencingEntityByAttribute(a, stepkit::entity::shape_aspect_relationship,
                                                       stepkit::attr::relating_shape_aspect),
            rel);
  EXPECT_EQ(STEPUtil::FindReferencingEntityByAttribute(a, stepkit::entity::shape_aspect_relationship,
                                                       stepkit::attr::related_shape_aspect),
            nullptr);
  EXPECT_EQ(STEPUtil::FindReferencingEntity(a, stepkit::entity::shape_aspect_relationship), rel);
}

TEST(PontrelInterfaceBoxes, CornersAndExtents) {
  const double box[6] = {0, 0, 0, 1, 2, 3};
  double c[24];
  STEPUtil::GetBoxCorners(box, c);
  const double expected[24] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 0, 1, 0, 3, 0, 2, 3, 1, 2, 3};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(c[i], expected[i]) << i;
  const double origin[3] = {1, 0, 0}, dir[3] = {1, 0, 0};
  double mn = 9, mx = 9;
  STEPUtil::GetBoxExtent(box, origin, dir, &mn, &mx);
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(mx, 0);
  const double diagonal[3] = {0, 0.6, 0.8};
  STEPUtil::GetBoxExtentAlongDirection(box, box + 3, origin, diagonal, &mn, &mx);
  EXPECT_DOUBLE_EQ(mn, 0);
  EXPECT_DOUBLE_EQ(mx, 3.6);
}

class PontrelInterfaceWalks : public ::testing::Test {
 protected:
  PontrelInterfaceWalks() {
    ax_clrall();
    gxbCreateBoxPart("Block", nullptr, nullptr, &part);
    gxbCreateAssemblyOfTwo("Pair", part, nullptr, nullptr, &assembly);
  }
  ~PontrelInterfaceWalks() override { ax_clrall(); }
  GxbPart part;
  GxbAssembly assembly;
};

TEST_F(PontrelInterfaceWalks, ComponentsAndInstances) {
  EXPECT_EQ(STEPUtil::GetAssemblyChildInstances(part.component).size(), 0u);
  std::vector<GxHandle> children = STEPUtil::GetAssemblyChildInstances(assembly.component);
  ASSERT_EQ(children.size(), 2u);  // the sibling ring lists each child once
  EXPECT_EQ(children[0], assembly.instances[0]);
  EXPECT_EQ(children[1], assembly.instances[1]);
  EXPECT_EQ(STEPUtil::GetOccInstComponent(children[1]), part.component);
  EXPECT_EQ(STEPUtil::GetComponentBody(part.component), part.body);
  EXPECT_EQ(STEPUtil::GetComponentBody(assembly.component), nullptr);
  EXPECT_NE(STEPUtil::GetComponentRootOccurrence(assembly.component), nullptr);
  EXPECT_EQ(STEPUtil::GetComponentUsedRepresentation(part.component), part.brep);
  EXPECT_EQ(STEPUtil::GetElementOwnerComponent(v3_CastOccTreeToElementOwner(assembly.tree)), assembly.component);
  EXPECT_EQ(STEPUtil::GetElementOwnerComponent(v3_CastCompRepToElementOwner(part.brep)), part.component);
  EXPECT_EQ(STEPUtil::GetElementOwnerComponent(nullptr), nullptr);
}

TEST_F(PontrelInterfaceWalks, OccurrenceByInstancePath) {
  GxHandle root = STEPUtil::GetComponentRootOccurrence(assembly.component);
  GxHandle partRoot = STEPUtil::GetComponentRootOccurrence(part.component);
  // An empty path: the occurrence itself when its tree is the component's.
  EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(assembly.component, {}, root), root);
  EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(part.component, {}, root), nullptr);
  EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(part.component, {}, partRoot), partRoot);
  // The part's occurrence in the assembly's tree, reached through each instance.
  for (GxHandle instance : assembly.instances) {
    GxHandle placed = nullptr;
    ASSERT_EQ(v3_GetOccInstChildOccurrence(instance, &placed), 0);
    EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(assembly.component, {instance}, partRoot), placed);
  }
  EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(assembly.component, {nullptr}, partRoot), nullptr);
  EXPECT_EQ(STEPUtil::FindOccurrenceByInstancePath(assembly.component, {assembly.instances[0], assembly.instances[0]},
                                                   partRoot),
            nullptr);
}

}  // namespace
