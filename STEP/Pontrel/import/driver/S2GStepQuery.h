// Small entity queries of the import driver.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "STEPUtil.h"
#include "stepkit/stepkit.h"

namespace S2GQuery {

// Text of a string attribute; "" when unset.
inline std::string Text(const stepkit::Instance* entity, std::string_view attr) {
  if (!entity) return {};
  std::optional<std::string_view> s = entity->str(attr);
  return s ? std::string(*s) : std::string();
}

inline bool IsSet(const stepkit::Instance* entity, std::string_view attr) {
  if (!entity) return false;
  const stepkit::Value* v = entity->get(attr);
  return v && v->kind() == stepkit::Value::Kind::String;
}

// Referrers of that type holding the entity in exactly that attribute, in file order.
inline std::vector<stepkit::Instance*> UsedIn(const stepkit::Instance* entity, std::string_view type,
                                              std::string_view attr) {
  if (!entity) return {};
  return entity->design().usedIn(entity, type, attr);
}

inline stepkit::Instance* FirstUser(const stepkit::Instance* entity, std::string_view type, std::string_view attr) {
  return entity ? STEPUtil::FindReferencingEntityByAttribute(entity, type, attr) : nullptr;
}

// The referenced entity when it is of that type.
inline stepkit::Instance* RefOf(const stepkit::Instance* entity, std::string_view attr, std::string_view type) {
  if (!entity) return nullptr;
  stepkit::Instance* r = entity->ref(attr);
  return r && r->isa(type) ? r : nullptr;
}

// product_definition -> product_definition_shape -> shape_definition_representation.
inline stepkit::Instance* ShapeDefinitionRepresentationOf(const stepkit::Instance* productDefinition) {
  stepkit::Instance* pds = FirstUser(productDefinition, stepkit::entity::product_definition_shape, stepkit::attr::definition);
  stepkit::Instance* sdr = FirstUser(pds, stepkit::entity::shape_definition_representation, stepkit::attr::definition);
  return sdr && sdr->isa(stepkit::entity::shape_definition_representation) ? sdr : nullptr;
}

// The shape_representation of a product definition, or null.
inline stepkit::Instance* ShapeRepresentationOf(const stepkit::Instance* productDefinition) {
  return RefOf(ShapeDefinitionRepresentationOf(productDefinition), stepkit::attr::used_representation, stepkit::entity::shape_representation);
}

inline void Identity(double* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

}  // namespace S2GQuery
