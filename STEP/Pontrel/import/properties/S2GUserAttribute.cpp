#include "S2GUserAttribute.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AxFreeGuard.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "S2GPropertyValue.h"
#include "STEPUtil.h"
#include "StringUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

using STEPUtil::EqualsNoCase;

std::string Text(const Instance* e, std::string_view attr) {
  std::optional<std::string_view> s = e ? e->str(attr) : std::nullopt;
  return s ? std::string(*s) : std::string();
}

// The property_definitions whose definition is the entity, in reverse-lookup order.
std::vector<Instance*> PropertiesOf(const Instance* entity) {
  std::vector<Instance*> found, out;
  STEPUtil::CollectReferencingEntitiesByAttribute(entity, stepkit::entity::property_definition,
                                                  stepkit::attr::definition, found);
  for (Instance* p : found)
    if (p != nullptr && p->isa(stepkit::entity::property_definition)) out.push_back(p);
  return out;
}

}  // namespace

// ---- general form ------------------------------------------------------------------------------

stepkit::Instance* GetUdaGeneralProperty(const stepkit::Instance* property) {
  if (property == nullptr) return nullptr;
  std::vector<Instance*> users;
  STEPUtil::CollectReferencingEntitiesByAttribute(property, stepkit::entity::general_property_association,
                                                  stepkit::attr::derived_definition, users);
  for (Instance* a : users)
    if (Instance* g = a->ref(stepkit::attr::base_definition)) return g;
  return nullptr;
}

bool IsUserDefinedAttribute(const stepkit::Instance* property) { return GetUdaGeneralProperty(property) != nullptr; }

void S2GUdaConverter::ConvertUda(const stepkit::Instance* entity, bool includeExcluded) {
  if (entity == nullptr) return;
  for (Instance* p : PropertiesOf(entity)) {
    Instance* g = GetUdaGeneralProperty(p);
    if (g == nullptr) continue;
    std::optional<std::string_view> gname = g->str(stepkit::attr::name);
    if (!gname) continue;
    if (!includeExcluded && *gname == ExcludedName) continue;
    Instance* r = GetPropertyRepresentation(p);
    const stepkit::Aggregate* items = r ? r->agg(stepkit::attr::items) : nullptr;
    if (items == nullptr) continue;
    for (const Instance* item : items->refs()) {
      if (item == nullptr) continue;
      std::optional<std::string_view> pname = p->str(stepkit::attr::name);
      const std::string name = pname ? std::string(*pname) : std::string();
      ConvertUdaItem(pname ? name.c_str() : nullptr, item);
      break;
    }
  }
}

void S2GUdaConverter::ConvertUdaByName(const stepkit::Instance* entity, const char* generalPropertyName) {
  if (entity == nullptr || generalPropertyName == nullptr || *generalPropertyName == '\0') return;
  for (Instance* p : PropertiesOf(entity)) {
    Instance* g = GetUdaGeneralProperty(p);
    std::optional<std::string_view> gname = g ? g->str(stepkit::attr::name) : std::nullopt;
    if (!gname || *gname != generalPropertyName) continue;
    Instance* r = GetPropertyRepresentation(p);
    const stepkit::Aggregate* items = r ? r->agg(stepkit::attr::items) : nullptr;
    if (items == nullptr) continue;
    for (const Instance* item : items->refs()) {
      if (item == nullptr) continue;
      std::optional<std::string_view> iname = item->str(stepkit::attr::name);
      const std::string name = iname ? std::string(*iname) : std::string();
      ConvertUdaItem(iname ? name.c_str() : nullptr, item);
    }
  }
}

bool S2GUdaConverter::SetUdaValue(const char* name, const stepkit::Instance* item) {
  if (name == nullptr || item == nullptr || target_ == nullptr) return false;
  if (item->isa(stepkit::entity::descriptive_representation_item)) {
    std::string text;
    ReadDescriptiveItem(item, &text);
    return target_->SetTextUda(name, text.c_str());
  }
  int32_t i = 0;
  if (ReadIntegerItem(item, &i)) return target_->SetIntegerUda(name, i);
  double r = 0;
  if (ReadRealItem(item, &r)) return target_->SetRealUda(name, r);
  bool b = false;
  if (ReadBooleanItem(item, &b)) return target_->SetBooleanUda(name, b);
  std::string text, kind;
  if (ReadMeasureAsText(item, &text, &kind)) return target_->CreateUda(name, text.c_str(), kind.c_str());
  return false;
}

void S2GUdaConverter::ConvertUdaItem(const char* name, const stepkit::Instance* item) {
  if (SetUdaValue(name, item)) return;
  const std::string message = std::string("Cannot convert UDA '") + (name ? name : "") + "'.";
  LogCompRepError(target_ ? target_->GetCompRep() : nullptr, 17, 0, nullptr, message.c_str());
}

// ---- setters -----------------------------------------------------------------------------------

bool S2GUdaSetterBase::CreateUda(const char* name, const char* value, const char* typeWord) {
  if (!HasTarget() || name == nullptr || value == nullptr || typeWord == nullptr) return false;
  return Create(0, name, value, typeWord);
}

bool S2GUdaSetterBase::SetTextUda(const char* name, const char* text) {
  if (!HasTarget() || name == nullptr || text == nullptr) return false;
  return CreateUda(name, text, "text");
}

bool S2GUdaSetterBase::SetIntegerUda(const char* name, int32_t value) {
  if (!HasTarget() || name == nullptr) return false;
  return Create(1, name, std::to_string(value).c_str(), "number");
}

bool S2GUdaSetterBase::SetRealUda(const char* name, double value) {
  if (!HasTarget() || name == nullptr) return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return Create(2, name, buffer, "number");
}

bool S2GUdaSetterBase::SetBooleanUda(const char* name, bool value) {
  if (!HasTarget() || name == nullptr) return false;
  return Create(3, name, value ? "1" : "0", "bool");
}

namespace {

GxHandle FirstCompRep(GxHandle component) {
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (component == nullptr || v3_GetComponentAllCompRep(component, &count, &reps) != 0 || count < 1 || !reps)
    return nullptr;
  return reps[0];
}

}  // namespace

GxHandle S2GComponentUdaSetter::GetCompRep() { return FirstCompRep(component_); }

bool S2GComponentUdaSetter::Create(int valueType, const char* name, const char* value, const char* typeWord) {
  return v3_CreateComponentUserAttribute(component_, valueType, name, value, typeWord, 0) == 0;
}

GxHandle S2GAttributeUdaSetter::GetCompRep() {
  unsigned char kind = 255;
  GxHandle owner = nullptr;
  if (attribute_ == nullptr || ax_GetAttrOwner(attribute_, &kind, &owner) != 0 || owner == nullptr) return nullptr;
  if (kind == GX_ET_BODY) {
    GxHandle rep = nullptr;
    return v3_GetBodyVzt3CompRep(owner, &rep) == 0 ? rep : nullptr;
  }
  if (kind == GX_ET_ASSEMBLY) {
    GxHandle component = nullptr;
    if (v3_GetAssemblyVzt3Component(owner, &component) != 0) return nullptr;
    return FirstCompRep(component);
  }
  return nullptr;
}

bool S2GAttributeUdaSetter::Create(int valueType, const char* name, const char* value, const char* typeWord) {
  return ax_CreateElementUserAttribute(attribute_, valueType, name, value, typeWord, 0) == 0;
}

bool S2GElementUdaSetter::Create(int valueType, const char* name, const char* value, const char* typeWord) {
  return ax_CreateElementUserAttribute(element_, valueType, name, value, typeWord, 0) == 0;
}

// ---- older form ----------------------------------------------------------------------------------

void STEP2GUX::ConvertLegacyUserAttributes(Entity property, Entity representation, GxHandle component) {
  if (!Options->XConvertUserProperty || property == nullptr || representation == nullptr || component == nullptr)
    return;
  const stepkit::Aggregate* items = representation->agg(stepkit::attr::items);
  if (items == nullptr) return;
  for (size_t i = 0; i < items->size(); ++i) {
    const Instance* item = items->at(i).asRef();
    std::string name, value, typeWord;
    int valueType = 0;
    if (item != nullptr && item->isa(stepkit::entity::descriptive_representation_item)) {
      name = Text(item, "name");
      value = Text(item, "description");
      typeWord = "text";
      if (EqualsNoCase(name, "bool") && (EqualsNoCase(value, "yes") || EqualsNoCase(value, "no"))) {
        value = EqualsNoCase(value, "yes") ? "1" : "0";
        valueType = 3;
        typeWord = "bool";
      }
    } else if (item != nullptr && item->isa(stepkit::entity::value_representation_item)) {
      name = Text(item, "name");
      const stepkit::Value* v = item->get(stepkit::attr::value_component);
      std::optional<double> number = v ? v->untyped().asReal() : std::nullopt;
      const std::string_view member = v ? v->typeName() : std::string_view();
      char buffer[64] = "";
      typeWord = "number";
      if (member == "numeric_measure" && number && std::isfinite(*number) && std::fabs(*number) < 9.2e18) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::trunc(*number)));
        valueType = 1;
      } else if (member == "parameter_value" && number) {
        std::snprintf(buffer, sizeof buffer, "%g", *number);
        valueType = 2;
      } else {
        typeWord = "text";
      }
      value = buffer;
    } else if (item != nullptr && item->isa(stepkit::entity::measure_representation_item)) {
      name = Text(item, "name");
      const stepkit::Value* v = item->get(stepkit::attr::value_component);
      std::optional<double> number = v ? v->untyped().asReal() : std::nullopt;
      if (v != nullptr && v->typeName() == "length_measure" && number) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g",
                      *number * STEPUtil::GetDerivedUnitLengthFactor(item->ref(stepkit::attr::unit_component)));
        value = buffer;
        valueType = 2;
        typeWord = "number";
      } else {
        typeWord = "text";
      }
    } else {
      // No value to give: an attribute without name, value or type would only be noise.
      const std::string message = "Cannot convert UDA '" + Text(item, "name") + "'.";
      S2GComponentUdaSetter target(component);
      LogCompRepError(target.GetCompRep(), 17, 0, nullptr, message.c_str());
      continue;
    }
    v3_CreateComponentUserAttribute(component, valueType, name.c_str(), value.c_str(), typeWord.c_str(), 0);
  }
}
