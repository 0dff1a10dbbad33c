#include "G2SUdaConverter.h"

#include <stepkit/stepkit.h>

#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SPersistentId.h"
#include "G2SPropertyKeyValue.h"

using Entity = G2SUdaConverterImplementation::Entity;

void AddUdaCounts(G2SUdaTally& tally, std::int32_t G2SUdaTally::*ownerCount, const G2SUdaCounts& counts) {
  tally.*ownerCount += counts.Total();
  tally.TextCount += counts.Text;
  tally.IntegerCount += counts.Integer;
  tally.RealCount += counts.Real;
  tally.BooleanCount += counts.Boolean;
  tally.MeasureCount += counts.Measure;
}

bool HasExportableUserAttributes(const G2SIUdaGetter& attributes) {
  for (GxHandle attribute : attributes.GetUserAttributes())
    if (ReadUserAttribute(attribute)) return true;
  return false;
}

std::vector<Entity> G2SUdaConverterImplementation::ConvertAll(const std::vector<GxHandle>& attributes,
                                                              Entity definition) {
  std::vector<Entity> properties;
  if (!definition || !items_.GetContext()) return properties;
  for (GxHandle attribute : attributes)
    if (Entity property = ConvertOne(attribute)) {
      property->set(stepkit::attr::definition, definition);
      properties.push_back(property);
    }
  return properties;
}

Entity G2SUdaConverterImplementation::ConvertOne(GxHandle attribute) {
  const std::optional<G2SPropertyKeyValue> record = ReadUserAttribute(attribute);
  if (!record) return nullptr;
  if (measureAttributes_)
    if (Entity property = MakeMeasureProperty(*record)) {
      ++counts_.Measure;
      return property;
    }
  Entity property = MakeTypedProperty(*record);
  if (!property) return nullptr;
  // Counted only when written: the counts feed the attribute validation property.
  switch (record->GetValue().index()) {
    case 0: ++counts_.Text; break;
    case 1: ++counts_.Integer; break;
    case 2: ++counts_.Real; break;
    default: ++counts_.Boolean; break;
  }
  return property;
}

Entity G2SUdaConverterImplementation::UnnamedTypedItem(const G2SPropertyKeyValue& record) {
  const G2SPropertyKeyValue::Value& v = record.GetValue();
  switch (v.index()) {
    case 0: return items_.MakeTextItem("", std::get<std::string>(v));
    case 1: return items_.MakeIntegerItem("", std::get<std::int32_t>(v));
    case 2: return items_.MakeRealItem("", std::get<double>(v));
    default: return items_.MakeBooleanItem("", std::get<bool>(v));
  }
}

Entity G2SUdaConverterImplementation::MakeTypedProperty(const G2SPropertyKeyValue& record) {
  if (!items_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  Entity item = UnnamedTypedItem(record);
  if (!item) return nullptr;
  Entity property = store_->GetDesign()->create(stepkit::entity::property_definition);
  return AttachItem(property, record.GetKey(), item) ? property : nullptr;
}

Entity G2SUdaConverterImplementation::MakeMeasureProperty(const G2SPropertyKeyValue& record) {
  if (!items_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  Entity item = items_.MakeMeasureItem(record);
  if (!item) return nullptr;
  Entity property = store_->GetDesign()->create(stepkit::entity::property_definition);
  return AttachItem(property, record.GetKey(), item) ? property : nullptr;
}

bool G2SUdaConverterImplementation::AttachItem(Entity property, const std::string& name, Entity item) {
  if (!property || !item) return false;
  Entity representation = nullptr;
  items_.CreatePropertyRepresentation(property, representation);
  if (!representation) return false;
  property->set(stepkit::attr::name, name);
  representation->newAgg(stepkit::attr::items).push(item);
  CreateGeneralProperty(property, name);
  return true;
}

void G2SUdaConverterImplementation::CreateGeneralProperty(Entity property, const std::string& name) {
  stepkit::Design& d = *store_->GetDesign();
  Entity general = d.create(stepkit::entity::general_property);
  general->set(stepkit::attr::id, "");
  general->set(stepkit::attr::name, name);
  Entity association = d.create(stepkit::entity::general_property_association);
  association->set(stepkit::attr::name, "");
  association->set(stepkit::attr::base_definition, general);
  association->set(stepkit::attr::derived_definition, property);
}

Entity G2SUdaConverterImplementation::ConvertProperties(const std::string& name,
                                                        const std::vector<G2SPropertyKeyValue>& records) {
  if (!items_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  std::vector<Entity> items;
  for (const G2SPropertyKeyValue& record : records) {
    Entity item = measureAttributes_ ? items_.MakeMeasureItem(record) : nullptr;
    if (!item) item = items_.MakeItem(record);
    if (item) items.push_back(item);
  }
  return CreateGroupProperty(name, items);
}

Entity G2SUdaConverterImplementation::CreateGroupProperty(const std::string& name, const std::vector<Entity>& items) {
  if (items.empty() || !items_.GetContext()) return nullptr;
  Entity property = nullptr, representation = nullptr;
  items_.CreatePropertyRepresentation(property, representation);
  if (!representation) return nullptr;
  property->set(stepkit::attr::name, name);
  stepkit::Aggregate& list = representation->newAgg(stepkit::attr::items);
  for (Entity item : items) list.push(item);
  CreateGeneralProperty(property, name);
  return property;
}

G2SUdaCounts G2SUdaConverter::Convert(Entity definition, bool withIds) {
  if (!definition || !attributes_ || !store_ || !store_->GetDesign()) return implementation_.Counts();
  const std::vector<Entity> properties = implementation_.ConvertAll(attributes_->GetUserAttributes(), definition);
  stepkit::Design& d = *store_->GetDesign();
  for (Entity property : properties) {
    if (withIds) {
      const G2SUDAIdentificationGetter getter(std::string(property->str(stepkit::attr::name).value_or("")),
                                              G2SPersistentIdGetter(attributes_));
      WriteUniquePersistentId(*store_, getter, {property});
    }
    property->set(stepkit::attr::description, "user defined attribute");
    Entity id = d.create(stepkit::entity::id_attribute);
    id->set(stepkit::attr::attribute_value, "general property");
    id->set(stepkit::attr::identified_item, property);
  }
  return implementation_.Counts();
}

G2SUdaCounts G2SUdaConverter::ConvertProductDefinition(Entity productDefinition, bool withIds) {
  if (!productDefinition) return {};
  return Convert(productDefinition, withIds);
}

G2SUdaCounts G2SUdaConverter::ConvertShapeAspect(Entity shapeAspect) {
  if (!shapeAspect) return {};
  return Convert(shapeAspect, false);
}
