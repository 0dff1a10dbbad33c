#include "S2GPropertyValue.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "S2GStepQuery.h"
#include "S2GUnit.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "STEPUtilUnits.h"
#include "StringUtil.h"
#include "stepkit/stepkit.h"

using stepkit::Instance;

namespace {

std::string UnitName(const Instance* unit) { return S2GUnit().GetUnitName(unit); }

bool MatchesOneOf(const std::string& unit, std::initializer_list<const char*> expressions) {
  for (const char* e : expressions)
    if (IsSameUnitExpression(unit, e)) return true;
  return false;
}

}  // namespace

Instance* GetPropertyRepresentation(const Instance* property) {
  if (property == nullptr) return nullptr;
  std::vector<Instance*> users;
  STEPUtil::CollectReferencingEntitiesByAttribute(property, stepkit::entity::property_definition_representation,
                                                  stepkit::attr::definition, users);
  for (Instance* pdr : users)
    if (Instance* r = pdr->ref(stepkit::attr::used_representation)) return r;
  return nullptr;
}

bool ReadDescriptiveItem(const Instance* item, std::string* text) {
  if (item == nullptr || !item->isa(stepkit::entity::descriptive_representation_item)) return false;
  std::optional<std::string_view> d = item->str(stepkit::attr::description);
  if (!d) {
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "Required attribute \"description\" is null for the \"descriptive_representation_item\". "
                     "(EID : %d)",
                     static_cast<int>(item->id()));
    text->clear();
    return true;
  }
  *text = std::string(*d);
  return true;
}

bool ReadIntegerItem(const Instance* item, int32_t* value) {
  if (item == nullptr || !item->isa(stepkit::entity::integer_representation_item)) return false;
  std::optional<double> v = item->real(stepkit::attr::the_value);
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 2147483647.0) return false;
  *value = static_cast<int32_t>(std::trunc(*v));
  return true;
}

bool ReadCountItem(const Instance* item, int32_t* count) {
  if (item == nullptr) return false;
  std::optional<double> v;
  if (item->isa(stepkit::entity::integer_representation_item)) {
    v = item->real(stepkit::attr::the_value);
  } else if (item->isa(stepkit::entity::value_representation_item) ||
             item->isa(stepkit::entity::measure_representation_item)) {
    const stepkit::Value* value = item->get(stepkit::attr::value_component);
    if (value != nullptr && !value->isUnset() &&
        (value->typeName() == "count_measure" || value->typeName() == "numeric_measure"))
      v = value->untyped().asReal();
  }
  if (!v || !std::isfinite(*v) || *v < 0.0 || *v > 2147483647.0 || *v != std::floor(*v)) return false;
  *count = static_cast<int32_t>(*v);
  return true;
}

bool ReadRealItem(const Instance* item, double* value) {
  if (item == nullptr || !item->isa(stepkit::entity::real_representation_item)) return false;
  std::optional<double> v = item->real(stepkit::attr::the_value);
  if (!v) return false;
  *value = *v;
  return true;
}

bool ReadBooleanItem(const Instance* item, bool* value) {
  if (item == nullptr || !item->isa(stepkit::entity::boolean_representation_item)) return false;
  std::optional<stepkit::Logical> v = item->logical(stepkit::attr::the_value);
  if (!v) return false;
  *value = *v == stepkit::Logical::True;
  return true;
}

bool IsBooleanItem(const Instance* item) {
  bool value = false;
  return ReadBooleanItem(item, &value);
}

bool IsIntegerItem(const Instance* item) {
  int32_t value = 0;
  return ReadIntegerItem(item, &value);
}

bool IsRealItem(const Instance* item) {
  double value = 0.0;
  return ReadRealItem(item, &value);
}

bool IsDescriptiveItem(const Instance* item) {
  // the reader's warning for a missing description belongs to reading, not to asking
  return item != nullptr && item->isa(stepkit::entity::descriptive_representation_item);
}

bool IsMeasureItem(const Instance* item) {
  std::string text, kind;
  return ReadMeasureAsText(item, &text, &kind);
}

// "%f" value text with the unit name appended when the measure kind is known.
bool ReadMeasureAsText(const Instance* item, std::string* text, std::string* kind) {
  if (item == nullptr || !item->isa(stepkit::entity::measure_representation_item)) return false;
  const stepkit::Value* value = item->get(stepkit::attr::value_component);
  const Instance* unit = item->ref(stepkit::attr::unit_component);
  if (value == nullptr || value->isUnset() || unit == nullptr) return false;
  std::optional<double> number = value->untyped().asReal();
  if (!number) return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", *number);
  const std::string u = UnitName(unit);
  const std::string_view member = value->typeName();
  const char* decided = nullptr;
  if (member == "length_measure") decided = "Length";
  else if (member == "area_measure") decided = "Area";
  else if (member == "volume_measure") decided = "Volume";
  else if (member == "mass_measure") decided = "Mass";
  else if (member == "positive_ratio_measure" &&
           MatchesOneOf(u, {"lbm/in^3", "kg/m^3", "kg/mm^3", "g/m^3", "g/mm^3"}))
    decided = "Density";
  else if (member == "numeric_measure" && MatchesOneOf(u, {"lbm*in^2", "kg*m^2", "kg*mm^2", "g*m^2", "g*mm^2"}))
    decided = "Mass Moment Inertia";
  *text = buffer;
  if (decided != nullptr) {
    *kind = decided;
    *text += u;
  }
  return true;
}


namespace {

// Millimetres per length unit or grams per mass unit of a named unit; 1 for other kinds.
double NamedUnitScale(const Instance* unit) {
  int kind = STEPUtil::UNIT_FACTOR_NONE;
  const double f = STEPUtil::GetNamedUnitFactor(unit, &kind);
  return kind == STEPUtil::UNIT_FACTOR_LENGTH || kind == STEPUtil::UNIT_FACTOR_MASS ? f : 1.0;
}

// The number of a measure item of one of the kinds, or nothing.
std::optional<double> MeasureNumber(const Instance* item, std::initializer_list<std::string_view> kinds,
                                    std::string_view* kind = nullptr) {
  if (item == nullptr || !item->isa(stepkit::entity::measure_representation_item)) return std::nullopt;
  const stepkit::Value* value = item->get(stepkit::attr::value_component);
  if (value == nullptr || value->isUnset()) return std::nullopt;
  const std::string_view member = value->typeName();
  for (std::string_view k : kinds)
    if (member == k) {
      std::optional<double> number = value->untyped().asReal();
      if (!number || !std::isfinite(*number)) return std::nullopt;
      if (kind) *kind = k;
      return number;
    }
  return std::nullopt;
}

}  // namespace

double GetUnitScale(const Instance* unit, int dimension) {
  if (unit == nullptr) return 1.0;
  if (unit->isa(stepkit::entity::named_unit)) return std::pow(NamedUnitScale(unit), dimension);
  if (!unit->isa(stepkit::entity::derived_unit)) return 1.0;
  const stepkit::Aggregate* elements = unit->agg(stepkit::attr::elements);
  if (elements == nullptr) return 1.0;
  double scale = 1.0;
  for (const Instance* element : elements->refs()) {
    if (element == nullptr) continue;
    const double exponent = element->real(stepkit::attr::exponent).value_or(1.0);
    if (!std::isfinite(exponent) || std::fabs(exponent) > 6.0) continue;
    scale *= std::pow(NamedUnitScale(element->ref(stepkit::attr::unit)), exponent);
  }
  return scale;
}

bool ReadMeasureAsNumber(const Instance* item, double* value) {
  if (item != nullptr && item->isa(stepkit::entity::real_representation_item)) return ReadRealItem(item, value);
  std::string_view kind;
  std::optional<double> number = MeasureNumber(item, {"volume_measure", "area_measure", "length_measure",
                                                      "positive_length_measure"}, &kind);
  if (!number) return false;
  const int dimension = kind == "volume_measure" ? 3 : kind == "area_measure" ? 2 : 1;
  *value = *number * GetUnitScale(item->ref(stepkit::attr::unit_component), dimension);
  return true;
}

bool ReadMassItem(const Instance* item, double* grams) {
  std::optional<double> number = MeasureNumber(item, {"mass_measure"});
  if (!number) return false;
  *grams = *number * GetUnitScale(item->ref(stepkit::attr::unit_component), 1);
  return true;
}

bool ReadDensityItem(const Instance* item, double* gramsPerCubicMillimetre) {
  std::optional<double> number = MeasureNumber(item, {"positive_ratio_measure", "ratio_measure", "numeric_measure"});
  if (!number) return false;
  // the elements are found by their kind, so (metre, -3), (kilogram, 1) reads like the usual order
  *gramsPerCubicMillimetre = *number * GetUnitScale(item->ref(stepkit::attr::unit_component), 1);
  return true;
}

double GetRepresentationLengthFactor(const Instance* representation, double fallback) {
  const Instance* context = representation ? representation->ref(stepkit::attr::context_of_items) : nullptr;
  const stepkit::Aggregate* units = context ? context->agg(stepkit::attr::units) : nullptr;
  if (units == nullptr) return fallback;
  for (const Instance* unit : units->refs()) {
    int kind = STEPUtil::UNIT_FACTOR_NONE;
    const double f = STEPUtil::GetNamedUnitFactor(unit, &kind);
    if (kind == STEPUtil::UNIT_FACTOR_LENGTH) return f;
  }
  return fallback;
}

bool ReadPointItem(const Instance* item, double* xyz, double lengthFactor) {
  if (item == nullptr || !item->isa(stepkit::entity::cartesian_point)) return false;
  const stepkit::Aggregate* coordinates = item->agg(stepkit::attr::coordinates);
  if (coordinates == nullptr || coordinates->size() != 3) return false;
  const std::vector<double> values = coordinates->reals();
  if (values.size() != 3) return false;
  for (double v : values)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = values[i] * lengthFactor;
  return true;
}
