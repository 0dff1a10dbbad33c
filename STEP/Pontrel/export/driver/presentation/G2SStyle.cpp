/*
 * Turns the look the kernel holds for volumes, faces, curves, points and instances into STEP
 * presentation entities. A converter reads colour, opacity, line data, visibility and layer into
 * an ov_TzDispAtrr, KeyOf reduces that to a key, and a builder returns the assignment stored under
 * the key or makes one. CreateStyledItem then ties the assignment to the target and records
 * whether it is shown. The style store carries the current volume's look between calls, so
 * BeginVolume must come before the volume's faces and edges are converted, and ConvertVolumeStyle
 * after them.
 */
#include "G2SStyle.h"

#include "NotConverted.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = G2SStyle::Entity;

namespace {

// Curve widths of the line-width classes, in millimetres.
constexpr double kCurveWidths[17] = {0.2, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0,  0.13, 0.3,
                                     0.35, 0.5, 0.7, 0.9, 1.4, 2.0, 2.3, 2.6};
constexpr double kMarkerSize = 1e-6;  // millimetres

// Creates the list with its first item, so an attribute that gets no items stays unset. A null
// owner or item is ignored, and an attribute already holding something other than an aggregate is
// left as it is.
void PushToAggregate(Entity owner, std::string_view attr, Entity item) {
  if (!owner || !item) return;
  const stepkit::Value* value = owner->get(attr);
  if (!value || value->isUnset())
    owner->newAgg(attr).push(item);
  else if (stepkit::Aggregate* agg = const_cast<stepkit::Value*>(value)->asAggregate())
    agg->push(item);
}

}  // namespace

// The style store is looked up once, here. styles_ stays null when there is no model store or it
// has no design yet, and the methods below test for that before they build anything.
G2SStyle::G2SStyle(const ov_TzVztToStepOpt* options, G2SModelStore* store)
    : options_(options), store_(store), styles_(GetStyleStore(store)) {}

G2SStyleStore* G2SStyle::GetStyleStore(G2SModelStore* store) {
  // Without a design there is nothing to create style entities in, so no store is made.
  // IsStyleWritable then answers false.
  if (!store || !store->GetDesign()) return nullptr;
  // A new design (the assembly file after the part files) starts a store of its own.
  if (!store->StyleStore || store->StyleStore->GetDesign() != store->GetDesign())
    store->StyleStore = std::make_shared<G2SStyleStore>(store->GetDesign());
  // The model store keeps the ownership; callers hold a bare pointer. Once a later call finds
  // another design and puts a new store in its place, the model store no longer keeps the old one
  // alive.
  return store->StyleStore.get();
}

// The factor that lengths given in millimetres are multiplied by before they are written. An
// unset, zero or negative factor counts as 1.0, so a width or marker size cannot be written as
// zero or negative because of it.
double G2SStyle::LengthFactor() const {
  return store_ && store_->StyleLengthFactor > 0.0 ? store_->StyleLengthFactor : 1.0;
}

// Protocol 1 can hold styles only with file version 2. A true result also promises that styles_,
// options_ and store_ are not null, which the converters rely on when they use them without a
// further test.
bool G2SStyle::IsStyleWritable() const {
  return styles_ && options_ && !(options_->Protocol == 1 && options_->FileVersion != 2);
}

// A class outside 0 to 16 is read as class 0 and not clamped to the nearest: 7 gives 0.13 mm and
// 16 gives 2.6 mm, but 17 gives 0.2 mm.
double G2SStyle::CurveWidth(std::int32_t widthClass) {
  return kCurveWidths[(widthClass < 0 || widthClass > 16) ? 0 : widthClass];
}

// Several marker types share an index: 6 and 7 both give 5, while 10 and 11 give 1 as type 5 does.
// Type 0 and types outside the table give 7, the index that CreatePointStyle replaces by the null
// style when the point has no colour.
std::int32_t G2SStyle::GetMarkerIndex(std::int32_t markerType) {
  static const std::int32_t kTable[12] = {7, 2, 3, 6, 0, 1, 5, 5, 4, 4, 1, 1};
  return (markerType >= 1 && markerType <= 11) ? kTable[markerType] : 7;
}

// Reads a record of a 4-byte mode followed, from byte 8, by doubles. Modes 1, 3 and 4 carry red,
// green and blue first; for another mode or a null record the three stay -1, which the rest of the
// code takes as no colour.
void G2SStyle::ColorToRgb(const void* record, double rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = -1.0;
  if (!record) return;
  std::int32_t mode = 0;
  std::memcpy(&mode, record, sizeof mode);
  if (mode == 1 || mode == 3 || mode == 4) std::memcpy(rgb, static_cast<const char*>(record) + 8, 3 * sizeof(double));
}

// The record stores opacity, and the result is one minus it: mode 2 has it in the first double,
// modes 3 and 4 in the fourth, so 0.75 gives 0.25. Other modes count as opaque.
double G2SStyle::ColorToTransparency(const void* record) {
  if (!record) return 0.0;
  std::int32_t mode = 0;
  std::memcpy(&mode, record, sizeof mode);
  double c[4] = {};
  // Four doubles are copied whatever the mode, so the caller's record must be at least 40 bytes
  // long even when it holds only a colour.
  std::memcpy(c, static_cast<const char*>(record) + 8, sizeof c);
  if (mode == 2) return 1.0 - c[0];
  if (mode == 3 || mode == 4) return 1.0 - c[3];
  return 0.0;
}

// Fills colour and transparency together from one record. A mode 2 record of opacity 1.0 gives
// transparency 0.0, which becomes -1; KeyOf then leaves it out, and CreateSurfaceStyle without
// force returns null for it.
void G2SStyle::TakeColour(const void* record, ov_TzDispAtrr& a) {
  double rgb[3];
  ColorToRgb(record, rgb);
  a.red = rgb[0];
  a.green = rgb[1];
  a.blue = rgb[2];
  a.transparency = ColorToTransparency(record);
  std::int32_t mode = 0;
  if (record) std::memcpy(&mode, record, sizeof mode);
  // An opacity-only record with nothing to say is no style.
  if (mode == 2 && a.transparency == 0.0) a.transparency = -1.0;
}

// Looks with equal keys share one assignment, so whatever changes the written entities has to be
// part of the key. Colours enter as the store's colour steps, and one negative component makes the
// whole colour absent.
G2SAppearanceKey G2SStyle::KeyOf(const ov_TzDispAtrr& a, bool withTransparency, bool withLine) const {
  G2SAppearanceKey key;
  const bool coloured = a.red >= 0.0 && a.green >= 0.0 && a.blue >= 0.0;
  key.rgb = {coloured ? G2SStyleStore::ColourStep(a.red) : -1, coloured ? G2SStyleStore::ColourStep(a.green) : -1,
             coloured ? G2SStyleStore::ColourStep(a.blue) : -1};
  // The transparency option takes effect here: CreateSurfaceStyle reads the transparency from the
  // key and not from the look, so a value left out of the key is not written. Values outside 0 to
  // 1 are dropped in the same way.
  if (withTransparency && options_->ConvertTransparency && a.transparency >= 0.0 && a.transparency <= 1.0)
    key.transparency = a.transparency;
  if (withLine) {
    key.lineFont = a.lineFont;
    key.lineWidth = a.lineWidth;
    // Widths are written already scaled, so the same width class under another length factor needs
    // an assignment of its own.
    key.lengthFactor = LengthFactor();
  }
  return key;
}

// ---- builders ---------------------------------------------------------------------------------

Entity G2SStyle::CreateCurveStyle(const ov_TzDispAtrr& a) {
  // Needs options_ as well as the store, so callers test IsStyleWritable first. The colour may be
  // missing here; it is StyleCurveItem that keeps colourless curves away.
  if (!styles_) return nullptr;
  // The font and width are brought into range on a copy before the key is made. A look with font 9
  // and one with font 1 then find the same assignment instead of writing two equal ones.
  ov_TzDispAtrr b = a;
  if (b.lineFont < 1 || b.lineFont > 5) b.lineFont = 1;
  if (b.lineWidth < 0 || b.lineWidth > 16) b.lineWidth = 0;
  const G2SAppearanceKey key = KeyOf(b, false, true);
  if (Entity found = styles_->FindAssignment(G2SStyleStore::Kind::Curve, key)) return found;
  stepkit::Design* design = styles_->GetDesign();
  Entity style = design->create(stepkit::entity::curve_style);
  style->set(stepkit::attr::name, "");
  style->set(stepkit::attr::curve_font, styles_->GetCurveFont(b.lineFont, options_->UseDraughtingFont));
  // The width is the class's millimetres times the factor held in the key: class 3 with a factor
  // of 0.001 is written as 0.0004.
  style->setTyped(stepkit::attr::curve_width, "positive_length_measure", CurveWidth(b.lineWidth) * key.lengthFactor);
  if (Entity colour = styles_->GetColourRgb(b.red, b.green, b.blue)) style->set(stepkit::attr::curve_colour, colour);
  Entity assignment = design->create(stepkit::entity::presentation_style_assignment);
  assignment->newAgg(stepkit::attr::styles).push(style);
  styles_->SetAssignment(G2SStyleStore::Kind::Curve, key, assignment);
  return assignment;
}

// For a point, lineFont holds the source's marker type. It is turned into the marker index before
// the key is made, so types that share an index share a style, and the width is set to 0 so that
// it cannot split equal styles.
Entity G2SStyle::CreatePointStyle(const ov_TzDispAtrr& a) {
  if (!styles_) return nullptr;
  ov_TzDispAtrr b = a;
  b.lineFont = GetMarkerIndex(a.lineFont);
  b.lineWidth = 0;
  const G2SAppearanceKey key = KeyOf(b, false, true);
  if (Entity found = styles_->FindAssignment(G2SStyleStore::Kind::Point, key)) return found;
  Entity colour = styles_->GetColourRgb(b.red, b.green, b.blue);
  Entity assignment = nullptr;
  // With neither a colour nor a marker of its own the point has nothing to say, so it gets the
  // shared null style. That result is stored under the key too, and the next such point finds it
  // at once.
  if (!colour && b.lineFont == 7) {
    assignment = styles_->GetNullStyleAssignment();
  } else {
    stepkit::Design* design = styles_->GetDesign();
    Entity style = design->create(stepkit::entity::point_style);
    style->set(stepkit::attr::name, "");
    style->set(stepkit::attr::marker, styles_->GetMarker(b.lineFont));
    style->setTyped(stepkit::attr::marker_size, "positive_length_measure", kMarkerSize * key.lengthFactor);
    if (colour) style->set(stepkit::attr::marker_colour, colour);
    assignment = design->create(stepkit::entity::presentation_style_assignment);
    assignment->newAgg(stepkit::attr::styles).push(style);
  }
  styles_->SetAssignment(G2SStyleStore::Kind::Point, key, assignment);
  return assignment;
}

// Returns null when the look has neither colour nor transparency, unless force asks for a style
// that a hidden element can be hidden by. A boundary colour alone is not enough to make a style.
Entity G2SStyle::CreateSurfaceStyle(const ov_TzDispAtrr& a, bool force, const double* boundary) {
  if (!styles_) return nullptr;
  G2SAppearanceKey key = KeyOf(a, true, false);
  // A boundary colour counts only when its three components are given. Otherwise the pointer is
  // cleared too, so that the test further down agrees with the key the assignment is stored under.
  if (boundary && boundary[0] >= 0.0 && boundary[1] >= 0.0 && boundary[2] >= 0.0)
    key.boundary = {G2SStyleStore::ColourStep(boundary[0]), G2SStyleStore::ColourStep(boundary[1]),
                    G2SStyleStore::ColourStep(boundary[2])};
  else
    boundary = nullptr;
  if (Entity found = styles_->FindAssignment(G2SStyleStore::Kind::Surface, key)) return found;
  Entity colour = styles_->GetColourRgb(a.red, a.green, a.blue);
  Entity transparent = key.transparency >= 0.0 ? styles_->GetTransparentStyle(key.transparency) : nullptr;
  // Tested before the first entity is created, so a look with nothing to write leaves no unused
  // side style in the design.
  if (!colour && !transparent && !force) return nullptr;

  stepkit::Design* design = styles_->GetDesign();
  Entity side = design->create(stepkit::entity::surface_side_style);
  side->set(stepkit::attr::name, "");
  stepkit::Aggregate& elements = side->newAgg(stepkit::attr::styles);
  // Wraps the side style in a usage for both sides and that in an assignment. Both the forced and
  // the ordinary path end with it, after the elements have been pushed to the side style.
  auto assignmentOf = [&] {
    Entity usage = design->create(stepkit::entity::surface_style_usage);
    usage->setEnum(stepkit::attr::side, "both");
    usage->set(stepkit::attr::style, side);
    Entity assignment = design->create(stepkit::entity::presentation_style_assignment);
    assignment->newAgg(stepkit::attr::styles).push(usage);
    return assignment;
  };
  if (!colour && !transparent) {
    // A hidden element without colour: only a boundary, so that it has a style to be hidden by.
    // Each such element gets a set of its own.
    elements.push(styles_->GetColourSurfaceBoundary(0));
    return assignmentOf();
  }
  // A transparent element without colour: the unnamed pre-defined colour.
  if (!colour) colour = styles_->GetPreDefinedColour(0);
  if (Entity area = styles_->GetFillArea(key, colour)) elements.push(area);
  if (transparent) {
    // The rendering repeats the colour of the fill area, since the transparency is a property of a
    // rendering that has a surface colour of its own.
    Entity rendering = design->create(stepkit::entity::surface_style_rendering_with_properties);
    rendering->setEnum(stepkit::attr::rendering_method, "constant_shading");
    rendering->set(stepkit::attr::surface_colour, colour);
    rendering->newAgg(stepkit::attr::properties).push(transparent);
    elements.push(rendering);
  }
  // Parameter lines in the colour's index (black for no colour).
  elements.push(styles_->GetColourParameterLine(G2SStyleStore::ColourIndex(a.red, a.green, a.blue)));
  // No boundary in the colour's index: readers draw the element's edges in the boundary's
  // colour, and the index colour (white for a grey face) is not the element's. A boundary
  // colour the source gave is the element's own, so it goes back.
  if (boundary)
    if (Entity drawn = styles_->GetBoundary(boundary[0], boundary[1], boundary[2])) elements.push(drawn);
  Entity assignment = assignmentOf();
  styles_->SetAssignment(G2SStyleStore::Kind::Surface, key, assignment);
  return assignment;
}

// ---- styled items -----------------------------------------------------------------------------

Entity G2SStyle::MakeStyledItem(Entity target, Entity assignment, Entity overridden,
                                const std::vector<Entity>& contexts) {
  // Null contexts are dropped first, because the entity type depends on whether real ones remain:
  // no overridden item gives a plain styled item, one without contexts an over-riding item, one
  // with contexts a context-dependent one. Contexts should be passed only together with an
  // overridden item, as the callers here do.
  if (!target || !assignment || !styles_) return nullptr;
  std::vector<Entity> usedContexts;
  for (Entity c : contexts)
    if (c) usedContexts.push_back(c);
  stepkit::Design* design = styles_->GetDesign();
  Entity item = design->create(!overridden              ? "styled_item"
                               : usedContexts.empty() ? "over_riding_styled_item"
                                                      : "context_dependent_over_riding_styled_item");
  item->set(stepkit::attr::name, "");
  item->newAgg(stepkit::attr::styles).push(assignment);
  item->set(stepkit::attr::item, target);
  if (overridden) item->set(stepkit::attr::over_ridden_style, overridden);
  if (!usedContexts.empty()) {
    stepkit::Aggregate& list = item->newAgg(stepkit::attr::style_context);
    for (Entity c : usedContexts) list.push(c);
  }
  return item;
}

// With add the item is listed in the current presentation, without it the caller has to place the
// item. With suppress the item is still created and listed, but the result is null and the
// visibility is not looked at.
Entity G2SStyle::CreateStyledItem(Entity target, Entity assignment, std::int32_t visibility, bool add, bool suppress,
                                  Entity overridden, const std::vector<Entity>& contexts) {
  Entity item = MakeStyledItem(target, assignment, overridden, contexts);
  if (!item) return nullptr;
  // While a pending list is set the items are gathered there instead of going into the
  // presentation itself. The current presentation is asked for in both cases, so without one the
  // item is listed in neither.
  if (add && store_->PendingPresentationItems && store_->CurrentPresentation)
    store_->PendingPresentationItems->push_back(item);
  else if (add)
    PushToAggregate(store_->CurrentPresentation, stepkit::attr::items, item);
  if (suppress) return nullptr;
  if (visibility == 0) {
    // Bit 1: over-rides on representations; bit 2: styled geometry.
    const bool representation = target->isa(stepkit::entity::representation);
    // ConvertVisibility is a bit mask: with 1 only hidden representations are marked invisible,
    // with 2 only hidden geometry, and with 3 both.
    const std::int32_t bit = representation ? 1 : 2;
    if (options_->ConvertVisibility & bit) {
      styles_->MarkInvisible(item);
      if (representation && options_->CreateInvisibleLayer) styles_->AddToInvisibleLayer(item);
    }
  }
  return item;
}

// Styles a mapped copy of the representation that lies exactly on it, since the same origin serves
// as the map's origin and its target. The null style gives the item no look of its own. Without a
// presentation the item is returned but not listed.
Entity G2SStyle::CreateMappedItemStyledItem(Entity representation, Entity origin, Entity presentation) {
  if (!IsStyleWritable() || !representation || !origin) return nullptr;
  stepkit::Design* design = styles_->GetDesign();
  // The representation's own origin: a map's origin must lie in the mapped representation.
  Entity map = design->create(stepkit::entity::representation_map);
  map->set(stepkit::attr::mapping_origin, origin);
  map->set(stepkit::attr::mapped_representation, representation);
  Entity mapped = design->create(stepkit::entity::mapped_item);
  mapped->set(stepkit::attr::name, "");
  mapped->set(stepkit::attr::mapping_source, map);
  mapped->set(stepkit::attr::mapping_target, origin);
  Entity item = MakeStyledItem(mapped, styles_->GetNullStyleAssignment(), nullptr, {});
  PushToAggregate(presentation, stepkit::attr::items, item);
  return item;
}

// The styled representation is the relationship's rep_1, and the relationship is also the context,
// so the over-ride holds for this one placement. The item is only returned, not added to the
// presentation.
Entity G2SStyle::CreateInstanceOverridingStyle(GxHandle instance, Entity relationship, Entity overridden) {
  if (!IsStyleWritable() || !instance || !relationship || !overridden) return nullptr;
  Entity representation = relationship->ref(stepkit::attr::rep_1);
  if (!representation) return nullptr;
  ov_TzDispAtrr a;
  int display = 1;
  if (v3_GetOccInstDisplay(instance, &display) == 0) a.visibility = display == 0 ? 0 : 1;
  // Opaque unless the instance says otherwise.
  GxColorRecord record{};
  // The record starts as an opacity of 1.0. If the call succeeds without changing it, TakeColour
  // finds neither colour nor transparency, and a shown instance ends with no style and a null
  // result.
  record.kind = 2;
  record.c[0] = 1.0;
  const bool coloured = v3_GetOccInstColor(instance, &record) == 0 && record.kind != 0;
  if (!coloured && a.visibility == 1) return nullptr;
  if (coloured) TakeColour(&record, a);
  // A hidden instance without a colour still needs a style for its item to be marked invisible,
  // hence the force.
  Entity style = CreateSurfaceStyle(a, a.visibility == 0);
  if (!style) return nullptr;
  return CreateStyledItem(representation, style, a.visibility, false, false, overridden, {relationship});
}

void G2SStyle::ConvertPartStyle(GxHandle representation, GxHandle otherRepresentation, Entity shapeRepresentation) {
  if (!IsStyleWritable() || !shapeRepresentation) return;
  GxColorRecord record{};
  // The first representation with a colour decides and the second is asked only when the first has
  // none. The record is cleared for each, so nothing is left over from the one before.
  for (GxHandle rep : {representation, otherRepresentation}) {
    record = GxColorRecord{};
    if (rep && v3_GetCompRepColor(rep, &record) == 0 && record.kind != 0) break;
  }
  if (record.kind == 0) return;
  ov_TzDispAtrr a;
  TakeColour(&record, a);
  if (Entity style = CreateSurfaceStyle(a, false)) CreateStyledItem(shapeRepresentation, style, 1, true, true);
}

// Gives the look of an existing over-ride a second form: a plain styled item on the part's
// representation whose style is bound to a representation of this occurrence. The style entities
// are shared with the over-ride and not made again. The caller receives the item unlisted.
Entity G2SStyle::CreateInstanceStyleByContext(GxHandle instance, Entity overRide, Entity instanceShape,
                                              Entity partRepresentation, Entity origin) {
  if (!IsStyleWritable() || !overRide || !instanceShape || !partRepresentation || !origin) return nullptr;
  const stepkit::Aggregate* styles = overRide->agg(stepkit::attr::styles);
  // Only the over-ride's first assignment is used, which is enough for items from MakeStyledItem,
  // as that pushes exactly one.
  Entity assignment = styles && !styles->refs().empty() ? styles->refs().front() : nullptr;
  const stepkit::Aggregate* assigned = assignment ? assignment->agg(stepkit::attr::styles) : nullptr;
  if (!assigned) return nullptr;
  stepkit::Design* design = styles_->GetDesign();
  // The occurrence's own representation, known to readers through its shape definition.
  Entity context = design->create(stepkit::entity::shape_representation);
  context->set(stepkit::attr::name, "");
  context->newAgg(stepkit::attr::items).push(origin);
  // in the assembly's context, which the over-ride's item has (the part's may come later)
  Entity assembly = overRide->ref(stepkit::attr::item);
  Entity itemsContext = assembly ? assembly->ref(stepkit::attr::context_of_items) : nullptr;
  if (!itemsContext) return nullptr;
  context->set(stepkit::attr::context_of_items, itemsContext);
  Entity sdr = design->create(stepkit::entity::shape_definition_representation);
  sdr->set(stepkit::attr::definition, instanceShape);
  sdr->set(stepkit::attr::used_representation, context);
  Entity byContext = design->create(stepkit::entity::presentation_style_by_context);
  stepkit::Aggregate& list = byContext->newAgg(stepkit::attr::styles);
  for (Entity style : assigned->refs()) list.push(style);
  byContext->set(stepkit::attr::style_context, context);
  Entity item = design->create(stepkit::entity::styled_item);
  item->set(stepkit::attr::name, "");
  item->newAgg(stepkit::attr::styles).push(byContext);
  item->set(stepkit::attr::item, partRepresentation);
  int display = 1;
  if (v3_GetOccInstDisplay(instance, &display) == 0 && display == 0 && (options_->ConvertVisibility & 1))
    styles_->MarkInvisible(item);
  return item;
}

// Over-rides the visibility of one occurrence deep in an assembly. The null style leaves the look
// alone, and the contexts name the chain of placements from the root down to the occurrence,
// beginning with firstContext.
Entity G2SStyle::CreateOccurrenceOverridingStyledItem(GxHandle occurrence, GxHandle rootComponent,
                                                      std::int32_t visibility, Entity overridden,
                                                      Entity firstContext) {
  if (!IsStyleWritable() || !occurrence || !rootComponent || !overridden || !firstContext || !styles_) return nullptr;
  GxHandle component = nullptr;
  if (v3_GetOccurrenceOriginalComponent(occurrence, &component) != 0 || !component) return nullptr;
  const ov_TzProductData* data = store_->FindProductData(component);
  if (!data || !data->shapeRepresentation) return nullptr;

  // (configured instance, its component) from the occurrence up to the root, then reversed.
  std::vector<std::pair<GxHandle, GxHandle>> path;
  // If the root occurrence cannot be found the path stays empty, and the item is written with
  // firstContext alone.
  if (GxHandle root = STEPUtil::GetComponentRootOccurrence(rootComponent)) {
    GxHandle e = occurrence;
    // An occurrence tree is finite, but a damaged one must not loop.
    for (int depth = 0; e && e != root && depth < 10000; ++depth) {
      GxHandle k = nullptr, p = nullptr, q = nullptr;
      if (v3_GetOccurrenceOriginalComponent(e, &k) != 0 || !k) break;
      if (v3_GetOccurrenceParentOccInst(e, &p) != 0 || !p) break;
      if (v3_GetOccInstOriginalConfiguredOccInst(p, &q) != 0 || !q) break;
      // Pairs are gathered from the bottom up. For an occurrence two levels below the root the
      // path is first (q2, k2), (q1, k1); after the reversal the contexts are firstContext, then
      // the relationship of q1, then that of q2.
      path.emplace_back(q, k);
      if (v3_GetOccInstParentOccurrence(p, &e) != 0) break;
    }
    std::reverse(path.begin(), path.end());
  }
  std::vector<Entity> contexts{firstContext};
  for (const auto& [instance, child] : path) {
    const ov_TzProductData* childData = instance && child ? store_->FindProductData(child) : nullptr;
    // A missing link ends the chain instead of being skipped, so the contexts are an unbroken run
    // of placements from the top.
    if (!childData) break;
    Entity relationship = store_->GetInstanceRepresentationRelationship(instance, childData->shapeRepresentation);
    if (!relationship) break;
    contexts.push_back(relationship);
  }
  return CreateStyledItem(data->shapeRepresentation, styles_->GetNullStyleAssignment(), visibility, false, false,
                          overridden, contexts);
}

namespace {

// Whether the instance has a colour of its own or is hidden (the over-ride's condition).
bool HasOwnLook(GxHandle instance) {
  int display = 1;
  if (v3_GetOccInstDisplay(instance, &display) == 0 && display == 0) return true;
  GxColorRecord record{};
  // Starts from the same record as CreateInstanceOverridingStyle, so both judge an instance alike.
  // An opacity of 1.0 alone counts as a look here although no style comes of it, so the answer may
  // be yes where nothing is written.
  record.kind = 2;
  record.c[0] = 1.0;
  return v3_GetOccInstColor(instance, &record) == 0 && record.kind != 0;
}

}  // namespace

// Tells ahead of the conversion whether some placement will need an over-ride, and stops at the
// first one found. It is given no store, so it repeats the protocol test of IsStyleWritable. A
// component or tree that cannot be read is passed over.
bool G2SStyle::PlansInstanceStyles(const ov_TzVztToStepOpt* options, GxHandle model3) {
  if (!options || !options->ConvertInstanceStyle || (options->Protocol == 1 && options->FileVersion != 2)) return false;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> componentGuard(&components);
  if (v3_CollectAllComponentInModel(model3, &count, &components) != 0 || !components) return false;
  for (int i = 0; i < count; ++i) {
    int type = 0;
    if (!components[i] || v3_GetComponentType(components[i], &type) != 0 || type != V3_COMPONENT_ASSEMBLY) continue;
    int treeCount = 0;
    GxHandle* trees = nullptr;
    AxFreeGuard<GxHandle> treeGuard(&trees);
    if (v3_GetComponentAllOccTree(components[i], &treeCount, &trees) != 0 || !trees) continue;
    for (int t = 0; t < treeCount; ++t) {
      GxHandle root = nullptr;
      if (!trees[t] || v3_GetOccTreeRootOccurrence(trees[t], &root) != 0) continue;
      // The children at once: a sibling walk finds each next one by a search of the list, which
      // made this look grow with the square of an assembly's placements.
      int childCount = 0;
      GxHandle* children = nullptr;
      AxFreeGuard<GxHandle> childGuard(&children);
      // Only the direct children of each root are looked at. The outer loop visits the assembly
      // components of the model one by one, so a placement inside a subassembly is met in that
      // subassembly's own tree.
      if (v3_GetOccurrenceAllChildOccInst(root, &childCount, &children) != 0 || !children) continue;
      for (int c = 0; c < childCount; ++c)
        if (children[c] && HasOwnLook(children[c])) return true;
    }
  }
  return false;
}

void G2SStyle::AddItemToLayer(std::int32_t n, const std::string* description, Entity item, bool hidden) {
  if (styles_ && IsStyleWritable()) styles_->AddItemToLayer(n, description, item, hidden);
}

// Gathers the layers an element has beyond its first one. A layer that cannot be read or has a
// negative number is left out, and a missing text becomes an empty one.
std::vector<std::pair<std::int32_t, std::string>> G2SStyle::ExtraLayersOf(GxHandle element) {
  std::vector<std::pair<std::int32_t, std::string>> layers;
  int count = 0;
  if (ax_GetElementExtraLayerCount(element, &count) != 0) return layers;
  for (int i = 0; i < count; ++i) {
    int number = -1;
    char* text = nullptr;
    if (ax_GetElementExtraLayer(element, i, &number, &text) == 0 && number >= 0)
      layers.emplace_back(number, text ? text : "");
    // The text is freed even when its layer was not taken, as the call may have set it all the
    // same.
    if (text) ax_free(&text);
  }
  return layers;
}

void G2SStyle::AddItemToExtraLayers(GxHandle element, Entity item) {
  for (const auto& [number, text] : ExtraLayersOf(element)) AddItemToLayer(number, &text, item);
}

// ---- element converters -----------------------------------------------------------------------

namespace {

using LayerGetter = int (*)(GxHandle, int*);
using LayerTextGetter = int (*)(GxHandle, char**);
using ColourGetter = int (*)(GxHandle, double*, int*);

// The element's layer and its text, when it has a layer.
bool ReadLayer(LayerGetter getLayer, LayerTextGetter getText, GxHandle element, std::int32_t* layer,
               std::string* text, bool* hasText) {
  int value = -1;
  // A negative number means no layer. The outputs are then left untouched, so the caller keeps
  // what it had in them.
  if (getLayer(element, &value) != 0 || value < 0) return false;
  *layer = value;
  char* raw = nullptr;
  *hasText = false;
  if (getText && getText(element, &raw) == 0 && raw) {
    *text = raw;
    *hasText = true;
  }
  if (raw) ax_free(&raw);
  return true;
}

// A value outside the range is replaced by the fallback and not clamped: with a range of 0 to 6
// and a fallback of 1, a width of 9 becomes 1.
int DisplayValue(int (*get)(GxHandle, int, int*), GxHandle element, int kind, int fallback, int low, int high) {
  int value = fallback;
  if (get(element, kind, &value) != 0 || value < low || value > high) return fallback;
  return value;
}

// The element's colour into the look (coloured: it has one); the kernel call's result.
int ReadColour(ColourGetter get, GxHandle element, ov_TzDispAtrr& a, bool* coloured) {
  // The look's colour fields are written only when a colour is set. The result of the call is
  // returned separately, because faces, surfaces and axes give up when it fails while volumes,
  // curves and points go on without a colour.
  double rgb[3] = {-1.0, -1.0, -1.0};
  int set = 0;
  const int rc = get(element, rgb, &set);
  *coloured = rc == 0 && set;
  if (*coloured) {
    a.red = rgb[0];
    a.green = rgb[1];
    a.blue = rgb[2];
  }
  return rc;
}

// The element's transparency into the look, when it has an opacity; an unreadable opacity
// leaves the element opaque.
bool ReadOpacity(ColourGetter get, GxHandle element, ov_TzDispAtrr& a) {
  // True means that an opacity is given, whatever its value: 0.25 gives a transparency of 0.75,
  // and 1.0 gives 0.0 and still returns true.
  double opacity = 1.0;
  int set = 0;
  if (get(element, &opacity, &set) != 0 || !set) return false;
  a.transparency = 1.0 - opacity;
  return true;
}

// Whether the element is hidden by its layer rather than by itself (then only when the
// visibility is written).
bool LayerHidesElement(GxHandle element) {
  int hidden = 0;
  return ax_GetElementLayerHidden(element, &hidden) == 0 && hidden == 1;
}

// The 3D curve an edge_curve lies on (through a surface curve's curve_3d).
Entity CurveOfEdge(Entity edgeCurve) {
  // The result is null when the edge has no geometry or its surface curve has no 3D curve, so the
  // caller has to test it.
  Entity geometry = edgeCurve->ref(stepkit::attr::edge_geometry);
  if (geometry && geometry->isa(stepkit::entity::surface_curve)) geometry = geometry->ref(stepkit::attr::curve_3d);
  return geometry;
}

}  // namespace

// Puts the item on the element's layers and returns true when the layer is what hides it. The item
// is then listed as hidden on the layer, and most callers go on with visibility 1 so that it is
// not marked invisible a second time.
bool G2SStyle::AssignLayer(bool asked, LayerGetter getLayer, LayerTextGetter getText, GxHandle element, Entity item,
                           ov_TzDispAtrr& a) {
  std::string text;
  bool hasText = false;
  if (!asked || !ReadLayer(getLayer, getText, element, &a.layer, &text, &hasText)) return false;
  const bool hides = (options_->ConvertVisibility & 2) && LayerHidesElement(element);
  AddItemToLayer(a.layer, hasText ? &text : nullptr, item, hides);
  AddItemToExtraLayers(element, item);
  return hides;
}

// The opaque flag says that the volume has an opacity value, not that it is fully opaque: an
// opacity of 0.5 sets it too.
void G2SStyle::ReadVolumeLook(GxHandle volume, ov_TzDispAtrr& a, bool* coloured, bool* opaque) {
  a.visibility = DisplayValue(ax_GetVolDispAttr, volume, GX_DISP_VISIBLE, 1, 0, 1);
  ReadColour(ax_GetVolMaterialColorRgb, volume, a, coloured);
  *opaque = ReadOpacity(ax_GetVolOpacity, volume, a);
}

bool G2SStyle::ReadBoundaryColour(GxHandle element, double rgb[3]) {
  GxColorRecord record{};
  // Kinds 0 and 2 are refused because they hold no colour: 0 is an empty record and 2 has only an
  // opacity.
  if (ax_GetElementBoundaryColor(element, &record) != 0 || record.kind == 0 || record.kind == 2) return false;
  ColorToRgb(&record, rgb);
  return rgb[0] >= 0.0;
}

// AP203's first edition holds no presentation: a volume with a colour or a layer (or, for a null
// volume, a face known to be coloured) says once per run what is left out and which protocols
// carry it.
void G2SStyle::ReportPresentationLeftOut(GxHandle volume) {
  if (presentationLeftOut_) return;
  bool coloured = volume == nullptr, layered = false;
  if (volume) {
    ov_TzDispAtrr a;
    bool opaque = false;
    ReadVolumeLook(volume, a, &coloured, &opaque);
    std::int32_t layer = -1;
    layered = ax_GetVolLayer(volume, &layer) == 0 && layer >= 0;
  }
  // The flag is set only once something is really left out, so volumes without colour or layer do
  // not use up the single message.
  presentationLeftOut_ = coloured || layered;
  if (presentationLeftOut_)
    ReportLeftOut("Colours and layers",
                  "Colours and layers not written: AP203 (first edition) cannot hold them; -f203 -v2 (second "
                  "edition), -f214 or -f242 write them");
}

// Stores the look that the faces and edges converted next are compared with. The key includes
// transparency, as the face's key does in ConvertFaceStyle; otherwise a face of equal colour but
// other transparency would pass for its volume's.
void G2SStyle::BeginVolume(GxHandle volume) {
  if (!IsStyleWritable() || !volume) return;
  ov_TzDispAtrr a;
  bool coloured = false, opaque = false;
  ReadVolumeLook(volume, a, &coloured, &opaque);
  const G2SAppearanceKey key = KeyOf(a, true, false);
  styles_->SetCurrentVolumeLook(&key, a.visibility);
  styles_->SetCurrentEdgeOwnerLook(&key, a.visibility);
}

// An isolated face has no volume, so it becomes the owner its edges are compared with. Only the
// edge owner's look is set, and a face without a colour leaves that look unchanged.
void G2SStyle::BeginIsolatedFace(GxHandle face) {
  if (!IsStyleWritable() || !face) return;
  ov_TzDispAtrr a;
  a.visibility = DisplayValue(ax_GetFaceDispAttr, face, GX_DISP_VISIBLE, 1, 0, 1);
  bool coloured = false;
  if (ReadColour(ax_GetFaceMaterialColorRgb, face, a, &coloured) != 0 || !coloured) return;
  const G2SAppearanceKey key = KeyOf(a, false, false);
  styles_->SetCurrentEdgeOwnerLook(&key, a.visibility);
}

void G2SStyle::EndVolume() {
  if (!styles_) return;
  styles_->SetCurrentVolumeLook(nullptr, 1);
  styles_->SetCurrentEdgeOwnerLook(nullptr, 1);
}

void G2SStyle::ConvertVolumeStyle(GxHandle volume, Entity item, bool withLayer) {
  // The style gathered from the edges that inherit their colour is fetched before EndVolume resets
  // the volume's state. EndVolume in turn runs before the early returns, so no look is carried
  // over to the next volume.
  Entity edgeStyle = styles_ ? styles_->InheritedEdgeStyle() : nullptr;
  EndVolume();
  if (!IsStyleWritable() && options_ && volume && item) ReportPresentationLeftOut(volume);
  if (!IsStyleWritable() || !volume || !item) return;
  ov_TzDispAtrr a;
  bool layerHides =
      AssignLayer(withLayer && options_->ConvertLayer != 0, ax_GetVolLayer, ax_GetVolLayerText, volume, item, a);
  // A surface model's shells are on its layer already, listed invisible there when it hides them.
  std::int32_t layer = -1;
  if (item->isa(stepkit::entity::shell_based_surface_model) && options_->ConvertLayer != 0 &&
      ax_GetVolLayer(volume, &layer) == 0 && layer >= 0)
    layerHides = (options_->ConvertVisibility & 2) && LayerHidesElement(volume);
  bool coloured = false, opaque = false;
  ReadVolumeLook(volume, a, &coloured, &opaque);
  // The layer already lists the item as hidden, so the volume's own style is written as a visible
  // one.
  if (layerHides) a.visibility = 1;
  double boundary[3];
  const bool bounded = ReadBoundaryColour(volume, boundary);
  Entity surface = coloured || opaque || a.visibility == 0
                       ? CreateSurfaceStyle(a, a.visibility == 0, bounded ? boundary : nullptr)
                       : nullptr;
  // The edges' inherited style is joined with the surface style into one assignment, so the volume
  // gets a single styled item for both. A volume without a surface style can still be given one
  // for its edges.
  if (Entity style = styles_->GetCombinedAssignment(surface, edgeStyle))
    CreateStyledItem(item, style, a.visibility, true, false);
}

void G2SStyle::ConvertFaceStyle(GxHandle face, Entity item) {
  // When styles cannot be written, a coloured face is enough for the message. The null volume
  // tells ReportPresentationLeftOut that a colour is already known.
  if (!IsStyleWritable() && options_ && face && item && !presentationLeftOut_) {
    ov_TzDispAtrr a;
    bool coloured = false;
    if (ReadColour(ax_GetFaceMaterialColorRgb, face, a, &coloured) == 0 && coloured) ReportPresentationLeftOut(nullptr);
  }
  if (!IsStyleWritable() || !face || !item) return;
  ov_TzDispAtrr a;
  // Faces go on layers only when ConvertLayer is 2, while for volumes and curves any value other
  // than 0 is enough.
  const bool layerHides =
      AssignLayer(options_->ConvertLayer == 2, ax_GetFaceLayer, ax_GetFaceLayerText, face, item, a);
  a.visibility = layerHides ? 1 : DisplayValue(ax_GetFaceDispAttr, face, GX_DISP_VISIBLE, 1, 0, 1);
  // The faces of a hidden volume are hidden with it (the import marks them so): the volume's
  // styled item says it once, and a face without a style of its own needs none. A style of its
  // own is listed invisible too: readers (Open CASCADE's XDE) show a face by a visible style of
  // its own even inside a hidden surface model or solid.
  const bool hiddenByVolume = a.visibility == 0 && styles_->CurrentVolumeHidden();
  // Treated as shown from here on, so that being hidden is no reason for a style. A face of its
  // own red in a hidden volume passes the tests below, gets its style and is marked invisible at
  // the end, while one without colour or opacity stops at the next test.
  if (hiddenByVolume) a.visibility = 1;
  bool coloured = false;
  if (ReadColour(ax_GetFaceMaterialColorRgb, face, a, &coloured) != 0) return;
  const bool opaque = ReadOpacity(ax_GetFaceOpacity, face, a);
  if (!coloured && !opaque && a.visibility == 1) return;
  // A shown face keeps its style where the source had one: its own even in its volume's look,
  // none when it showed its volume's. Of a face not marked, the one that looks like its volume
  // shows the volume's style.
  int source = GX_COLOUR_SOURCE_UNKNOWN;
  if (ax_GetFaceColorSource(face, &source) != 0) source = GX_COLOUR_SOURCE_UNKNOWN;
  if (a.visibility == 1 && source == GX_COLOUR_SOURCE_INHERITED) return;
  // The face is compared with its real visibility, 0 in a hidden volume, since the stored look of
  // the volume has 0 as well. Comparing with the 1 set above would make equal looks seem
  // different.
  if (a.visibility == 1 && source != GX_COLOUR_SOURCE_OWN &&
      styles_->SameAsCurrentVolume(KeyOf(a, true, false), hiddenByVolume ? 0 : a.visibility))
    return;
  double boundary[3];
  const bool bounded = ReadBoundaryColour(face, boundary);
  if (Entity style = CreateSurfaceStyle(a, a.visibility == 0, bounded ? boundary : nullptr))
    CreateStyledItem(item, style, hiddenByVolume ? 0 : a.visibility, true, false);
}

// Serves both free curves and edges. An edge takes no layer here and is left alone without a
// colour, while a free curve goes on, perhaps with the default colour.
void G2SStyle::ConvertCurveStyle(GxHandle curve, Entity item, bool edge) {
  if (!IsStyleWritable() || !curve || !item) return;
  ov_TzDispAtrr a;
  const bool layerHides =
      AssignLayer(!edge && options_->ConvertLayer != 0, ax_GetCurveLayer, ax_GetCurveLayerText, curve, item, a);
  a.visibility = layerHides ? 1 : DisplayValue(ax_GetCurveDispAttr, curve, GX_DISP_VISIBLE, 1, 0, 1);
  bool coloured = false;
  ReadColour(ax_GetCurveMaterialColorRgb, curve, a, &coloured);
  if (edge && !coloured) return;
  if (edge) {
    // An edge's colour goes back where the source had it: on the edge, on the edge's curve, or
    // (inherited) on its volume alone. Of an edge not marked, one in its volume's colour shows
    // the volume's style.
    int source = GX_COLOUR_SOURCE_UNKNOWN;
    if (ax_GetCurveColorSource(curve, &source) != 0) source = GX_COLOUR_SOURCE_UNKNOWN;
    if (source == GX_COLOUR_SOURCE_INHERITED) {
      // The first inheriting edge sets the edge style for the whole volume and later ones add
      // nothing. ConvertVolumeStyle writes it with the volume's own style, so the edges themselves
      // get no styled item.
      if (styles_->InheritedEdgeStyle()) return;
      a.lineFont = DisplayValue(ax_GetCurveDispAttr, curve, GX_DISP_FONT, 1, 1, 5);
      a.lineWidth = DisplayValue(ax_GetCurveDispAttr, curve, GX_DISP_WIDTH, 1, 0, 6);
      styles_->SetInheritedEdgeStyle(CreateCurveStyle(a));
      return;
    }
    // The style moves from the edge to the curve under it. Without such a curve there is nothing
    // to style, and the edge is passed over.
    if (source == GX_COLOUR_SOURCE_GEOMETRY) item = CurveOfEdge(item);
    if (!item) return;
    if (source == GX_COLOUR_SOURCE_UNKNOWN && styles_->SameColourAsCurrentVolume(KeyOf(a, false, false), a.visibility))
      return;
  }
  if (!coloured && options_->UseDefaultColorForColorlessIsoCurve) {
    int id = -1;
    ax_GetElementDefaultColor(2, &id);
    unsigned char record[144] = {};
    // White stands in when the kernel has no default colour or cannot convert it, so the curve
    // still gets a colour style.
    double colour[3] = {1.0, 1.0, 1.0};
    if (id >= 0 && ax_ConvertVzt2ColorIdToMaterialColorRgb(id, record) == 0) ColorToRgb(record, colour);
    a.red = colour[0];
    a.green = colour[1];
    a.blue = colour[2];
  }
  a.lineFont = DisplayValue(ax_GetCurveDispAttr, curve, GX_DISP_FONT, 1, 1, 5);
  // Only width classes 0 to 6 are accepted from the kernel: 6 is written as 1.0 mm, while 7 falls
  // back to class 1, which is 0.1 mm, before the length factor.
  a.lineWidth = DisplayValue(ax_GetCurveDispAttr, curve, GX_DISP_WIDTH, 1, 0, 6);
  StyleCurveItem(a, item, edge);
}

void G2SStyle::StyleCurveItem(const ov_TzDispAtrr& a, Entity item, bool suppress) {
  // A curve style must name a colour: a colourless curve has none to write, and when hidden it
  // is listed as invisible through the null style.
  if (a.red < 0.0) {
    if (a.visibility == 0) CreateStyledItem(item, styles_->GetNullStyleAssignment(), 0, true, suppress);
    return;
  }
  if (Entity style = CreateCurveStyle(a)) CreateStyledItem(item, style, a.visibility, true, suppress);
}

// Works like ConvertFaceStyle but without comparing with a volume. Transparency is only added to a
// colour here: a shown surface with an opacity and no colour gets no style.
void G2SStyle::ConvertSurfaceStyle(GxHandle surface, Entity item, bool withLayer) {
  if (!IsStyleWritable() || !surface || !item) return;
  ov_TzDispAtrr a;
  const bool layerHides =
      AssignLayer(withLayer && options_->ConvertLayer != 0, ax_GetSurfLayer, ax_GetSurfLayerText, surface, item, a);
  a.visibility = layerHides ? 1 : DisplayValue(ax_GetSurfDispAttr, surface, GX_DISP_VISIBLE, 1, 0, 1);
  bool coloured = false;
  if (ReadColour(ax_GetSurfMaterialColorRgb, surface, a, &coloured) != 0) return;
  ReadOpacity(ax_GetSurfOpacity, surface, a);
  if (!coloured && a.visibility == 1) return;
  if (Entity style = CreateSurfaceStyle(a, false)) CreateStyledItem(item, style, a.visibility, true, false);
}

// Infinite lines are read without a layer text, so their layer is passed on with no description.
void G2SStyle::ConvertInfiniteLineStyle(GxHandle line, Entity item) {
  if (!IsStyleWritable() || !line || !item) return;
  ov_TzDispAtrr a;
  AssignLayer(options_->ConvertLayer != 0, ax_GetInfiniteLineLayer, nullptr, line, item, a);
  a.visibility = DisplayValue(ax_GetInfiniteLineDispAttr, line, GX_DISP_VISIBLE, 1, 0, 1);
  bool coloured = false;
  ReadColour(ax_GetInfiniteLineMaterialColorRgb, line, a, &coloured);
  a.lineFont = DisplayValue(ax_GetInfiniteLineDispAttr, line, GX_DISP_FONT, 1, 1, 5);
  a.lineWidth = DisplayValue(ax_GetInfiniteLineDispAttr, line, GX_DISP_WIDTH, 1, 0, 6);
  StyleCurveItem(a, item, false);
}

// No font or width is read for an axis. The look's initial values are used, and CreateCurveStyle
// brings them into range if needed.
void G2SStyle::ConvertAxisStyle(GxHandle axis, Entity item) {
  if (!IsStyleWritable() || !axis || !item) return;
  ov_TzDispAtrr a;
  AssignLayer(options_->ConvertLayer != 0, ax_GetAxisLayer, ax_GetAxisLayerText, axis, item, a);
  a.visibility = DisplayValue(ax_GetAxisAttribute, axis, 2, 1, 0, 1);
  bool coloured = false;
  if (ReadColour(ax_GetAxisMaterialColorRgb, axis, a, &coloured) != 0) return;
  if (!coloured && a.visibility == 1) return;
  StyleCurveItem(a, item, false);
}

// The point's layer is not assigned here, so the caller does that first and passes in whether the
// layer hides the point.
void G2SStyle::ConvertPointStyle(GxHandle point, Entity item, bool layerHides) {
  if (!IsStyleWritable() || !point || !item) return;
  ov_TzDispAtrr a;
  a.visibility = layerHides ? 1 : DisplayValue(ax_GetPointDispAttr, point, GX_DISP_VISIBLE, 1, 0, 1);
  bool coloured = false;
  ReadColour(ax_GetPointMaterialColorRgb, point, a, &coloured);
  int marker = 0;
  if (ax_GetPointDispAttr(point, GX_DISP_FONT, &marker) != 0) marker = 0;
  // The marker type is taken unchecked because GetMarkerIndex maps unknown types to 7. A
  // colourless point whose marker cannot be read thus gets type 0, index 7 and the null style, and
  // its styled item can still be marked invisible.
  a.lineFont = marker;
  if (Entity style = CreatePointStyle(a)) CreateStyledItem(item, style, a.visibility, true, false);
}
