// The property_definition / representation / property_definition_representation triple that
// carries a property, and the typed items its representation holds. With option
// AP214RepresentationItemFormat the items take forms AP214 also accepts.
#pragma once

#include <cstdint>
#include <string>

namespace stepkit {
class Instance;
}
class G2SModelStore;

class G2SPropertyConverter {
 public:
  using Entity = stepkit::Instance*;
  G2SPropertyConverter(G2SModelStore* store, Entity context, bool ap214ItemFormat)
      : store_(store), context_(context), ap214ItemFormat_(ap214ItemFormat) {}
  virtual ~G2SPropertyConverter() = default;

  // Without a context nothing is made. Otherwise a null property or representation is made
  // new, the representation gets name "" and the context, and a property_definition_
  // representation links the two. The caller names the property and fills the items.
  void CreatePropertyRepresentation(Entity& property, Entity& representation) const;
  // integer_representation_item, or value_representation_item with a count_measure.
  Entity MakeIntegerItem(const std::string& name, std::int32_t value) const;

 private:
  G2SModelStore* store_;
  Entity context_;
  bool ap214ItemFormat_;
};
