// Shape-representation dispatch: what reaches the loaders, and which representations a part
// keeps for each choice of exact and tessellated geometry.
#include <filesystem>

#include "import_test_support.h"

using namespace importtest;

namespace {

class ImportDispatchTest : public ImportTest {};

TEST_F(ImportDispatchTest, SurfaceModelUnderSolidRepresentationIsRefusedUnlessAsked) {
  struct Case {
    int32_t convertInvalid;
    bool refused;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SetUp();
    options.ConvertInvalidElements = c.convertInvalid;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Import(FixturePath("dispatch.stp")), 0);
    std::string out = testing::internal::GetCapturedStdout();
    bool refused = out.find("shell_based_surface_model(entity ID = 60) under advanced_brep_shape_representation "
                            "is invalid.") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << out;
    EXPECT_EQ(Components().size(), 1u);
  }
}

// Geometric sets of a wireframe representation reach their loader: the points of the two
// sets stand alone in the part's body, and nothing is left unconverted.
TEST_F(ImportDispatchTest, WireframeGeometricSetsBecomeLoosePoints) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(FixturePath("point_sets.stp")), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not converted"), std::string::npos) << out;
  ASSERT_EQ(Components().size(), 1u);
  GxHandle body = STEPUtil::GetComponentBody(Components()[0]);
  int count = 0;
  GxHandle* vertices = nullptr;
  AxFreeGuard<GxHandle> guard(&vertices);
  ASSERT_EQ(ax_GetAllIsoVertex(body, &count, &vertices), 0);
  EXPECT_EQ(count, 2);
}

int BodyFaceCount(GxHandle brep) {
  GxHandle body = nullptr;
  int faces = 0;
  if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return -1;
  ax_GetBodyFaceNum(body, &faces);
  return faces;
}

TEST_F(ImportDispatchTest, GeometryTypeChoosesExactOrTessellatedRepresentations) {
  const std::string box = SourceDir() + "/../shared/corpus/occt_written/box-ap214.stp";
  if (!std::filesystem::exists(box)) GTEST_SKIP() << "no corpus";
  struct Case {
    int32_t geometryType;
    bool brep;
    bool polygonRep;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, false}};
  for (const Case& c : cases) {
    SetUp();
    options.ConvertGeometryType = c.geometryType;
    ASSERT_EQ(Import(box), 0);
    std::vector<GxHandle> components = Components();
    ASSERT_EQ(components.size(), 1u);
    STEP2GUX driver(options);
    GxHandle brep = driver.FindBrep(components[0]);
    EXPECT_EQ(brep != nullptr, c.brep) << c.geometryType;
    if (c.brep) {
      EXPECT_EQ(BodyFaceCount(brep), 6) << c.geometryType;
    }
    // a box has no tessellated shape: with both kinds asked for, the polygon side is dropped
    EXPECT_EQ(driver.FindPolygonRep(components[0]) != nullptr, c.polygonRep) << c.geometryType;
  }
}

// Each kind of shape representation reaches the loader of its kind: a subtype is taken by its
// own loader before the plain shape representation's, and a draughting model by none.
TEST(ImportDispatchTable, EachRepresentationKindHasItsLoader) {
  auto design = ParseData(
      "#9=GEOMETRIC_REPRESENTATION_CONTEXT('','',3);\n"
      "#1=ADVANCED_BREP_SHAPE_REPRESENTATION('',(),#9);\n"
      "#2=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(),#9);\n"
      "#3=EDGE_BASED_WIREFRAME_SHAPE_REPRESENTATION('',(),#9);\n"
      "#4=GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION('',(),#9);\n"
      "#5=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(),#9);\n"
      "#6=CONSTRUCTIVE_GEOMETRY_REPRESENTATION('',(),#9);\n"
      "#7=SHELL_BASED_WIREFRAME_SHAPE_REPRESENTATION('',(),#9);\n"
      "#8=FACETED_BREP_SHAPE_REPRESENTATION('',(),#9);\n"
      "#10=TESSELLATED_SHAPE_REPRESENTATION('',(),#9);\n"
      "#11=SHAPE_REPRESENTATION('',(),#9);\n"
      "#12=(DRAUGHTING_MODEL()REPRESENTATION('',(),#9)SHAPE_REPRESENTATION());\n"
      "#13=(DRAUGHTING_MODEL()REPRESENTATION('',(),#9)SHAPE_REPRESENTATION()TESSELLATED_SHAPE_REPRESENTATION());\n"
      "#14=REPRESENTATION('',(),#9);\n"
      "#15=DRAUGHTING_MODEL('',(),#9);\n",
      "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  struct Case {
    uint64_t id;
    const char* loader;  // null: no loader
  } cases[] = {
      {1, "LoadAdvancedBrepItems"},   {2, "LoadManifoldSurfaceItems"},     {3, "LoadEdgeWireframeItems"},
      {4, "LoadGeometricSetItems"},   {5, "LoadGeometricSetItems"},        {6, "LoadConstructiveGeometryItems"},
      {7, "LoadShellWireframeItems"}, {8, "LoadFacetedBrepItems"},         {10, "LoadTessellatedShapeItems"},
      {11, "LoadPlainShapeItems"},    {12, nullptr},                       {13, nullptr},
      {14, nullptr},                  {15, nullptr},
  };
  for (const Case& c : cases) {
    const stepkit::Instance* representation = design->byId(c.id);
    ASSERT_NE(representation, nullptr) << "#" << c.id;
    const char* loader = STEP2GUX::ShapeLoaderName(representation);
    EXPECT_STREQ(loader, c.loader) << "#" << c.id;
  }
}

}  // namespace
