// Units of free unit texts.
#include "G2SUnitConverter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "G2SModelStore.h"
#include "STEPErrorReporter.h"
#include "StringUtil.h"

namespace {

// Texts of the unit kinds the toolkit makes, in the order they are tried.
struct UnitCode {
  const char* text;
  std::int32_t code;
};
// Searched from the top, the first match winning. Code 0 must stay unused here because GetUnitCode
// returns it for no match. No mass unit is listed, so 'kg', 'g' and 'lbm' fall through to
// GetMassUnit.
const UnitCode kUnitCodes[] = {
    {"mm", 2},     {"cm", 3},     {"m", 4},      {"in", 5},     {"ft", 6},     {"mm^2", 11}, {"cm^2", 12},
    {"m^2", 13},   {"in^2", 14},  {"ft^2", 15},  {"mm^3", 16},  {"cm^3", 17},  {"m^3", 18},  {"in^3", 19},
    {"ft^3", 20},  {"deg", 21},   {"rad", 22},   {"s", 24},     {"sec", 24},   {"min", 25},  {"hour", 26},
    {"N", 45},     {"lbf", 46},
};

// 64-bit FNV-1a: each byte is XORed in before the multiply, and the product wraps modulo 2^64 by
// design. Reading bytes as unsigned char keeps values above 127 from being sign-extended into the
// upper bits.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Only lbm needs these spelled out, being a conversion-based unit and not an SI one.
G2SUnitConverter::Entity MassExponents(stepkit::Design* design) {
  G2SUnitConverter::Entity e = design->create("dimensional_exponents");
  e->set("length_exponent", 0.0);
  e->set("mass_exponent", 1.0);
  e->set("time_exponent", 0.0);
  e->set("electric_current_exponent", 0.0);
  e->set("thermodynamic_temperature_exponent", 0.0);
  e->set("amount_of_substance_exponent", 0.0);
  e->set("luminous_intensity_exponent", 0.0);
  return e;
}

// An SI gram or kilogram; the schema derives an SI unit's dimensions from its name.
G2SUnitConverter::Entity SiMassUnit(stepkit::Design* design, bool kilo) {
  G2SUnitConverter::Entity u = design->createComplex({"mass_unit", "si_unit"});
  // Without a prefix the unit is the plain gram.
  if (kilo) u->setEnum("prefix", "kilo");
  u->setEnum("name", "gram");
  u->set("dimensions", stepkit::Value::derived());
  return u;
}

}  // namespace

// One pass that looks a single character ahead: 'mm2' becomes 'mm^2' and 'kg m' becomes 'kg*m'.
// Text already normalised comes back unchanged, since a '^' is added only where a letter directly
// meets a digit.
std::string G2SUnitConverter::NormalizeUnitText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'x' || c == ' ') {
      out += '*';
    } else if (c == '_') {
      out += '/';
    } else {
      out += c;
      // The casts matter because isalpha and isdigit are undefined for negative char values. The
      // length test must come before text[i + 1] is read.
      if (std::isalpha(static_cast<unsigned char>(c)) && i + 1 < text.size() &&
          std::isdigit(static_cast<unsigned char>(text[i + 1])))
        out += '^';
    }
  }
  return out;
}

std::int32_t G2SUnitConverter::GetUnitCode(const std::string& text) {
  for (const UnitCode& u : kUnitCodes)
    if (IsSameUnitExpression(text, u.text)) return u.code;
  return 0;
}

std::string G2SUnitConverter::CanonicalizeUnitExpression(const std::string& text) {
  std::string out;
  bool first = true;
  // The pieces keep their order, so 'm/s' and 's/m' stay different texts.
  for (const std::string& piece : SplitString(text, '/')) {
    std::vector<std::string> factors = SplitString(piece, '*');
    std::sort(factors.begin(), factors.end());
    std::string joined;
    for (const std::string& f : factors) joined += (joined.empty() ? "" : "*") + f;
    // A leading '/' stays: '/s' is the inverse of 's'.
    if (!first) out += '/';
    out += joined;
    first = false;
  }
  return out;
}

// 'm^3' gives {"m", 3.0} and a bare 'm' gives {"m", 1.0}. With nothing after the caret, std::stod
// throws, which GetUnit catches.
std::pair<std::string, double> G2SUnitConverter::ParseUnitFactor(const std::string& factor) {
  const std::size_t caret = factor.find('^');
  if (caret == std::string::npos) return {factor, 1.0};
  return {factor.substr(0, caret), std::stod(factor.substr(caret + 1))};
}

// For 'kg/m^3' the '/' closes 'kg' with exponent 1 and sets the sign for what follows. The end of
// the text then closes 'm^3', giving {kg, 1}, {m, -3}.
G2SUnitConverter::Factors G2SUnitConverter::ParseUnitExpression(const std::string& text) {
  Factors factors;
  char sign = '*';
  std::size_t start = 0;
  // Runs one step past the last character so that the final factor is closed by the same code as
  // the others; the end flag keeps that step from reading a delimiter.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '*' && text[i] != '/') continue;
    if (i > start) {
      auto factor = ParseUnitFactor(text.substr(start, i - start));
      if (sign == '/') factor.second = -factor.second;
      factors.push_back(factor);
      // Must follow the push: this delimiter governs the next factor, not the one just stored.
      if (!end) sign = text[i];
    } else if (!end && text[i] == '/') {
      // A leading '/' (or one after another delimiter) applies to the factor that follows.
      sign = '/';
    }
    start = i + 1;
  }
  return factors;
}

UnitTextKey G2SUnitConverter::KeyOf(const std::string& text) {
  UnitTextKey key;
  key.Text = text;
  key.CanonicalText = CanonicalizeUnitExpression(text);
  // Hashed from the canonical text, so texts with the same canonical form also get the same hash.
  key.Hash = Fnv1a(key.CanonicalText);
  return key;
}

// Tries the cache, then a base unit, then the factors. 'mm^2' is in the code table and needs no
// derived unit, while 'kg/m^3' goes on to be parsed.
G2SUnitConverter::Entity G2SUnitConverter::GetUnit(const std::string& text) {
  // The private methods below use store_ and its design without checking them, so they rely on
  // this test.
  if (text.empty() || !store_ || !store_->GetDesign()) return nullptr;
  const UnitTextKey key = KeyOf(text);
  if (Entity cached = store_->FindUnit(key)) return cached;
  // Already cached by GetBaseUnit or GetMassUnit, so it is not added again here.
  if (Entity base = GetBaseUnit(text)) return base;
  try {
    Entity derived = CreateDerivedUnit(ParseUnitExpression(text));
    // A null result is not cached, so an unknown text is worked out anew each time.
    if (derived) store_->AddUnit(key, derived);
    return derived;
  } catch (const std::exception&) {
    // An exponent that is no number: the text names no unit.
    ShowMessageLineF(STEP_MSG_WARNING, 1, "Unit \"%s\" could not be read.", text.c_str());
    return nullptr;
  }
}

// Also called for each factor of an expression, hence its own cache lookup: the metre of 'kg/m^3'
// is the one a plain 'm' gets.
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
  stepkit::Design* design = store_->GetDesign();
  Entity unit = nullptr;
  // Matched exactly and case-sensitively; any other text leaves unit null.
  if (text == "g" || text == "kg") {
    unit = SiMassUnit(design, text == "kg");
  } else if (text == "lbm") {
    unit = design->createComplex({"conversion_based_unit", "mass_unit"});
    unit->set("dimensions", MassExponents(design));
    unit->set("name", "lbm");
    Entity factor = design->create("mass_measure_with_unit");
    // One lbm is 0.45359237 kg, so the unit component below has to be the kilogram; with a gram
    // the factor would be wrong by 1000.
    factor->setTyped("value_component", "mass_measure", 0.45359237);
    factor->set("unit_component", SiMassUnit(design, true));
    unit->set("conversion_factor", factor);
  }
  if (unit) store_->AddUnit(key, unit);
  return unit;
}

// Resolves every factor before creating the derived_unit, so an unknown name leaves no half-filled
// one in the design.
G2SUnitConverter::Entity G2SUnitConverter::CreateDerivedUnit(const Factors& factors) {
  // Text made only of delimiters, such as '/', has no factors.
  if (factors.empty()) return nullptr;
  std::vector<std::pair<Entity, double>> elements;
  for (const auto& [name, exponent] : factors) {
    // The name comes without its exponent: 'm^3' looks up 'm', and the 3 goes into the element.
    Entity unit = GetBaseUnit(name);
    // A factor that names no unit would leave a wrong unit behind ('furlong/s' is no 1/s).
    if (!unit) return nullptr;
    elements.emplace_back(unit, exponent);
  }
  // A single factor to the power one is that unit itself (a derived unit of it is not allowed).
  if (elements.size() == 1 && elements[0].second == 1.0) return elements[0].first;
  Entity derived = store_->GetDesign()->create("derived_unit");
  stepkit::Aggregate& set = derived->newAgg("elements");
  for (const auto& [unit, exponent] : elements) {
    Entity element = store_->GetDesign()->create("derived_unit_element");
    element->set("unit", unit);
    element->set("exponent", exponent);
    set.push(element);
  }
  return derived;
}
