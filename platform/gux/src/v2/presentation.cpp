// Presentation of body-model elements: layers, layer texts, display attributes, colours,
// opacity and the colour palette.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>

#include "v2/v2_internal.h"

namespace gux::v2 {

// Reads and writes how body elements are shown: layers and their texts, display flags, colour,
// opacity and palette ids. A colour record is kept as raw bytes, with a 32-bit kind at the start
// and doubles from byte 8 on; recordKind and recordValue decode it, and recordRgb and
// recordOpacity build on them. Many exported calls are one-line instances of a template over the
// element class. The calls that take any element visit its concrete class through withKind and
// touch a field only where that class has it. Setters note the write before they check their
// arguments.
void setRecord(Rec& r, const void* src) { r.assign(src); }

// The kind is copied out with memcpy because the record is a byte buffer, which gives no promise
// of int alignment and must not be read through an int pointer.
int recordKind(const Rec& r) {
  std::int32_t k;
  std::memcpy(&k, r.data(), sizeof k);
  return k;
}

// Value i starts at byte 8 + 8 * i, so value 0 is at byte 8 and value 3 at byte 32. The index is
// not checked; the caller must ask only for values that the record's kind holds.
static double recordValue(const Rec& r, int i) {
  double d;
  std::memcpy(&d, r.data() + 8 + 8 * i, sizeof d);
  return d;
}

// Kinds 1, 3 and 4 carry red, green and blue as values 0 to 2. For any other kind rgb stays
// unwritten and false lets getRgb fall back to the palette id.
bool recordRgb(const Rec& r, double rgb[3]) {
  int k = recordKind(r);
  if (k != 1 && k != 3 && k != 4) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = recordValue(r, i);
  return true;
}

// The place of the opacity depends on the kind: kind 2 holds it alone as value 0, while kinds 3
// and 4 hold it after the colour as value 3. Kind 1 has a colour but no opacity and gives false.
bool recordOpacity(const Rec& r, double* opacity) {
  int k = recordKind(r);
  if (k == 2) *opacity = recordValue(r, 0);
  else if (k == 3 || k == 4) *opacity = recordValue(r, 3);
  else return false;
  return true;
}

// A colour id is an exact encoding of a percent triple.
bool paletteRgb(int id, double rgb[3]) {
  // The id is red * 10201 + green * 101 + blue, each from 0 to 100 percent, with 10201 being 101 *
  // 101. The highest valid id is therefore 1030300, and -1 can serve as no colour.
  if (id < 0 || id > 100 * 10201 + 100 * 101 + 100) return false;
  // Example: 512585 gives 512585 / 10201 = 50, then 512585 / 101 = 5075 and 5075 % 101 = 25, then
  // 512585 % 101 = 10, which is the colour (0.50, 0.25, 0.10).
  rgb[0] = (id / 10201) / 100.0;
  rgb[1] = ((id / 101) % 101) / 100.0;
  rgb[2] = (id % 101) / 100.0;
  return true;
}

}  // namespace gux::v2

using namespace gux::v2;

namespace {

// A handle to a live element of another class fails the cast and gives 1, just like a null output
// pointer.
template <class K> int getLayer(GxHandle h, int* layer) {
  auto* o = gux::cast<K>(h);
  if (!o || !layer) return 1;
  *layer = o->layer;
  return 0;
}
// The number is stored as given, negative ones included; only ax_AddElementExtraLayer refuses a
// negative layer.
template <class K> int setLayer(GxHandle h, int layer) {
  auto* o = gux::cast<K>(h);
  if (!o) return 1;
  o->layer = layer;
  return 0;
}
// An element without a layer text gives a failure, so that callers fall back to their own.
template <class K> int getLayerText(GxHandle h, char** text) {
  auto* o = gux::cast<K>(h);
  if (!o || !text) return 1;
  if (o->layerText.empty()) return 2;
  *text = gux::handOutText(o->layerText);
  // A null result means that the text could not be handed out, which is told apart from having no
  // text (2).
  return *text ? 0 : 3;
}
// An empty string clears the text, after which getLayerText returns 2. A null pointer is refused
// and does not clear anything.
template <class K> int setLayerText(GxHandle h, const char* text) {
  auto* o = gux::cast<K>(h);
  if (!o || !text) return 1;
  o->layerText = text;
  return 0;
}

// Returns 1 for a wrong handle or a null output, and 2 for an attribute kind that K does not
// offer; in both cases value is left alone.
template <class K> int getDisp(GxHandle h, int kind, int* value) {
  auto* o = gux::cast<K>(h);
  if (!o || !value) return 1;
  if (kind == GX_DISP_VISIBLE) {
    *value = o->visible;
    return 0;
  }
  if (kind == GX_DISP_FONT) {
    *value = o->lineFont;
    return 0;
  }
  // The test depends on K, so a class without a width field drops this branch at compile time
  // instead of failing to build. Asking such a class for its width ends in code 2.
  if constexpr (requires { o->width; }) {
    if (kind == GX_DISP_WIDTH) {
      *value = o->width;
      return 0;
    }
  }
  return 2;
}

// Colour of an element: its record when it holds RGB, else its palette id when it has one.
template <class K> int getRgb(GxHandle h, double* rgb, int* set) {
  auto* o = gux::cast<K>(h);
  if (!o || !rgb || !set) return 1;
  // The colour is gathered here first, so that rgb stays untouched when the element has none.
  // Having no colour is still a success, reported by set being 0.
  double c[3];
  bool ok = recordRgb(o->color, c);
  // The palette is asked only when the record gave no RGB, so a colour in the record takes
  // precedence over colorId.
  if constexpr (requires { o->colorId; }) {
    if (!ok) ok = paletteRgb(o->colorId, c);
  }
  *set = ok ? 1 : 0;
  if (ok)
    for (int i = 0; i < 3; ++i) rgb[i] = c[i];
  return 0;
}

// Colour and opacity live in the same record, so both are replaced together. The palette id is not
// touched: after a record of kind 2, which has opacity only, getRgb still finds the palette colour
// on classes that have one.
template <class K> int setColor(GxHandle h, const void* record) {
  auto* o = gux::cast<K>(h);
  if (!o || !record) return 1;
  setRecord(o->color, record);
  return 0;
}

// An element without an opacity reports 1.0 with set at 0, so a caller may use the value without
// looking at set. A record of kind 3 whose value 3 is 0.4 gives 0.4 and set at 1.
template <class K> int getOpacity(GxHandle h, double* opacity, int* set) {
  auto* o = gux::cast<K>(h);
  if (!o || !opacity || !set) return 1;
  double v = 1.0;
  bool ok = recordOpacity(o->color, &v);
  *set = ok ? 1 : 0;
  *opacity = ok ? v : 1.0;
  return 0;
}

template <class K> int getColorSource(GxHandle h, int* source) {
  auto* o = gux::cast<K>(h);
  if (!o || !source) return 1;
  *source = o->colorSource;
  return 0;
}
// The upper limit is a parameter because faces and curves name different highest sources. Both
// ends of the range are accepted, and a value outside it gives 2 without changing the element.
template <class K> int setColorSource(GxHandle h, int source, int highest) {
  auto* o = gux::cast<K>(h);
  if (!o) return 1;
  if (source < GX_COLOUR_SOURCE_UNKNOWN || source > highest) return 2;
  o->colorSource = source;
  return 0;
}

}  // namespace

// ---- layers --------------------------------------------------------------------------------

int ax_GetVolLayer(GxHandle v, int* layer) { return getLayer<GxVolume>(v, layer); }
// In the one-line setters the note has to be made in the exported function: inside the shared
// template __func__ would be the template's name, not that of the call made.
int ax_SetVolLayer(GxHandle v, int layer) { gux::noteWrite(__func__); return setLayer<GxVolume>(v, layer); }
int ax_GetVolLayerText(GxHandle v, char** t) { return getLayerText<GxVolume>(v, t); }
int ax_SetVolLayerText(GxHandle v, const char* t) { gux::noteWrite(__func__); return setLayerText<GxVolume>(v, t); }
int ax_GetFaceLayer(GxHandle f, int* layer) { return getLayer<GxFace>(f, layer); }
int ax_SetFaceLayer(GxHandle f, int layer) { gux::noteWrite(__func__); return setLayer<GxFace>(f, layer); }
int ax_GetFaceLayerText(GxHandle f, char** t) { return getLayerText<GxFace>(f, t); }
int ax_SetFaceLayerText(GxHandle f, const char* t) { gux::noteWrite(__func__); return setLayerText<GxFace>(f, t); }
int ax_GetSurfLayer(GxHandle s, int* layer) { return getLayer<GxSurface>(s, layer); }
int ax_SetSurfLayer(GxHandle s, int layer) { gux::noteWrite(__func__); return setLayer<GxSurface>(s, layer); }
int ax_GetSurfLayerText(GxHandle s, char** t) { return getLayerText<GxSurface>(s, t); }
int ax_SetSurfLayerText(GxHandle s, const char* t) { gux::noteWrite(__func__); return setLayerText<GxSurface>(s, t); }
int ax_GetCurveLayer(GxHandle c, int* layer) { return getLayer<GxCurve>(c, layer); }
int ax_SetCurveLayer(GxHandle c, int layer) { gux::noteWrite(__func__); return setLayer<GxCurve>(c, layer); }
int ax_GetCurveLayerText(GxHandle c, char** t) { return getLayerText<GxCurve>(c, t); }
int ax_SetCurveLayerText(GxHandle c, const char* t) { gux::noteWrite(__func__); return setLayerText<GxCurve>(c, t); }
int ax_SetEdgeLayer(GxHandle e, int layer) { gux::noteWrite(__func__); return setLayer<GxEdge>(e, layer); }
int ax_SetEdgeLayerText(GxHandle e, const char* t) { gux::noteWrite(__func__); return setLayerText<GxEdge>(e, t); }
int ax_GetVertexLayer(GxHandle v, int* layer) { return getLayer<GxVertex>(v, layer); }
int ax_SetVertexLayer(GxHandle v, int layer) { gux::noteWrite(__func__); return setLayer<GxVertex>(v, layer); }
int ax_GetVertexLayerText(GxHandle v, char** t) { return getLayerText<GxVertex>(v, t); }
int ax_SetVertexLayerText(GxHandle v, const char* t) { gux::noteWrite(__func__); return setLayerText<GxVertex>(v, t); }
int ax_GetInfiniteLineLayer(GxHandle l, int* layer) { return getLayer<GxInfiniteLine>(l, layer); }
int ax_SetInfiniteLineLayer(GxHandle l, int layer) { gux::noteWrite(__func__); return setLayer<GxInfiniteLine>(l, layer); }
int ax_GetAxisLayer(GxHandle a, int* layer) { return getLayer<GxAxis>(a, layer); }
int ax_SetAxisLayer(GxHandle a, int layer) { gux::noteWrite(__func__); return setLayer<GxAxis>(a, layer); }
int ax_GetAxisLayerText(GxHandle a, char** t) { return getLayerText<GxAxis>(a, t); }
int ax_SetAxisLayerText(GxHandle a, const char* t) { gux::noteWrite(__func__); return setLayerText<GxAxis>(a, t); }

// An element whose class has no such flag reads as 0 with success, so the result does not tell
// whether the flag can be set; ax_SetElementLayerHidden returns 1 for such an element.
int ax_GetElementLayerHidden(GxHandle element, int* hidden) {
  GxObject* o = gux::live(element);
  if (!o || !hidden) return 1;
  *hidden = 0;
  // The lambda is compiled for every class withKind covers, so the field may only be named behind
  // the requires test.
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.layerHidden; }) *hidden = k.layerHidden;
  });
  return 0;
}

int ax_GetElementBoundaryColor(GxHandle element, void* record) {
  GxObject* o = gux::live(element);
  if (!o || !record) return 1;
  bool held = false;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.boundaryColour; }) {
      // The whole stored record is copied and no size is passed in, so the caller's buffer must be
      // at least as large as a record.
      std::memcpy(record, k.boundaryColour.data(), k.boundaryColour.size());
      held = true;
    }
  });
  // Code 1 also stands for an element whose class keeps no boundary colour.
  return held ? 0 : 1;
}

int ax_SetElementBoundaryColor(GxHandle element, const void* record) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  if (!o) return 1;
  bool held = false;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.boundaryColour; }) {
      // A null record is not refused here as it is in setColor; it goes on to setRecord, to which
      // ax_addvol2 also leads a null.
      setRecord(k.boundaryColour, record);
      held = true;
    }
  });
  return held ? 0 : 1;
}

int ax_SetElementLayerHidden(GxHandle element, int hidden) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  if (!o) return 1;
  // Other values are refused, not folded to 1 as the visible setters do, so a value of 2 leaves
  // the flag as it was.
  if (hidden != 0 && hidden != 1) return 2;
  bool held = false;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.layerHidden; }) {
      k.layerHidden = hidden;
      held = true;
    }
  });
  return held ? 0 : 1;
}

int ax_AddElementExtraLayer(GxHandle element, int layer, const char* text) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  if (!o) return 1;
  if (layer < 0) return 2;
  // A null text is treated as the empty text, so both count as the same pair in the comparisons
  // below.
  const std::string given = text ? text : "";
  int rc = 1;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.extraLayers; }) {
      // Set before the duplicate tests, because their returns only leave the lambda and must end
      // in success. A class without extra layers keeps the 1.
      rc = 0;
      // A pair is a layer number with its text, and the element's own layer counts as one. With
      // (5, "A") held, adding (5, "A") again stores nothing, while (5, "B") is a new pair.
      if (k.layer == layer && k.layerText == given) return;
      for (std::size_t i = 0; i < k.extraLayers.size() && i < k.extraLayerTexts.size(); ++i)
        if (k.extraLayers[i] == layer && k.extraLayerTexts[i] == given) return;
      // A file may hold lists of unequal length; only whole pairs count, so trim before adding.
      const std::size_t pairs = std::min(k.extraLayers.size(), k.extraLayerTexts.size());
      k.extraLayers.resize(pairs);
      k.extraLayerTexts.resize(pairs);
      k.extraLayers.push_back(layer);
      k.extraLayerTexts.push_back(given);
    }
  });
  return rc;
}

// Counts whole pairs only, which is the shorter of the two lists: three layers with two texts give
// 2. An element whose class has no extra layers reports 0 with success.
int ax_GetElementExtraLayerCount(GxHandle element, int* count) {
  GxObject* o = gux::live(element);
  if (!o || !count) return 1;
  *count = 0;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.extraLayers; })
      *count = static_cast<int>(std::min(k.extraLayers.size(), k.extraLayerTexts.size()));
  });
  return 0;
}

int ax_GetElementExtraLayer(GxHandle element, int index, int* layer, char** text) {
  GxObject* o = gux::live(element);
  if (!o || !layer || !text) return 1;
  // Code 2 covers both an index out of range and a class without extra layers. Code 3 means the
  // text could not be handed out; the layer has been written by then.
  int rc = 2;
  gux::withKind(*o, [&](auto& k) {
    if constexpr (requires { k.extraLayers; }) {
      // The limit is the same as in ax_GetElementExtraLayerCount, so each index from 0 to that
      // count less one is valid.
      if (index < 0 || static_cast<std::size_t>(index) >= std::min(k.extraLayers.size(), k.extraLayerTexts.size()))
        return;
      *layer = k.extraLayers[static_cast<std::size_t>(index)];
      *text = gux::handOutText(k.extraLayerTexts[static_cast<std::size_t>(index)]);
      rc = *text ? 0 : 3;
    }
  });
  return rc;
}

// ---- display attributes --------------------------------------------------------------------

int ax_GetVolDispAttr(GxHandle v, int kind, int* value) { return getDisp<GxVolume>(v, kind, value); }
int ax_GetFaceDispAttr(GxHandle f, int kind, int* value) { return getDisp<GxFace>(f, kind, value); }
int ax_GetSurfDispAttr(GxHandle s, int kind, int* value) { return getDisp<GxSurface>(s, kind, value); }
int ax_GetCurveDispAttr(GxHandle c, int kind, int* value) { return getDisp<GxCurve>(c, kind, value); }
int ax_GetInfiniteLineDispAttr(GxHandle l, int kind, int* value) { return getDisp<GxInfiniteLine>(l, kind, value); }

int ax_SetInfiniteLineDispAttr(GxHandle line, int kind, int value) {
  gux::noteWrite(__func__);
  auto* l = gux::cast<GxInfiniteLine>(line);
  if (!l) return 1;
  // Visible is folded to 0 or 1, while font and width are stored as given without a range check.
  switch (kind) {
    case GX_DISP_VISIBLE: l->visible = value ? 1 : 0; return 0;
    case GX_DISP_FONT: l->lineFont = value; return 0;
    case GX_DISP_WIDTH: l->width = value; return 0;
    default: return 2;
  }
}

// For a point the font kind addresses its marker. Points offer no width here, so that kind gives
// 2.
int ax_GetPointDispAttr(GxHandle point, int kind, int* value) {
  auto* p = gux::cast<GxPoint>(point);
  if (!p || !value) return 1;
  if (kind == GX_DISP_VISIBLE) *value = p->visible;
  else if (kind == GX_DISP_FONT) *value = p->marker;
  else return 2;
  return 0;
}

// Mirrors ax_GetPointDispAttr: the font kind sets the marker, and visible is folded to 0 or 1.
int ax_SetPointDispAttr(GxHandle point, int kind, int value) {
  gux::noteWrite(__func__);
  auto* p = gux::cast<GxPoint>(point);
  if (!p) return 1;
  if (kind == GX_DISP_VISIBLE) p->visible = value ? 1 : 0;
  else if (kind == GX_DISP_FONT) p->marker = value;
  else return 2;
  return 0;
}

int ax_GetAxisAttribute(GxHandle axis, int kind, int* value) {
  auto* a = gux::cast<GxAxis>(axis);
  if (!a || !value) return 1;
  // The visible flag is the one attribute offered, and it is chosen by the plain number 2.
  if (kind != 2) return 2;
  *value = a->visible;
  return 0;
}

// ---- colours and opacity -------------------------------------------------------------------

int ax_GetVolMaterialColorRgb(GxHandle v, double* rgb, int* set) { return getRgb<GxVolume>(v, rgb, set); }
int ax_GetFaceMaterialColorRgb(GxHandle f, double* rgb, int* set) { return getRgb<GxFace>(f, rgb, set); }
int ax_SetFaceMaterialColor(GxHandle f, const void* r) { gux::noteWrite(__func__); return setColor<GxFace>(f, r); }
int ax_GetSurfMaterialColorRgb(GxHandle s, double* rgb, int* set) { return getRgb<GxSurface>(s, rgb, set); }
int ax_SetSurfMaterialColor(GxHandle s, const void* r) { gux::noteWrite(__func__); return setColor<GxSurface>(s, r); }
int ax_GetCurveMaterialColorRgb(GxHandle c, double* rgb, int* set) { return getRgb<GxCurve>(c, rgb, set); }
int ax_GetPointMaterialColorRgb(GxHandle p, double* rgb, int* set) { return getRgb<GxPoint>(p, rgb, set); }
int ax_SetPointMaterialColor(GxHandle p, const void* r) { gux::noteWrite(__func__); return setColor<GxPoint>(p, r); }
int ax_GetInfiniteLineMaterialColorRgb(GxHandle l, double* rgb, int* set) {
  return getRgb<GxInfiniteLine>(l, rgb, set);
}
int ax_SetInfiniteLineMaterialColor(GxHandle l, const void* r) { gux::noteWrite(__func__); return setColor<GxInfiniteLine>(l, r); }
int ax_GetAxisMaterialColorRgb(GxHandle a, double* rgb, int* set) { return getRgb<GxAxis>(a, rgb, set); }

int ax_GetFaceColorSource(GxHandle f, int* s) { return getColorSource<GxFace>(f, s); }
int ax_SetFaceColorSource(GxHandle f, int s) { gux::noteWrite(__func__); return setColorSource<GxFace>(f, s, GX_COLOUR_SOURCE_INHERITED); }
int ax_GetCurveColorSource(GxHandle c, int* s) { return getColorSource<GxCurve>(c, s); }
int ax_SetCurveColorSource(GxHandle c, int s) { gux::noteWrite(__func__); return setColorSource<GxCurve>(c, s, GX_COLOUR_SOURCE_GEOMETRY); }

int ax_GetVolOpacity(GxHandle v, double* o, int* set) { return getOpacity<GxVolume>(v, o, set); }
int ax_GetFaceOpacity(GxHandle f, double* o, int* set) { return getOpacity<GxFace>(f, o, set); }
int ax_GetSurfOpacity(GxHandle s, double* o, int* set) { return getOpacity<GxSurface>(s, o, set); }

// ---- palette -------------------------------------------------------------------------------

int ConvertRgbToId(int r, int g, int b, int* colorId) {
  if (!colorId) return 1;
  // Clamping keeps each percent within its base-101 digit; unclamped, a blue of 101 would read
  // back as green 1 and blue 0. For example (120, -5, 30) is taken as (100, 0, 30) and gives
  // 1020130.
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); };
  *colorId = clamp(r) * 10201 + clamp(g) * 101 + clamp(b);
  return 0;
}

int ax_ConvertVzt2ColorIdToMaterialColorRgb(int colorId, void* colorRecord) {
  double rgb[3];
  // An id outside the palette, such as -1, gives 1 and leaves the caller's record as it was.
  if (!colorRecord || !paletteRgb(colorId, rgb)) return 1;
  // Zeroed first, because the whole struct is copied out below and members not set here must not
  // carry stray stack contents.
  GxColorRecord rec{};
  // Kind 1 is the form that recordRgb reads as a colour and recordOpacity reports as having no
  // opacity.
  rec.kind = 1;
  for (int i = 0; i < 3; ++i) rec.c[i] = rgb[i];
  std::memcpy(colorRecord, &rec, sizeof rec);
  return 0;
}

// The type is only tested for not being negative. The -1 handed out lies outside the palette
// range, so converting it to a record fails instead of giving black.
int ax_GetElementDefaultColor(int elementType, int* colorId) {
  if (!colorId || elementType < 0) return 1;
  // The model keeps no default colours of its own: elements without a colour stay so.
  *colorId = -1;
  return 0;
}
