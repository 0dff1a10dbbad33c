// Presentation of body-model elements: layers, layer texts, display attributes, colours,
// opacity and the palette, each through setters, getters and a neutral-file round trip.
#include <algorithm>
#include <cstring>
#include <vector>

#include "v2_box.h"

namespace {

// Sets presentation values on a freshly built box and checks what the getters report, in four of
// the tests after roundTrip has encoded the model and decoded it again. Handles taken before
// roundTrip are not used after it: a test starts again from firstBody and finds its elements by
// id, by walking or through a list. The fixture tests share one global model, which ax_clrall
// empties before and after each of them. The palette test at the end converts numbers and needs no
// model.
GxColorRecord record(int kind, double a, double b, double c, double d) {
  GxColorRecord r{};
  r.kind = kind;
  r.c[0] = a;
  r.c[1] = b;
  r.c[2] = c;
  r.c[3] = d;
  return r;
}

// Takes over a text that a getter handed out: copies it, frees the original and returns the copy,
// with null giving an empty string. Only the local pointer goes to ax_free, so the caller's own
// pointer keeps the old address and must not be read or freed again.
std::string takeText(char* t) {
  std::string s = t ? t : "";
  ax_free(&t);
  return s;
}

class PresentationTest : public ::testing::Test {
 protected:
  // Clearing comes before building because the model is global: elements left by an earlier test
  // would show up in model-wide lists such as that of the infinite lines.
  void SetUp() override {
    ax_clrall();
    box = buildBox();
  }
  void TearDown() override { ax_clrall(); }
  Box box;
};

// Layer number and text of each element kind that has both.
struct LayerApi {
  const char* what;
  int (*setLayer)(GxHandle, int);
  int (*getLayer)(GxHandle, int*);
  int (*setText)(GxHandle, const char*);
  int (*getText)(GxHandle, char**);
};

// Runs the same steps over six kinds of element through a table of function pointers, so a new
// kind needs a row here and a handle at the same position in the array used after the round trip.
TEST_F(PresentationTest, LayersAndLayerTexts) {
  GxHandle tsur = nullptr, srf = nullptr, curve = nullptr, axis = nullptr;
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[0], &tsur));
  ASSERT_EQ(0, ax_GetTSurSurface(tsur, &srf));
  // The variable holds the edge for a moment and then its curve. Edge 101 is the first one
  // buildBox makes, between corners 0 and 3.
  ASSERT_EQ(0, ax_SearchElementByIdInBody(box.body, GX_ET_EDGE, 101, &curve));
  ASSERT_EQ(0, ax_GetEdgeCurve(curve, &curve));
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  ASSERT_EQ(0, v3_CreateAxis(box.body, 0, -1, 1, 1, 1, nullptr, 1, "CSYS", o, x, y, z, &axis));
  const std::pair<LayerApi, GxHandle> table[] = {
      {{"volume", ax_SetVolLayer, ax_GetVolLayer, ax_SetVolLayerText, ax_GetVolLayerText}, box.volume},
      {{"face", ax_SetFaceLayer, ax_GetFaceLayer, ax_SetFaceLayerText, ax_GetFaceLayerText}, box.face[0]},
      {{"surface", ax_SetSurfLayer, ax_GetSurfLayer, ax_SetSurfLayerText, ax_GetSurfLayerText}, srf},
      {{"curve", ax_SetCurveLayer, ax_GetCurveLayer, ax_SetCurveLayerText, ax_GetCurveLayerText}, curve},
      {{"vertex", ax_SetVertexLayer, ax_GetVertexLayer, ax_SetVertexLayerText, ax_GetVertexLayerText},
       box.vertex[0]},
      {{"axis", ax_SetAxisLayer, ax_GetAxisLayer, ax_SetAxisLayerText, ax_GetAxisLayerText}, axis},
  };
  // Each row gets its own number, 40 for the volume up to 45 for the axis, so a value stored on
  // the wrong kind of element is noticed.
  int n = 40;
  for (auto& [api, h] : table) {
    char* t = nullptr;
    EXPECT_NE(0, api.getText(h, &t)) << api.what << ": no text yet";
    EXPECT_EQ(0, api.setLayer(h, n)) << api.what;
    EXPECT_EQ(0, api.setText(h, (std::string("Layer of ") + api.what).c_str()));
    // A null text must be refused without touching the stored one: the text set on the line before
    // is still expected after the round trip.
    EXPECT_NE(0, api.setText(h, nullptr));
    ++n;
  }
  roundTrip();
  GxHandle body = firstBody();
  // Find the same elements again by their ids and walks.
  GxHandle vol = nullptr, face = nullptr, vtx = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &vol));
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_FACE, 201, &face));
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_VERTEX, 1, &vtx));
  ASSERT_EQ(0, ax_GetFaceTSur(face, &tsur));
  ASSERT_EQ(0, ax_GetTSurSurface(tsur, &srf));
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_EDGE, 101, &curve));
  ASSERT_EQ(0, ax_GetEdgeCurve(curve, &curve));
  Freed<GxHandle> axes;
  int count = 0;
  // The axis is found as an attribute of the body, not by an id. The count is asserted before
  // axes[0] is read below.
  ASSERT_EQ(0, v3_GetElementAllRelatedAttributeOfType(body, GX_ATTR_AXIS, &count, &axes));
  ASSERT_EQ(1, count);
  // The order must be that of the table rows, because the loop pairs after[i] with table[i].
  GxHandle after[] = {vol, face, srf, curve, vtx, axes[0]};
  n = 40;
  for (int i = 0; i < 6; ++i) {
    const LayerApi& api = table[i].first;
    // No row stores -7, so a getter that returns 0 without writing its output is caught.
    int layer = -7;
    char* t = nullptr;
    EXPECT_EQ(0, api.getLayer(after[i], &layer)) << api.what;
    EXPECT_EQ(n++, layer) << api.what;
    EXPECT_EQ(0, api.getText(after[i], &t)) << api.what;
    EXPECT_EQ(std::string("Layer of ") + api.what, takeText(t));
  }
}

// The kind of a record decides which of its four numbers count. Each getter reports through its
// flag whether the element has the value, and still returns 0 when it has none.
TEST_F(PresentationTest, ColoursAndOpacityFollowTheRecordKind) {
  GxHandle vol = box.volume;  // built red, kind 1
  double rgb[3] = {-1, -1, -1}, op = 0;
  int set = -1;
  EXPECT_EQ(0, ax_GetVolMaterialColorRgb(vol, rgb, &set));
  EXPECT_EQ(1, set);
  EXPECT_DOUBLE_EQ(1.0, rgb[0]);
  // A record of kind 1 carries no opacity, so the flag is 0 and the value reads as fully opaque,
  // 1.0.
  EXPECT_EQ(0, ax_GetVolOpacity(vol, &op, &set));
  EXPECT_EQ(0, set);
  EXPECT_DOUBLE_EQ(1.0, op);

  struct Case {
    GxColorRecord rec;
    int rgbSet;
    int opacitySet;
    double opacity;
  };
  // Opacity sits in a different place depending on the kind: kind 2 takes it from c[0], here 0.25,
  // while kinds 3 and 4 take it from c[3], here 0.5 and 0.75. Kinds 0 and 9 carry numbers too,
  // which must be ignored.
  const Case cases[] = {
      {record(1, 0.2, 0.4, 0.6, 0.0), 1, 0, 1.0},  // colour only
      {record(2, 0.25, 0.0, 0.0, 0.0), 0, 1, 0.25},  // opacity only
      {record(3, 0.2, 0.4, 0.6, 0.5), 1, 1, 0.5},  // both
      {record(4, 0.2, 0.4, 0.6, 0.75), 1, 1, 0.75},
      {record(0, 0.2, 0.4, 0.6, 0.5), 0, 0, 1.0},  // none
      {record(9, 0.2, 0.4, 0.6, 0.5), 0, 0, 1.0},  // unknown kind: none
  };
  for (const Case& c : cases) {
    // The cases share one face, so each record must replace the one before completely: kind 0
    // coming after kind 4 has to remove both the colour and the opacity.
    ASSERT_EQ(0, ax_SetFaceMaterialColor(box.face[0], &c.rec));
    double got[3] = {-1, -1, -1};
    EXPECT_EQ(0, ax_GetFaceMaterialColorRgb(box.face[0], got, &set));
    EXPECT_EQ(c.rgbSet, set) << c.rec.kind;
    // The colour is compared only where one is set. The rows that set one all have 0.4 as their
    // second component.
    if (c.rgbSet) {
      EXPECT_DOUBLE_EQ(0.4, got[1]);
    }
    EXPECT_EQ(0, ax_GetFaceOpacity(box.face[0], &op, &set));
    EXPECT_EQ(c.opacitySet, set) << c.rec.kind;
    EXPECT_DOUBLE_EQ(c.opacity, op) << c.rec.kind;
  }
  EXPECT_NE(0, ax_SetFaceMaterialColor(box.face[0], nullptr));

  // A surface made with a palette id shows that colour until a record replaces it.
  GxHandle tsur = nullptr, srf = nullptr;
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[1], &tsur));
  ASSERT_EQ(0, ax_GetTSurSurface(tsur, &srf));
  // buildBox passes -1 as the colour id of its surfaces, which leaves them without a colour.
  EXPECT_EQ(0, ax_GetSurfMaterialColorRgb(srf, rgb, &set));
  EXPECT_EQ(0, set);
  LmSurface* geo = nullptr;
  ASSERT_EQ(0, ax_GetSurfGeometryPtr(srf, &geo));
  int id = -1;
  // The components are percentages here, so 100 reads back as 1.0 from the surface.
  ASSERT_EQ(0, ConvertRgbToId(0, 100, 0, &id));
  GxHandle green = nullptr;
  ASSERT_EQ(0, ax_cresrf(5, 0, 1, id, 2, geo, &green));
  EXPECT_EQ(0, ax_GetSurfMaterialColorRgb(green, rgb, &set));
  EXPECT_EQ(1, set);
  EXPECT_DOUBLE_EQ(1.0, rgb[1]);
  // The record must win over the palette id in both respects: blue takes the place of green, and
  // the opacity of 0.5 is added.
  GxColorRecord half = record(3, 0, 0, 1, 0.5);
  ASSERT_EQ(0, ax_SetSurfMaterialColor(green, &half));
  EXPECT_EQ(0, ax_GetSurfMaterialColorRgb(green, rgb, &set));
  EXPECT_DOUBLE_EQ(1.0, rgb[2]);
  EXPECT_EQ(0, ax_GetSurfOpacity(green, &op, &set));
  EXPECT_DOUBLE_EQ(0.5, op);
  int vis = -1, font = -1;
  // Visibility 0 and font 2 are the second and fifth arguments given to ax_cresrf above. Setting a
  // colour record in between must leave them alone.
  EXPECT_EQ(0, ax_GetSurfDispAttr(green, GX_DISP_VISIBLE, &vis));
  EXPECT_EQ(0, vis);
  EXPECT_EQ(0, ax_GetSurfDispAttr(green, GX_DISP_FONT, &font));
  EXPECT_EQ(2, font);
  EXPECT_NE(0, ax_GetSurfDispAttr(green, 9, &font));
}

TEST_F(PresentationTest, PointsLinesAndCurvesKeepTheirDisplay) {
  GxHandle point = nullptr;
  ASSERT_EQ(0, ax_GetVertexPoint(box.vertex[0], &point));
  GxColorRecord blue = record(1, 0, 0, 1, 0);
  ASSERT_EQ(0, ax_SetPointMaterialColor(point, &blue));
  ASSERT_EQ(0, ax_SetPointDispAttr(point, 3, 4));
  double pt[3] = {0, 0, 0}, dir[3] = {0, 0, 1};
  GxHandle line = nullptr;
  ASSERT_EQ(0, ax_CreateInfiniteLine(-1, box.body, "Axis 1", pt, dir, &line));
  GxColorRecord yellow = record(1, 1, 1, 0, 0);
  ASSERT_EQ(0, ax_SetInfiniteLineMaterialColor(line, &yellow));
  // The three attributes get the different values 0, 3 and 5, so an exchange between them on the
  // way through the file would be seen.
  ASSERT_EQ(0, ax_SetInfiniteLineDispAttr(line, GX_DISP_VISIBLE, 0));
  ASSERT_EQ(0, ax_SetInfiniteLineDispAttr(line, GX_DISP_FONT, 3));
  ASSERT_EQ(0, ax_SetInfiniteLineDispAttr(line, GX_DISP_WIDTH, 5));
  ASSERT_EQ(0, ax_SetInfiniteLineLayer(line, 12));
  EXPECT_NE(0, ax_SetInfiniteLineDispAttr(line, 2, 1));
  // A line needs a direction, so a zero vector is refused. The count of one line after the round
  // trip also shows that the refused call left nothing in the model.
  double zero[3] = {0, 0, 0};
  GxHandle bad = nullptr;
  EXPECT_NE(0, ax_CreateInfiniteLine(-1, box.body, "no direction", pt, zero, &bad));

  roundTrip();
  GxHandle body = firstBody();
  GxHandle v = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_VERTEX, 1, &v));
  ASSERT_EQ(0, ax_GetVertexPoint(v, &point));
  double rgb[3];
  int set = 0, marker = 0;
  EXPECT_EQ(0, ax_GetPointMaterialColorRgb(point, rgb, &set));
  EXPECT_EQ(1, set);
  EXPECT_DOUBLE_EQ(1.0, rgb[2]);
  EXPECT_EQ(0, ax_GetPointDispAttr(point, 3, &marker));
  EXPECT_EQ(4, marker);

  int count = 0;
  Freed<GxHandle> lines;
  ASSERT_EQ(0, ax_GetAllInfiniteLineInModel(&count, &lines));
  ASSERT_EQ(1, count);
  int value = -1;
  EXPECT_EQ(0, ax_GetInfiniteLineDispAttr(lines[0], GX_DISP_VISIBLE, &value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(0, ax_GetInfiniteLineDispAttr(lines[0], GX_DISP_FONT, &value));
  EXPECT_EQ(3, value);
  EXPECT_EQ(0, ax_GetInfiniteLineDispAttr(lines[0], GX_DISP_WIDTH, &value));
  EXPECT_EQ(5, value);
  EXPECT_EQ(0, ax_GetInfiniteLineLayer(lines[0], &value));
  EXPECT_EQ(12, value);
  EXPECT_EQ(0, ax_GetInfiniteLineMaterialColorRgb(lines[0], rgb, &set));
  EXPECT_EQ(1, set);
  char* name = nullptr;
  double p[3], d[3];
  ASSERT_EQ(0, ax_GetInfiniteLineData(lines[0], &name, p, d));
  EXPECT_EQ("Axis 1", takeText(name));
  EXPECT_DOUBLE_EQ(1.0, d[2]);
  // The line was created with the box's body as its parent, so after loading its owner must be the
  // new body's handle. The start value 255 shows that the type was really written.
  unsigned char ownerType = 255;
  GxHandle owner = nullptr;
  EXPECT_EQ(0, ax_GetAttrOwner(lines[0], &ownerType, &owner));
  EXPECT_EQ(GX_ET_BODY, ownerType);
  EXPECT_EQ(body, owner);

  // A curve keeps font, width and visibility given at creation.
  GxHandle e = nullptr, curve = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_EDGE, 101, &e));
  ASSERT_EQ(0, ax_GetEdgeCurve(e, &curve));
  EXPECT_EQ(0, ax_GetCurveDispAttr(curve, GX_DISP_WIDTH, &value));
  EXPECT_EQ(1, value);
  // buildBox gives its curves no colour, and that must come back as a cleared flag with a
  // successful return.
  EXPECT_EQ(0, ax_GetCurveMaterialColorRgb(curve, rgb, &set));
  EXPECT_EQ(0, set);
}

// Where a colour came from: a face's and a curve's source through their setters (a value
// outside the kinds the element can have is refused and changes nothing) and a file round trip;
// an element made without one says it is unknown.
TEST_F(PresentationTest, ColourSourcesOfFacesAndCurves) {
  GxHandle e = nullptr, curve = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(box.body, GX_ET_EDGE, 101, &e));
  ASSERT_EQ(0, ax_GetEdgeCurve(e, &curve));
  int source = -1;
  // A face nobody has touched reports the unknown source, and the getter still succeeds.
  ASSERT_EQ(0, ax_GetFaceColorSource(box.face[1], &source));
  EXPECT_EQ(GX_COLOUR_SOURCE_UNKNOWN, source);
  struct Case {
    const char* what;
    int (*set)(GxHandle, int);
    GxHandle element;
    int value;
    int rc;
  };
  // The result tells the reasons apart: 2 for a value the element cannot have, 1 for a missing
  // element or one of another kind. The geometry source shows the difference, as a curve takes it
  // and a face does not.
  const Case cases[] = {
      {"face own", ax_SetFaceColorSource, box.face[0], GX_COLOUR_SOURCE_OWN, 0},
      {"face inherited", ax_SetFaceColorSource, box.face[0], GX_COLOUR_SOURCE_INHERITED, 0},
      {"face geometry", ax_SetFaceColorSource, box.face[0], GX_COLOUR_SOURCE_GEOMETRY, 2},
      {"face negative", ax_SetFaceColorSource, box.face[0], -1, 2},
      {"curve geometry", ax_SetCurveColorSource, curve, GX_COLOUR_SOURCE_GEOMETRY, 0},
      {"curve beyond", ax_SetCurveColorSource, curve, GX_COLOUR_SOURCE_GEOMETRY + 1, 2},
      {"curve on a face", ax_SetCurveColorSource, box.face[1], GX_COLOUR_SOURCE_OWN, 1},
      {"no element", ax_SetFaceColorSource, nullptr, GX_COLOUR_SOURCE_OWN, 1},
  };
  // The order of the rows matters. The face is last set successfully to inherited and then gets
  // two refused values, so inherited is what the file must hold. The curve setter tried on face 1
  // must leave that face unknown.
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.set(c.element, c.value)) << c.what;
  EXPECT_NE(0, ax_GetFaceColorSource(box.face[0], nullptr));

  roundTrip();
  GxHandle body = firstBody();
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_EDGE, 101, &e));
  ASSERT_EQ(0, ax_GetEdgeCurve(e, &curve));
  ASSERT_EQ(0, ax_GetCurveColorSource(curve, &source));
  EXPECT_EQ(GX_COLOUR_SOURCE_GEOMETRY, source);
  int count = 0;
  Freed<GxHandle> faces;
  ASSERT_EQ(0, ax_GetAllFaceInBody(body, &count, &faces));
  std::vector<int> sources;
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(0, ax_GetFaceColorSource(faces[i], &source));
    sources.push_back(source);
  }
  // Sorting makes the check independent of the order in which the faces are listed: five unknown
  // and one inherited are expected. It relies on the unknown constant being smaller than the
  // inherited one.
  std::sort(sources.begin(), sources.end());
  std::vector<int> expected(count, GX_COLOUR_SOURCE_UNKNOWN);
  expected.back() = GX_COLOUR_SOURCE_INHERITED;
  EXPECT_EQ(expected, sources);
}

// An element on several layers keeps the further ones, numbers and texts, through the file;
// its own layer and a repeated one are not listed twice, and only elements with layers take them.
TEST_F(PresentationTest, ExtraLayersOfAnElementOnSeveralLayers) {
  // The face's own layer is number 0 with a text. The rows below are told apart from it by number
  // and text together.
  ASSERT_EQ(0, ax_SetFaceLayer(box.face[0], 0));
  ASSERT_EQ(0, ax_SetFaceLayerText(box.face[0], "ACHSEN"));
  struct Case {
    const char* what;
    GxHandle element;
    int layer;
    const char* text;
    int rc;
  };
  // The rows run in order on the same face. Layer 0 counts as a further one under the text
  // FLAECHEN, but under ACHSEN it is the face's own. That row and the repeated one return 0 yet
  // add nothing, which leaves two entries for the face.
  const Case cases[] = {
      {"second name of one number", box.face[0], 0, "FLAECHEN", 0},
      {"third, with no text", box.face[0], 3, nullptr, 0},
      {"the face's own layer", box.face[0], 0, "ACHSEN", 0},
      {"again", box.face[0], 0, "FLAECHEN", 0},
      {"negative", box.face[0], -1, "-1", 2},
      {"volume", box.volume, 7, "Bolts", 0},
      {"an edge has none", box.edge.begin()->second, 1, "x", 1},
      {"no element", nullptr, 1, "x", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, ax_AddElementExtraLayer(c.element, c.layer, c.text)) << c.what;
  int count = -1, layer = -1;
  char* text = nullptr;
  EXPECT_EQ(0, ax_GetElementExtraLayerCount(box.face[1], &count));
  EXPECT_EQ(0, count);
  // Having no further layers is a valid count of 0, but asking for entry 0 is then out of range
  // and gives 2.
  EXPECT_EQ(2, ax_GetElementExtraLayer(box.face[1], 0, &layer, &text));

  roundTrip();
  GxHandle body = firstBody(), face = nullptr, volume = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_FACE, 201, &face));
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &volume));
  // Turns each entry into one string of number, space and text, so an entry without a text becomes
  // "3 ". The checks inside are EXPECT because ASSERT cannot be used where a value is returned.
  auto listed = [](GxHandle element) {
    std::vector<std::string> layers;
    int n = 0;
    EXPECT_EQ(0, ax_GetElementExtraLayerCount(element, &n));
    for (int i = 0; i < n; ++i) {
      int number = -1;
      char* t = nullptr;
      EXPECT_EQ(0, ax_GetElementExtraLayer(element, i, &number, &t));
      layers.push_back(std::to_string(number) + " " + takeText(t));
    }
    return layers;
  };
  EXPECT_EQ((std::vector<std::string>{"0 FLAECHEN", "3 "}), listed(face));
  EXPECT_EQ((std::vector<std::string>{"7 Bolts"}), listed(volume));
  // With two entries the valid indices are 0 and 1, so 2 and -1 are the nearest ones outside on
  // either side.
  EXPECT_EQ(2, ax_GetElementExtraLayer(face, 2, &layer, &text));
  EXPECT_EQ(2, ax_GetElementExtraLayer(face, -1, &layer, &text));
}

TEST(V2Palette, IdsRoundTripEveryPercentTriple) {
  // The steps of 3, 7 and 11 give 34 x 15 x 10 = 5100 triples, which keeps the test short. None of
  // them reaches 100, which the checks after the loops use.
  for (int r = 0; r <= 100; r += 3)
    for (int g = 0; g <= 100; g += 7)
      for (int b = 0; b <= 100; b += 11) {
        int id = -1;
        ASSERT_EQ(0, ConvertRgbToId(r, g, b, &id));
        GxColorRecord rec{};
        ASSERT_EQ(0, ax_ConvertVzt2ColorIdToMaterialColorRgb(id, &rec));
        EXPECT_EQ(1, rec.kind);
        EXPECT_DOUBLE_EQ(r / 100.0, rec.c[0]);
        EXPECT_DOUBLE_EQ(g / 100.0, rec.c[1]);
        EXPECT_DOUBLE_EQ(b / 100.0, rec.c[2]);
      }
  int black = -1, clamped = -1, white = -1;
  ASSERT_EQ(0, ConvertRgbToId(0, 0, 0, &black));
  EXPECT_EQ(0, black);
  // Components are clamped to 0..100, so (250, -4, 100) becomes (100, 0, 100) and must give the
  // same id as that triple.
  ASSERT_EQ(0, ConvertRgbToId(250, -4, 100, &clamped));
  ASSERT_EQ(0, ConvertRgbToId(100, 0, 100, &white));
  EXPECT_EQ(white, clamped);
  GxColorRecord rec{};
  // Ids outside the palette are refused. Three components of 0 to 100 make 101 x 101 x 101 =
  // 1030301 triples, and 2000000 lies beyond that.
  EXPECT_NE(0, ax_ConvertVzt2ColorIdToMaterialColorRgb(-1, &rec));
  EXPECT_NE(0, ax_ConvertVzt2ColorIdToMaterialColorRgb(2000000, &rec));
  EXPECT_NE(0, ConvertRgbToId(1, 2, 3, nullptr));
  int def = 0;
  // The call succeeds and answers -1, the value buildBox also passes for a surface without a
  // palette colour. Starting from 0 proves that it was written.
  EXPECT_EQ(0, ax_GetElementDefaultColor(2, &def));
  EXPECT_EQ(-1, def);
}

}  // namespace
