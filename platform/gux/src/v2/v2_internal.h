#pragma once
// Internal helpers of the body model, shared with the component model and the attributes.
#include <string>
#include <vector>

#include "gux_v2.h"
#include "store/store.h"

namespace gux::v2 {

GxV2Root* root();
GxBody* newBody();                       // empty body appended to the model's body list
void deleteBody(GxBody* body);           // removes the body and everything it holds
void setBodyName(GxBody* body, const std::string& name);
GxBody* currentBody();                   // live current body or null

GxBody* bodyOf(const GxObject* o);       // body an object belongs to (owner chain), or null
int elementType(const GxObject* o);      // element type code, -1 when not an element
int attrTypeOf(const GxObject* o);       // attribute type of an attribute kind, -1 otherwise
std::uint16_t kindOfElementType(int type);  // store kind of an element type, 0 when none

// Edge uses of the body that sit in loops of live faces, grouped per edge.
std::vector<GxEdgeUse*> edgeUsesInLoops(GxBody* body);

// Colour records.
using Rec = GxColour;
void setRecord(Rec& r, const void* src);     // null clears
int recordKind(const Rec& r);
bool recordRgb(const Rec& r, double rgb[3]);
bool recordOpacity(const Rec& r, double* opacity);
bool paletteRgb(int colorId, double rgb[3]);

}  // namespace gux::v2
