// Presentation on export: small models with colours, transparency, layers and hidden solids
// written to STEP, then read back by our own import and by Open CASCADE's XDE reader; both
// must find what the model held. Also the sharing of styles and the write-time schema check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SPoint.h"
#include "G2SStyleStore.h"
#include "G2SStyle.h"
#include "GUX2STEP.h"
#include "export_test_util.h"
#include "presentation_test_util.h"
#include "test_support/occt_read.h"

#include <Quantity_ColorRGBA.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_MaterialTool.hxx>

#include "test_support/occt_xde.h"

namespace {

GxColorRecord Colour(double r, double g, double b, double opacity = -1.0) {
  GxColorRecord c{};
  c.kind = opacity < 0.0 ? 1 : 3;
  c.c[0] = r;
  c.c[1] = g;
  c.c[2] = b;
  c.c[3] = opacity < 0.0 ? 0.0 : opacity;
  return c;
}

std::string Text(double r, double g, double b, double alpha) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f a%.2f", r, g, b, alpha);
  return text;
}

// What a reader found on the solids and faces of the file's parts.
struct Look {
  std::multiset<std::string> solids;       // colour of each coloured solid
  std::multiset<std::string> faces;        // colour of each face coloured on its own
  std::map<std::string, int> layers;       // layer -> items on it
  int hiddenSolids = 0;
};

std::string Printed(const Look& l) {
  std::string out = "solids:";
  for (const auto& s : l.solids) out += " [" + s + "]";
  out += " faces:";
  for (const auto& s : l.faces) out += " [" + s + "]";
  out += " layers:";
  for (const auto& [n, c] : l.layers) out += " '" + n + "':" + std::to_string(c);
  return out + " hidden " + std::to_string(l.hiddenSolids);
}

// Our import: the colours, opacities, layers and visibility it gave the volumes and faces. It
// gives the faces of a coloured solid the solid's colour: those count as the solid's.
Look OurLook(const std::string& path) {
  Look look;
  if (ptest::ImportFresh(path) != 0) return look;
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (; body; body = ax_GetBodyNext(body)) {
    int count = 0;
    GxHandle* volumes = nullptr;
    AxFreeGuard<GxHandle> volumeGuard(&volumes);
    if (ax_GetAllVolume(body, &count, &volumes) == 0 && volumes)
      for (int i = 0; i < count; ++i) {
        double rgb[3] = {0, 0, 0}, opacity = 1.0;
        int set = 0, opaque = 0, visible = 1, layer = -1;
        ax_GetVolOpacity(volumes[i], &opacity, &opaque);
        if (ax_GetVolMaterialColorRgb(volumes[i], rgb, &set) == 0 && set)
          look.solids.insert(Text(rgb[0], rgb[1], rgb[2], opaque ? opacity : 1.0));
        ax_GetVolDispAttr(volumes[i], GX_DISP_VISIBLE, &visible);
        if (!visible) ++look.hiddenSolids;
        char* text = nullptr;
        if (ax_GetVolLayer(volumes[i], &layer) == 0 && layer >= 0) {
          std::string name = std::to_string(layer);
          if (ax_GetVolLayerText(volumes[i], &text) == 0 && text) name += " " + std::string(text);
          ++look.layers[name];
        }
        if (text) ax_free(&text);
      }
    GxHandle* faces = nullptr;
    AxFreeGuard<GxHandle> faceGuard(&faces);
    if (ax_GetAllFaceInBody(body, &count, &faces) == 0 && faces)
      for (int i = 0; i < count; ++i) {
        double rgb[3] = {0, 0, 0}, opacity = 1.0;
        int set = 0, opaque = 0;
        ax_GetFaceOpacity(faces[i], &opacity, &opaque);
        if (ax_GetFaceMaterialColorRgb(faces[i], rgb, &set) == 0 && set) {
          const std::string text = Text(rgb[0], rgb[1], rgb[2], opaque ? opacity : 1.0);
          if (!look.solids.count(text)) look.faces.insert(text);
        }
      }
  }
  return look;
}

bool ColourOf(const Handle(XCAFDoc_ColorTool)& colours, const TopoDS_Shape& shape, Quantity_ColorRGBA* c) {
  return colours->GetColor(shape, XCAFDoc_ColorSurf, *c) || colours->GetColor(shape, XCAFDoc_ColorGen, *c);
}
bool ColourOf(const Handle(XCAFDoc_ColorTool)& colours, const TDF_Label& label, Quantity_ColorRGBA* c) {
  return colours->GetColor(label, XCAFDoc_ColorSurf, *c) || colours->GetColor(label, XCAFDoc_ColorGen, *c);
}
std::string Text(const Quantity_ColorRGBA& c) {
  double r = 0, g = 0, b = 0;
  c.GetRGB().Values(r, g, b, Quantity_TOC_sRGB);
  return Text(r, g, b, c.Alpha());
}

Look XdeLook(const std::string& path) {
  Look look;
  test_support::XdeDocument doc(path, test_support::XdeRead::Styles);
  if (!doc.ok()) return look;
  Handle(XCAFDoc_ShapeTool) shapes = doc.Shapes();
  Handle(XCAFDoc_ColorTool) colours = doc.Colours();
  Handle(XCAFDoc_LayerTool) layers = doc.Layers();
  TDF_LabelSequence layerLabels;
  layers->GetLayerLabels(layerLabels);
  for (Standard_Integer l = 1; l <= layerLabels.Length(); ++l) {
    TCollection_ExtendedString name;
    layers->GetLayer(layerLabels.Value(l), name);
    TDF_LabelSequence on;
    layers->GetShapesOfLayer(layerLabels.Value(l), on);
    look.layers[TCollection_AsciiString(name).ToCString()] += on.Length();
  }
  TDF_LabelSequence parts;
  shapes->GetFreeShapes(parts);
  for (Standard_Integer i = 1; i <= parts.Length(); ++i) {
    const TDF_Label part = parts.Value(i);
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(part);
    for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
      Quantity_ColorRGBA c;
      TDF_Label solidLabel = part;
      if (!s.Current().IsSame(shape)) shapes->FindSubShape(part, s.Current(), solidLabel);
      if (ColourOf(colours, s.Current(), &c) || ColourOf(colours, solidLabel, &c)) look.solids.insert(Text(c));
      if (!colours->IsVisible(solidLabel)) ++look.hiddenSolids;
      for (TopExp_Explorer f(s.Current(), TopAbs_FACE); f.More(); f.Next())
        if (ColourOf(colours, f.Current(), &c)) look.faces.insert(Text(c));
    }
  }
  return look;
}

// A box part with its appearance set by the case, then exported.
struct Case {
  const char* name;
  std::function<void(GxbPart&)> style;
  std::function<void(ov_TzVztToStepOpt&)> options;
  Look expected;          // what both readers must find
  const char* ourLayers;  // layers as our import names them (number and text); null: as expected
};

void Hide(GxHandle element) { gxbSetAppearance(element, nullptr, 0, -1, -1); }

const std::string kRed = Text(1, 0, 0, 1), kBlue = Text(0, 0, 1, 1), kGrey = Text(0.5, 0.5, 0.5, 1),
                  kTeal = Text(0.2, 0.4, 0.6, 1);

class ExportPresentation : public ::testing::Test {
 protected:
  ExportPresentation() { ax_clrall(); }
  ~ExportPresentation() override { ax_clrall(); }

  // The part styled by the case, exported under the protocol; the file's path.
  std::string Export(const Case& c, int protocol = 5) {
    ax_clrall();
    GxbPart part;
    EXPECT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    c.style(part);
    EXPECT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
    const std::string vzt = dir.file(std::string(c.name) + ".qelt");
    EXPECT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    if (c.options) c.options(options);
    const std::string out = dir.file(std::string(c.name) + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    return out;
  }
  // A neutral file exported under the protocol and read back; null when the export fails.
  std::unique_ptr<stepkit::Design> ExportedDesign(const std::string& vzt, int protocol) {
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    const std::string out = dir.file("out" + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.write, 0) << run.report;
    return run.write == 0 ? etest::ReadBack(out) : nullptr;
  }
  static std::string Fixture(const std::string& name) {
    return test_support::SourceDir() + "/STEP/Pontrel/export/driver/presentation/tests/data/" + name;
  }
  etest::ScratchDir dir;
};

const Case kCases[] = {
    {"face_colour", [](GxbPart& p) {
       const GxColorRecord red = Colour(1, 0, 0);
       gxbSetAppearance(p.faces[0], &red, -1, -1, -1);
     },
     nullptr, Look{{}, {kRed}, {}, 0}, nullptr},
    {"solid_and_faces",
     [](GxbPart& p) {
       const GxColorRecord grey = Colour(0.5, 0.5, 0.5), blue = Colour(0, 0, 1), teal = Colour(0.2, 0.4, 0.6);
       gxbSetAppearance(p.volume, &grey, -1, -1, -1);
       gxbSetAppearance(p.faces[1], &blue, -1, -1, -1);
       gxbSetAppearance(p.faces[2], &teal, -1, -1, -1);
       gxbSetAppearance(p.faces[3], &blue, -1, -1, -1);
     },
     nullptr, Look{{kGrey}, {kBlue, kBlue, kTeal}, {}, 0}, nullptr},
    {"transparency",
     [](GxbPart& p) {
       const GxColorRecord glass = Colour(0.2, 0.4, 0.6, 0.25);
       gxbSetAppearance(p.volume, &glass, -1, -1, -1);
     },
     nullptr, Look{{Text(0.2, 0.4, 0.6, 0.25)}, {}, {}, 0}, nullptr},
    {"layer",
     [](GxbPart& p) {
       ax_SetVolLayer(p.volume, 5);
       ax_SetVolLayerText(p.volume, "Holes");
     },
     nullptr, Look{{}, {}, {{"5", 1}}, 0}, "5 Holes"},
    {"hidden_solid", [](GxbPart& p) { Hide(p.volume); }, nullptr, Look{{}, {}, {}, 1}, nullptr},
};

TEST_F(ExportPresentation, ReadBackByOurImportAndOpenCascade) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string out = Export(c);
    Look expected = c.expected;
    const Look ours = OurLook(out);
    Look oursExpected = expected;
    if (c.ourLayers) oursExpected.layers = {{c.ourLayers, 1}};
    EXPECT_EQ(Printed(ours), Printed(oursExpected)) << "our import";
    EXPECT_EQ(Printed(XdeLook(out)), Printed(expected)) << "Open CASCADE";
  }
}

// A part's colour as a whole (its representation's, beside its elements' own) goes out as a
// styled item of the representation of its shapes, as readers take a part's colour: XDE finds
// the part red while one face keeps its blue, and our import reads the red back onto the part,
// not onto its solid.
TEST_F(ExportPresentation, APartsColourStylesTheRepresentationOfItsShapes) {
  const Case c{"part_colour", [](GxbPart& p) {
                 const GxColorRecord red = Colour(1, 0, 0), blue = Colour(0, 0, 1);
                 ASSERT_EQ(v3_SetCompRepColor(p.brep, &red), 0);
                 gxbSetAppearance(p.faces[0], &blue, -1, -1, -1);
               },
               nullptr, {}, nullptr};
  for (int protocol : {3, 5}) {
    SCOPED_TRACE(protocol);
    const std::string out = Export(c, protocol);
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    std::vector<std::string> styled;
    for (stepkit::Instance* s : d->instancesOf(stepkit::entity::styled_item)) {
      stepkit::Instance* item = s->ref(stepkit::attr::item);
      if (!item) continue;
      styled.emplace_back(item->typeName());
      EXPECT_TRUE(d->firstReferrer(s, stepkit::entity::mechanical_design_geometric_presentation_representation,
                                   stepkit::attr::items));
    }
    std::sort(styled.begin(), styled.end());
    EXPECT_EQ(styled, (std::vector<std::string>{"advanced_brep_shape_representation", "advanced_face"}));

    test_support::XdeDocument doc(out, test_support::XdeRead::Styles);
    ASSERT_TRUE(doc.ok());
    TDF_LabelSequence parts;
    doc.Shapes()->GetFreeShapes(parts);
    ASSERT_EQ(parts.Length(), 1);
    Quantity_ColorRGBA colour;
    ASSERT_TRUE(ColourOf(doc.Colours(), parts.Value(1), &colour));
    EXPECT_EQ(Text(colour), kRed);

    ASSERT_EQ(ptest::ImportFresh(out), 0);
    GxHandle body = nullptr, representation = nullptr;
    ASSERT_EQ(ax_GetModelFirstBody(ax_GetModel(), &body), 0);
    ASSERT_EQ(v3_GetBodyVzt3CompRep(body, &representation), 0);
    GxColorRecord read{};
    ASSERT_EQ(v3_GetCompRepColor(representation, &read), 0);
    EXPECT_EQ(Text(read.c[0], read.c[1], read.c[2], 1), kRed);
    const Look ours = OurLook(out);
    EXPECT_EQ(Printed(ours), Printed(Look{{}, {kBlue}, {}, 0}));
  }
}

// Styles are shared: the six faces of two boxes in two colours write two colours, two fill
// areas and two style assignments, and one styled item per face.
TEST_F(ExportPresentation, SharesColoursAndStyles) {
  ax_clrall();
  const GxColorRecord red = Colour(1, 0, 0), nearRed = Colour(0.9999995, 0, 0), grey = Colour(0.5, 0.5, 0.5);
  for (int k = 0; k < 2; ++k) {
    GxbPart part;
    const double corner[3] = {50.0 * k, 0, 0};
    ASSERT_EQ(gxbCreateBoxPart(k ? "Bolt" : "Block", corner, nullptr, &part), 0);
    for (int f = 0; f < 6; ++f) gxbSetAppearance(part.faces[f], f % 2 ? &grey : (k ? &nearRed : &red), -1, -1, -1);
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  }
  const std::string vzt = dir.file("shared.qelt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ov_TzVztToStepOpt options;
  options.Protocol = 3;
  const std::string out = dir.file("shared.stp");
  etest::ExportRun run = etest::RunExport(vzt, out, options);
  ASSERT_EQ(run.write, 0) << run.report;
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->instancesOf(stepkit::entity::colour_rgb).size(), 2u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::fill_area_style).size(), 2u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::presentation_style_assignment).size(), 2u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::styled_item).size(), 12u);
  for (stepkit::Instance* c : d->instancesOf(stepkit::entity::colour_rgb)) {
    const double r = c->real(stepkit::attr::red).value_or(-1);
    EXPECT_EQ(c->str(stepkit::attr::name).value_or("?"), r == 1.0 ? "red" : "") << r;
  }
  // Every styled item is in a presentation representation of its part's context.
  for (stepkit::Instance* s : d->instancesOf(stepkit::entity::styled_item))
    EXPECT_TRUE(d->firstReferrer(s, stepkit::entity::mechanical_design_geometric_presentation_representation,
                                 stepkit::attr::items));
}

// A solid read from a file whose styled item also holds a curve style comes in with every edge
// in the solid's colour: those edges show the solid's style, and only an edge of another colour
// gets a styled item of its own (a styled item per edge makes each edge a coloured element).
TEST_F(ExportPresentation, EdgesInTheirVolumesColourGetNoStyle) {
  const Case c{"edges", [](GxbPart& p) {
                 const GxColorRecord grey = Colour(0.5, 0.5, 0.5), red = Colour(1, 0, 0);
                 gxbSetAppearance(p.volume, &grey, -1, -1, -1);
                 for (int e = 0; e < 12; ++e) {
                   GxHandle curve = nullptr;
                   ASSERT_EQ(ax_GetEdgeCurve(p.edges[e], &curve), 0);
                   ASSERT_EQ(gxbSetAppearance(curve, e == 0 ? &red : &grey, -1, -1, -1), 0);
                 }
               },
               nullptr, {}, nullptr};
  auto d = etest::ReadBack(Export(c));
  ASSERT_TRUE(d);
  std::vector<std::string> styled;
  for (stepkit::Instance* s : d->instancesOf(stepkit::entity::styled_item))
    if (stepkit::Instance* item = s->ref(stepkit::attr::item)) styled.emplace_back(item->typeName());
  std::sort(styled.begin(), styled.end());
  EXPECT_EQ(styled, (std::vector<std::string>{"edge_curve", "manifold_solid_brep"}));
  // beside the parameter lines' curve style of the grey's index, white, the red edge's
  std::vector<stepkit::Instance*> curveStyles;
  for (stepkit::Instance* style : d->instancesOf(stepkit::entity::curve_style))
    if (!style->ref(stepkit::attr::curve_colour)->isa(stepkit::entity::draughting_pre_defined_colour))
      curveStyles.push_back(style);
  ASSERT_EQ(curveStyles.size(), 1u);
  stepkit::Instance* colour = curveStyles[0]->ref(stepkit::attr::curve_colour);
  EXPECT_EQ(colour->real(stepkit::attr::red).value_or(0), 1.0);
  ASSERT_EQ(d->instancesOf(stepkit::entity::surface_style_parameter_line).size(), 1u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::surface_style_parameter_line)[0]
                ->ref(stepkit::attr::style_of_parameter_lines)
                ->ref(stepkit::attr::curve_colour)
                ->str(stepkit::attr::name)
                .value_or("?"),
            "white");
}

// The colour sources the model holds for the faces and edge curves of the first body, in the
// order own, inherited, on the curve's geometry, unknown.
std::vector<int> ColourSources(int (*get)(GxHandle, int*), bool faces) {
  std::vector<int> counts(4, 0);
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  int count = 0;
  GxHandle* elements = nullptr;
  AxFreeGuard<GxHandle> guard(&elements);
  if (!body || (faces ? ax_GetAllFaceInBody(body, &count, &elements) : ax_GetAllEdgeInBody(body, &count, &elements)) != 0)
    return counts;
  for (int i = 0; i < count; ++i) {
    GxHandle element = elements[i];
    if (!faces && ax_GetEdgeCurve(elements[i], &element) != 0) continue;
    int source = -1;
    if (get(element, &source) != 0) continue;
    const int slot[4] = {3, 0, 1, 2};
    if (source >= 0 && source <= 3) ++counts[slot[source]];
  }
  return counts;
}

// A colour goes back where the file had it. The fixture's solid is grey and gives its edges a
// dark curve style; two faces are styled grey themselves, one red, three not at all; one edge
// is styled blue and the line of another black. Through a neutral file and out again, the
// styled items are the file's: none on the faces and edges that only showed the solid's look
// (the dark curve style is the solid's again), the black one on the line again. A model that
// does not say where a colour came from (a file made before the mark) is written as before: see
// EdgesInTheirVolumesColourGetNoStyle.
TEST_F(ExportPresentation, ColoursGoBackWhereTheFileHadThem) {
  ASSERT_EQ(ptest::ImportFresh(Fixture("style_sources.stp")), 0);
  EXPECT_EQ(ColourSources(ax_GetFaceColorSource, true), (std::vector<int>{3, 3, 0, 0}));
  EXPECT_EQ(ColourSources(ax_GetCurveColorSource, false), (std::vector<int>{1, 10, 1, 0}));
  const std::string vzt = dir.file("sources.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int protocol : {3, 5}) {
    SCOPED_TRACE(protocol);
    auto d = ExportedDesign(vzt, protocol);
    ASSERT_TRUE(d);
    std::vector<std::string> styled;
    for (stepkit::Instance* s : d->instancesOf(stepkit::entity::styled_item)) {
      stepkit::Instance* item = s->ref(stepkit::attr::item);
      if (!item) continue;
      std::string entry(item->typeName());
      // a curve style's colour, by its blue channel in tenths
      for (stepkit::Instance* assignment : s->agg(stepkit::attr::styles)->refs())
        for (stepkit::Instance* style : assignment->agg(stepkit::attr::styles)->refs())
          if (stepkit::Instance* c =
                  style->isa(stepkit::entity::curve_style) ? style->ref(stepkit::attr::curve_colour) : nullptr)
            entry += " blue " + std::to_string(std::lround(c->real(stepkit::attr::blue).value_or(-1) * 10));
      styled.push_back(entry);
    }
    std::sort(styled.begin(), styled.end());
    EXPECT_EQ(styled, (std::vector<std::string>{"advanced_face", "advanced_face", "advanced_face",
                                                "edge_curve blue 10", "line blue 0", "manifold_solid_brep blue 1"}));
    // Coloured surfaces carry parameter lines in their colour's index, but no boundary of it:
    // readers would take the index colour for the edges' colour.
    EXPECT_TRUE(d->instancesOf(stepkit::entity::surface_style_boundary).empty());
    EXPECT_FALSE(d->instancesOf(stepkit::entity::surface_style_parameter_line).empty());
  }
  // the model read back from the neutral file keeps the marks
  ax_clrall();
  ASSERT_EQ(ax_stflrd(vzt.c_str()), 0);
  ASSERT_EQ(v3_rednut(), 0);
  ax_CloseNeutralFiles();
  EXPECT_EQ(ColourSources(ax_GetFaceColorSource, true), (std::vector<int>{3, 3, 0, 0}));
  EXPECT_EQ(ColourSources(ax_GetCurveColorSource, false), (std::vector<int>{1, 10, 1, 0}));
}

namespace {

// What the file's invisibilities list.
std::set<stepkit::Instance*> InvisibleItems(const stepkit::Design& d) {
  std::set<stepkit::Instance*> invisible;
  for (stepkit::Instance* i : d.instancesOf(stepkit::entity::invisibility))
    for (stepkit::Instance* item : i->agg(stepkit::attr::invisible_items)->refs()) invisible.insert(item);
  return invisible;
}

// Each layer assignment as its name, whether it is invisible, and the types of what it holds.
std::multiset<std::string> LayerEntries(const stepkit::Design& d, const std::set<stepkit::Instance*>& invisible) {
  std::multiset<std::string> layers;
  for (stepkit::Instance* layer : d.instancesOf(stepkit::entity::presentation_layer_assignment)) {
    std::string entry(layer->str(stepkit::attr::name).value_or("?"));
    entry += invisible.count(layer) ? " invisible:" : ":";
    for (stepkit::Instance* item : layer->agg(stepkit::attr::assigned_items)->refs())
      entry += " " + std::string(item->typeName());
    layers.insert(entry);
  }
  return layers;
}

}  // namespace

// An invisible layer stays a layer that is invisible. The fixture's rail is on layer 11, whose
// assignment is invisible; its tip is on a visible assignment of layer 11; the red sheet is on
// layer 12 and hidden by itself. Through a neutral file and out again: layer 11 has an invisible
// assignment holding the rail and a visible one holding the tip, and the only styled item listed
// as invisible is the sheet's.
TEST_F(ExportPresentation, AnInvisibleLayerStaysALayer) {
  ASSERT_EQ(ptest::ImportFresh(Fixture("hidden_layer.stp")), 0);
  const std::string vzt = dir.file("hidden_layer.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  auto d = ExportedDesign(vzt, 3);
  ASSERT_TRUE(d);
  const std::set<stepkit::Instance*> invisible = InvisibleItems(*d);
  const std::multiset<std::string> layers = LayerEntries(*d, invisible);
  std::multiset<std::string> hidden;
  for (stepkit::Instance* item : invisible)
    if (item->isa(stepkit::entity::styled_item)) hidden.insert(std::string(item->ref(stepkit::attr::item)->typeName()));
  EXPECT_EQ(layers, (std::multiset<std::string>{"11 invisible: trimmed_curve", "11: cartesian_point",
                                                "12: plane"}));
  EXPECT_EQ(hidden, (std::multiset<std::string>{"plane"}));
}

// The layers an element is on come through a neutral file each as it was. The fixture's sheet
// is on three layers, two of them named without a number (both layer 0 of the model); the rail,
// in a curve set on an invisible layer named "-1" (no layer, as a number), is on that layer. Out
// again, each layer holds the sheet under its own name, and "-1" is invisible and holds the rail.
TEST_F(ExportPresentation, AnElementKeepsEveryLayerItIsOn) {
  ASSERT_EQ(ptest::ImportFresh(Fixture("shared_layers.stp")), 0);
  const std::string vzt = dir.file("shared_layers.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int protocol : {3, 5}) {
    auto d = ExportedDesign(vzt, protocol);
    ASSERT_TRUE(d);
    const std::set<stepkit::Instance*> invisible = InvisibleItems(*d);
    const std::multiset<std::string> layers = LayerEntries(*d, invisible);
    EXPECT_EQ(layers, (std::multiset<std::string>{"ACHSEN: plane", "FLAECHEN: plane", "7: plane",
                                                  "-1 invisible: trimmed_curve"}))
        << protocol;
  }
}

// A solid or face hidden by its invisible layer, not by itself, goes out on an invisible
// assignment of its layer with no styled item listed as invisible, and our import marks it so
// again: hidden, and hidden by its layer. Faces go on layers only when asked (ConvertLayer 2).
TEST_F(ExportPresentation, ASolidOrFaceHiddenByItsLayerStaysSo) {
  struct Row {
    const char* name;
    bool face;
    const char* layers;  // the file's layer assignments, by name, invisible and their item
  };
  const Row rows[] = {{"volume", false, "7 invisible: manifold_solid_brep"},
                      {"face", true, "8 invisible: advanced_face"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool face = row.face;
    const Case c{row.name, [face](GxbPart& p) {
                   GxHandle element = face ? p.faces[2] : p.volume;
                   Hide(element);
                   ASSERT_EQ(face ? ax_SetFaceLayer(element, 8) : ax_SetVolLayer(element, 7), 0);
                   ASSERT_EQ(ax_SetElementLayerHidden(element, 1), 0);
                 },
                 [](ov_TzVztToStepOpt& o) { o.ConvertLayer = 2; }, {}, nullptr};
    const std::string out = Export(c, 3);
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    const std::set<stepkit::Instance*> invisible = InvisibleItems(*d);
    const std::multiset<std::string> layers = LayerEntries(*d, invisible);
    EXPECT_EQ(layers, (std::multiset<std::string>{row.layers}));
    for (stepkit::Instance* item : invisible) EXPECT_FALSE(item->isa(stepkit::entity::styled_item)) << item->typeName();

    ASSERT_EQ(ptest::ImportFresh(out), 0);
    GxHandle body = nullptr;
    ASSERT_EQ(ax_GetModelFirstBody(ax_GetModel(), &body), 0);
    int count = 0;
    GxHandle* elements = nullptr;
    AxFreeGuard<GxHandle> guard(&elements);
    ASSERT_EQ(face ? ax_GetAllFaceInBody(body, &count, &elements) : ax_GetAllVolume(body, &count, &elements), 0);
    std::map<std::string, int> marks;
    for (int i = 0; i < count; ++i) {
      int hidden = -1, visible = -1;
      ax_GetElementLayerHidden(elements[i], &hidden);
      (face ? ax_GetFaceDispAttr : ax_GetVolDispAttr)(elements[i], GX_DISP_VISIBLE, &visible);
      ++marks["visible " + std::to_string(visible) + " by layer " + std::to_string(hidden)];
    }
    std::map<std::string, int> expected{{"visible 0 by layer 1", 1}};
    if (face) expected["visible 1 by layer 0"] = 5;
    EXPECT_EQ(marks, expected);
  }
}

namespace {

// The shape labels XDE finds coloured and those it finds hidden, parts, their sub-shapes and
// components alike.
std::string XdeLabels(const std::string& path) {
  test_support::XdeDocument doc(path, test_support::XdeRead::Styles);
  if (!doc.ok()) return "unread";
  int coloured = 0, hidden = 0;
  auto count = [&](const TDF_Label& label) {
    coloured += doc.Colours()->IsSet(label, XCAFDoc_ColorGen) || doc.Colours()->IsSet(label, XCAFDoc_ColorSurf) ||
                doc.Colours()->IsSet(label, XCAFDoc_ColorCurv);
    hidden += !doc.Colours()->IsVisible(label);
  };
  TDF_LabelSequence shapes;
  doc.Shapes()->GetShapes(shapes);
  for (Standard_Integer i = 1; i <= shapes.Length(); ++i) {
    count(shapes.Value(i));
    TDF_LabelSequence subs;
    XCAFDoc_ShapeTool::GetSubShapes(shapes.Value(i), subs);
    for (Standard_Integer s = 1; s <= subs.Length(); ++s) count(subs.Value(s));
  }
  return "coloured " + std::to_string(coloured) + ", hidden " + std::to_string(hidden);
}

}  // namespace

// The faces of a hidden volume are hidden with it. The fixture's two sheets are hidden by their
// surface models' invisible styled items; the first face has a style of its own, an
// over-riding styled item over its model's, the second none. Through a neutral file and out
// again, the models' styled items are listed invisible, the first face keeps its style, listed
// invisible too, and the second gets none. XDE shows a face by a visible style of its own, as
// it shows the original's first face though its model is hidden: in the output it finds that
// face hidden, the labels coloured as in the original.
TEST_F(ExportPresentation, FacesOfAHiddenVolumeAreHiddenWithIt) {
  const std::string fixture = Fixture("hidden_sheets.stp");
  ASSERT_EQ(ptest::ImportFresh(fixture), 0);
  const std::string vzt = dir.file("hidden_sheets.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int protocol : {3, 5}) {
    SCOPED_TRACE(protocol);
    auto d = ExportedDesign(vzt, protocol);
    ASSERT_TRUE(d);
    const std::set<stepkit::Instance*> invisible = InvisibleItems(*d);
    std::multiset<std::string> styled;
    for (stepkit::Instance* item : d->instancesOf(stepkit::entity::styled_item))
      styled.insert(std::string(item->ref(stepkit::attr::item)->typeName()) +
                    (invisible.count(item) ? " invisible" : ""));
    EXPECT_EQ(styled, (std::multiset<std::string>{"shell_based_surface_model invisible",
                                                  "shell_based_surface_model invisible", "advanced_face invisible"}));
    const std::string out = dir.file("out" + std::to_string(protocol) + ".stp");
    EXPECT_EQ(XdeLabels(out), "coloured 3, hidden 3");
  }
  EXPECT_EQ(XdeLabels(fixture), "coloured 3, hidden 2");
}

namespace {

// An element's layer, its further layers and how it is hidden, as our import marked them.
std::string LayerMarks(GxHandle element, bool face) {
  int layer = -1, visible = -1, hidden = -1, extra = 0;
  char* text = nullptr;
  (face ? ax_GetFaceLayer : ax_GetVolLayer)(element, &layer);
  (face ? ax_GetFaceLayerText : ax_GetVolLayerText)(element, &text);
  std::string marks = std::string(face ? "face" : "volume") + " on " + std::to_string(layer);
  if (text) marks += " '" + std::string(text) + "'";
  if (text) ax_free(&text);
  ax_GetElementExtraLayerCount(element, &extra);
  for (int i = 0; i < extra; ++i) {
    int number = -1;
    char* name = nullptr;
    ax_GetElementExtraLayer(element, i, &number, &name);
    marks += " and " + std::to_string(number) + " '" + (name ? name : "") + "'";
    if (name) ax_free(&name);
  }
  (face ? ax_GetFaceDispAttr : ax_GetVolDispAttr)(element, GX_DISP_VISIBLE, &visible);
  ax_GetElementLayerHidden(element, &hidden);
  return marks + ", visible " + std::to_string(visible) + " by layer " + std::to_string(hidden);
}

}  // namespace

// A shell's own layers are read as a face's or a volume's are: every layer it is on, a layer
// named by a negative number, and an invisible first layer hiding it. The fixture's sheet A has
// two shells, each a volume: the first is on the invisible layer "-1" and on layer 7, which its
// volume takes, hidden by the layer, and its face, hidden with its volume; the second is on no
// layer. Solid B's shell is on "-1" alone: its face is on it and hidden by it, the solid on no
// layer and shown. Out again (faces' layers written too), the first shell is listed on the
// invisible "-1" and on 7, its face on both as shown, B's face on the invisible "-1", and no
// styled item is listed invisible.
TEST_F(ExportPresentation, AShellsOwnLayersGoOnItsFacesAndVolume) {
  ASSERT_EQ(ptest::ImportFresh(Fixture("shell_layers.stp")), 0);
  std::multiset<std::string> marks;
  GxHandle body = nullptr;
  ASSERT_EQ(ax_GetModelFirstBody(ax_GetModel(), &body), 0);
  for (bool face : {false, true}) {
    int count = 0;
    GxHandle* elements = nullptr;
    AxFreeGuard<GxHandle> guard(&elements);
    ASSERT_EQ(face ? ax_GetAllFaceInBody(body, &count, &elements) : ax_GetAllVolume(body, &count, &elements), 0);
    for (int i = 0; i < count; ++i) marks.insert(LayerMarks(elements[i], face));
  }
  EXPECT_EQ(marks, (std::multiset<std::string>{
                       "volume on 0 '-1' and 7 'Skins', visible 0 by layer 1",
                       "face on 0 '-1' and 7 'Skins', visible 0 by layer 0",
                       "volume on -1, visible 1 by layer 0",
                       "face on -1, visible 1 by layer 0",
                       "volume on -1, visible 1 by layer 0",
                       "face on 0 '-1', visible 0 by layer 1",
                   }));
  const std::string vzt = dir.file("shell_layers.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int protocol : {3, 5}) {
    SCOPED_TRACE(protocol);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    options.ConvertLayer = 2;
    const std::string out = dir.file("layers" + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    EXPECT_EQ(LayerEntries(*d, InvisibleItems(*d)),
              (std::multiset<std::string>{"-1 invisible: open_shell advanced_face", "-1: advanced_face",
                                           "7: advanced_face open_shell"}));
    for (stepkit::Instance* item : InvisibleItems(*d))
      EXPECT_FALSE(item->isa(stepkit::entity::styled_item)) << item->typeName();
  }
}

// A boundary colour the source drew beside a fill colour goes back: the grey solid's white
// boundary (a pure colour, so the pre-defined one) and the blue face's teal one. XDE counts
// both as colours, and our import reads them back onto the solid and the face.
TEST_F(ExportPresentation, ABoundaryColourGoesBack) {
  const Case c{"boundary", [](GxbPart& p) {
                 const GxColorRecord grey = Colour(0.5, 0.5, 0.5), white = Colour(1, 1, 1), blue = Colour(0, 0, 1),
                                     teal = Colour(0.2, 0.4, 0.6);
                 gxbSetAppearance(p.volume, &grey, -1, -1, -1);
                 ASSERT_EQ(ax_SetElementBoundaryColor(p.volume, &white), 0);
                 gxbSetAppearance(p.faces[0], &blue, -1, -1, -1);
                 ASSERT_EQ(ax_SetFaceColorSource(p.faces[0], GX_COLOUR_SOURCE_OWN), 0);
                 ASSERT_EQ(ax_SetElementBoundaryColor(p.faces[0], &teal), 0);
               },
               nullptr, {}, nullptr};
  const std::string out = Export(c, 3);
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  std::multiset<std::string> boundaries;
  for (stepkit::Instance* b : d->instancesOf(stepkit::entity::surface_style_boundary)) {
    stepkit::Instance* colour = b->ref(stepkit::attr::style_of_boundary)->ref(stepkit::attr::curve_colour);
    ASSERT_TRUE(colour);
    boundaries.insert(colour->isa(stepkit::entity::draughting_pre_defined_colour)
                          ? "pre-defined " + std::string(colour->str(stepkit::attr::name).value_or("?"))
                          : Text(colour->real(stepkit::attr::red).value_or(-1),
                                 colour->real(stepkit::attr::green).value_or(-1),
                                 colour->real(stepkit::attr::blue).value_or(-1), 1));
  }
  EXPECT_EQ(boundaries, (std::multiset<std::string>{"pre-defined white", kTeal}));

  test_support::XdeDocument doc(out, test_support::XdeRead::Styles);
  ASSERT_TRUE(doc.ok());
  TDF_LabelSequence colours;
  doc.Colours()->GetColors(colours);
  EXPECT_EQ(colours.Length(), 4);

  ASSERT_EQ(ptest::ImportFresh(out), 0);
  GxHandle body = nullptr;
  ASSERT_EQ(ax_GetModelFirstBody(ax_GetModel(), &body), 0);
  std::multiset<std::string> read;
  for (bool faces : {false, true}) {
    int count = 0;
    GxHandle* elements = nullptr;
    AxFreeGuard<GxHandle> guard(&elements);
    ASSERT_EQ(faces ? ax_GetAllFaceInBody(body, &count, &elements) : ax_GetAllVolume(body, &count, &elements), 0);
    for (int i = 0; i < count; ++i) {
      GxColorRecord r{};
      if (ax_GetElementBoundaryColor(elements[i], &r) == 0 && r.kind != 0)
        read.insert(std::string(faces ? "face " : "solid ") + Text(r.c[0], r.c[1], r.c[2], 1));
    }
  }
  EXPECT_EQ(read, (std::multiset<std::string>{"face " + kTeal, "solid " + Text(1, 1, 1, 1)}));
}

// The elements of a style of a side of a surface, by kind: the fill's colour, the parameter
// lines' and the boundary's pre-defined colour names.
std::vector<std::string> SideStyleElements(stepkit::Instance* side) {
  std::vector<std::string> out;
  for (stepkit::Instance* e : side->agg(stepkit::attr::styles)->refs()) {
    if (e->isa(stepkit::entity::surface_style_fill_area)) {
      stepkit::Instance* c = e->ref(stepkit::attr::fill_area)
                                 ->agg(stepkit::attr::fill_styles)
                                 ->refs()
                                 .at(0)
                                 ->ref(stepkit::attr::fill_colour);
      out.push_back("fill " + Text(c->real(stepkit::attr::red).value_or(-1), c->real(stepkit::attr::green).value_or(-1),
                                   c->real(stepkit::attr::blue).value_or(-1), 1));
    } else if (e->isa(stepkit::entity::surface_style_parameter_line)) {
      out.push_back("lines " + std::string(e->ref(stepkit::attr::style_of_parameter_lines)
                                               ->ref(stepkit::attr::curve_colour)
                                               ->str(stepkit::attr::name)
                                               .value_or("?")));
    } else if (e->isa(stepkit::entity::surface_style_boundary)) {
      out.push_back("boundary " + std::string(e->ref(stepkit::attr::style_of_boundary)
                                                  ->ref(stepkit::attr::curve_colour)
                                                  ->str(stepkit::attr::name)
                                                  .value_or("?")));
    } else {
      out.emplace_back(e->typeName());
    }
  }
  return out;
}

// The colour XDE gives the edges of the file's first solid ("none" when it gives none).
std::string XdeSolidCurveColour(const std::string& path) {
  test_support::XdeDocument doc(path, test_support::XdeRead::Styles);
  if (!doc.ok()) return "unread";
  TDF_LabelSequence labels;
  doc.Shapes()->GetFreeShapes(labels);
  for (Standard_Integer i = 1; i <= labels.Length(); ++i)
    for (TopExp_Explorer e(XCAFDoc_ShapeTool::GetShape(labels.Value(i)), TopAbs_SOLID); e.More(); e.Next()) {
      Quantity_Color c;
      if (!doc.Colours()->GetColor(e.Current(), XCAFDoc_ColorCurv, c)) return "none";
      Standard_Real r, g, b;
      c.Values(r, g, b, Quantity_TOC_sRGB);
      return Text(r, g, b, 1);
    }
  return "no solid";
}

// A surface style is drawn with parameter lines in its colour's index (grey: white; blue and
// teal: blue), after its fill. No boundary in that index goes with them: readers draw the
// element's edges in its boundary's colour, as XDE shows on the same file with the boundaries
// added, where the grey solid's edges turn white; without them XDE gives the edges no colour
// of their own.
TEST_F(ExportPresentation, ParameterLinesInTheColoursIndexAndNoBoundaryOfIt) {
  const Case* c = std::find_if(std::begin(kCases), std::end(kCases),
                               [](const Case& k) { return std::string(k.name) == "solid_and_faces"; });
  ASSERT_NE(c, std::end(kCases));
  const std::string out = Export(*c, 3);
  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  d->buildBackRefs();
  std::multiset<std::vector<std::string>> sides;
  for (stepkit::Instance* side : d->instancesOf(stepkit::entity::surface_side_style))
    sides.insert(SideStyleElements(side));
  EXPECT_EQ(sides, (std::multiset<std::vector<std::string>>{{"fill " + kGrey, "lines white"},
                                                           {"fill " + kBlue, "lines blue"},
                                                           {"fill " + kTeal, "lines blue"}}));
  EXPECT_EQ(XdeSolidCurveColour(out), "none");
  EXPECT_EQ(Printed(XdeLook(out)), Printed(c->expected)) << "the parameter lines change nothing XDE shows";

  // the same file with a boundary in the index of each style's colour
  for (stepkit::Instance* side : d->instancesOf(stepkit::entity::surface_side_style)) {
    std::vector<stepkit::Instance*> elements = side->agg(stepkit::attr::styles)->refs();
    stepkit::Instance* boundary = d->create(stepkit::entity::surface_style_boundary);
    boundary->set(stepkit::attr::style_of_boundary, elements.back()->ref(stepkit::attr::style_of_parameter_lines));
    stepkit::Aggregate& list = side->newAgg(stepkit::attr::styles);
    for (stepkit::Instance* e : elements) list.push(e);
    list.push(boundary);
  }
  const std::string bounded = dir.file("bounded.stp");
  stepkit::NullMessages msgs;
  ASSERT_TRUE(stepkit::write(*d, bounded, {}, msgs));
  EXPECT_EQ(XdeSolidCurveColour(bounded), Text(1, 1, 1, 1));
}

// A neutral file made before colours had their source reads as not saying: every face of the
// sample is of unknown source.
TEST_F(ExportPresentation, AnOlderFileSaysNoColourSource) {
  ASSERT_EQ(ax_stflrd((test_support::SourceDir() + "/samples/box.vzt").c_str()), 0);
  ASSERT_EQ(v3_rednut(), 0);
  ax_CloseNeutralFiles();
  const std::vector<int> faces = ColourSources(ax_GetFaceColorSource, true);
  EXPECT_EQ(faces[0] + faces[1] + faces[2], 0);
  EXPECT_GT(faces[3], 0);
}

// AP203 first edition has no presentation in its schema: nothing is written; its second
// edition gets the colour.
TEST_F(ExportPresentation, AP203FirstEditionWritesNoStyle) {
  const Case c{"ap203", [](GxbPart& p) {
                 const GxColorRecord red = Colour(1, 0, 0);
                 gxbSetAppearance(p.volume, &red, 0, -1, -1);
               },
               [](ov_TzVztToStepOpt& o) { o.FileVersion = 0; }, {}, nullptr};
  auto first = etest::ReadBack(Export(c, 1));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->instancesOf(stepkit::entity::styled_item).empty());
  EXPECT_TRUE(first->instancesOf(stepkit::entity::invisibility).empty());
  const Case second{"ap203e2", c.style, [](ov_TzVztToStepOpt& o) { o.FileVersion = 2; }, {}, nullptr};
  auto d = etest::ReadBack(Export(second, 1));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->instancesOf(stepkit::entity::styled_item).size(), 1u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::invisibility).size(), 1u);
}

// The instances of the top trees our import reads from the file, each described by the function;
// per instance name.
std::map<std::string, std::string> OurInstances(const std::string& path,
                                                const std::function<std::string(GxHandle)>& describe) {
  std::map<std::string, std::string> out;
  if (ptest::ImportFresh(path) != 0) return out;
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_CollectModelTopComponentOccTree(test_support::Model3(), &count, &trees) != 0) return out;
  for (int t = 0; t < count; ++t) {
    GxHandle root = nullptr, first = nullptr;
    if (v3_GetOccTreeRootOccurrence(trees[t], &root) != 0 || v3_GetOccurrenceFirstChildOccInst(root, &first) != 0)
      continue;
    GxHandle instance = first;
    do {
      char name[260] = {};
      int length = 0;
      v3_GetOccInstName(instance, sizeof name, &length, name);
      out[name] = describe(instance);
    } while (v3_GetOccInstNextInParentOccurrence(instance, &instance) == 0 && instance && instance != first);
  }
  return out;
}

// The components of the document's assembly, when it has one free shape; none otherwise.
TDF_LabelSequence ComponentsOfOnlyFreeShape(const test_support::XdeDocument& doc) {
  TDF_LabelSequence free, components;
  doc.Shapes()->GetFreeShapes(free);
  if (free.Length() == 1) XCAFDoc_ShapeTool::GetComponents(free.Value(1), components);
  return components;
}

// Instance styles as our import reads them: per instance name, its colour text ("" none)
// and whether it is shown.
std::map<std::string, std::string> OurInstances(const std::string& path) {
  return OurInstances(path, [](GxHandle instance) {
    GxColorRecord record{};
    int display = 1;
    v3_GetOccInstDisplay(instance, &display);
    std::string text = display ? "shown" : "hidden";
    if (v3_GetOccInstColor(instance, &record) == 0 && record.kind != 0) {
      double rgb[3];
      G2SStyle::ColorToRgb(&record, rgb);
      text += " " + Text(rgb[0], rgb[1], rgb[2], 1.0 - G2SStyle::ColorToTransparency(&record));
    }
    return text;
  });
}

// An instance over-rides its part's look: one red, one hidden. The hidden one's over-ride is
// invisible and on the "Invisible Layer", which is itself invisible. Each look is written
// twice: as the over-ride, and as a style by context of a representation of the occurrence,
// the form Open CASCADE's XDE reads.
TEST_F(ExportPresentation, InstanceOverridesItsPartsStyle) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  const GxColorRecord grey = Colour(0.5, 0.5, 0.5);
  gxbSetAppearance(part.volume, &grey, -1, -1, -1);
  const double shifted[16] = {1, 0, 0, 40, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GxbAssembly assembly;
  ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &assembly), 0);
  const GxColorRecord red = Colour(1, 0, 0, 0.5);
  ASSERT_EQ(v3_SetOccInstColor(assembly.instances[0], &red), 0);
  ASSERT_EQ(v3_SetOccInstDisplay(assembly.instances[1], 0), 0);
  const std::string vzt = dir.file("pair.qelt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ov_TzVztToStepOpt options;
  options.Protocol = 5;
  options.CreateInvisibleLayer = true;
  const std::string out = dir.file("pair.stp");
  etest::ExportRun run = etest::RunExport(vzt, out, options);
  ASSERT_EQ(run.write, 0) << run.report;

  auto d = etest::ReadBack(out);
  ASSERT_TRUE(d);
  // The header claims the styling practice: the instance styles were known to come.
  const std::vector<std::string>& lines = d->header().description;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Model Styling and Organization") != l.npos; }),
            1)
      << lines.size();
  auto overrides = d->instancesOf(stepkit::entity::context_dependent_over_riding_styled_item);
  ASSERT_EQ(overrides.size(), 2u);
  auto invisibility = d->instancesOf(stepkit::entity::invisibility);
  ASSERT_EQ(invisibility.size(), 1u);
  std::vector<stepkit::Instance*> hidden = invisibility[0]->agg(stepkit::attr::invisible_items)->refs();
  ASSERT_EQ(hidden.size(), 3u);
  EXPECT_TRUE(hidden[0]->isa(stepkit::entity::context_dependent_over_riding_styled_item));
  ASSERT_TRUE(hidden[1]->agg(stepkit::attr::styles) && !hidden[1]->agg(stepkit::attr::styles)->refs().empty());
  EXPECT_TRUE(
      hidden[1]->agg(stepkit::attr::styles)->refs().front()->isa(stepkit::entity::presentation_style_by_context));
  EXPECT_EQ(hidden[2]->str(stepkit::attr::name).value_or(""), "Invisible Layer");
  // The style by context names a representation of the occurrence, defined by the instance's
  // shape, which defines the placing relationship's shape as well.
  auto byContext = d->instancesOf(stepkit::entity::presentation_style_by_context);
  ASSERT_EQ(byContext.size(), 2u);
  for (stepkit::Instance* style : byContext) {
    stepkit::Instance* context = style->ref(stepkit::attr::style_context);
    ASSERT_TRUE(context && context->isa(stepkit::entity::shape_representation));
    stepkit::Instance* sdr =
        d->firstReferrer(context, stepkit::entity::shape_definition_representation, stepkit::attr::used_representation);
    ASSERT_TRUE(sdr);
    stepkit::Instance* shape = sdr->ref(stepkit::attr::definition);
    ASSERT_TRUE(shape && shape->ref(stepkit::attr::definition) &&
                shape->ref(stepkit::attr::definition)->isa(stepkit::entity::next_assembly_usage_occurrence));
    EXPECT_TRUE(d->firstReferrer(shape, stepkit::entity::context_dependent_shape_representation,
                                 stepkit::attr::represented_product_relation));
  }
  for (stepkit::Instance* o : overrides) {
    EXPECT_TRUE(o->ref(stepkit::attr::over_ridden_style)->ref(stepkit::attr::item)->isa(stepkit::entity::mapped_item));
    EXPECT_TRUE(d->firstReferrer(o, stepkit::entity::mechanical_design_geometric_presentation_representation,
                                 stepkit::attr::items));
  }

  // The hidden instance's style is a boundary in the unnamed pre-defined colour, which reads
  // back as no colour, opaque.
  EXPECT_EQ(OurInstances(out), (std::map<std::string, std::string>{{"1", "shown " + Text(1, 0, 0, 0.5)},
                                                                   {"2", "hidden " + Text(-1, -1, -1, 1)}}));
  // Open CASCADE's XDE reader (7.6) takes instance styles from the style by context: the first
  // instance red, the second hidden, the part grey.
  test_support::XdeDocument doc(out, test_support::XdeRead::Styles);
  ASSERT_TRUE(doc.ok());
  const TDF_LabelSequence components = ComponentsOfOnlyFreeShape(doc);
  ASSERT_EQ(components.Length(), 2);
  std::vector<std::string> looks;
  for (Standard_Integer i = 1; i <= components.Length(); ++i) {
    Quantity_ColorRGBA c;
    std::string look = doc.Colours()->IsVisible(components.Value(i)) ? "shown" : "hidden";
    if (doc.Colours()->GetColor(components.Value(i), XCAFDoc_ColorSurf, c)) look += " " + Text(c);
    looks.push_back(look);
  }
  std::sort(looks.begin(), looks.end());
  EXPECT_EQ(looks, (std::vector<std::string>{"hidden", "shown " + Text(1, 0, 0, 0.5)}));
  TDF_Label partLabel;
  ASSERT_TRUE(XCAFDoc_ShapeTool::GetReferredShape(components.Value(1), partLabel));
  Quantity_ColorRGBA partColour;
  ASSERT_TRUE(doc.Colours()->GetColor(partLabel, XCAFDoc_ColorSurf, partColour) ||
              doc.Colours()->GetColor(partLabel, XCAFDoc_ColorGen, partColour));
  EXPECT_EQ(Text(partColour), kGrey);
}

// An instance on a layer is placed through a mapped item in the occurrence's own shape, which
// the layer names; the relationship then places that shape unmoved. Our import reads the layer
// back onto that instance, at its place; Open CASCADE's XDE reads the same structure as without
// the layer (one part, two instances where they were) and finds the layer. The other instance
// is written as before, and a model without instance layers writes no mapped item for them.
TEST_F(ExportPresentation, AnInstanceOnALayerIsPlacedByAMappedItemTheLayerNames) {
  struct Row {
    const char* what;
    int protocol;
    int layer;  // of the first instance; -1 none
  };
  const Row rows[] = {{"AP214", 3, 7}, {"AP242", 5, 7}, {"AP242 no layer", 5, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    const double turned[16] = {0, -1, 0, 40, 1, 0, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1};
    GxbAssembly assembly;
    ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", part, turned, nullptr, &assembly), 0);
    if (row.layer >= 0) {
      ASSERT_EQ(v3_SetOccInstLayer(assembly.instances[0], row.layer), 0);
      ASSERT_EQ(v3_SetOccInstLayerText(assembly.instances[0], "Fasteners"), 0);
    }
    const std::string vzt = dir.file("layered_pair.vzt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ov_TzVztToStepOpt options;
    options.Protocol = row.protocol;
    const std::string out = dir.file(std::string("layered_pair") + std::to_string(row.protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;

    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    std::multiset<std::string> layers;
    for (stepkit::Instance* layer : d->instancesOf(stepkit::entity::presentation_layer_assignment))
      for (stepkit::Instance* item : layer->agg(stepkit::attr::assigned_items)->refs())
        layers.insert(std::string(layer->str(stepkit::attr::name).value_or("")) + " " +
                      std::string(layer->str(stepkit::attr::description).value_or("")) + ": " +
                      std::string(item->typeName()) + " " + std::string(item->str(stepkit::attr::name).value_or("")));
    EXPECT_EQ(layers, row.layer >= 0 ? std::multiset<std::string>{"7 Fasteners: mapped_item 1"}
                                     : std::multiset<std::string>{});
    // The occurrence's own shape holding the mapped item is that of the usage named "1".
    for (stepkit::Instance* mapped : d->instancesOf(stepkit::entity::mapped_item)) {
      stepkit::Instance* map = mapped->ref(stepkit::attr::mapping_source);
      if (!map || map->ref(stepkit::attr::mapped_representation) == nullptr ||
          map->ref(stepkit::attr::mapped_representation)->str(stepkit::attr::name).value_or("") != "Block")
        continue;
      stepkit::Instance* own = d->firstReferrer(mapped, stepkit::entity::shape_representation, stepkit::attr::items);
      ASSERT_TRUE(own);
      stepkit::Instance* sdr =
          d->firstReferrer(own, stepkit::entity::shape_definition_representation, stepkit::attr::used_representation);
      ASSERT_TRUE(sdr && sdr->ref(stepkit::attr::definition));
      stepkit::Instance* usage = sdr->ref(stepkit::attr::definition)->ref(stepkit::attr::definition);
      ASSERT_TRUE(usage && usage->isa(stepkit::entity::next_assembly_usage_occurrence));
      EXPECT_EQ(usage->str(stepkit::attr::id).value_or(""), "1");
    }

    const auto ours = OurInstances(out, [](GxHandle instance) {
      double m[16] = {};
      v3_GetOccInstTransform(instance, m);
      char text[96];
      std::snprintf(text, sizeof text, "at %g %g %g x %g %g", m[3], m[7], m[11], m[0], m[4]);
      int layer = -1;
      std::string look = text;
      if (v3_GetOccInstLayer(instance, &layer) == 0 && layer >= 0) {
        char* name = nullptr;
        look += " layer " + std::to_string(layer);
        if (v3_GetOccInstLayerText(instance, &name) == 0) look += " " + std::string(name);
        ax_free(&name);
      }
      return look;
    });
    EXPECT_EQ(ours, (std::map<std::string, std::string>{
                        {"1", std::string("at 40 5 0 x 0 1") + (row.layer >= 0 ? " layer 7 Fasteners" : "")},
                        {"2", "at 0 0 0 x 1 0"}}));

    test_support::XdeDocument doc(out, test_support::XdeRead::Styles);
    ASSERT_TRUE(doc.ok());
    const TDF_LabelSequence components = ComponentsOfOnlyFreeShape(doc);
    ASSERT_EQ(components.Length(), 2);
    std::multiset<std::string> places;
    std::set<std::string> parts;
    for (Standard_Integer i = 1; i <= components.Length(); ++i) {
      const gp_XYZ at = XCAFDoc_ShapeTool::GetLocation(components.Value(i)).Transformation().TranslationPart();
      char text[64];
      std::snprintf(text, sizeof text, "%g %g %g", at.X() + 0.0, at.Y() + 0.0, at.Z() + 0.0);  // no "-0"
      places.insert(text);
      TDF_Label referred;
      ASSERT_TRUE(XCAFDoc_ShapeTool::GetReferredShape(components.Value(i), referred));
      TCollection_AsciiString entry;
      TDF_Tool::Entry(referred, entry);
      parts.insert(entry.ToCString());
      int solids = 0;
      for (TopExp_Explorer s(XCAFDoc_ShapeTool::GetShape(components.Value(i)), TopAbs_SOLID); s.More(); s.Next())
        ++solids;
      EXPECT_EQ(solids, 1);
    }
    EXPECT_EQ(places, (std::multiset<std::string>{"0 0 0", "40 5 0"}));
    EXPECT_EQ(parts.size(), 1u);
    const Look look = XdeLook(out);
    EXPECT_EQ(look.layers.count("7"), row.layer >= 0 ? 1u : 0u) << Printed(look);
  }
}

// Two parts of one material: one "raw material" product, one make-from relationship per part
// whose shape representation holds that part's solid.
// The material of a part as a whole is written as the material name property whenever material
// is converted, so that readers find it without the property option; with neither option the
// file has none.
TEST_F(ExportPresentation, PartMaterialIsANamePropertyWhenMaterialIsConverted) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  ASSERT_EQ(v3_SetComponentMaterial(part.component, "Steel"), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  const std::string vzt = dir.file("part_material.qelt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  struct Case {
    const char* what;
    bool convertMaterial, asProperty;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"convert material", true, false, {"Steel"}},
      {"material as property", false, true, {"Steel"}},
      {"neither", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ov_TzVztToStepOpt options;
    options.Protocol = 3;
    options.XConvertMaterial = c.convertMaterial;
    options.ConvertMaterialAsProperty = c.asProperty;
    const std::string out = dir.file(std::string("part_material_") + (c.convertMaterial ? "m" : "") +
                                     (c.asProperty ? "p" : "") + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    for (stepkit::Instance* r : d->instancesOf(stepkit::entity::representation))
      if (r->str(stepkit::attr::name).value_or("") == "material name")
        for (stepkit::Instance* item : r->agg(stepkit::attr::items)->refs())
          names.emplace_back(item->str(stepkit::attr::name).value_or(""));
    EXPECT_EQ(names, c.names);
    test_support::XdeDocument doc(out, test_support::XdeRead::Shapes);
    ASSERT_TRUE(doc.ok());
    TDF_LabelSequence materials;
    XCAFDoc_DocumentTool::MaterialTool(doc.Shapes()->Label())->GetMaterialLabels(materials);
    EXPECT_EQ(materials.Length(), static_cast<int>(c.names.size()));
  }
}

TEST_F(ExportPresentation, MaterialIsAProductThePartsAreMadeFrom) {
  ax_clrall();
  for (int k = 0; k < 2; ++k) {
    GxbPart part;
    const double corner[3] = {50.0 * k, 0, 0};
    ASSERT_EQ(gxbCreateBoxPart(k ? "Bolt" : "Block", corner, nullptr, &part), 0);
    ASSERT_EQ(gxbSetVolumeMaterial(part.volume, "Steel"), 0);
    ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  }
  const std::string vzt = dir.file("steel.qelt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  const auto saidTimes = [](const std::string& report, const std::string& text) {
    int n = 0;
    for (std::size_t at = report.find(text); at != std::string::npos; at = report.find(text, at + 1)) ++n;
    return n;
  };
  // Left out by default, which the run says once for the two parts.
  {
    ov_TzVztToStepOpt options;
    etest::ExportRun run = etest::RunExport(vzt, dir.file("steel_default.stp"), options);
    ASSERT_EQ(run.write, 0) << run.report;
    EXPECT_EQ(saidTimes(run.report, "WARNING: Material not written: the model holds materials and XConvertMaterial "
                                    "is off (the default); XConvertMaterial=1"),
              1)
        << run.report;
  }
  for (int protocol : {1, 3, 5}) {
    SCOPED_TRACE(protocol);
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    options.XConvertMaterial = true;
    const std::string out = dir.file("steel" + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    EXPECT_EQ(saidTimes(run.report, "Material not written"), protocol == 1 ? 1 : 0) << run.report;
    if (protocol == 1) {
      EXPECT_EQ(saidTimes(run.report, "AP203 (first edition) cannot hold a solid's material"), 1);
    }
    auto d = etest::ReadBack(out);
    ASSERT_TRUE(d);
    auto usages = d->instancesOf(stepkit::entity::make_from_usage_option);
    auto categories = d->instancesOf(stepkit::entity::product_related_product_category);
    std::vector<stepkit::Instance*> materials;
    for (stepkit::Instance* c : categories)
      if (c->str(stepkit::attr::name).value_or("") == "raw material")
        materials = c->agg(stepkit::attr::products)->refs();
    if (protocol == 1) {
      // AP203 first edition has neither the usage nor the category.
      EXPECT_TRUE(usages.empty());
      EXPECT_TRUE(materials.empty());
      continue;
    }
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->str(stepkit::attr::name).value_or(""), "Steel");
    ASSERT_EQ(usages.size(), 2u);
    std::set<std::string> parts;
    for (stepkit::Instance* u : usages) {
      EXPECT_EQ(u->str(stepkit::attr::name).value_or(""), "make from");
      stepkit::Instance* shape =
          d->firstReferrer(u, stepkit::entity::product_definition_shape, stepkit::attr::definition);
      ASSERT_TRUE(shape);
      stepkit::Instance* sdr =
          d->firstReferrer(shape, stepkit::entity::shape_definition_representation, stepkit::attr::definition);
      ASSERT_TRUE(sdr);
      std::vector<stepkit::Instance*> solids =
          sdr->ref(stepkit::attr::used_representation)->agg(stepkit::attr::items)->refs();
      ASSERT_EQ(solids.size(), 1u);
      EXPECT_TRUE(solids[0]->isa(stepkit::entity::manifold_solid_brep));
      parts.insert(std::string(solids[0]->str(stepkit::attr::name).value_or("")));
    }
    EXPECT_EQ(parts, (std::set<std::string>{"Block", "Bolt"}));
  }
}

// The material name and density as properties, in the form readers take them from.
TEST(GUX2STEPMaterial, NameAndDensityProperties) {
  ax_clrall();
  ov_TzVztToStepOpt options;
  options.Protocol = 5;
  options.ConvertMaterialAsProperty = true;
  options.ConvertDensity = true;
  G2SConversionStore conversions;
  GUX2STEP driver(&options, &conversions);
  ASSERT_EQ(driver.CreateDesign("m"), 0);
  stepkit::Design& d = *driver.GetDesign();
  stepkit::Instance* shape = driver.CreateProductDefinitionShape();
  ASSERT_TRUE(shape);
  stepkit::Instance* context = driver.CreateRepresentationContext(nullptr, 0.01);
  ASSERT_TRUE(context);
  driver.ConvertMaterialAsProperty("Block", shape, context, "Steel");
  driver.ConvertDensity("Block", shape, context, 7.85e-3);
  driver.ConvertDensity("Block", shape, context, 0.0);
  driver.ConvertDensity("Bolt", shape, context, 2.7e-3);

  std::map<std::string, std::string> properties;
  for (stepkit::Instance* p : d.instancesOf(stepkit::entity::property_definition))
    if (p->isExactly(stepkit::entity::property_definition))
      properties[std::string(p->str(stepkit::attr::description).value_or(""))] =
          p->str(stepkit::attr::name).value_or("");
  EXPECT_EQ(properties, (std::map<std::string, std::string>{{"material name of Block", "material property"},
                                                            {"density of Block", "material property"},
                                                            {"density of Bolt", "material property"}}));
  auto names = d.instancesOf(stepkit::entity::descriptive_representation_item);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0]->str(stepkit::attr::description).value_or(""), "Steel");
  auto measures = d.instancesOf(stepkit::entity::measure_representation_item);
  ASSERT_EQ(measures.size(), 2u);
  EXPECT_DOUBLE_EQ(measures[0]->real(stepkit::attr::value_component).value_or(0), 7.85e-3);
  // Two densities: their own derived units over one gram and one millimetre.
  EXPECT_EQ(d.instancesOf(stepkit::entity::derived_unit).size(), 2u);
  std::set<stepkit::Instance*> units;
  for (stepkit::Instance* e : d.instancesOf(stepkit::entity::derived_unit_element))
    units.insert(e->ref(stepkit::attr::unit));
  EXPECT_EQ(units.size(), 2u);
  // Valid but for the shape, which this test leaves without its product.
  stepkit::CollectMessages msgs;
  stepkit::check(d, stepkit::SchemaId::AP242e1, msgs);
  for (const auto& m : msgs.all()) EXPECT_EQ(m.text.rfind("PRODUCT_DEFINITION_SHAPE:", 0), 0u) << m.text;
}

// The style builders of an AP242 run on a design of their own.
class G2SStyleBuilders : public ::testing::Test {
 protected:
  static ov_TzVztToStepOpt Ap242() {
    ov_TzVztToStepOpt options;
    options.Protocol = 5;
    return options;
  }
  stepkit::Design d{"styles"};
  G2SModelStore store{&d};
  ov_TzVztToStepOpt o = Ap242();
  G2SStyle style{&o, &store};
};

// Two parts' jobs begun together, each in a fragment of the design with a style store of its
// own, making the same colour, styles, direction and layer, after a part made in the design
// itself: adopted in part order, the second's shared entities given up for the first's, the
// file is the one of the parts made one after the other in the design, layers and invisibility
// included, whether each job's store was made of the design's or of one copy of it taken for
// both as they began. Each job also combines a surface style of its own colour with an edge
// style both make and the part before made not: the second's combined assignment holds the
// first's curve style, not a twin of it.
TEST(G2SStyleJobs, SharedEntitiesOfJobsBegunTogetherResolvedAtTheAdoption) {
  ov_TzVztToStepOpt o;
  o.Protocol = 5;
  struct Part {
    const char* name;
    bool green;    // a curve style of a colour the other part has not
    double shade;  // red of a surface style combined with a dark edge style; negative: none
  };
  const Part before{"before", true, -1.0};
  const Part parts[] = {{"first", false, 0.3}, {"second", true, 0.6}};
  auto make = [&](stepkit::Design& d, G2SModelStore& store, G2SPoint& points, const Part& p) {
    G2SStyle style(&o, &store);
    stepkit::Instance* own = d.create(stepkit::entity::cartesian_point);
    own->set(stepkit::attr::name, p.name);
    own->newAgg(stepkit::attr::coordinates).push(1.0).push(2.0).push(3.0);
    ov_TzDispAtrr red;
    red.red = 1.0;
    red.green = red.blue = 0.0;
    const double z[3] = {0.0, 0.0, 2.0};
    stepkit::Instance* axis = d.create(stepkit::entity::axis1_placement);
    axis->set(stepkit::attr::name, "");
    axis->set(stepkit::attr::location, own);
    axis->set(stepkit::attr::axis, points.CreateDirection(z));
    stepkit::Instance* item = d.create(stepkit::entity::styled_item);
    item->set(stepkit::attr::name, "");
    stepkit::Aggregate& styles = item->newAgg(stepkit::attr::styles);
    styles.push(style.CreateSurfaceStyle(red, true)).push(style.CreateCurveStyle(red));
    if (p.green) {
      ov_TzDispAtrr green;
      green.green = 1.0;
      green.red = green.blue = 0.0;
      styles.push(style.CreateCurveStyle(green));
    }
    G2SStyleStore* shared = G2SStyle::GetStyleStore(&store);
    if (p.shade >= 0.0) {
      ov_TzDispAtrr own, dark;
      own.red = p.shade;
      own.green = own.blue = 0.5;
      dark.red = dark.green = dark.blue = 0.1;
      styles.push(shared->GetCombinedAssignment(style.CreateSurfaceStyle(own, false), style.CreateCurveStyle(dark)));
    }
    item->set(stepkit::attr::item, axis);
    const std::string layer = "parts";
    shared->AddItemToLayer(5, &layer, item);
    shared->AddItemToLayer(6, nullptr, axis, true);
    shared->MarkInvisible(item);
  };
  auto text = [](stepkit::Design& d, G2SModelStore& store) {
    G2SStyle::GetStyleStore(&store)->WriteLayersAndInvisibility();
    d.header().timeStamp = "2025-01-01T00:00:00";
    stepkit::CollectMessages msgs;
    return stepkit::writeString(d, {}, msgs);
  };

  stepkit::Design direct("parts");
  stepkit::Design* directSlot = &direct;
  G2SModelStore directStore(&direct);
  G2SPoint directPoints(&directSlot, nullptr, &directStore.Directions, &directStore.DefaultAxis2Placement3D);
  make(direct, directStore, directPoints, before);
  for (const Part& p : parts) make(direct, directStore, directPoints, p);
  const std::string expected = text(direct, directStore);
  ASSERT_NE(expected.find("COLOUR_RGB"), std::string::npos);
  // Three curve styles (red, green, dark), each combined assignment holding the dark one; the
  // others are the surface styles' parameter lines, one per colour index.
  std::size_t ofParameterLines = 0;
  for (const stepkit::Instance* line : direct.instancesOf(stepkit::entity::surface_style_parameter_line))
    if (const stepkit::Instance* curve = line->ref(stepkit::attr::style_of_parameter_lines);
        curve && curve->isa(stepkit::entity::curve_style))
      ++ofParameterLines;
  ASSERT_EQ(direct.instancesOf(stepkit::entity::curve_style).size() - ofParameterLines, 3u);

  for (const bool ofCopy : {false, true}) {
    SCOPED_TRACE(ofCopy ? "jobs' stores made of one copy" : "jobs' stores made of the design's");
    stepkit::Design d("parts");
    stepkit::Design* slot = &d;
    G2SModelStore store(&d);
    G2SPoint designPoints(&slot, nullptr, &store.Directions, &store.DefaultAxis2Placement3D);
    make(d, store, designPoints, before);
    G2SStyleStore* shared = G2SStyle::GetStyleStore(&store);
    const std::unique_ptr<const G2SStyleStore> copy = shared->Snapshot();
    struct Job {
      explicit Job(stepkit::Design& d) : fragment(d), slot(&fragment), store(&fragment) {}
      stepkit::DesignFragment fragment;
      stepkit::Design* slot;
      G2SModelStore store;
      G2SPoint::DirectionCache directions;
      stepkit::Instance* placement = nullptr;
    };
    std::vector<std::unique_ptr<Job>> jobs;
    for (const Part& p : parts) {
      auto job = std::make_unique<Job>(d);
      job->store.StyleStore = (ofCopy ? *copy : *shared).ForJob(job->fragment);
      G2SPoint points(&job->slot, nullptr, &job->directions, &job->placement);
      points.SetSharedDirections(&store.Directions);
      make(job->fragment, job->store, points, p);
      jobs.push_back(std::move(job));
    }
    for (auto& job : jobs) {
      // As the export's job does: every entity given up at once, directions and styles alike.
      std::vector<std::pair<stepkit::Instance*, stepkit::Instance*>> givenUp;
      const auto directions = ResolveJobDirections(store.Directions, job->directions, givenUp);
      shared->ResolveJob(*job->store.StyleStore, job->fragment, givenUp);
      ASSERT_TRUE(job->fragment.replace(givenUp));
      ASSERT_TRUE(d.adopt(job->fragment));
      shared->JoinJob(*job->store.StyleStore);
      for (const auto& [key, direction] : directions) store.Directions.emplace(key, direction);
    }
    EXPECT_EQ(text(d, store), expected);
    EXPECT_EQ(d.size(), direct.size());
    EXPECT_EQ(d.instancesOf(stepkit::entity::curve_style).size(),
              direct.instancesOf(stepkit::entity::curve_style).size());
  }
}

// Snapshots taken window after window while the design's store goes on, over many windows (the
// frozen runs merged as they grow): a job's store made of a snapshot finds every colour and
// style the design held when it was taken and makes in its fragment only those added since;
// the design's store finds them all, an assignment set again under a key taking the newer.
TEST(G2SStyleJobs, SnapshotsSeeWhatTheDesignHeldWhenTaken) {
  stepkit::Design d("windows");
  G2SStyleStore shared(&d);
  auto grey = [](int i) { return 0.01 * (i % 90) + 0.001 * (i / 90); };
  const G2SAppearanceKey replaced{{7, 7, 7}};
  std::vector<stepkit::Instance*> colours;
  std::vector<std::pair<std::unique_ptr<G2SStyleStore>, std::size_t>> snapshots;  // and colours held then
  for (int i = 0; i < 300; ++i) {
    colours.push_back(shared.GetColourRgb(grey(i), 0.5, 0.5));
    G2SAppearanceKey key;
    key.rgb = {i, 0, 0};
    shared.SetAssignment(G2SStyleStore::Kind::Surface, key, colours.back());
    shared.SetAssignment(G2SStyleStore::Kind::Curve, replaced, colours.back());
    if (i % 7 == 6) snapshots.emplace_back(shared.Snapshot(), colours.size());
  }
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(shared.GetColourRgb(grey(i), 0.5, 0.5), colours[i]);
    G2SAppearanceKey key;
    key.rgb = {i, 0, 0};
    EXPECT_EQ(shared.FindAssignment(G2SStyleStore::Kind::Surface, key), colours[i]);
  }
  EXPECT_EQ(shared.FindAssignment(G2SStyleStore::Kind::Curve, replaced), colours.back());
  for (auto& [snapshot, held] : snapshots) {
    SCOPED_TRACE(held);
    stepkit::DesignFragment fragment(d);
    std::unique_ptr<G2SStyleStore> job = snapshot->ForJob(fragment);
    EXPECT_EQ(job->FindAssignment(G2SStyleStore::Kind::Curve, replaced), colours[held - 1]);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      stepkit::Instance* found = job->GetColourRgb(grey(int(i)), 0.5, 0.5);
      if (i < held)
        EXPECT_EQ(found, colours[i]) << i;
      else
        EXPECT_EQ(&found->design(), &fragment) << i;
    }
  }
}

// An element whose display attributes were never read (a fresh record) has no colour, no
// transparency and a plain continuous line: it gets no surface style unless one is forced, and
// what is forced or drawn for it names no colour.
TEST_F(G2SStyleBuilders, AnElementWithoutAttributesGetsNoColour) {
  const ov_TzDispAtrr fresh;
  EXPECT_EQ(style.CreateSurfaceStyle(fresh, false), nullptr);
  EXPECT_NE(style.CreateSurfaceStyle(fresh, true), nullptr);
  stepkit::Instance* curve = style.CreateCurveStyle(fresh);
  ASSERT_TRUE(curve);
  stepkit::Instance* curveStyle = curve->agg(stepkit::attr::styles)->refs().at(0);
  EXPECT_EQ(curveStyle->ref(stepkit::attr::curve_font)->str(stepkit::attr::name).value_or("?"), "continuous");
  EXPECT_DOUBLE_EQ(curveStyle->real(stepkit::attr::curve_width).value_or(0), G2SStyle::CurveWidth(1));
  EXPECT_FALSE(curveStyle->ref(stepkit::attr::curve_colour));
  EXPECT_TRUE(d.instancesOf(stepkit::entity::colour_rgb).empty());
  EXPECT_TRUE(d.instancesOf(stepkit::entity::surface_style_transparent).empty());
}

// The builders on their own: colour keys and names, transparency limits, curve fonts and
// widths, point markers, and the styles of hidden or colourless elements; the result passes
// the schema check of every edition that has presentation.
TEST_F(G2SStyleBuilders, SharedEntitiesAndTheirRules) {
  G2SStyleStore* s = G2SStyle::GetStyleStore(&store);
  ASSERT_TRUE(s);
  ASSERT_TRUE(style.IsStyleWritable());

  // Colours within the grid share; a channel of -1 is no colour; above 1 is written as 1.
  EXPECT_EQ(s->GetColourRgb(0.5, 0.5, 0.5), s->GetColourRgb(0.5000005, 0.5, 0.5));
  EXPECT_NE(s->GetColourRgb(0.5, 0.5, 0.5), s->GetColourRgb(0.500002, 0.5, 0.5));
  EXPECT_EQ(s->GetColourRgb(-1, -1, -1), nullptr);
  stepkit::Instance* nearRed = s->GetColourRgb(0.9999995, 0, 0);
  EXPECT_EQ(nearRed->str(stepkit::attr::name).value_or("?"), "red");
  EXPECT_EQ(nearRed->real(stepkit::attr::red).value_or(0), 0.9999995);
  stepkit::Instance* bright = s->GetColourRgb(1.5, 0.25, 0);
  EXPECT_EQ(bright->real(stepkit::attr::red).value_or(0), 1.0);
  EXPECT_EQ(s->GetColourRgb(0.2, 0.3, 0.4)->str(stepkit::attr::name).value_or("?"), "");

  EXPECT_EQ(s->GetTransparentStyle(-1), nullptr);
  EXPECT_EQ(s->GetTransparentStyle(1.2), nullptr);
  ASSERT_NE(s->GetTransparentStyle(0), nullptr);
  EXPECT_EQ(s->GetTransparentStyle(0), s->GetTransparentStyle(0));

  // Curves: fonts outside 1..5 are continuous, widths by class.
  struct CurveCase {
    int font, width;
    const char* fontName;
    double curveWidth;
  };
  for (const CurveCase& c : {CurveCase{9, 8, "continuous", 0.3}, CurveCase{0, 20, "continuous", 0.2},
                             CurveCase{2, 7, "dashed", 0.13}, CurveCase{-1, 3, "continuous", 0.4}}) {
    ov_TzDispAtrr a;
    a.lineFont = c.font;
    a.lineWidth = c.width;
    a.red = 0;
    a.green = 1;
    a.blue = 0;
    stepkit::Instance* assignment = style.CreateCurveStyle(a);
    ASSERT_TRUE(assignment);
    stepkit::Instance* curve = assignment->agg(stepkit::attr::styles)->refs().at(0);
    EXPECT_EQ(curve->ref(stepkit::attr::curve_font)->str(stepkit::attr::name).value_or("?"), c.fontName) << c.font;
    EXPECT_DOUBLE_EQ(curve->real(stepkit::attr::curve_width).value_or(0), c.curveWidth) << c.width;
    EXPECT_EQ(curve->ref(stepkit::attr::curve_colour)->str(stepkit::attr::name).value_or("?"), "green");
    EXPECT_EQ(style.CreateCurveStyle(a), assignment);
  }

  // Points: no colour and no marker is the null style; a marker without colour has no colour.
  ov_TzDispAtrr point;
  point.lineFont = 0;
  EXPECT_EQ(style.CreatePointStyle(point), s->GetNullStyleAssignment());
  point.lineFont = 2;
  stepkit::Instance* marked = style.CreatePointStyle(point);
  stepkit::Instance* plus = marked->agg(stepkit::attr::styles)->refs().at(0);
  EXPECT_EQ(plus->ref(stepkit::attr::marker)->str(stepkit::attr::name).value_or("?"), "plus");
  EXPECT_FALSE(plus->ref(stepkit::attr::marker_colour));

  // The entities per colour index: made once, named after the index, the curve style drawn in
  // the continuous draughting font at 0.125 in the pre-defined colour.
  struct IndexCase {
    double r, g, b;
    int index;
    const char* name;
  };
  for (const IndexCase& c : {IndexCase{-1, -1, -1, 7, "black"}, IndexCase{0.6, 0.4, 0.9, 5, "magenta"},
                             IndexCase{0.5, 0.5, 0.5, 8, "white"}, IndexCase{0.2, 0.7, 0.1, 2, "green"},
                             IndexCase{0.4, 0.4, 0.6, 3, "blue"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(G2SStyleStore::ColourIndex(c.r, c.g, c.b), c.index);
    stepkit::Instance* colour = style.GetPreDefinedColour(c.index);
    ASSERT_TRUE(colour && colour->isa(stepkit::entity::draughting_pre_defined_colour));
    EXPECT_EQ(colour->str(stepkit::attr::name).value_or("?"), c.name);
    stepkit::Instance* curve = style.GetColourCurveStyle(c.index);
    EXPECT_EQ(curve->str(stepkit::attr::name).value_or("?"), c.name);
    EXPECT_EQ(curve->ref(stepkit::attr::curve_colour), colour);
    EXPECT_EQ(curve->ref(stepkit::attr::curve_font)->str(stepkit::attr::name).value_or("?"), "continuous");
    EXPECT_TRUE(curve->ref(stepkit::attr::curve_font)->isa(stepkit::entity::draughting_pre_defined_curve_font));
    EXPECT_DOUBLE_EQ(curve->real(stepkit::attr::curve_width).value_or(0), 0.125);
    EXPECT_EQ(style.GetColourCurveOrRender(c.index), curve);
    EXPECT_EQ(style.GetColourSurfaceBoundary(c.index)->ref(stepkit::attr::style_of_boundary), curve);
    stepkit::Instance* lines = s->GetColourParameterLine(c.index);
    EXPECT_EQ(lines->ref(stepkit::attr::style_of_parameter_lines), curve);
    EXPECT_EQ(lines->agg(stepkit::attr::direction_counts)->integers(), (std::vector<int64_t>{2, 2}));
    EXPECT_EQ(style.GetPreDefinedColour(c.index), colour);
    EXPECT_EQ(s->GetColourParameterLine(c.index), lines);
  }
  EXPECT_EQ(style.GetPreDefinedColour(0)->str(stepkit::attr::name).value_or("?"), "");
  EXPECT_EQ(style.GetPreDefinedColour(12), style.GetPreDefinedColour(0));

  // Surfaces: nothing to show gives nothing; forced (hidden) alone, a set of its own whose only
  // element is the boundary of index 0, so that the element can be listed as invisible.
  ov_TzDispAtrr surface;
  EXPECT_EQ(style.CreateSurfaceStyle(surface, false), nullptr);
  stepkit::Instance* hidden = style.CreateSurfaceStyle(surface, true);
  ASSERT_TRUE(hidden);
  stepkit::Instance* hiddenAgain = style.CreateSurfaceStyle(surface, true);
  EXPECT_NE(hidden, hiddenAgain);
  for (stepkit::Instance* set : {hidden, hiddenAgain}) {
    stepkit::Instance* side = set->agg(stepkit::attr::styles)->refs().at(0)->ref(stepkit::attr::style);
    EXPECT_EQ(side->agg(stepkit::attr::styles)->refs(),
              (std::vector<stepkit::Instance*>{style.GetColourSurfaceBoundary(0)}));
  }
  // Transparent without colour: the unnamed pre-defined colour fills and renders it.
  surface.transparency = 0.25;
  stepkit::Instance* glass = style.CreateSurfaceStyle(surface, false);
  ASSERT_TRUE(glass);
  {
    // and black parameter lines: no colour is index 7
    std::vector<stepkit::Instance*> elements =
        glass->agg(stepkit::attr::styles)->refs().at(0)->ref(stepkit::attr::style)->agg(stepkit::attr::styles)->refs();
    ASSERT_EQ(elements.size(), 3u);
    stepkit::Instance* fill = elements[0]->ref(stepkit::attr::fill_area)->agg(stepkit::attr::fill_styles)->refs().at(0);
    EXPECT_EQ(fill->ref(stepkit::attr::fill_colour), style.GetPreDefinedColour(0));
    EXPECT_EQ(elements[1]->ref(stepkit::attr::surface_colour), style.GetPreDefinedColour(0));
    EXPECT_EQ(elements[2], s->GetColourParameterLine(7));
  }
  // A colour's parameter lines are of its index; a boundary colour the element has of its own
  // comes last, instead of one in the index.
  {
    ov_TzDispAtrr violet;
    violet.red = 0.6;
    violet.green = 0.4;
    violet.blue = 0.9;
    violet.transparency = -1.0;
    const double teal[3] = {0.2, 0.4, 0.6};
    for (const double* boundary : {static_cast<const double*>(nullptr), teal}) {
      stepkit::Instance* set = style.CreateSurfaceStyle(violet, false, boundary);
      ASSERT_TRUE(set);
      std::vector<stepkit::Instance*> elements =
          set->agg(stepkit::attr::styles)->refs().at(0)->ref(stepkit::attr::style)->agg(stepkit::attr::styles)->refs();
      ASSERT_EQ(elements.size(), boundary ? 3u : 2u);
      EXPECT_EQ(elements[1], s->GetColourParameterLine(5)) << "magenta";
      if (boundary) {
        EXPECT_EQ(elements[2], s->GetBoundary(0.2, 0.4, 0.6));
      }
      EXPECT_EQ(style.CreateSurfaceStyle(violet, false, boundary), set);
    }
  }
  o.ConvertTransparency = false;
  surface.red = surface.green = surface.blue = 0.75;
  stepkit::Instance* opaque = style.CreateSurfaceStyle(surface, false);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(d.instancesOf(stepkit::entity::surface_style_rendering_with_properties).size(), 1u);

  stepkit::Instance* target = d.create(stepkit::entity::cartesian_point);
  target->set(stepkit::attr::name, "");
  target->newAgg(stepkit::attr::coordinates).push(0.0).push(0.0).push(0.0);
  for (stepkit::Instance* a : {glass, opaque, hidden, style.CreateCurveStyle(ov_TzDispAtrr()), marked})
    EXPECT_TRUE(style.CreateStyledItem(target, a, 1, false, false));
  for (stepkit::SchemaId id : {stepkit::SchemaId::AP203e2, stepkit::SchemaId::AP214e3, stepkit::SchemaId::AP242e1,
                               stepkit::SchemaId::AP242e4}) {
    stepkit::CollectMessages msgs;
    EXPECT_EQ(stepkit::check(d, id, msgs), 0u) << msgs.joined();
  }
}

}  // namespace

