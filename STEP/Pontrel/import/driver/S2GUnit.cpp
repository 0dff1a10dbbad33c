#include "S2GUnit.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "StringUtil.h"
#include "stepkit/stepkit.h"
#include "stepkit/units.h"

using stepkit::Instance;

namespace {

// The EXPRESS enumeration numbers of an SI unit's prefix (-1 none) and name, for the warning.
int PrefixNumber(std::string_view prefix) {
  static constexpr const char* kPrefixes[] = {"exa",   "peta",  "tera",  "giga", "mega",  "kilo",
                                              "hecto", "deca",  "deci",  "centi", "milli", "micro",
                                              "nano",  "pico",  "femto", "atto"};
  for (int i = 0; i < 16; ++i)
    if (prefix == kPrefixes[i]) return i;
  return -1;
}
int NameNumber(std::string_view name) {
  static constexpr const char* kUnitNames[] = {
      "metre", "gram",    "second", "ampere", "kelvin", "mole",  "candela", "radian", "steradian", "hertz",
      "newton", "pascal", "joule",  "watt",   "coulomb", "volt", "farad",   "ohm",    "siemens",   "weber",
      "tesla", "henry",   "degree_celsius", "lumen", "lux", "becquerel", "gray", "sievert"};
  for (int i = 0; i < 28; ++i)
    if (name == kUnitNames[i]) return i;
  return -1;
}

}  // namespace

// The kinds are stepkit's: the import names a unit the way stepkit classifies it.
static_assert(int(kUnitMillimetre) == int(stepkit::units::kMillimetre) &&
              int(kUnitMicroinch) == int(stepkit::units::kMicroinch) && int(kUnitDegree) == int(stepkit::units::kDegree) &&
              int(kUnitHour) == int(stepkit::units::kHour) && int(kUnitNewton) == int(stepkit::units::kNewton) &&
              int(kUnitCount) == int(stepkit::units::kCount));

int S2GUnit::Classify(const Instance* unit) {
  const std::optional<stepkit::units::UnitClass> found = stepkit::units::classify(unit);
  return found ? found->kind : kUnitUnknown;
}

// stepkit's names are literals: their views end in a NUL.
const char* S2GUnit::ShortName(int kind) { return stepkit::units::shortName(kind).data(); }

const char* S2GUnit::LongName(int kind) { return stepkit::units::longName(kind).data(); }

std::string S2GUnit::GetUnitName(const Instance* unit) const {
  if (unit == nullptr) return "";
  if (unit->isa(stepkit::entity::named_unit)) return GetNamedUnitName(unit);
  if (unit->isa(stepkit::entity::derived_unit)) return GetDerivedUnitName(unit);
  return "";
}

std::string S2GUnit::GetNamedUnitName(const Instance* unit) const {
  if (unit == nullptr) return "none";
  const int kind = Classify(unit);
  const bool si = unit->isa(stepkit::entity::si_unit);
  const std::string_view prefix = si ? unit->enumName(stepkit::attr::prefix).value_or("") : "";
  const std::string_view siName = si ? unit->enumName(stepkit::attr::name).value_or("") : "";
  std::string name;
  if (kind != kUnitUnknown) {
    name = ShortName(kind);
  } else if (si) {
    name = std::string(prefix) + std::string(siName);  // "megametre"
  } else if (unit->isa(stepkit::entity::conversion_based_unit) || unit->isa(stepkit::entity::context_dependent_unit)) {
    name = S2GQuery::Text(unit, stepkit::attr::name);
    if (name.empty())
      name = unit->isa(stepkit::entity::conversion_based_unit) ? "unnamed conversion unit"
                                                               : "unnamed context-dependent unit";
  } else {
    name = "unknown";
  }
  if (name == "kilogram") return "kg";
  if (name != "unknown" || !si) return name;
  // Masses have a kind but no name: only the kilogram has one of its own.
  if (prefix == "kilo" && siName == "gram") return "kg";
  ShowMessageLineF(STEP_MSG_WARNING, 0, "Failed to get unit name (Prefix Enum : %d, Unit Name Enum : %d)",
                   PrefixNumber(prefix), NameNumber(siName));
  return name;
}

std::string S2GUnit::GetDerivedUnitName(const Instance* unit) const {
  std::string text;
  const stepkit::Aggregate* elements = unit ? unit->agg(stepkit::attr::elements) : nullptr;
  if (elements == nullptr) return text;
  for (const Instance* element : elements->refs()) {
    if (element == nullptr) continue;
    const double e = element->real(stepkit::attr::exponent).value_or(1.0);
    if (!text.empty()) text += e < 0 ? "/" : "*";
    text += GetNamedUnitName(element->ref(stepkit::attr::unit));
    const double magnitude = std::isfinite(e) ? std::fabs(e) : 0.0;
    const long n = magnitude < 1e6 ? static_cast<long>(magnitude) : 0;
    if (n != 1) text += "^" + std::to_string(n);
  }
  return text;
}
