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
  S2GKeptTexts texts;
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
  S2GDisplayStyle s = GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
  EXPECT_EQ(s.ColorId, Id(100, 0, 0));
  EXPECT_EQ(s.Colour.Kind, 1);
  EXPECT_DOUBLE_EQ(s.Colour.Red, 1.0);
  EXPECT_EQ(s.Visible, 1);
  // A curve reading of the same item finds no curve colour.
  EXPECT_EQ(GetStpItemStyle(texts, At(1), S2G_STYLE_CURVE, -1, nullptr, false).ColorId, -1);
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
  S2GDisplayStyle s = GetStpItemStyle(texts, At(1), S2G_STYLE_CURVE, -1, nullptr, false);
  EXPECT_EQ(s.ColorId, Id(0, 0, 100));
  EXPECT_EQ(s.LineFont, 2);
  EXPECT_EQ(s.WidthClass, 2);
  // Surfaces take a curve colour only when asked to.
  EXPECT_EQ(GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, false).ColorId, -1);
  EXPECT_EQ(GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, true).ColorId, Id(0, 0, 100));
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
    S2GDisplayStyle s = GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
    EXPECT_EQ(s.Colour.Kind, c.kind);
    EXPECT_DOUBLE_EQ(c.kind == 2 ? s.Colour.Red : s.Colour.Opacity, c.opacity);
    if (c.kind == 3) {
      EXPECT_EQ(s.ColorId, Id(100, 0, 0));
    }
  }
}

// A null style (the enumeration member of the style select, as the export writes for hidden
// items) is no entity: it is passed over, and the styles beside it, in the same or another
// assignment, are still read.
TEST_F(StyleReaderTest, NullStyleIsPassedOver) {
  design = Parse(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#2=DRAUGHTING_PRE_DEFINED_COLOUR('green');\n"
      "#3=CURVE_STYLE('',$,$,#2);\n"
      "#4=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)));\n"
      "#5=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.),#3));\n"
      "#6=STYLED_ITEM('',(#4,#5),#1);\n"
      "#7=CARTESIAN_POINT('',(1.,0.,0.));\n"
      "#8=STYLED_ITEM('',(#4),#7);\n");
  ASSERT_TRUE(design);
  const stepkit::Value& null = At(4)->agg(stepkit::attr::styles)->at(0);
  ASSERT_EQ(null.kind(), stepkit::Value::Kind::Typed);
  EXPECT_EQ(null.typeName(), "null_style");
  EXPECT_EQ(null.untyped().asEnum(), "null");

  EXPECT_EQ(GetStpItemStyle(texts, At(1), S2G_STYLE_CURVE, -1, nullptr, false).ColorId, Id(0, 100, 0));
  S2GDisplayStyle set[S2G_STYLE_SET_SIZE];
  ReadItemStyleSet(texts, At(1), set, -1, nullptr);
  EXPECT_EQ(set[S2G_STYLE_CURVE].ColorId, Id(0, 100, 0));

  // Only a null style: no colour, and the item stays visible.
  S2GDisplayStyle only = GetStpItemStyle(texts, At(7), S2G_STYLE_CURVE, -1, nullptr, false);
  EXPECT_EQ(only.ColorId, -1);
  EXPECT_EQ(only.Visible, 1);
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
      // a negative number is no layer number of the model: layer 0, the name kept for the export
      {"-3", "Below", 0, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    design = Parse(std::string("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=PRESENTATION_LAYER_ASSIGNMENT('") + c.name +
                   "','" + c.description + "',(#1));\n");
    ASSERT_TRUE(design);
    S2GDisplayStyle s = GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, 99, "kept", false);
    EXPECT_EQ(s.Layer, c.layer);
    ASSERT_NE(s.LayerText, nullptr);
    EXPECT_STREQ(s.LayerText, c.text);
  }
}

TEST_F(StyleReaderTest, LayerFoundThroughTheStyledItem) {
  design = Parse(std::string(kSurfaceColour) + "#10=PRESENTATION_LAYER_ASSIGNMENT('4','Pipes',(#9));\n");
  ASSERT_TRUE(design);
  S2GDisplayStyle s = GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
  EXPECT_EQ(s.Layer, 4);
  EXPECT_STREQ(s.LayerText, "Pipes");
  PontrelSettings::SetConvertLayer(false);
  s = GetStpItemStyle(texts, At(1), S2G_STYLE_SURFACE, -1, nullptr, false);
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
    ReadItemStyleSet(texts, At(2), set, -1, nullptr);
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

// A styled item that over-rides the style in one context (an occurrence or the representation
// that places it) is that occurrence's, not the item's: the item keeps its own colour and stays
// shown wherever it is used, whatever the order of the styled items in the file.
TEST_F(StyleReaderTest, ContextualOverRideIsNotTheItemsOwnStyle) {
  // #2 the solid, #10 its own green style; #20 a blue style that the cases attach in a context.
  const std::string base =
      "#1=CLOSED_SHELL('',());\n#2=MANIFOLD_SOLID_BREP('s',#1);\n"
      "#3=COLOUR_RGB('',0.,1.,0.);\n#4=FILL_AREA_STYLE_COLOUR('',#3);\n#5=FILL_AREA_STYLE('',(#4));\n"
      "#6=SURFACE_STYLE_FILL_AREA(#5);\n#7=SURFACE_SIDE_STYLE('',(#6));\n#8=SURFACE_STYLE_USAGE(.BOTH.,#7);\n"
      "#9=PRESENTATION_STYLE_ASSIGNMENT((#8));\n"
      "#11=COLOUR_RGB('',0.,0.,1.);\n#12=FILL_AREA_STYLE_COLOUR('',#11);\n#13=FILL_AREA_STYLE('',(#12));\n"
      "#14=SURFACE_STYLE_FILL_AREA(#13);\n#15=SURFACE_SIDE_STYLE('',(#14));\n#16=SURFACE_STYLE_USAGE(.BOTH.,#15);\n"
      "#17=SHAPE_REPRESENTATION('occurrence',(),$);\n#18=SHAPE_REPRESENTATION('part',(#2),$);\n"
      "#19=(REPRESENTATION_RELATIONSHIP('','',#18,#17)SHAPE_REPRESENTATION_RELATIONSHIP());\n";
  struct Case {
    const char* form;
    const char* styledItems;  // the contextual one first, so that it is met before the own one
  };
  const Case cases[] = {
      {"context-dependent over-ride",
       "#20=PRESENTATION_STYLE_ASSIGNMENT((#16));\n"
       "#21=CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM('',(#20),#2,#30,(#19));\n#22=INVISIBILITY((#21));\n"
       "#30=STYLED_ITEM('',(#9),#2);\n"},
      {"over-ride by context",
       "#20=PRESENTATION_STYLE_BY_CONTEXT((#16),#17);\n"
       "#21=OVER_RIDING_STYLED_ITEM('',(#20),#2,#30);\n#22=INVISIBILITY((#21));\n"
       "#30=STYLED_ITEM('',(#9),#2);\n"},
      {"styled item by context",
       "#20=PRESENTATION_STYLE_BY_CONTEXT((#16),#17);\n"
       "#21=STYLED_ITEM('',(#20),#2);\n#22=INVISIBILITY((#21));\n"
       "#30=STYLED_ITEM('',(#9),#2);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    design = Parse(base + c.styledItems);
    ASSERT_TRUE(design);
    S2GDisplayStyle set[S2G_STYLE_SET_SIZE];
    ReadItemStyleSet(texts, At(2), set, -1, nullptr);
    EXPECT_EQ(set[S2G_STYLE_SURFACE].Visible, 1);
    EXPECT_EQ(set[S2G_STYLE_SURFACE].ColorId, Id(0, 100, 0));
    const S2GDisplayStyle own = GetStpItemStyle(texts, At(2), S2G_STYLE_SURFACE, -1, nullptr, false);
    EXPECT_EQ(own.Visible, 1);
    EXPECT_EQ(own.ColorId, Id(0, 100, 0));
  }
}

// The style of one occurrence given by context: the style assignment names the occurrence's
// own shape representation (shape_definition_representation of the usage's
// product_definition_shape, which its context_dependent_shape_representation shares) or the
// placing relationship itself.
TEST_F(StyleReaderTest, InstanceStyleByContext) {
  const std::string base =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
      "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
      "#6=ITEM_DEFINED_TRANSFORMATION('','',#4,#5);\n"
      "#7=SHAPE_REPRESENTATION('assembly',(#4,#5),$);\n#8=SHAPE_REPRESENTATION('part',(#4,#40),$);\n"
      "#9=(REPRESENTATION_RELATIONSHIP('','',#8,#7)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#6)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
      "#10=PRODUCT_DEFINITION_SHAPE('Placement','',$);\n#11=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#9,#10);\n"
      "#12=SHAPE_REPRESENTATION('',(#5),$);\n#13=SHAPE_DEFINITION_REPRESENTATION(#10,#12);\n"
      "#20=DRAUGHTING_PRE_DEFINED_COLOUR('yellow');\n#21=FILL_AREA_STYLE_COLOUR('',#20);\n"
      "#22=FILL_AREA_STYLE('',(#21));\n#23=SURFACE_STYLE_FILL_AREA(#22);\n#24=SURFACE_SIDE_STYLE('',(#23));\n"
      "#25=SURFACE_STYLE_USAGE(.BOTH.,#24);\n"
      "#40=MANIFOLD_SOLID_BREP('s',#41);\n#41=CLOSED_SHELL('',());\n#42=STYLED_ITEM('',(),#40);\n";
  struct Case {
    const char* form;
    const char* style;
    int visible;
  };
  const Case cases[] = {
      {"the occurrence's representation, hidden",
       "#30=PRESENTATION_STYLE_BY_CONTEXT((#25),#12);\n#31=OVER_RIDING_STYLED_ITEM('',(#30),#40,#42);\n"
       "#32=INVISIBILITY((#31));\n",
       0},
      {"the relationship, shown", "#30=PRESENTATION_STYLE_BY_CONTEXT((#25),#9);\n#31=STYLED_ITEM('',(#30),#40);\n",
       1},
  };
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    design = Parse(base + c.style);
    ASSERT_TRUE(design);
    STEP2GUX driver(options);
    int visible = 7;
    S2GColourRecord colour{};
    driver.GetInstanceStyle(At(9), &visible, &colour);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(colour.Kind, 1);
    EXPECT_DOUBLE_EQ(colour.Red, 1.0);
    EXPECT_DOUBLE_EQ(colour.Blue, 0.0);
  }
  // Without a contextual style the out-values stay.
  design = Parse(base);
  ASSERT_TRUE(design);
  STEP2GUX driver(options);
  int visible = 7;
  S2GColourRecord colour{};
  driver.GetInstanceStyle(At(9), &visible, &colour);
  EXPECT_EQ(visible, 7);
  EXPECT_EQ(colour.Kind, 0);
}

// An invisibility given in the context of one view hides the item in that view only.
TEST_F(StyleReaderTest, InvisibilityInTheContextOfAView) {
  design = Parse(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=STYLED_ITEM('',(),#1);\n"
      "#3=DRAUGHTING_MODEL('view',(#1),$);\n#4=DRAUGHTING_MODEL('other view',(#1),$);\n"
      "#5=CONTEXT_DEPENDENT_INVISIBILITY((#2),#3);\n");
  ASSERT_TRUE(design);
  EXPECT_TRUE(IsVisibleItem(At(2)));
  EXPECT_EQ(GetStpItemStyle(texts, At(1), S2G_STYLE_POINT, -1, nullptr, false).Visible, 1);
  EXPECT_TRUE(IsHiddenInContext(At(2), At(3)));
  EXPECT_FALSE(IsHiddenInContext(At(2), At(4)));
  EXPECT_FALSE(IsHiddenInContext(At(1), At(3)));
}

}  // namespace
