// The appearance of one element on its way from STEP into the neutral model: colour,
// transparency, layer, visibility, line font or point marker, width class.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace stepkit {
class Instance;
}

// The layer texts style records point at, kept while the records are used: one set per import
// run (S2GRunContext::layerTexts), so that a run's texts go with it.
using S2GKeptTexts = std::set<std::string, std::less<>>;

// Style kinds, also the slots of a style set.
enum S2GStyleKind : int32_t {
  S2G_STYLE_POINT = 0,
  S2G_STYLE_CURVE = 1,
  S2G_STYLE_SURFACE = 2,
  S2G_STYLE_SURFACE_BOUNDARY = 3,
  S2G_STYLE_SYMBOL = 4,
  S2G_STYLE_TEXT = 5,
  S2G_STYLE_PMI = 6,
};
constexpr int S2G_STYLE_SET_SIZE = 7;

// Colour record handed unchanged to the kernel (144 bytes).
struct S2GColourRecord {
  int32_t Kind;        // 0 none, 1 rgb, 2 opacity only (in Red), 3 rgb and opacity
  int32_t Pad;
  double Red;          // or the opacity for kind 2
  double Green;
  double Blue;
  double Opacity;
  unsigned char Rest[104];
};
static_assert(sizeof(S2GColourRecord) == 144, "kernel colour record is 144 bytes");

struct S2GDisplayStyle {
  int32_t ColorId;         // kernel colour index; -1: no colour of its own
  int32_t Layer;
  int32_t Visible;         // 1 visible, 0 invisible
  int32_t LineFont;        // line font, PMI line kind or point marker (7 = no marker)
  int32_t WidthClass;
  int32_t LayerHidden;     // 1: hidden because its layer assignment is, not by itself
  const char* LayerText;   // not owned
  S2GColourRecord Colour;

  // Reset state: no colour, default layer, visible, font 1 (a marker 7 stays), width 1,
  // no layer text, colour kind and rgb 0 (opacity and the rest kept).
  void Reset();

  // Fills the record from a styled item and its layer assignment (the style reader); the
  // layer's text is kept in texts.
  void Read(S2GKeptTexts& texts, stepkit::Instance* styledItem, stepkit::Instance* layerAssignment, int32_t kind, int32_t layer,
            const char* layerText, bool curveStyleForSurface);
};

// Fills the seven records of a style set (indexed by S2GStyleKind) from the styles of an item.
void ReadItemStyleSet(S2GKeptTexts& texts, stepkit::Instance* item, S2GDisplayStyle* set, int32_t layer, const char* layerText);
