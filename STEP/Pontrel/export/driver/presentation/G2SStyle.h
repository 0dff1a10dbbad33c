// Presentation of the elements of a part: colours, transparency, curve fonts and widths, point
// markers, layers and invisibility, written as the CAx-IF practice for model styling and
// organisation describes it. A styled_item ties a presentation_style_assignment to a
// geometric item and is listed in the part's mechanical_design_geometric_presentation_
// representation; the shared entities come from the design's G2SStyleStore.
//
// A G2SStyle is made on the stack for each use; it holds nothing of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "G2SStyleStore.h"
#include "gux_types.h"
#include "ov_TzDispAtrr.h"
#include "ov_TzVztToStepOpt.h"

class G2SModelStore;

class G2SStyle {
 public:
  using Entity = stepkit::Instance*;

  G2SStyle(const ov_TzVztToStepOpt* options, G2SModelStore* store);
  virtual ~G2SStyle() = default;

  // The design's style store, made on first use (null without a design).
  static G2SStyleStore* GetStyleStore(G2SModelStore* store);

  // False for AP203 first edition, whose schema has no presentation.
  bool IsStyleWritable() const;

  // ---- code tables -----------------------------------------------------------------------
  // Curve width of a line-width class (0..16; others as class 0), in millimetres; styles write
  // it in the length unit of the component being written.
  static double CurveWidth(std::int32_t widthClass);
  // Marker index 0..6 (asterisk, circle, dot, plus, square, triangle, x) of a neutral
  // point-marker type; 7: no symbol.
  static std::int32_t GetMarkerIndex(std::int32_t markerType);
  // RGB and transparency of a 144-byte colour record (-1: none).
  static void ColorToRgb(const void* record, double rgb[3]);
  static double ColorToTransparency(const void* record);
  // The record's colour and transparency into a display record.
  static void TakeColour(const void* record, ov_TzDispAtrr& a);

  // ---- style builders: one presentation_style_assignment per appearance --------------------
  Entity CreateCurveStyle(const ov_TzDispAtrr& a);
  Entity CreatePointStyle(const ov_TzDispAtrr& a);
  // Fill area and rendering with transparency (when asked). Null when there is nothing to show (no colour, no transparency) and force
  // is off; with force alone (a hidden element without colour) a new set whose only element is
  // the boundary of colour index 0, so that the element can still be listed as invisible. A
  // transparent element without colour takes the unnamed pre-defined colour.
  // boundary (RGB, or null): a coloured or transparent element's style also draws its boundary
  // in that colour, where the source's did.
  Entity CreateSurfaceStyle(const ov_TzDispAtrr& a, bool force, const double* boundary = nullptr);

  // ---- shared per colour index (0..8, see G2SStyleStore) -------------------------------------
  Entity GetPreDefinedColour(std::int32_t index) { return styles_ ? styles_->GetPreDefinedColour(index) : nullptr; }
  Entity GetColourCurveStyle(std::int32_t index) { return styles_ ? styles_->GetColourCurveStyle(index) : nullptr; }
  Entity GetColourCurveOrRender(std::int32_t index) {
    return styles_ ? styles_->GetColourCurveOrRender(index) : nullptr;
  }
  Entity GetColourSurfaceBoundary(std::int32_t index) {
    return styles_ ? styles_->GetColourSurfaceBoundary(index) : nullptr;
  }

  // ---- styled items ----------------------------------------------------------------------
  // styled_item, over_riding_styled_item (overridden given) or context_dependent_over_riding_
  // styled_item (overridden and contexts given) on target with the one assignment. add: listed
  // in the part's presentation representation. suppress: never listed as invisible. A hidden
  // item is listed in the design's invisibility when the option's bit allows it.
  Entity CreateStyledItem(Entity target, Entity assignment, std::int32_t visibility, bool add, bool suppress,
                          Entity overridden = nullptr, const std::vector<Entity>& contexts = {});

  // ---- assembly instances ----------------------------------------------------------------
  // The styled item (null style) of a mapped_item of the representation, mapped at origin: the
  // style the instance over-rides refer to. Listed in presentation, when given.
  Entity CreateMappedItemStyledItem(Entity representation, Entity origin, Entity presentation);
  // The colour, transparency and visibility of an instance as a context_dependent_over_riding_
  // styled_item on the relationship's rep_1 in the relationship's context, over-riding
  // overridden; null when the instance is shown and has no colour of its own.
  Entity CreateInstanceOverridingStyle(GxHandle instance, Entity relationship, Entity overridden);
  // The same look in the form of a style by context: a styled item of the part's representation
  // whose style's context is a representation of the occurrence (through the instance's shape).
  // Hidden as the instance is.
  Entity CreateInstanceStyleByContext(GxHandle instance, Entity overRide, Entity instanceShape,
                                      Entity partRepresentation, Entity origin);
  // An occurrence of the root component shown (visibility 1) or hidden (0) in a saved view: a
  // context_dependent_over_riding_styled_item with the null style on the shape representation
  // of the occurrence's component, in the context of firstContext and of the relationships of
  // the instances from the top of the assembly down to the occurrence, over-riding overridden.
  // Null when the occurrence or its components were not written.
  Entity CreateOccurrenceOverridingStyledItem(GxHandle occurrence, GxHandle rootComponent, std::int32_t visibility,
                                              Entity overridden, Entity firstContext);

  // True when the run will write an instance style: the options allow them and some instance
  // of an assembly has a colour of its own or is hidden. Known before any body is loaded, so the
  // file's header can claim the styling it will hold.
  static bool PlansInstanceStyles(const ov_TzVztToStepOpt* options, GxHandle model3);

  // ---- layers ----------------------------------------------------------------------------
  // hidden: the item is hidden by its layer, whose assignment is then invisible.
  void AddItemToLayer(std::int32_t n, const std::string* description, Entity item, bool hidden = false);
  // Puts item on each further layer of the element (ax_GetElementExtraLayer).
  void AddItemToExtraLayers(GxHandle element, Entity item);
  // The further layers of an element: number and text.
  static std::vector<std::pair<std::int32_t, std::string>> ExtraLayersOf(GxHandle element);

  // ---- element converters, called right after the element's item is written ---------------
  // Called before a volume's faces are converted. A face or edge whose colour the model marks
  // as its volume's then gets no style of its own (the volume's style shows it, and carries the
  // edges' curve style); one marked as its own keeps its style even in the volume's look; of
  // one not marked, a face that looks like its volume, or an edge in its colour, gets none.
  // EndVolume forgets it.
  void BeginVolume(GxHandle volume);
  // Called before an isolated face is converted: its edges drawn in the face's colour then get
  // no style of their own. EndVolume forgets it.
  void BeginIsolatedFace(GxHandle face);
  void EndVolume();
  // Warns once when the protocol leaves out the volume's colour or layer.
  void ReportPresentationLeftOut(GxHandle volume);
  // withLayer: the volume's item goes on the volume's layer (open shells keep their own).
  void ConvertVolumeStyle(GxHandle volume, Entity item, bool withLayer);
  void ConvertFaceStyle(GxHandle face, Entity item);
  // edge: a curve of an edge (item its edge_curve), styled only when coloured and never listed
  // as invisible; a colour the model marks as given to the curve's geometry styles the edge's
  // 3D curve instead.
  void ConvertCurveStyle(GxHandle curve, Entity item, bool edge);
  // layerHides: the point's layer hides it, so its style does not.
  void ConvertPointStyle(GxHandle point, Entity item, bool layerHides = false);
  // An isolated surface or datum plane: its colour, transparency and visibility; withLayer: its
  // item goes on the surface's layer. A hidden surface without colour gets no style.
  void ConvertSurfaceStyle(GxHandle surface, Entity item, bool withLayer);
  // The colour of a part as a whole (of its component representation), as a styled item of
  // the part's shape representation: readers show it where an element has no colour of its
  // own. The first of the representations given (either may be null) that has a colour gives
  // it; nothing when none has.
  void ConvertPartStyle(GxHandle representation, GxHandle otherRepresentation, Entity shapeRepresentation);
  // An infinite line: its colour, font, width, visibility and layer.
  void ConvertInfiniteLineStyle(GxHandle line, Entity item);
  // A datum coordinate system (an axis attribute written as a placement): its colour,
  // visibility and layer.
  void ConvertAxisStyle(GxHandle axis, Entity item);

 private:
  // The volume's visibility, colour and transparency; false when they cannot be read.
  static void ReadVolumeLook(GxHandle volume, ov_TzDispAtrr& a, bool* coloured, bool* opaque);
  // The element's boundary colour into rgb; false when it has none.
  static bool ReadBoundaryColour(GxHandle element, double rgb[3]);
  Entity MakeStyledItem(Entity target, Entity assignment, Entity overridden, const std::vector<Entity>& contexts);
  // When asked, reads the element's layer into the look and puts the item on that layer. True
  // when the layer hides the element (the element then need not hide itself).
  bool AssignLayer(bool asked, int (*getLayer)(GxHandle, int*), int (*getText)(GxHandle, char**), GxHandle element,
                   Entity item, ov_TzDispAtrr& a);
  // The curve style of the look on item; a look without colour only marks a hidden item
  // invisible (a curve style names its colour). suppress: never listed as invisible.
  void StyleCurveItem(const ov_TzDispAtrr& a, Entity item, bool suppress);
  G2SAppearanceKey KeyOf(const ov_TzDispAtrr& a, bool withTransparency, bool withLine) const;
  // Output length unit per millimetre of the component being written.
  double LengthFactor() const;

  const ov_TzVztToStepOpt* options_;
  G2SModelStore* store_;
  G2SStyleStore* styles_;
  bool presentationLeftOut_ = false;  // said once for this style writer
};
