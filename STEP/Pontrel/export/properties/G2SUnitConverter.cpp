#include "G2SUnitConverter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "G2SModelStore.h"
#include "StringUtil.h"

namespace {

struct CodedUnit {
  const char* text;
  std::int32_t code;
};
// In the order they are tried.
const CodedUnit kCodedUnits[] = {
    {"mm", 2},    {"cm", 3},    {"m", 4},     {"in", 5},     {"ft", 6},     {"mm^2", 11}, {"cm^2", 12}, {"m^2", 13},
    {"in^2", 14}, {"ft^2", 15}, {"mm^3", 16}, {"cm^3", 17},  {"m^3", 18},   {"in^3", 19}, {"ft^3", 20}, {"deg", 21},
    {"rad", 22},  {"s", 24},    {"sec", 24},  {"min", 25},   {"hour", 26},  {"N", 45},    {"lbf", 46},
};

UnitTextKey KeyOf(const std::string& text) {
  UnitTextKey key;
  key.Text = text;
  key.CanonicalText = CanonicalizeUnitExpression(text);
  key.Hash = Fnv1a(key.CanonicalText);
  return key;
}

stepkit::Instance* MassExponents(stepkit::Design& d) {
  stepkit::Instance* e = d.create(stepkit::entity::dimensional_exponents);
  e->set(stepkit::attr::length_exponent, 0.0);
  e->set(stepkit::attr::mass_exponent, 1.0);
  for (const char* a : {"time_exponent", "electric_current_exponent", "thermodynamic_temperature_exponent",
                        "amount_of_substance_exponent", "luminous_intensity_exponent"})
    e->set(a, 0.0);
  return e;
}

// The dimensions of an SI unit are derived from its name.
stepkit::Instance* SiMassUnit(stepkit::Design& d, bool kilo) {
  stepkit::Instance* u = d.createComplex({stepkit::entity::mass_unit, stepkit::entity::si_unit});
  if (kilo) u->setEnum(stepkit::attr::prefix, "kilo");
  u->setEnum(stepkit::attr::name, "gram");
  u->set(stepkit::attr::dimensions, stepkit::Value::derived());
  return u;
}

}  // namespace

std::string CanonicalizeUnitExpression(const std::string& text) {
  // A leading '/' divides: it is kept as an empty first side so that "/s" stays apart from "s".
  std::vector<std::string> sides = SplitString(text, '/');
  std::string result;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::vector<std::string> factors = SplitString(sides[i], '*');
    std::sort(factors.begin(), factors.end());
    if (i > 0) result += '/';
    for (std::size_t f = 0; f < factors.size(); ++f) result += (f ? "*" : "") + factors[f];
  }
  return result;
}

std::string G2SUnitConverter::NormalizeUnitText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 'x' || c == ' ') {
      out += '*';
    } else if (c == '_') {
      out += '/';
    } else {
      out += static_cast<char>(c);
      if (std::isalpha(c) && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
        out += '^';
    }
  }
  return out;
}

std::int32_t G2SUnitConverter::GetUnitCode(const std::string& text) {
  if (text.empty()) return 0;
  for (const CodedUnit& u : kCodedUnits)
    if (IsSameUnitExpression(text, u.text)) return u.code;
  return 0;
}

std::vector<std::pair<std::string, double>> G2SUnitConverter::ParseUnitExpression(const std::string& text) {
  std::vector<std::pair<std::string, double>> factors;
  char pending = '*';
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '*' && text[i] != '/') continue;
    if (i > start) {
      auto factor = ParseUnitFactor(text.substr(start, i - start));
      if (pending == '/') factor.second = -factor.second;
      factors.push_back(std::move(factor));
      if (i < text.size()) pending = text[i];
    } else if (i < text.size() && text[i] == '/') {
      // "/s" is per second; "a//b" divides once.
      pending = '/';
    }
    start = i + 1;
  }
  return factors;
}

std::pair<std::string, double> G2SUnitConverter::ParseUnitFactor(const std::string& factor) {
  const std::size_t caret = factor.find('^');
  if (caret == std::string::npos) return {factor, 1.0};
  return {factor.substr(0, caret), std::stod(factor.substr(caret + 1))};
}

G2SUnitConverter::Entity G2SUnitConverter::GetUnit(const std::string& text) {
  if (text.empty() || !store_ || !store_->GetDesign()) return nullptr;
  const UnitTextKey key = KeyOf(text);
  if (Entity cached = store_->FindUnit(key)) return cached;
  if (Entity base = GetBaseUnit(text)) return base;
  std::vector<std::pair<std::string, double>> factors;
  try {
    factors = ParseUnitExpression(text);
  } catch (const std::logic_error&) {
    return nullptr;  // an exponent that is no number
  }
  Entity unit = CreateDerivedUnit(factors);
  if (unit) store_->AddUnit(key, unit);
  return unit;
}

G2SUnitConverter::Entity G2SUnitConverter::GetBaseUnit(const std::string& text) {
  if (text.empty()) return nullptr;
  const UnitTextKey key = KeyOf(text);
  if (Entity cached = store_->FindUnit(key)) return cached;
  if (const std::int32_t code = GetUnitCode(text)) {
    Entity unit = stepkit::units::makeUnit(*store_->GetDesign(), code);
    if (unit) store_->AddUnit(key, unit);
    return unit;
  }
  return GetMassUnit(text);
}

G2SUnitConverter::Entity G2SUnitConverter::GetMassUnit(const std::string& text) {
  const UnitTextKey key = KeyOf(text);
  if (Entity cached = store_->FindUnit(key)) return cached;
  stepkit::Design& d = *store_->GetDesign();
  Entity unit = nullptr;
  if (text == "g" || text == "kg") {
    unit = SiMassUnit(d, text == "kg");
  } else if (text == "lbm") {
    Entity dimensions = MassExponents(d);
    Entity factor = d.create(stepkit::entity::mass_measure_with_unit);
    factor->setTyped(stepkit::attr::value_component, "mass_measure", 0.45359237);
    factor->set(stepkit::attr::unit_component, SiMassUnit(d, true));
    unit = d.createComplex({stepkit::entity::conversion_based_unit, stepkit::entity::mass_unit});
    unit->set(stepkit::attr::dimensions, dimensions);
    unit->set(stepkit::attr::name, "lbm");
    unit->set(stepkit::attr::conversion_factor, factor);
  }
  if (unit) store_->AddUnit(key, unit);
  return unit;
}

G2SUnitConverter::Entity G2SUnitConverter::CreateDerivedUnit(
    const std::vector<std::pair<std::string, double>>& factors) {
  if (factors.empty()) return nullptr;
  std::vector<std::pair<Entity, double>> resolved;
  for (const auto& [name, exponent] : factors) {
    Entity base = GetBaseUnit(name);
    if (!base) return nullptr;  // "furlong/s" is no unit per second
    resolved.emplace_back(base, exponent);
  }
  // A single factor to the first power is that unit itself (a derived unit of one element
  // with exponent 1 is not allowed).
  if (resolved.size() == 1 && resolved.front().second == 1.0) return resolved.front().first;
  stepkit::Design& d = *store_->GetDesign();
  Entity unit = d.create(stepkit::entity::derived_unit);
  stepkit::Aggregate& elements = unit->newAgg(stepkit::attr::elements);
  for (const auto& [base, exponent] : resolved) {
    Entity element = d.create(stepkit::entity::derived_unit_element);
    element->set(stepkit::attr::unit, base);
    element->set(stepkit::attr::exponent, exponent);
    elements.push(element);
  }
  return unit;
}
