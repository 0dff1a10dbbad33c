// The typed representation items that carry property values (user-defined attributes,
// validation properties, PMI texts) and the property_definition / representation /
// property_definition_representation triple that holds them. With the AP214 item format the
// integer, real and boolean items take forms that AP214 also accepts.
#pragma once

#include <cstdint>
#include <string>

class G2SModelStore;
class G2SPropertyKeyValue;
namespace stepkit {
class Instance;
}

class G2SPropertyConverter {
 public:
  using Entity = stepkit::Instance*;
  // context: the context_of_items of the representations made (may be null: then no
  // representation is made, and owners make no items either).
  G2SPropertyConverter(G2SModelStore* store, Entity context, bool ap214ItemFormat)
      : store_(store), context_(context), ap214ItemFormat_(ap214ItemFormat) {}
  virtual ~G2SPropertyConverter() = default;

  Entity GetContext() const { return context_; }

  // Without a context nothing is made and both stay as they were. Otherwise a null property or
  // representation is made new; the representation gets the name "" and the context, and a
  // property_definition_representation ties the two.
  void CreatePropertyRepresentation(Entity& propertyDefinition, Entity& representation);

  Entity MakeTextItem(const std::string& name, const std::string& text);
  Entity MakeIntegerItem(const std::string& name, std::int32_t value);
  Entity MakeRealItem(const std::string& name, double value);
  Entity MakeBooleanItem(const std::string& name, bool value);

  // The typed item of the record's value, named by its key.
  Entity MakeItem(const G2SPropertyKeyValue& record);
  // A measure_representation_item of the record's measure kind ("Mass", "Volume", "Density",
  // "Area", "Length", "Mass Moment Inertia", "Inertia Product") with the unit its text names.
  // Null for any other kind, a value that is no number with unit, or a unit that cannot be
  // written: the caller then writes the typed item.
  Entity MakeMeasureItem(const G2SPropertyKeyValue& record);

 private:
  G2SModelStore* store_;
  Entity context_;
  bool ap214ItemFormat_;
};
