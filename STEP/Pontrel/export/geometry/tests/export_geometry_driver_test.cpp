// The body conversion and representation operations called on the driver directly.
#include <gtest/gtest.h>

#include <stepkit/stepkit.h>

#include "GUX2STEP.h"
#include "gux.h"

namespace {

class ExportGeometryDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    options_.Protocol = 4;
    driver_ = std::make_unique<GUX2STEP>(&options_, &store_);
    ASSERT_EQ(0, driver_->CreateDesign("body"));
    ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part_));
  }
  void TearDown() override {
    driver_.reset();
    ax_clrall();
  }
  std::size_t Count(const char* type) const { return driver_->GetDesign()->instancesOf(type).size(); }

  ov_TzVztToStepOpt options_;
  G2SConversionStore store_;
  std::unique_ptr<GUX2STEP> driver_;
  GxbPart part_;
};

TEST_F(ExportGeometryDriver, OnlyPartsGetABodyAndExternalPartsOnlyTheirOrigin) {
  G2SBodyResult result;
  ov_TzProductData data;
  GxHandle assembly = nullptr;
  GxHandle model = nullptr;
  v3_GetModel(ax_GetModel(), &model);
  ASSERT_EQ(0, v3_CreateComponent(model, V3_COMPONENT_ASSEMBLY, &assembly));
  driver_->ConvertBody(result, assembly, "Asm", data, nullptr, false);
  EXPECT_EQ(nullptr, result.MainRepresentation);
  driver_->ConvertBody(result, nullptr, "None", data, nullptr, false);
  EXPECT_EQ(nullptr, result.MainRepresentation);

  driver_->ConvertBody(result, part_.component, "Block", data, nullptr, true);
  ASSERT_TRUE(result.MainRepresentation);
  const auto items = result.MainRepresentation->agg(stepkit::attr::items)->refs();
  ASSERT_EQ(1u, items.size());
  EXPECT_TRUE(items[0]->isa(stepkit::entity::axis2_placement_3d));
  EXPECT_EQ(items[0], data.originPlacement);
  EXPECT_EQ(0u, Count("manifold_solid_brep"));
  EXPECT_EQ(0u, Count("mechanical_design_geometric_presentation_representation"));
  ASSERT_TRUE(driver_->GetModelStore().FindProductData(part_.component));
  EXPECT_EQ(result.MainRepresentation, driver_->GetModelStore().FindProductData(part_.component)->shapeRepresentation);
}

TEST_F(ExportGeometryDriver, ABodyIsRelatedToItsMainRepresentation) {
  G2SBodyResult result;
  ov_TzProductData data;
  driver_->ConvertBody(result, part_.component, "Block", data, nullptr, false);
  ASSERT_TRUE(result.MainRepresentation);
  EXPECT_TRUE(result.FurtherRepresentations.empty());
  EXPECT_EQ(1u, Count("manifold_solid_brep"));
  const auto relations = driver_->GetDesign()->instancesOf(stepkit::entity::shape_representation_relationship);
  ASSERT_EQ(1u, relations.size());
  EXPECT_EQ(result.MainRepresentation, relations[0]->ref(stepkit::attr::rep_1));
  EXPECT_TRUE(relations[0]->ref(stepkit::attr::rep_2)->isa(stepkit::entity::advanced_brep_shape_representation));
  EXPECT_EQ(1, store_.VolumeCount);
  EXPECT_EQ(6, store_.FaceCount);
  EXPECT_NE(driver_->GetModelStore().FindVolumeRepresentation(part_.volume), nullptr);
  // Each vertex is written once, however many edges use it.
  EXPECT_EQ(8u, driver_->GetModelStore().VertexPoints.size());
  EXPECT_EQ(0u, Count("mechanical_design_geometric_presentation_representation")) << "an empty one is removed";
}

TEST_F(ExportGeometryDriver, ItemsFindTheirRepresentationByKind) {
  stepkit::Design& d = *driver_->GetDesign();
  stepkit::Instance* context = driver_->GetRepresentationContext(part_.component);
  ASSERT_TRUE(context);
  std::vector<stepkit::Instance*> list;
  stepkit::Instance *solid = nullptr, *surface = nullptr, *tessellated = nullptr;
  stepkit::Instance* first = driver_->AddItemToShapeRepresentation("a", d.create(stepkit::entity::manifold_solid_brep),
                                                                   context, list, &solid, &surface, &tessellated);
  stepkit::Instance* second = driver_->AddItemToShapeRepresentation("b", d.create(stepkit::entity::brep_with_voids),
                                                                    context, list, &solid, &surface, &tessellated);
  EXPECT_EQ(first, second);
  EXPECT_EQ("b", first->str(stepkit::attr::name).value_or("")) << "the last item names a shared representation";
  EXPECT_EQ(2u, first->agg(stepkit::attr::items)->size());
  stepkit::Instance* sbsm = driver_->AddItemToShapeRepresentation(
      "s", d.create(stepkit::entity::shell_based_surface_model), context, list, &solid, &surface, &tessellated);
  EXPECT_TRUE(sbsm && sbsm->isa(stepkit::entity::manifold_surface_shape_representation));
  stepkit::Instance* wire =
      driver_->AddItemToShapeRepresentation("w", d.create(stepkit::entity::geometric_curve_set), context, list);
  EXPECT_TRUE(wire && wire->isa(stepkit::entity::geometrically_bounded_wireframe_shape_representation));
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(nullptr,
            driver_->AddItemToShapeRepresentation("x", d.create(stepkit::entity::cartesian_point), context, list));
  EXPECT_EQ(nullptr, driver_->AddItemToShapeRepresentation("x", nullptr, context, list));

  // A tessellated alternative is handed back instead of being related.
  stepkit::Instance* main = d.create(stepkit::entity::shape_representation);
  stepkit::Instance* tess = d.create(stepkit::entity::tessellated_shape_representation);
  const std::size_t before = Count("shape_representation_relationship");
  auto further = driver_->RelateBodyRepresentations(main, solid, surface, tess, list, true);
  ASSERT_EQ(1u, further.size());
  EXPECT_EQ(tess, further[0]);
  EXPECT_EQ(before + 3, Count("shape_representation_relationship"));
  EXPECT_TRUE(driver_->RelateBodyRepresentations(main, nullptr, nullptr, tess, {}, true).empty());
  EXPECT_EQ(before + 4, Count("shape_representation_relationship"));
}

}  // namespace
