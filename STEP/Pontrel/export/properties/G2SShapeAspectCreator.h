// Shape aspects: the portions of a part's shape through which other data (persistent
// identifiers, attributes, PMI) refers to geometry already written. Every shape aspect gets an
// identity when it is made: a persistent identifier when there is a text to name it by, else a
// plain id_attribute "<entity type>.<running number>".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SIModelIdentificationStringGetter;

class G2SShapeAspectCreator {
 public:
  using Entity = stepkit::Instance*;
  virtual ~G2SShapeAspectCreator() = default;

  // A complete aspect of ofShape: an entity of type (shape_aspect or a subtype) with its
  // identity (see SetIdentification), an empty name and the description given. Null when the
  // store has no design or the type is unknown.
  Entity MakeShapeAspect(G2SModelStore& store, std::string_view type, Entity ofShape, bool productDefinitional,
                         const std::string& description = {},
                         const G2SIModelIdentificationStringGetter* identification = nullptr);
  // A shape_aspect of ofShape over the STEP item written for one element (a face, edge,
  // vertex, ...), linked by a geometric_item_specific_usage. Null when the item or its
  // representation is missing; nothing is then written.
  Entity ConvertShapeAspectElement(GxHandle element, Entity ofShape, G2SModelStore& store);
  // A shape_aspect of ofShape over the STEP items written for a group of faces or edges, linked
  // by an item_identified_representation_usage. Nulls when an item or its representation is
  // missing; nothing is then written.
  std::pair<Entity, Entity> ConvertShapeAspectElement(const std::vector<GxHandle>& group, Entity ofShape,
                                                      G2SModelStore& store);
  // A persistent identifier when the getter gives a text (made unique in the design, the
  // entity then recorded as identified; true), else the plain id_attribute (false).
  bool SetIdentification(Entity entity, G2SModelStore& store, const G2SIModelIdentificationStringGetter* getter);
  void CreateIdAttribute(Entity entity, G2SModelStore& store);
};
