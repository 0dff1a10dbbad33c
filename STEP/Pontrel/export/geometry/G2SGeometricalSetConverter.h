// Geometric sets of CATIA V5/V6 models, kept in the neutral model as feature groups of a body,
// written as shape aspects of the part: each set a shape_aspect whose geometry (the items
// already written for its elements) is a shape_representation tied to it through a
// property_definition; nested sets related by shape_aspect_relationship. The set's user
// attributes are properties of its aspect, counted in the component's attribute tally.
//
// The items of a set are the entities written for its elements, shared with the rest of the
// part: they are listed, never renamed. Curves of a curve feature are joined into one
// composite curve, made of the curves themselves, or of the curves under B-rep edges.
#pragma once

#include <string>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SOptionAccessor;
struct ov_TzVztToStepOpt;

class G2SGeometricalSetConverter {
 public:
  using Entity = stepkit::Instance*;
  // Nested sets deeper than this are left out: the nesting comes from the file.
  static constexpr int kMaxDepth = 64;

  G2SGeometricalSetConverter(G2SModelStore* store, const G2SOptionAccessor* accessor,
                             const ov_TzVztToStepOpt* options)
      : store_(store), accessor_(accessor), options_(options) {}
  virtual ~G2SGeometricalSetConverter() = default;

  // Every geometric set of the body, for the part's product_definition_shape and context.
  void Convert(GxHandle component, GxHandle body, Entity shape, Entity context);
  // The feature groups to write, in order: top sets, and the sets held by top containers.
  std::vector<GxHandle> CollectFeatureGroups(GxHandle body);
  Entity ConvertFeatureGroup(GxHandle component, GxHandle group, Entity shape, Entity context, int depth = 0);
  // The items that stand for one feature of a set.
  std::vector<Entity> GetFeatureItems(const std::string& name, GxHandle feature);
  // The items written for the feature's element children.
  std::vector<Entity> CollectElementItems(GxHandle feature);
  // A composite curve of the curves among the items; null with fewer than two curves.
  Entity CreateCompositeCurve(const std::string& name, const std::vector<Entity>& items);

 private:
  G2SModelStore* store_;
  const G2SOptionAccessor* accessor_;
  const ov_TzVztToStepOpt* options_;
};
