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

// Content whose loader is not built is named once per kind, as a warning, and the rest of the
// file still converts; the next run is told again.
TEST_F(ImportDispatchTest, ContentNotYetConvertedIsNamedOncePerKind) {
  for (int run = 0; run < 2; ++run) {
    SetUp();
    testing::internal::CaptureStdout();
    ASSERT_EQ(Import(FixturePath("pending.stp")), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string warning = "WARNING: Geometric sets not converted";
    const std::size_t first = out.find(warning);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
    EXPECT_EQ(Components().size(), 1u);
  }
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

}  // namespace
