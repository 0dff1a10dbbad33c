#include "G2SPropertyConverter.h"

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "G2SModelStore.h"
#include "G2SPropertyKeyValue.h"
#include "G2SUnitConverter.h"

namespace {

struct MeasureKind {
  const char* kind;
  const char* member;  // the value_component's measure type
  const char* name;    // the item's name, or null to keep ""
};
const MeasureKind kMeasureKinds[] = {
    {"Mass", "mass_measure", nullptr},
    {"Volume", "volume_measure", nullptr},
    {"Density", "positive_ratio_measure", "density"},
    {"Area", "area_measure", nullptr},
    {"Length", "length_measure", nullptr},
    {"Mass Moment Inertia", "numeric_measure", "mass moment inertia"},
    {"Inertia Product", "numeric_measure", "mass moment inertia"},
};

}  // namespace

void G2SPropertyConverter::CreatePropertyRepresentation(Entity& propertyDefinition, Entity& representation) {
  if (!context_ || !store_ || !store_->GetDesign()) return;
  stepkit::Design& d = *store_->GetDesign();
  if (!propertyDefinition) propertyDefinition = d.create(stepkit::entity::property_definition);
  if (!representation) representation = d.create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, "");
  representation->set(stepkit::attr::context_of_items, context_);
  Entity link = d.create(stepkit::entity::property_definition_representation);
  link->set(stepkit::attr::definition, propertyDefinition);
  link->set(stepkit::attr::used_representation, representation);
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeTextItem(const std::string& name, const std::string& text) {
  Entity item = store_->GetDesign()->create(stepkit::entity::descriptive_representation_item);
  item->set(stepkit::attr::name, name);
  item->set(stepkit::attr::description, text);
  return item;
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeIntegerItem(const std::string& name, std::int32_t value) {
  stepkit::Design& d = *store_->GetDesign();
  Entity item = d.create(ap214ItemFormat_ ? stepkit::entity::value_representation_item
                                          : stepkit::entity::integer_representation_item);
  item->set(stepkit::attr::name, name);
  if (ap214ItemFormat_)
    item->setTyped(stepkit::attr::value_component, "count_measure", stepkit::Value::integer(value));
  else
    item->set(stepkit::attr::the_value, value);
  return item;
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeRealItem(const std::string& name, double value) {
  stepkit::Design& d = *store_->GetDesign();
  Entity item = d.create(ap214ItemFormat_ ? stepkit::entity::value_representation_item
                                          : stepkit::entity::real_representation_item);
  item->set(stepkit::attr::name, name);
  if (ap214ItemFormat_)
    item->setTyped(stepkit::attr::value_component, "numeric_measure", value);
  else
    item->set(stepkit::attr::the_value, value);
  return item;
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeBooleanItem(const std::string& name, bool value) {
  stepkit::Design& d = *store_->GetDesign();
  if (ap214ItemFormat_) return MakeTextItem(name, value ? "TRUE" : "FALSE");
  Entity item = d.create(stepkit::entity::boolean_representation_item);
  item->set(stepkit::attr::name, name);
  item->set(stepkit::attr::the_value, value);
  return item;
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeItem(const G2SPropertyKeyValue& record) {
  const std::string& key = record.GetKey();
  const G2SPropertyKeyValue::Value& v = record.GetValue();
  switch (v.index()) {
    case 0: return MakeTextItem(key, std::get<std::string>(v));
    case 1: return MakeIntegerItem(key, std::get<std::int32_t>(v));
    case 2: return MakeRealItem(key, std::get<double>(v));
    default: return MakeBooleanItem(key, std::get<bool>(v));
  }
}

G2SPropertyConverter::Entity G2SPropertyConverter::MakeMeasureItem(const G2SPropertyKeyValue& record) {
  const MeasureKind* kind = nullptr;
  for (const MeasureKind& k : kMeasureKinds)
    if (record.GetMeasureKind() == k.kind) kind = &k;
  if (!kind || !store_ || !store_->GetDesign()) return nullptr;
  const auto numeric = record.GetNumericValue();
  if (!numeric) return nullptr;
  G2SUnitConverter units(store_);
  const std::string text = G2SUnitConverter::NormalizeUnitText(numeric->second);
  stepkit::Design& d = *store_->GetDesign();
  const std::int32_t code = G2SUnitConverter::GetUnitCode(text);
  Entity unit = code ? stepkit::units::makeUnit(d, code) : units.GetUnit(text);
  // A measure states its unit: one without (no unit text, or one that names no unit) would be
  // an invalid entity, so the value goes out as a plain number instead.
  if (!unit) return nullptr;
  Entity item = stepkit::units::makeMeasureItem(d, numeric->first, unit, "");
  if (!item) return nullptr;
  item->setTyped(stepkit::attr::value_component, kind->member, numeric->first);
  if (kind->name) item->set(stepkit::attr::name, kind->name);
  return item;
}
