#include "G2SPropertyConverter.h"

#include <stepkit/stepkit.h>

#include "G2SModelStore.h"

void G2SPropertyConverter::CreatePropertyRepresentation(Entity& property, Entity& representation) const {
  stepkit::Design* design = store_ ? store_->GetDesign() : nullptr;
  if (!context_ || !design) return;
  if (!property) property = design->create("property_definition");
  if (!representation) representation = design->create("representation");
  representation->set("name", "");
  representation->set("context_of_items", context_);
  Entity link = design->create("property_definition_representation");
  link->set("definition", property);
  link->set("used_representation", representation);
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeIntegerItem(const std::string& name, std::int32_t value) const {
  stepkit::Design* design = store_ ? store_->GetDesign() : nullptr;
  if (!design) return nullptr;
  Entity item = nullptr;
  if (ap214ItemFormat_) {
    item = design->create("value_representation_item");
    item->setTyped("value_component", "count_measure", stepkit::Value::integer(value));
  } else {
    item = design->create("integer_representation_item");
    item->set("the_value", static_cast<int>(value));
  }
  item->set("name", name);
  return item;
}
