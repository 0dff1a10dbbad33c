#include "G2SShapeAspectCreator.h"

#include <string>

#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "G2SPersistentId.h"
#include "STEPErrorReporter.h"

using Entity = G2SShapeAspectCreator::Entity;

Entity G2SShapeAspectCreator::MakeShapeAspect(G2SModelStore& store, std::string_view type, Entity ofShape,
                                              bool productDefinitional, const std::string& description,
                                              const G2SIModelIdentificationStringGetter* identification) {
  stepkit::Design* design = store.GetDesign();
  Entity aspect = design ? design->create(type) : nullptr;
  if (!aspect) return nullptr;
  SetIdentification(aspect, store, identification);
  aspect->set(stepkit::attr::name, "");
  aspect->set(stepkit::attr::description, description);
  aspect->set(stepkit::attr::of_shape, ofShape);
  aspect->set(stepkit::attr::product_definitional,
              productDefinitional ? stepkit::Logical::True : stepkit::Logical::False);
  return aspect;
}

bool G2SShapeAspectCreator::SetIdentification(Entity entity, G2SModelStore& store,
                                              const G2SIModelIdentificationStringGetter* getter) {
  if (!entity) return false;
  if (getter && WriteUniquePersistentId(store, *getter, {entity})) {
    store.AddIdentifiedEntity(entity);
    return true;
  }
  CreateIdAttribute(entity, store);
  return false;
}

void G2SShapeAspectCreator::CreateIdAttribute(Entity entity, G2SModelStore& store) {
  if (!entity) return;
  const std::string type(entity->typeName());
  Entity attribute = entity->design().create(stepkit::entity::id_attribute);
  if (!attribute) return;
  attribute->set(stepkit::attr::attribute_value, type + "." + std::to_string(store.CountName(type)));
  attribute->set(stepkit::attr::identified_item, entity);
}

namespace {

// The STEP item written for an element and its representation; an ERROR line when either is
// missing.
Entity WrittenItem(GxHandle element, G2SModelStore& store, Entity* representation) {
  Entity item = store.Gux2StpElementGeometricRepresentationItem(element, representation);
  if (item && *representation) return item;
  ShowMessageLine(STEP_MSG_ERROR, 1,
                  item ? "ConvertShapeAspectElement: Failed to get ShapeRepresentation"
                       : "ConvertShapeAspectElement: Failed to get GeometricRepresentationItem");
  return nullptr;
}

}  // namespace

Entity G2SShapeAspectCreator::ConvertShapeAspectElement(GxHandle element, Entity ofShape, G2SModelStore& store) {
  stepkit::Design* design = store.GetDesign();
  if (!design || !element) return nullptr;
  Entity representation = nullptr;
  Entity item = WrittenItem(element, store, &representation);
  if (!item) return nullptr;
  Entity aspect = MakeShapeAspect(store, stepkit::entity::shape_aspect, ofShape, true);
  if (!aspect) return nullptr;
  Entity usage = design->create(stepkit::entity::geometric_item_specific_usage);
  if (!usage) return aspect;
  usage->set(stepkit::attr::name, "");
  usage->set(stepkit::attr::description, "");
  usage->set(stepkit::attr::definition, aspect);
  usage->set(stepkit::attr::used_representation, representation);
  usage->set(stepkit::attr::identified_item, item);
  store.BodyItemUsages.push_back(usage);
  return aspect;
}

std::pair<Entity, Entity> G2SShapeAspectCreator::ConvertShapeAspectElement(const std::vector<GxHandle>& group,
                                                                            Entity ofShape, G2SModelStore& store) {
  stepkit::Design* design = store.GetDesign();
  if (!design || group.empty()) return {nullptr, nullptr};
  std::vector<Entity> items;
  Entity representation = nullptr;
  for (GxHandle member : group) {
    Entity item = WrittenItem(member, store, &representation);
    if (!item) return {nullptr, nullptr};
    items.push_back(item);
  }
  Entity aspect = MakeShapeAspect(store, stepkit::entity::shape_aspect, ofShape, true);
  if (!aspect) return {nullptr, nullptr};

  stepkit::Value set = design->aggregate();
  for (Entity item : items) set.asAggregate()->push(item);
  Entity usage = design->create(stepkit::entity::item_identified_representation_usage);
  if (!usage) return {aspect, nullptr};
  usage->set(stepkit::attr::name, "");
  usage->set(stepkit::attr::description, "");
  usage->set(stepkit::attr::definition, aspect);
  usage->set(stepkit::attr::used_representation, representation);
  usage->set(stepkit::attr::identified_item, design->typed("set_representation_item", set));
  store.BodyItemUsages.push_back(usage);
  return {aspect, usage};
}
