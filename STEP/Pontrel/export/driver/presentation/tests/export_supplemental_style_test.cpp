// Styles of supplemental and isolated geometry on export: a box part whose body also holds a
// datum plane, a plain isolated surface, an infinite line and a datum coordinate system, each
// with its own colour, line look or layer. The file is checked against its schema and read by
// Open CASCADE.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "export_geometry_models.h"
#include "export_test_util.h"
#include "gux_builder.h"
#include "test_support/colours.h"
#include "test_support/occt_read.h"

namespace {

using test_support::RgbColour;

// The box with, in its body: a red datum plane on layer 7 "Datums", a green isolated surface, a
// blue dashed infinite line of width class 4 on layer 8, and a coordinate system on layer 9
// "Axes".
bool BuildModel(const std::string& path) {
  ax_clrall();
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0 || ax_SetCurrentBody(part.body) != 0) return false;
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  auto surface = [](LmSurface* nurbs, long id, int status, const GxColorRecord& colour, GxHandle* made) {
    GxHandle t = nullptr;
    const bool ok = ax_cresrf(-1, 1, 1, -1, 1, nurbs, made) == 0 && ax_cretsr(id, *made, &t) == 0 &&
                    ax_SetTSurReferenceStatus(t, status) == 0 && ax_SetSurfMaterialColor(*made, &colour) == 0;
    nfFreNbf(nurbs);
    return ok;
  };
  GxHandle datum = nullptr, plain = nullptr, line = nullptr, axis = nullptr;
  const double up[3] = {0, 0, 40}, p[3] = {5, 5, 5}, d[3] = {0, 1, 0};
  const GxColorRecord red = RgbColour(1, 0, 0), green = RgbColour(0, 1, 0), blue = RgbColour(0, 0, 1);
  if (!surface(gtest_models::Plane(o, y, z, -10, 10, -10, 10), 902, 1, red, &datum) ||
      !surface(gtest_models::Plane(up, x, y, 0, 5, 0, 5), 901, 0, green, &plain))
    return false;
  if (ax_SetSurfLayer(datum, 7) != 0 || ax_SetSurfLayerText(datum, "Datums") != 0) return false;
  if (ax_CreateInfiniteLine(77, part.body, "Line", p, d, &line) != 0 ||
      ax_SetInfiniteLineMaterialColor(line, &blue) != 0 || ax_SetInfiniteLineDispAttr(line, GX_DISP_FONT, 2) != 0 ||
      ax_SetInfiniteLineDispAttr(line, GX_DISP_WIDTH, 4) != 0 || ax_SetInfiniteLineLayer(line, 8) != 0)
    return false;
  if (v3_CreateAxis(part.brep, 0, 78, 1, 0, 1, nullptr, 1, "CS", p, x, y, z, &axis) != 0) return false;
  GxHandle axis2 = v3_GetVzt2Attribute(axis);
  if (ax_SetAxisLayer(axis2, 9) != 0 || ax_SetAxisLayerText(axis2, "Axes") != 0) return false;
  return v3_AttachModelOccTree(test_support::Model3(), part.tree) == 0 && ax_WriteVzt(path.c_str()) == 0;
}

// The colours (as "r g b") reached from a styled item through its styles.
void Colours(const stepkit::Instance* at, std::set<std::string>& found, int depth = 0) {
  if (!at || depth > 8) return;
  if (at->isa(stepkit::entity::colour_rgb)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g", at->real(stepkit::attr::red).value_or(-1),
                  at->real(stepkit::attr::green).value_or(-1), at->real(stepkit::attr::blue).value_or(-1));
    found.insert(text);
    return;
  }
  for (std::size_t i = 0; i < at->size(); ++i) {
    const stepkit::Value& value = at->at(i);
    if (const stepkit::Instance* next = value.untyped().asRef()) Colours(next, found, depth + 1);
    if (const stepkit::Aggregate* list = value.untyped().asAggregate())
      for (const stepkit::Instance* next : list->refs()) Colours(next, found, depth + 1);
  }
}

struct Look {
  std::set<std::string> colours;
  double width = -1.0;
  std::string layer;
};

// The look of each named item: its styled items' colours and curve width, and its layer.
std::map<std::string, Look> Looks(const stepkit::Design& d) {
  std::map<std::string, Look> looks;
  for (stepkit::Instance* styled : d.instancesOf(stepkit::entity::styled_item)) {
    stepkit::Instance* item = styled->ref(stepkit::attr::item);
    if (!item) continue;
    Look& look = looks[std::string(item->str(stepkit::attr::name).value_or(""))];
    Colours(styled, look.colours);
    for (stepkit::Instance* assignment : styled->agg(stepkit::attr::styles)->refs())
      for (stepkit::Instance* style : assignment->agg(stepkit::attr::styles)->refs())
        if (style->isa(stepkit::entity::curve_style))
          look.width = style->real(stepkit::attr::curve_width).value_or(-1.0);
  }
  for (stepkit::Instance* layer : d.instancesOf(stepkit::entity::presentation_layer_assignment))
    for (stepkit::Instance* item : layer->agg(stepkit::attr::assigned_items)->refs())
      looks[std::string(item->str(stepkit::attr::name).value_or(""))].layer =
          std::string(layer->str(stepkit::attr::name).value_or("")) + " " +
          std::string(layer->str(stepkit::attr::description).value_or(""));
  return looks;
}

// Datum planes and isolated surfaces carry their colour, the infinite line its colour and width,
// and each its layer (the coordinate system, uncoloured, only its layer); an inch file gets the
// width in inches. AP203 first edition, which has no presentation, writes none of it.
TEST(ExportSupplementalStyle, DatumPlanesLinesAndCoordinateSystemsKeepTheirLook) {
  etest::ScratchDir dir;
  const std::string vzt = dir.file("supplemental.qelt");
  ASSERT_TRUE(BuildModel(vzt));
  struct Case {
    const char* name;
    int protocol;
    stepkit::SchemaId schema;
    int lengthUnit;  // 0 millimetre, 1 inch
    bool styled;
  };
  for (const Case& c : {Case{"AP242", 5, stepkit::SchemaId::AP242e2, 0, true},
                        Case{"AP242 in inches", 5, stepkit::SchemaId::AP242e2, 1, true},
                        Case{"AP214", 3, stepkit::SchemaId::AP214e3, 0, true},
                        Case{"AP203", 1, stepkit::SchemaId::AP203e1, 0, false}}) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options;
    options.Protocol = c.protocol;
    options.LengthUnit = c.lengthUnit;
    options.ConvertInfiniteLine = true;
    options.ConvertLayer = 1;
    const std::string out =
        dir.file("supplemental" + std::to_string(c.protocol) + "_" + std::to_string(c.lengthUnit) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    stepkit::CollectMessages msgs;
    EXPECT_EQ(stepkit::check(*d, c.schema, msgs), 0u) << msgs.joined();
    const std::map<std::string, Look> looks = Looks(*d);
    auto look = [&](const char* name) {
      auto it = looks.find(name);
      return it == looks.end() ? Look{} : it->second;
    };
    if (!c.styled) {
      EXPECT_TRUE(d->instancesOf(stepkit::entity::styled_item).empty());
      EXPECT_TRUE(d->instancesOf(stepkit::entity::presentation_layer_assignment).empty());
      continue;
    }
    EXPECT_EQ(look("Datum Plane 1").colours, (std::set<std::string>{"1 0 0"}));
    EXPECT_EQ(look("Datum Plane 1").layer, "7 Datums");
    EXPECT_EQ(look("Isolated Surface 1").colours, (std::set<std::string>{"0 1 0"}));
    EXPECT_EQ(look("Line").colours, (std::set<std::string>{"0 0 1"}));
    // Widths are millimetres, written in the file's length unit.
    EXPECT_DOUBLE_EQ(look("Line").width, c.lengthUnit == 1 ? 0.6 / 25.4 : 0.6);
    EXPECT_EQ(look("Line").layer, "8 Layer 8");
    EXPECT_TRUE(look("CS").colours.empty());
    EXPECT_EQ(look("CS").layer, "9 Axes");
    const test_support::OcctShape shape = test_support::ReadShape(out);
    EXPECT_TRUE(shape.loaded);
    EXPECT_EQ(shape.fails, 0) << shape.failLog;
  }
}

}  // namespace
