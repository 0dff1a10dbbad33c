#pragma once
// The bodies of the model as the store holds them, looked at without loading them: shared by
// the tests of lazy and given-back bodies.
#include <vector>

#include "gux.h"
#include "store/store.h"

namespace model_bodies {

// Bodies of the model in order.
inline std::vector<GxObject*> bodies() {
  std::vector<GxObject*> out;
  for (GxObject* o : gux::allObjects())
    if (o->kind == GxBody::kKind && !(o->flags & GX_DEAD)) out.push_back(o);
  return out;
}

// Which of them are not loaded.
inline std::vector<bool> lazyFlags() {
  std::vector<bool> out;
  for (GxObject* b : bodies()) out.push_back((b->flags & GX_LAZY) != 0);
  return out;
}

}  // namespace model_bodies
