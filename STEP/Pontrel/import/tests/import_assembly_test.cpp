// Products, assemblies, instances and placements of small hand-written files, checked
// against matrices worked out by hand.
#include <algorithm>
#include <cstring>

#include "import_test_support.h"

using namespace importtest;

namespace {

class ImportAssemblyTest : public ImportTest {};

const Child* Named(const std::vector<Child>& children, const std::string& name) {
  for (const Child& c : children)
    if (c.name == name) return &c;
  return nullptr;
}

TEST_F(ImportAssemblyTest, PartBecomesOneTopPartWithItsProductData) {
  options.XConvertSystemProperty = true;
  ASSERT_EQ(Import(FixturePath("part.stp")), 0);
  std::vector<GxHandle> components = Components();
  ASSERT_EQ(components.size(), 1u);
  GxHandle part = components[0];
  int type = 0;
  v3_GetComponentType(part, &type);
  EXPECT_EQ(type, V3_COMPONENT_PART);
  EXPECT_EQ(ComponentName(part), "BLK-1");
  ASSERT_EQ(TopTrees().size(), 1u);

  auto text = [&](int (*getter)(GxHandle, int, int*, char*)) {
    char buffer[300] = "";
    getter(part, sizeof buffer, nullptr, buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(text(v3_GetComponentPartNumber), "BLK-1");
  EXPECT_EQ(text(v3_GetComponentPartName), "Block");
  EXPECT_EQ(text(v3_GetComponentDescription), "a block");
  EXPECT_EQ(text(v3_GetComponentPartDefinition), "design");
  EXPECT_EQ(text(v3_GetComponentPartRevision), "B");
  EXPECT_EQ(text(v3_GetComponentPartComment), "second issue");
  EXPECT_EQ(text(v3_GetComponentPartSource), "Bought");
}

TEST_F(ImportAssemblyTest, TwoLevelAssemblyKeepsItsStructureAndPlacements) {
  ASSERT_EQ(Import(FixturePath("asm2.stp")), 0);
  // one component per product: the part used twice is shared
  std::vector<GxHandle> components = Components();
  ASSERT_EQ(components.size(), 3u);
  GxHandle top = ComponentNamed("TOP"), sub = ComponentNamed("SUB"), part = ComponentNamed("PRT");
  ASSERT_TRUE(top && sub && part);
  int type = 0;
  v3_GetComponentType(top, &type);
  EXPECT_EQ(type, V3_COMPONENT_ASSEMBLY);
  v3_GetComponentType(sub, &type);
  EXPECT_EQ(type, V3_COMPONENT_ASSEMBLY);
  v3_GetComponentType(part, &type);
  EXPECT_EQ(type, V3_COMPONENT_PART);

  // the root assembly is converted as an assembly: the only top tree is its own
  std::vector<GxHandle> tops = TopTrees();
  ASSERT_EQ(tops.size(), 1u);
  EXPECT_EQ(tops[0], TreeOf(top));

  // SUB in TOP: item 1 (SUB's origin) carried onto T1 at (100,0,0), x along +y
  std::vector<Child> inTop = ChildrenOf(top);
  ASSERT_EQ(inTop.size(), 1u);
  EXPECT_EQ(inTop[0].name, "sub");  // the usage's name before its id
  EXPECT_EQ(inTop[0].component, "SUB");
  ExpectMatrix(inTop[0].transform, {0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, 0}, "SUB-1");

  std::vector<Child> inSub = ChildrenOf(sub);
  ASSERT_EQ(inSub.size(), 2u);
  // mapped item: target S1 at (10,20,0) with z along +x, times the inverse of the map
  // origin P1 at (0,0,5): the origin's -5 along S1's z moves the part to (5,20,0)
  const Child* mapped = Named(inSub, "PRT-1");
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->component, "PRT");
  ExpectMatrix(mapped->transform, {0, 0, 1, 5, 1, 0, 0, 20, 0, 1, 0, 0}, "PRT-1");
  // id " " and no name: the reference designator names it; P2 at (1,0,0) carried onto
  // S2 at (0,0,50) turned half round z: translation (1,0,50)
  const Child* second = Named(inSub, "R7");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->component, "PRT");
  ExpectMatrix(second->transform, {-1, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 50}, "R7");
}

TEST_F(ImportAssemblyTest, PartUsedTwiceTakesOneMappedItemPerUsage) {
  ASSERT_EQ(Import(FixturePath("asm_twice.stp")), 0);
  ASSERT_EQ(Components().size(), 2u);
  GxHandle assembly = ComponentNamed("ASM");
  ASSERT_NE(assembly, nullptr);
  ASSERT_EQ(TopTrees().size(), 1u);
  std::vector<Child> children = ChildrenOf(assembly);
  ASSERT_EQ(children.size(), 2u);
  const Child* first = Named(children, "BOLT:1");
  const Child* second = Named(children, "BOLT:2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->component, "BOLT");
  EXPECT_EQ(second->component, "BOLT");
  ExpectMatrix(first->transform, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}, "BOLT:1");
  ExpectMatrix(second->transform, {-1, 0, 0, 0, 0, -1, 0, 20, 0, 0, 1, 0}, "BOLT:2");
}

TEST_F(ImportAssemblyTest, UnknownSchemaStillConverts) {
  ASSERT_EQ(Import(FixturePath("unknown_schema.stp")), 0);
  EXPECT_EQ(run.headerSchemaKind, 0);
  EXPECT_EQ(run.schemaString, "STEP MY_OWN_SCHEMA");
  ASSERT_EQ(Components().size(), 1u);
  EXPECT_EQ(ComponentName(Components()[0]), "LONE");
}

TEST_F(ImportAssemblyTest, FileWithoutProductGivesOnePartNamedAfterTheFile) {
  ASSERT_EQ(Import(FixturePath("no_product.stp")), 0);
  EXPECT_EQ(run.headerSchemaKind, 1);
  std::vector<GxHandle> components = Components();
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(ComponentName(components[0]), "no_product");
  EXPECT_EQ(TopTrees().size(), 1u);
}

TEST_F(ImportAssemblyTest, ProductNameFilterDropsOtherParts) {
  std::strcpy(options.ConvertStepProductName, "nothing-like-this");
  ASSERT_EQ(Import(FixturePath("part.stp")), 0);
  EXPECT_TRUE(Components().empty());
}

TEST_F(ImportAssemblyTest, SharedSubAssemblyInInchesAndReversedRelationship) {
  ASSERT_EQ(Import(FixturePath("asm_inch.stp")), 0);
  // the sub-assembly used twice is one component with one tree
  ASSERT_EQ(Components().size(), 3u);
  GxHandle top = ComponentNamed("TOP"), sub = ComponentNamed("SUB");
  ASSERT_TRUE(top && sub);
  int trees = 0;
  GxHandle* array = nullptr;
  AxFreeGuard<GxHandle> guard(&array);
  ASSERT_EQ(v3_GetComponentAllOccTree(sub, &trees, &array), 0);
  EXPECT_EQ(trees, 1);

  // translations in the top's inches become millimetres; rotations stay as they are
  std::vector<Child> inTop = ChildrenOf(top);
  ASSERT_EQ(inTop.size(), 2u);
  const Child* a = Named(inTop, "SUB-A");
  const Child* b = Named(inTop, "SUB-B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->component, "SUB");
  EXPECT_EQ(b->component, "SUB");
  ExpectMatrix(a->transform, {1, 0, 0, 25.4, 0, 1, 0, 50.8, 0, 0, 1, 0}, "SUB-A");
  ExpectMatrix(b->transform, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 76.2}, "SUB-B");

  // rep_1 is the sub-assembly's own shape: the operator carries S1 onto the part's origin,
  // so the part sits at S1, (10,0,0) in millimetres
  std::vector<Child> inSub = ChildrenOf(sub);
  ASSERT_EQ(inSub.size(), 1u);
  EXPECT_EQ(inSub[0].component, "PRT");
  ExpectMatrix(inSub[0].transform, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}, "PRT-1");
}

// Placements as other systems write them: each instance of the part PRT in the assembly
// ASM, with the matrix worked out by hand.
struct PlacementCase {
  const char* file;
  const char* instance;
  std::vector<double> rows12;
};
const std::vector<PlacementCase> kPlacements = {
    // the part's P1 at (0,0,5) carried onto A1 at (100,0,0) turned 90 degrees about z; where
    // rep_1 names the assembly's shape the operator carries the assembly's frame onto the
    // part's, whatever shape its items lie in, and the part is placed by its inverse (as whole
    // assemblies of such files hold together)
    {"asm_rep_order.stp", "USUAL", {0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, -5}},
    {"asm_rep_order.stp", "SWAPPED", {0, 1, 0, 0, -1, 0, 0, 100, 0, 0, 1, 5}},
    // a mapped item in the occurrence's own shape: the map origin P1 lands on the item's
    // target, A1 as above, or A2 at (0,0,40)
    {"asm_occ_mapped.stp", "BY-RELATION", {0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, -5}},
    {"asm_occ_mapped.stp", "BY-DEFINITION", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 35}},
};

TEST_F(ImportAssemblyTest, PlacementsAsOtherSystemsWriteThem) {
  for (const PlacementCase& c : kPlacements) {
    SCOPED_TRACE(c.instance);
    SetUp();
    ASSERT_EQ(Import(FixturePath(c.file)), 0);
    GxHandle assembly = ComponentNamed("ASM");
    ASSERT_NE(assembly, nullptr);
    std::vector<Child> children = ChildrenOf(assembly);
    EXPECT_EQ(children.size(), 2u);
    const Child* child = Named(children, c.instance);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->component, "PRT");
    ExpectMatrix(child->transform, c.rows12, c.instance);
  }
}

// An instance is named by its usage's name, as readers show it; by the id when the name is blank
// or the placeholder one writer gives every usage; by the reference designator when both are
// blank.
TEST_F(ImportAssemblyTest, InstanceNameIsTheUsagesNameBeforeItsId) {
  const std::string usage = "#130=NEXT_ASSEMBLY_USAGE_OCCURRENCE('SUB-1','sub','',#102,#112,$);";
  const struct {
    const char* written;
    const char* name;
  } cases[] = {
      {"('SUB-1','sub','',#102,#112,$)", "sub"},
      {"('SUB-1',' ','',#102,#112,$)", "SUB-1"},
      {"('SUB-1','Next assembly relationship','',#102,#112,$)", "SUB-1"},
      {"(' ','','',#102,#112,'R9')", "R9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    SetUp();
    const std::string path = FixtureVariant(
        "asm2.stp", usage, std::string("#130=NEXT_ASSEMBLY_USAGE_OCCURRENCE") + c.written + ";", "asm2_named.stp");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Import(path), 0);
    GxHandle top = ComponentNamed("TOP");
    ASSERT_NE(top, nullptr);
    std::vector<Child> children = ChildrenOf(top);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].name, c.name);
  }
}

TEST_F(ImportAssemblyTest, InvisibleAssemblyShapeHidesItsInstancesWhenAsked) {
  for (bool convertVisibility : {true, false}) {
    SetUp();
    options.ConvertVisibility = convertVisibility;
    ASSERT_EQ(Import(FixturePath("asm_hidden.stp")), 0);
    GxHandle assembly = ComponentNamed("ASM");
    ASSERT_NE(assembly, nullptr);
    std::vector<Child> children = ChildrenOf(assembly);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].display, convertVisibility ? 0 : 1);
    ExpectMatrix(children[0].transform, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}, "BOLT:1");
  }
}

TEST_F(ImportAssemblyTest, UsageWithoutAssemblyHidesItsPartUnlessAsked) {
  struct Case {
    int32_t convertInvalid;
    size_t components;
  } cases[] = {{1, 1}, {1 | 4, 2}};
  for (const Case& c : cases) {
    SetUp();
    options.ConvertInvalidElements = c.convertInvalid;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Import(FixturePath("nauo_null.stp")), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Components().size(), c.components) << c.convertInvalid;
    bool skipped = out.find("relating_product_definition is null, skip convert "
                            "next_assembly_usage_occurrence(entity ID = 130).") != std::string::npos;
    EXPECT_EQ(skipped, (c.convertInvalid & 4) == 0) << out;
    // a product definition without its product is reported and passed over
    EXPECT_NE(out.find("Entity Type : product_definition / Entity ID : 141"), std::string::npos) << out;
  }
}

TEST_F(ImportAssemblyTest, ContextToleranceIsClampedToTheAllowedRange) {
  struct Case {
    double minimum, maximum;
    double tolerance;
    const char* message;
  } cases[] = {
      {0.0, 0.0, 0.001, nullptr},
      {0.01, 0.0, 0.01, "0.001 mm < 0.01 mm. Reset to 0.01 mm"},
      {0.0, 0.0005, 0.0005, "0.001 mm > 0.0005 mm. Reset to 0.0005 mm"},
  };
  for (const Case& c : cases) {
    SetUp();
    options.MinAllowableFileTol = c.minimum;
    options.MaxAllowableFileTol = c.maximum;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Import(FixturePath("part.stp")), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(run.units.pointTolerance, c.tolerance, 1e-15);
    if (c.message) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
  }
}

// Each import run holds its own record of units and tolerances: files in inches and in metres
// read one after the other in one process each leave their own factor and tolerance (in file units:
// 1e-6 m as the file says; the inch file's 1e-5 inch raised to the 0.001 mm the import works
// to), with nothing left over from the file before, and the tolerance records the loaders get
// follow it.
TEST_F(ImportAssemblyTest, UnitStateFollowsEachFileReadInOneProcess) {
  struct Case {
    const char* file;
    double lengthFactor;
    double pointToleranceMm;
  } cases[] = {
      {"box_inch.stp", 25.4, 0.001},
      {"box_metre.stp", 1000.0, 0.001},
      {"box_inch.stp", 25.4, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ax_clrall();  // a new model
    ASSERT_EQ(Import(FixturePath(c.file)), 0);
    EXPECT_DOUBLE_EQ(run.units.lengthFactor, c.lengthFactor);
    EXPECT_DOUBLE_EQ(run.units.angleFactor, 1.0);
    const double pointTolerance = c.pointToleranceMm / c.lengthFactor;
    EXPECT_NEAR(run.units.pointTolerance, pointTolerance, 1e-9 * pointTolerance);
    double file[3], scaled[3];
    STEPUtil::GetDefaultTolerances(run.units, file);
    STEPUtil::GetScaledTolerances(run.units, scaled);
    EXPECT_EQ(file[0], run.units.pointTolerance);
    EXPECT_EQ(file[2], run.units.approximationTolerance);
    EXPECT_NEAR(scaled[0], c.pointToleranceMm, 1e-9 * c.pointToleranceMm);
    EXPECT_DOUBLE_EQ(scaled[2], c.lengthFactor * run.units.approximationTolerance);
  }
  // a run after them starts from the defaults, not from what the last one read
  STEP2GUX next(options);
  EXPECT_EQ(next.Run().units.lengthFactor, 1.0);
  EXPECT_EQ(next.Run().units.pointTolerance, 0.001);
  EXPECT_EQ(next.Run().units.approximationTolerance, 0.0005);
}

}  // namespace
