// Presentation style reader: what a STEP file says about the appearance of one item.
// It only reads; whatever it cannot find leaves the reset values.
#pragma once

#include <cstdint>
#include <string>

#include "S2GDisplayStyle.h"
#include "gux_types.h"

namespace stepkit {
class Instance;
}

// The style of an item for one style kind (S2GStyleKind); the reset record for a null item. The
// record's layer text is kept in texts.
S2GDisplayStyle GetStpItemStyle(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind, int32_t layer, const char* layerText,
                                bool curveStyleForSurface);
// Without a colour of its own an element takes the record of the style set for its kind,
// keeping its own layer and staying visible only when both say so.
void ApplyStyleFallback(S2GDisplayStyle& own, const S2GDisplayStyle& set);
// Puts the element on the further layers that list its item (or the item's styled item) beside
// the first, which the style records give as its layer.
void AddExtraLayers(stepkit::Instance* item, GxHandle element);
// Whether the item has a layer of its own (an assignment listing it or its styled item).
bool HasOwnLayer(stepkit::Instance* item);
// The record of an item that takes what holds it (a shell in its solid or surface model), with
// the item's own layer read as an element's in place of the holder's: its number and text, and
// hidden by it when the layer is invisible. Whether the item has a layer of its own.
bool ApplyOwnLayer(S2GKeptTexts& texts, stepkit::Instance* item, S2GDisplayStyle& record);
// The first layer assignment that lists the item, else its own styled item: its number and
// its text (decoded); false when there is none or layers are not read.
bool GetStpItemLayer(stepkit::Instance* item, int32_t* number, std::string* text,
                     stepkit::Instance** assignment = nullptr);
// GetStpItemStyle (no layer given) with that fallback.
S2GDisplayStyle GetStpItemStyleOr(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind, const S2GDisplayStyle& set,
                                  bool curveStyleForSurface = false);
// The style of an element of a set that lists it (a geometric set): GetStpItemStyleOr, and
// without a layer of its own the element is on the set's layer, hidden through it as the set is.
S2GDisplayStyle GetStpItemStyleInSet(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind,
                                     const S2GDisplayStyle& set);
// The colour of the boundary that the item's own surface style draws beside a fill or rendering
// colour; false (record untouched) when it draws none, or draws only a boundary (that one is
// then the item's colour).
bool GetStpBoundaryColour(stepkit::Instance* item, S2GColourRecord* record);
// False when an invisibility refers to the entity.
bool IsVisibleItem(const stepkit::Instance* entity);
// True when a context_dependent_invisibility hides the entity in the given view context (a
// draughting model or presentation representation).
bool IsHiddenInContext(const stepkit::Instance* entity, const stepkit::Instance* context);
// Kernel point display type of a marker code; 0 none.
int32_t GetKernelMarkerType(int32_t marker);
// Colour id and record of a colour select; -1 (record untouched) without a colour.
int32_t GetStpColour(const stepkit::Instance* colour, S2GColourRecord* record);
// Width classes and line fonts of curve styles.
int32_t GetStpLineWidthClass(const stepkit::Instance* curveStyle);
int32_t GetStpPmiLineWidthClass(const stepkit::Instance* curveStyle);
int32_t GetStpLineFont(const stepkit::Instance* curveStyle);
int32_t GetStpPmiLineFont(const stepkit::Instance* curveStyle);
