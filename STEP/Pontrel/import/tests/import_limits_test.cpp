// Bounds on what a file may make the import do: nesting of geometry defined through geometry,
// and the depth and expanded size of the product structure, counted without recursion.
#include <string>

#include "S2GCurve.h"
#include "S2GInputLimits.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"

namespace {

using importtest::ParseData;

class LimitsTest : public importtest::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    run.input.Clear();
  }
};

// #10 trims #11, which trims #12, ... down to a line: `levels` curves through one another.
std::string TrimmedChain(int levels) {
  std::string s =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(1.,0.,0.));\n#3=VECTOR('',#2,1.);\n"
      "#4=LINE('',#1,#3);\n";
  for (int i = 0; i < levels; ++i) {
    const std::string basis = i + 1 == levels ? "#4" : "#" + std::to_string(11 + i);
    s += "#" + std::to_string(10 + i) + "=TRIMMED_CURVE(''," + basis +
         ",(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n";
  }
  return s;
}

TEST_F(LimitsTest, GeometryNestedPastTheLimitIsRefusedWithoutDeepRecursion) {
  {
    auto d = ParseData(TrimmedChain(20));
    ASSERT_TRUE(d);
    S2GCurve curve(run, d->byId(10), true, nullptr, nullptr, nullptr);
    EXPECT_NE(curve.curve, nullptr);
    EXPECT_FALSE(run.input.Refused());
  }
  // far deeper than any stack would take through the loaders
  auto d = ParseData(TrimmedChain(100000));
  ASSERT_TRUE(d);
  S2GCurve curve(run, d->byId(10), true, nullptr, nullptr, nullptr);
  EXPECT_EQ(curve.curve, nullptr);
  EXPECT_TRUE(run.input.Refused());
}

// Each run keeps its own guard: a limit, a refusal or a depth in one run is nothing to another
// alive beside it.
TEST_F(LimitsTest, RunsKeepTheirOwnGuards) {
  auto d = ParseData(TrimmedChain(10));
  ASSERT_TRUE(d);
  S2GRunContext other;
  run.input.SetGeometryLimit(5);
  {
    S2GCurve strict(run, d->byId(10), true, nullptr, nullptr, nullptr);
    S2G::ProductNesting product(other.input);
    S2GCurve usual(other, d->byId(10), true, nullptr, nullptr, nullptr);
    EXPECT_EQ(strict.curve, nullptr);
    EXPECT_NE(usual.curve, nullptr);
    EXPECT_EQ(run.input.ProductDepth(), 0u);
    EXPECT_EQ(other.input.ProductDepth(), 1u);
  }
  EXPECT_TRUE(run.input.Refused());
  EXPECT_FALSE(other.input.Refused());
  EXPECT_EQ(other.input.ProductDepth(), 0u);
  run.input.Clear();
  EXPECT_FALSE(run.input.Refused());
}

TEST_F(LimitsTest, ChainedRepresentationsAreCollectedWithoutRecursion) {
  // SR0 related to SR1, SR1 to SR2, ...: each listed once, in the order met
  const int n = 100000;
  std::string s = "#1=REPRESENTATION_CONTEXT('','');\n";
  for (int i = 0; i <= n; ++i) s += "#" + std::to_string(10 + 2 * i) + "=SHAPE_REPRESENTATION('',(),#1);\n";
  for (int i = 0; i < n; ++i)
    s += "#" + std::to_string(11 + 2 * i) + "=SHAPE_REPRESENTATION_RELATIONSHIP('','',#" + std::to_string(10 + 2 * i) +
         ",#" + std::to_string(12 + 2 * i) + ");\n";
  auto d = ParseData(s);
  ASSERT_TRUE(d);
  std::vector<stepkit::Instance*> list;
  EXPECT_EQ(CollectShapeRepresentations(false, list, d->byId(10)), 0);
  ASSERT_EQ(list.size(), size_t(n + 1));
  EXPECT_EQ(list.front()->id(), 10u);
  EXPECT_EQ(list.back()->id(), uint64_t(10 + 2 * n));
}

// P0 uses P1 twice; P1 places P2 three times through mapped items of its shape; `closing`
// adds a use of P0 by P2, a cycle.
std::string ThreeProducts(bool closing) {
  std::string s =
      "#1=APPLICATION_CONTEXT('automotive_design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n#4=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#5=AXIS2_PLACEMENT_3D('',#4,$,$);\n#6=REPRESENTATION_CONTEXT('','');\n";
  for (int p = 0; p < 3; ++p) {
    const int b = 10 * (p + 1);
    s += "#" + std::to_string(b) + "=PRODUCT('P" + std::to_string(p) + "','','',(#2));\n#" + std::to_string(b + 1) +
         "=PRODUCT_DEFINITION_FORMATION('','',#" + std::to_string(b) + ");\n#" + std::to_string(b + 2) +
         "=PRODUCT_DEFINITION('design','',#" + std::to_string(b + 1) + ",#3);\n#" + std::to_string(b + 3) +
         "=PRODUCT_DEFINITION_SHAPE('','',#" + std::to_string(b + 2) + ");\n#" + std::to_string(b + 5) +
         "=SHAPE_DEFINITION_REPRESENTATION(#" + std::to_string(b + 3) + ",#" + std::to_string(b + 4) + ");\n";
  }
  s += "#14=SHAPE_REPRESENTATION('',(#5),#6);\n#24=SHAPE_REPRESENTATION('',(#5,#40,#41,#42),#6);\n"
       "#34=SHAPE_REPRESENTATION('',(#5),#6);\n#39=REPRESENTATION_MAP(#5,#34);\n"
       "#40=MAPPED_ITEM('',#39,#5);\n#41=MAPPED_ITEM('',#39,#5);\n#42=MAPPED_ITEM('',#39,#5);\n"
       "#50=NEXT_ASSEMBLY_USAGE_OCCURRENCE('a','','',#12,#22,$);\n"
       "#51=NEXT_ASSEMBLY_USAGE_OCCURRENCE('b','','',#12,#22,$);\n";
  if (closing) s += "#52=NEXT_ASSEMBLY_USAGE_OCCURRENCE('c','','',#32,#12,$);\n";
  return s;
}

TEST_F(LimitsTest, ProductStructureIsMeasuredThroughUsesAndMappedItems) {
  // P2: 1 occurrence, P1: 1 + 3, P0: 1 + 2 x 4; 14 in all, three levels deep
  struct Case {
    bool cycle;
    uint32_t depth;
    uint64_t occurrences;
    bool within;
  };
  const Case cases[] = {
      {false, 3, 14, true}, {false, 2, 14, false}, {false, 3, 13, false}, {true, 3, 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " levels, " + std::to_string(c.occurrences) + " occurrences" +
                 (c.cycle ? ", cycle" : ""));
    run.input.Clear();
    auto d = ParseData(ThreeProducts(c.cycle));
    ASSERT_TRUE(d);
    S2G::InputLimits limits;
    limits.maxProductDepth = c.depth;
    limits.maxOccurrences = c.occurrences;
    EXPECT_EQ(S2G::CheckProductStructure(run.input, *d, limits), c.within);
    EXPECT_EQ(run.input.Refused(), !c.within);
  }
}

}  // namespace
