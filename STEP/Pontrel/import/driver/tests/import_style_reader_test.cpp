// The presentation style reader on small hand-written STEP data: one case per style path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PontrelSettings.h"
#include "S2GDisplayStyle.h"
#include "S2GStyle.h"
#include "STEP2GUX.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

std::unique_ptr<stepkit::Design> Parse(const std::string& data) {
  const std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n" +
      data + "ENDSEC;\nEND-ISO-10303-21;\n";
  stepkit::CollectMessages msgs;
  auto design = stepkit::readBuffer(text, "t.stp", {}, msgs);
  EXPECT_TRUE(design != nullptr);
  return design;
}

int Id(int r, int g, int b) {
  int id = -1;
  ConvertRgbToId(r, g, b, &id);
  return id;
}

class StyleReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PontrelSettings::SetConvertLayer(true);
    PontrelSettings::SetConvertVisibility(true);
    PontrelSettings::SetConvertLineType(true);
    PontrelSettings::SetConvertLineWidth(true);
  }
  stepkit::Instance* At(uint64_t id) { return design->byId(id); }
  std::unique_ptr<stepkit::Design> design;
};

// A red face colour through a surface style usage, with the fill area path.
constexpr const char* kSurfaceColour =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=COLOUR_RGB('',1.,0.,0.);\n"
    "#3=FILL_AREA_STYLE_COLOUR('',#2);\n"
    "#4=FILL_AREA_STYLE('',(#3));\n"
    "#5=SURFACE_STYLE_FILL_AREA(#4);\n"
    "#6=SURFACE_SIDE_STYLE('',(#5));\n"
    "#7=SURFACE_STYLE_USAGE(.BOTH.,#6);\n"
    "#8=PRESENTATION_STYLE_ASSIGNMENT((#7));\n"
    "#9=STYLED_ITEM('',(#8),#1);\n";

TEST_F(StyleReaderTest, SurfaceColourOfAFace) {
  design = Parse(kSurfaceColour);
  ASSERT_TRUE(design);
  S2GDisplayStyle s = GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
  EXPECT_EQ(s.ColorId, Id(100, 0, 0));
  EXPECT_EQ(s.Colour.Kind, 1);
  EXPECT_DOUBLE_EQ(s.Colour.Red, 1.0);
  EXPECT_EQ(s.Visible, 1);
  // A curve reading of the same item finds no curve colour.
  EXPECT_EQ(GetStpItemStyle(At(1), S2G_STYLE_CURVE, -1, nullptr, false).ColorId, -1);
}

TEST_F(StyleReaderTest, CurveColourFontAndWidth) {
  design = Parse(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#2=DRAUGHTING_PRE_DEFINED_COLOUR('BLUE');\n"
      "#3=DRAUGHTING_PRE_DEFINED_CURVE_FONT('dashed');\n"
      "#4=CURVE_STYLE('',#3,POSITIVE_LENGTH_MEASURE(0.25),#2);\n"
      "#5=PRESENTATION_STYLE_ASSIGNMENT((#4));\n"
      "#6=STYLED_ITEM('',(#5),#1);\n");
  ASSERT_TRUE(design);
  S2GDisplayStyle s = GetStpItemStyle(At(1), S2G_STYLE_CURVE, -1, nullptr, false);
  EXPECT_EQ(s.ColorId, Id(0, 0, 100));
  EXPECT_EQ(s.LineFont, 2);
  EXPECT_EQ(s.WidthClass, 2);
  // Surfaces take a curve colour only when asked to.
  EXPECT_EQ(GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, false).ColorId, -1);
  EXPECT_EQ(GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, true).ColorId, Id(0, 0, 100));
}

TEST_F(StyleReaderTest, TransparencyOfARenderedColour) {
  struct Case {
    const char* colour;  // surface_colour of the rendering
    double transparency;
    int kind;
    double opacity;  // where the kind keeps it
  };
  const Case cases[] = {
      {"#2", 0.25, 3, 0.75},
      {"#2", 1.5, 3, 0.0},
      {"$", 0.4, 2, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + " " + std::to_string(c.transparency));
    design = Parse(std::string("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                               "#2=COLOUR_RGB('',1.,0.,0.);\n"
                               "#3=SURFACE_STYLE_TRANSPARENT(") +
                   std::to_string(c.transparency) + ");\n#4=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.," +
                   c.colour +
                   ",(#3));\n"
                   "#5=SURFACE_SIDE_STYLE('',(#4));\n"
                   "#6=SURFACE_STYLE_USAGE(.BOTH.,#5);\n"
                   "#7=PRESENTATION_STYLE_ASSIGNMENT((#6));\n"
                   "#8=STYLED_ITEM('',(#7),#1);\n");
    ASSERT_TRUE(design);
    S2GDisplayStyle s = GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
    EXPECT_EQ(s.Colour.Kind, c.kind);
    EXPECT_DOUBLE_EQ(c.kind == 2 ? s.Colour.Red : s.Colour.Opacity, c.opacity);
    if (c.kind == 3) {
      EXPECT_EQ(s.ColorId, Id(100, 0, 0));
    }
  }
}

TEST_F(StyleReaderTest, LayerNumberAndText) {
  struct Case {
    const char* name;
    const char* description;
    int layer;
    const char* text;
  };
  const Case cases[] = {
      {"7", "Walls", 7, "Walls"},
      {"12", "", 12, "12"},
      {"Layer5", "", 0, "Layer5"},
      {"-3", "Below", 99, "kept"},  // a negative number leaves the imposed layer and text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    design = Parse(std::string("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=PRESENTATION_LAYER_ASSIGNMENT('") + c.name +
                   "','" + c.description + "',(#1));\n");
    ASSERT_TRUE(design);
    S2GDisplayStyle s = GetStpItemStyle(At(1), S2G_STYLE_SURFACE, 99, "kept", false);
    EXPECT_EQ(s.Layer, c.layer);
    ASSERT_NE(s.LayerText, nullptr);
    EXPECT_STREQ(s.LayerText, c.text);
  }
}

TEST_F(StyleReaderTest, LayerFoundThroughTheStyledItem) {
  design = Parse(std::string(kSurfaceColour) + "#10=PRESENTATION_LAYER_ASSIGNMENT('4','Pipes',(#9));\n");
  ASSERT_TRUE(design);
  S2GDisplayStyle s = GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
  EXPECT_EQ(s.Layer, 4);
  EXPECT_STREQ(s.LayerText, "Pipes");
  PontrelSettings::SetConvertLayer(false);
  s = GetStpItemStyle(At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
  EXPECT_EQ(s.LayerText, nullptr);
}

// A solid hidden through its styled item or through its layer: every record of its set.
TEST_F(StyleReaderTest, InvisibleSolid) {
  const std::string solid =
      "#1=CLOSED_SHELL('',());\n#2=MANIFOLD_SOLID_BREP('s',#1);\n"
      "#3=COLOUR_RGB('',0.,1.,0.);\n#4=FILL_AREA_STYLE_COLOUR('',#3);\n#5=FILL_AREA_STYLE('',(#4));\n"
      "#6=SURFACE_STYLE_FILL_AREA(#5);\n#7=SURFACE_SIDE_STYLE('',(#6));\n#8=SURFACE_STYLE_USAGE(.BOTH.,#7);\n"
      "#9=PRESENTATION_STYLE_ASSIGNMENT((#8));\n#10=STYLED_ITEM('',(#9),#2);\n";
  struct Case {
    const char* extra;
    bool convertVisibility;
    int visible;
  };
  const Case cases[] = {
      {"", true, 1},
      {"#11=INVISIBILITY((#10));\n", true, 0},
      {"#11=INVISIBILITY((#10));\n", false, 1},
      {"#11=PRESENTATION_LAYER_ASSIGNMENT('2','',(#2));\n#12=INVISIBILITY((#11));\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    PontrelSettings::SetConvertVisibility(c.convertVisibility);
    design = Parse(solid + c.extra);
    ASSERT_TRUE(design);
    S2GDisplayStyle set[S2G_STYLE_SET_SIZE];
    ReadItemStyleSet(At(2), set, -1, nullptr);
    for (const S2GDisplayStyle& s : set) EXPECT_EQ(s.Visible, c.visible);
    EXPECT_EQ(set[S2G_STYLE_SURFACE].ColorId, Id(0, 100, 0));
  }
}

TEST_F(StyleReaderTest, OverridingStyleOfAnInstance) {
  design = Parse(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
      "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
      "#6=ITEM_DEFINED_TRANSFORMATION('','',#4,#5);\n"
      "#7=SHAPE_REPRESENTATION('a',(#4),$);\n#8=SHAPE_REPRESENTATION('b',(#5),$);\n"
      "#9=(REPRESENTATION_RELATIONSHIP('','',#8,#7)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#6)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
      "#10=STYLED_ITEM('',(),#1);\n"
      "#11=COLOUR_RGB('',0.,0.,1.);\n#12=FILL_AREA_STYLE_COLOUR('',#11);\n#13=FILL_AREA_STYLE('',(#12));\n"
      "#14=SURFACE_STYLE_FILL_AREA(#13);\n#15=SURFACE_SIDE_STYLE('',(#14));\n#16=SURFACE_STYLE_USAGE(.BOTH.,#15);\n"
      "#17=PRESENTATION_STYLE_ASSIGNMENT((#16));\n"
      "#18=CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM('',(#17),#1,#10,(#9));\n"
      "#19=INVISIBILITY((#18));\n");
  ASSERT_TRUE(design);
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  STEP2GUX driver(options);
  int visible = 1;
  S2GColourRecord colour{};
  driver.GetInstanceStyle(At(9), &visible, &colour);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(colour.Kind, 1);
  EXPECT_DOUBLE_EQ(colour.Blue, 1.0);
  // A relationship without a transformation leaves the out-values alone.
  visible = 7;
  driver.GetInstanceStyle(At(7), &visible, &colour);
  EXPECT_EQ(visible, 7);
}

}  // namespace
