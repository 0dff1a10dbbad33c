#pragma once
// Internal helpers of the attribute functions, shared with the component model.
#include <vector>

#include "store/store.h"

namespace gux::attr {

// Live attributes of the given type attached to owner (type -1: all), in attachment order.
std::vector<GxObject*> attrsOfType(const GxObject* owner, int type);
// Attaches an attribute to an owner (sets owner, appends to owner->attrs).
void attach(GxObject* owner, GxObject* attribute);

}  // namespace gux::attr
