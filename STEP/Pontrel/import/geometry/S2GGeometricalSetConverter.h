// Named groupings of a part's geometry (shape aspects described or named "CATIA Geometric Set",
// nested through shape aspect relationships) become feature groups of the body, each holding the
// groups of its nested sets and of the items of its representations, with the aspect's user
// attributes. Runs after the part's geometry is loaded: items are found through the store's
// entity map.
#pragma once

#include <set>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Instance;
}
class S2GModelStore;

class S2GGeometricalSetConverter {
 public:
  using Entity = stepkit::Instance*;

  explicit S2GGeometricalSetConverter(S2GModelStore& store) : Store(store) {}
  virtual ~S2GGeometricalSetConverter() = default;

  void Convert(Entity productDefinitionShape, GxHandle body);
  std::vector<Entity> CollectTopSets(Entity productDefinitionShape);
  GxHandle CreateSetGroup(Entity shapeAspect, GxHandle body);
  std::vector<GxHandle> CollectMembers(Entity shapeAspect, GxHandle body);
  GxHandle CreateItemGroup(Entity item, GxHandle body);
  std::vector<GxHandle> GetItemElements(Entity item);
  static int GetMemberKind(GxHandle element);

 private:
  S2GModelStore& Store;
  // Aspects on the way down: a file whose relationships loop back is cut there, and the
  // nesting is bounded.
  std::vector<Entity> Path;
  // Aspects made into a group already: one named by several sets goes into the first only, so
  // the work stays linear however the relationships branch and join.
  std::set<Entity> Converted;
};
