// User-defined attributes: general-form properties of an entity become user attributes of a
// component or element with the right value text, value type and type word; the older
// property form; refused items are logged and do not stop the rest.
#include <memory>
#include <string>
#include <vector>

#include "NotConverted.h"
#include "PontrelSettings.h"
#include "S2GUserAttribute.h"
#include "gux_builder.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"
#include "test_support/report_capture.h"
#include "test_support/user_attributes.h"

namespace {

std::unique_ptr<stepkit::Design> Parse(const std::string& data) {
  return importtest::ParseData(data, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
}

using test_support::Uda;

std::vector<Uda> ElementUdas(GxHandle element) { return test_support::UdasOf(element); }

// #1 is the owner; each case adds one general-form property whose representation holds the
// item #30 (and more).
std::string Property(const std::string& generalName, const std::string& items, const std::string& itemsList) {
  return "#1=SHAPE_ASPECT('face aspect','',$,.F.);\n"
         "#10=PROPERTY_DEFINITION('Color','',#1);\n"
         "#11=GENERAL_PROPERTY('1','" + generalName + "',$);\n"
         "#12=GENERAL_PROPERTY_ASSOCIATION('','',#11,#10);\n"
         "#13=REPRESENTATION_CONTEXT('','');\n"
         "#14=REPRESENTATION('',(" + itemsList + "),#13);\n"
         "#15=PROPERTY_DEFINITION_REPRESENTATION(#10,#14);\n"
         "#20=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
         "#21=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n" + items;
}

class ImportAttributeTest : public importtest::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  }
  GxbPart part;
};

TEST_F(ImportAttributeTest, EachItemKindGivesItsValueTypeAndWord) {
  struct Case {
    const char* what;
    std::string items;
    std::string list;
    std::vector<Uda> expected;
  };
  const Case cases[] = {
      {"text", "#30=DESCRIPTIVE_REPRESENTATION_ITEM('v','red');\n", "#30", {{0, "Color", "red", "text"}}},
      {"first item only",
       "#30=DESCRIPTIVE_REPRESENTATION_ITEM('v','red');\n#31=DESCRIPTIVE_REPRESENTATION_ITEM('w','blue');\n",
       "#30,#31", {{0, "Color", "red", "text"}}},
      {"integer", "#30=INTEGER_REPRESENTATION_ITEM('n',42);\n", "#30", {{1, "Color", "42", "number"}}},
      {"real", "#30=REAL_REPRESENTATION_ITEM('r',0.1);\n", "#30", {{2, "Color", "0.1", "number"}}},
      {"boolean", "#30=BOOLEAN_REPRESENTATION_ITEM('b',.T.);\n", "#30", {{3, "Color", "1", "bool"}}},
      {"length in metres",
       "#30=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#20)"
       "REPRESENTATION_ITEM('l'));\n",
       "#30", {{0, "Color", "2.000000m", "Length"}}},
      {"plane angle has no kind",
       "#30=(MEASURE_REPRESENTATION_ITEM()MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(1.5),#21)"
       "REPRESENTATION_ITEM('a'));\n",
       "#30", {{0, "Color", "1.500000", ""}}},
      {"logical refused", "#30=LOGICAL_REPRESENTATION_ITEM('x',.U.);\n", "#30", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportTest::SetUp();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    auto design = Parse(Property("user defined attribute", c.items, c.list));
    ASSERT_TRUE(design);
    S2GElementUdaSetter target(part.faces[0]);
    S2GUdaConverter converter(&target);
    converter.ConvertUda(design->byId(1), true);
    EXPECT_EQ(ElementUdas(part.faces[0]), c.expected);
  }
}

TEST_F(ImportAttributeTest, SemanticTextIsSkippedOnlyWhenAskedAndConvertedByName) {
  const std::string items =
      "#30=DESCRIPTIVE_REPRESENTATION_ITEM('a','one');\n#31=DESCRIPTIVE_REPRESENTATION_ITEM('b','two');\n"
      "#32=DESCRIPTIVE_REPRESENTATION_ITEM('c','three');\n";
  auto design = Parse(Property("semantic text", items, "#30,#31,#32"));
  ASSERT_TRUE(design);
  S2GElementUdaSetter target(part.faces[1]);
  S2GUdaConverter converter(&target);
  converter.ConvertUda(design->byId(1), false);
  EXPECT_TRUE(ElementUdas(part.faces[1]).empty());
  converter.ConvertUdaByName(design->byId(1), "");
  EXPECT_TRUE(ElementUdas(part.faces[1]).empty());
  converter.ConvertUdaByName(design->byId(1), "semantic text");
  EXPECT_EQ(ElementUdas(part.faces[1]),
            (std::vector<Uda>{{0, "a", "one", "text"}, {0, "b", "two", "text"}, {0, "c", "three", "text"}}));
  converter.ConvertUda(design->byId(1), true);
  EXPECT_EQ(ElementUdas(part.faces[1]).size(), 4u);
  EXPECT_TRUE(IsUserDefinedAttribute(design->byId(10)));
  EXPECT_FALSE(IsUserDefinedAttribute(design->byId(14)));
}

TEST_F(ImportAttributeTest, NullTargetsAndNamesAreRefused) {
  S2GElementUdaSetter none(nullptr);
  EXPECT_FALSE(none.SetTextUda("a", "b"));
  S2GElementUdaSetter face(part.faces[2]);
  EXPECT_FALSE(face.SetTextUda(nullptr, "b"));
  EXPECT_FALSE(face.CreateUda("a", nullptr, "text"));
  EXPECT_TRUE(face.SetRealUda("big", 1e20));
  EXPECT_TRUE(face.SetBooleanUda("off", false));
  EXPECT_EQ(ElementUdas(part.faces[2]), (std::vector<Uda>{{2, "big", "1e+20", "number"}, {3, "off", "0", "bool"}}));
  EXPECT_EQ(face.GetCompRep(), nullptr);
  S2GComponentUdaSetter component(part.component);
  EXPECT_EQ(component.GetCompRep(), part.brep);
}

TEST_F(ImportAttributeTest, OlderFormGivesOneAttributePerItem) {
  auto design = Parse(
      "#1=PROPERTY_DEFINITION('p','',$);\n#13=REPRESENTATION_CONTEXT('','');\n"
      "#20=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#30=DESCRIPTIVE_REPRESENTATION_ITEM('BOOL','Yes');\n"
      "#31=VALUE_REPRESENTATION_ITEM('count',NUMERIC_MEASURE(2.7));\n"
      "#32=DESCRIPTIVE_REPRESENTATION_ITEM('note','hello');\n"
      "#33=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()MEASURE_WITH_UNIT(LENGTH_MEASURE(2.5),#20)"
      "REPRESENTATION_ITEM('len'));\n"
      "#14=REPRESENTATION('',(#30,#31,#32,#33),#13);\n");
  ASSERT_TRUE(design);
  options.XConvertUserProperty = true;
  STEP2GUX driver(options);
  driver.ConvertLegacyUserAttributes(design->byId(1), design->byId(14), part.component);
  // component attributes are read through the component's own walk
  int count = 0;
  GxHandle* list = nullptr;
  AxFreeGuard<GxHandle> guard(&list);
  ASSERT_EQ(v3_GetElementUserAttribute(part.component, &count, &list), 0);
  EXPECT_EQ(count, 4);
  std::vector<Uda> got = ElementUdas(part.component);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Uda{3, "BOOL", "1", "bool"}));
  EXPECT_EQ(got[1], (Uda{1, "count", "2", "number"}));
  EXPECT_EQ(got[2], (Uda{0, "note", "hello", "text"}));
  EXPECT_EQ(got[3], (Uda{2, "len", "2.5", "number"}));
  options.XConvertUserProperty = false;
  STEP2GUX off(options);
  off.ConvertLegacyUserAttributes(design->byId(1), design->byId(14), part.component);
  EXPECT_EQ(ElementUdas(part.component).size(), 4u);
}

// A part's product carries a general-form attribute and an older-form property. The general
// one is converted with the product; the older one only when asked, one attribute per item it
// can give a value, and never the general one a second time.
TEST_F(ImportAttributeTest, ProductAttributesOfBothForms) {
  auto design = Parse(
      "#1=PRODUCT_DEFINITION('design','',$,$);\n#2=PRODUCT_DEFINITION_SHAPE('','',#1);\n"
      "#13=REPRESENTATION_CONTEXT('','');\n"
      "#10=PROPERTY_DEFINITION('Color','user defined attribute',#1);\n#11=GENERAL_PROPERTY('','Color',$);\n"
      "#12=GENERAL_PROPERTY_ASSOCIATION('',$,#11,#10);\n#14=REPRESENTATION('',(#30),#13);\n"
      "#15=PROPERTY_DEFINITION_REPRESENTATION(#10,#14);\n#30=DESCRIPTIVE_REPRESENTATION_ITEM('','red');\n"
      "#20=PROPERTY_DEFINITION('legacy','user defined attribute',#1);\n"
      "#21=REPRESENTATION('attributes',(#31,#32),#13);\n#22=PROPERTY_DEFINITION_REPRESENTATION(#20,#21);\n"
      "#31=DESCRIPTIVE_REPRESENTATION_ITEM('Supplier','ACME');\n#32=LOGICAL_REPRESENTATION_ITEM('x',.U.);\n");
  ASSERT_TRUE(design);
  struct Case {
    const char* what;
    bool convert, legacy, ownShape;
    std::vector<Uda> expected;
  };
  const Case cases[] = {
      {"general only", true, false, false, {{0, "Color", "red", "text"}}},
      {"both forms", true, true, false, {{0, "Supplier", "ACME", "text"}, {0, "Color", "red", "text"}}},
      {"off", false, true, false, {}},
      {"own shape of an assembly", true, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportTest::SetUp();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    options.XConvertUserProperty = c.convert;
    options.ConvertLegacyUDA = c.legacy;
    STEP2GUX driver(options);
    driver.ConvertPartProperties(design->byId(2), nullptr, part.component, c.ownShape);
    EXPECT_EQ(ElementUdas(part.component), c.expected);
  }
}

// The neutral model has no user attributes on assembly instances: a usage that carries some
// says so once per run, and nothing is said when there are none or they are not asked for.
TEST_F(ImportAttributeTest, InstanceAttributesWarnOncePerRun) {
  auto design = Parse(
      "#1=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','','',$,$,$);\n#2=NEXT_ASSEMBLY_USAGE_OCCURRENCE('2','','',$,$,$);\n"
      "#3=NEXT_ASSEMBLY_USAGE_OCCURRENCE('3','','',$,$,$);\n#13=REPRESENTATION_CONTEXT('','');\n"
      "#10=PROPERTY_DEFINITION('Supplier','user defined attribute',#1);\n#11=GENERAL_PROPERTY('','Supplier',$);\n"
      "#12=GENERAL_PROPERTY_ASSOCIATION('',$,#11,#10);\n#14=REPRESENTATION('',(#30),#13);\n"
      "#15=PROPERTY_DEFINITION_REPRESENTATION(#10,#14);\n#30=DESCRIPTIVE_REPRESENTATION_ITEM('','ACME');\n"
      "#20=PROPERTY_DEFINITION('Supplier','user defined attribute',#2);\n"
      "#31=PROPERTY_DEFINITION('Supplier','user defined attribute',#3);\n"
      "#32=PROPERTY_DEFINITION_REPRESENTATION(#31,#14);\n");
  ASSERT_TRUE(design);
  const std::string warning = "User-defined attributes of assembly instances not converted";
  struct Case {
    const char* what;
    bool convert;
    std::vector<int> usages;
    size_t warnings;
  };
  const Case cases[] = {
      {"two usages with attributes", true, {1, 1}, 1},
      {"not asked for", false, {1}, 0},
      {"properties that are not attributes", true, {2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetNotConvertedReports();
    options.XConvertUserProperty = c.convert;
    STEP2GUX driver(options);
    test_support::ReportCapture capture(1);
    for (int id : c.usages) driver.ReportInstanceUserAttributes(design->byId(id));
    const std::string out = capture.text();
    size_t count = 0;
    for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, c.warnings) << out;
  }
}

// A layer holding a mapped item, or its style, is the layer of the instance the item places; one
// on an item that places no instance (here: no product uses the shape holding it) is said by name
// with the item and why, once per run; nothing is said of layers on other items or when layers
// are not read.
TEST_F(ImportAttributeTest, LayerOfAMappedItemWarnsOncePerRun) {
  const std::string shared =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=REPRESENTATION_CONTEXT('','');\n"
      "#4=SHAPE_REPRESENTATION('',(#2),#3);\n#5=REPRESENTATION_MAP(#2,#4);\n#6=MAPPED_ITEM('',#5,#2);\n"
      "#7=PRESENTATION_STYLE_ASSIGNMENT(());\n#8=STYLED_ITEM('',(#7),#6);\n#9=STYLED_ITEM('',(#7),#2);\n";
  struct Case {
    const char* what;
    std::string layers;
    bool readLayers;
    size_t warnings;
  };
  const Case cases[] = {
      {"the mapped item", "#20=PRESENTATION_LAYER_ASSIGNMENT('L7','',(#6));\n", true, 1},
      {"its style", "#20=PRESENTATION_LAYER_ASSIGNMENT('L7','',(#8));\n", true, 1},
      {"two layers",
       "#20=PRESENTATION_LAYER_ASSIGNMENT('L7','',(#2,#6));\n#21=PRESENTATION_LAYER_ASSIGNMENT('L8','',(#6));\n",
       true, 1},
      {"other items only", "#20=PRESENTATION_LAYER_ASSIGNMENT('L7','',(#2,#9));\n", true, 0},
      {"layers not read", "#20=PRESENTATION_LAYER_ASSIGNMENT('L7','',(#6));\n", false, 0},
  };
  const bool readLayers = PontrelSettings::ConvertLayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto design = Parse(shared + c.layers);
    ASSERT_TRUE(design);
    ResetNotConvertedReports();
    PontrelSettings::SetConvertLayer(c.readLayers);
    STEP2GUX driver(options);
    test_support::ReportCapture capture(1);
    driver.ReportMappedItemLayers(*design);
    driver.ReportMappedItemLayers(*design);
    const std::string out = capture.text();
    const std::string warning =
        "Layer \"L7\" of mapped_item #6 not kept: the mapped item places no assembly instance";
    size_t count = 0;
    for (size_t at = out.find("of mapped_item"); at != std::string::npos; at = out.find("of mapped_item", at + 1))
      ++count;
    EXPECT_EQ(count, c.warnings) << out;
    if (c.warnings > 0) {
      EXPECT_NE(out.find(warning), std::string::npos) << out;
    }
  }
  PontrelSettings::SetConvertLayer(readLayers);
}

}  // namespace
