#include "S2GUnit.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "StringUtil.h"
#include "stepkit/stepkit.h"

using stepkit::Instance;
using STEPUtil::EqualsNoCase;

namespace {

struct KindName {
  const char* shortName;
  const char* longName;
};

// Kinds 0 to 60, by number.
constexpr KindName kNames[] = {
    {"unknown", "unknown"},
    {"as-is", "default"},
    {"mm", "millimetre"},
    {"cm", "centimetre"},
    {"m", "metre"},
    {"in", "inch"},
    {"ft", "foot"},
    {"micrometre", "micrometre"},
    {"nm", "nanometre"},
    {"mil", "milliinch"},
    {"microinch", "microinch"},
    {"sq mm", "square millimetre"},
    {"sq cm", "square centimetre"},
    {"sq m", "square metre"},
    {"sq in", "square inch"},
    {"sq ft", "square foot"},
    {"cu mm", "cubic millimetre"},
    {"cu cm", "cubic centimetre"},
    {"cu m", "cubic metre"},
    {"cu in", "cubic inch"},
    {"cu ft", "cubic foot"},
    {"deg", "degree"},
    {"radian", "radian"},
    {"steradian", "steradian"},
    {"sec", "second"},
    {"min", "minute"},
    {"hour", "hour"},
    {"mm/s", "mm/s"},
    {"mm/min", "mm/min"},
    {"cm/s", "cm/s"},
    {"m/s", "m/s"},
    {"in/s", "in/s"},
    {"in/min", "in/min"},
    {"ft/s", "ft/s"},
    {"ft/min", "ft/min"},
    {"mm/rev", "mm/rev"},
    {"in/rev", "in/rev"},
    {"mm/tooth", "mm/tooth"},
    {"in/tooth", "in/tooth"},
    {"hz", "revolution/second"},
    {"rpm", "revolution/minute"},
    {"Pa", "Pa"},
    {"kPa", "kPa"},
    {"mPa", "megapascal"},
    {"psi", "psi"},
    {"N", "N"},
    {"lbf", "lbf"},
    {"W", "W"},
    {"kW", "kW"},
    {"hp", "hp"},
    {"N-m", "N-m"},
    {"lb-ft", "lb-ft"},
    {"C", "celsius"},
    {"K", "kelvin"},
    {"F", "F"},
    {"R", "R"},
    {"count", "count"},
    {"parameter", "parameter"},
    {"ratio", "ratio"},
    {"rev", "revolution"},
    {"tooth", "tooth"},
};
static_assert(sizeof kNames / sizeof kNames[0] == kUnitLastNamed + 1);

// Kinds that convert into one another, each with its size in the family's first unit. A
// conversion factor is the number of base units in one target unit: size(target) / size(base).
struct Member {
  int kind;
  double size;
};
constexpr double kInch = 25.4, kFoot = 304.8, kPi = 3.14159265358979323846;
const std::vector<std::vector<Member>>& Families() {
  static const std::vector<std::vector<Member>> families = {
      // lengths, in millimetres
      {{8, 1e-6}, {7, 1e-3}, {2, 1.0}, {3, 10.0}, {4, 1000.0}, {10, kInch * 1e-6}, {9, kInch * 1e-3}, {5, kInch},
       {6, kFoot}},
      // areas and volumes: squares and cubes of the lengths
      {{11, 1.0}, {12, 1e2}, {13, 1e6}, {14, kInch * kInch}, {15, kFoot * kFoot}},
      {{16, 1.0}, {17, 1e3}, {18, 1e9}, {19, kInch * kInch * kInch}, {20, kFoot * kFoot * kFoot}},
      // plane angles, in radians
      {{21, kPi / 180.0}, {22, 1.0}},
      // times, in seconds
      {{24, 1.0}, {25, 60.0}, {26, 3600.0}},
      // speeds, in millimetres per second
      {{27, 1.0}, {28, 1.0 / 60.0}, {29, 10.0}, {30, 1000.0}, {31, kInch}, {32, kInch / 60.0}, {33, kFoot},
       {34, kFoot / 60.0}},
      // feeds per revolution and per tooth, in millimetres
      {{35, 1.0}, {36, kInch}},
      {{37, 1.0}, {38, kInch}},
      // revolution rates, in revolutions per second
      {{39, 1.0}, {40, 1.0 / 60.0}},
      // pressures in pascals, forces in newtons, powers in watts, torques in newton metres
      {{41, 1.0}, {42, 1e3}, {43, 1e6}, {44, 6894.757}},
      {{45, 1.0}, {46, 4.448221615}},
      {{47, 1.0}, {48, 1e3}, {49, 745.6999}},
      {{50, 1.0}, {51, 1.355818}},
  };
  return families;
}

const std::vector<Member>* FamilyOf(int kind) {
  for (const std::vector<Member>& family : Families())
    for (const Member& m : family)
      if (m.kind == kind) return &family;
  return nullptr;
}

double SizeIn(const std::vector<Member>& family, int kind) {
  for (const Member& m : family)
    if (m.kind == kind) return m.size;
  return 0.0;
}

// SI units by name and prefix ("" none).
int ClassifySi(std::string_view prefix, std::string_view name) {
  struct Row {
    const char* prefix;
    const char* name;
    int kind;
  };
  static constexpr Row kRows[] = {
      {"", "metre", kUnitMetre},          {"milli", "metre", kUnitMillimetre}, {"centi", "metre", kUnitCentimetre},
      {"micro", "metre", kUnitMicrometre}, {"nano", "metre", kUnitNanometre},  {"milli", "gram", kUnitMilligram},
      {"", "gram", kUnitGram},            {"kilo", "gram", kUnitKilogram},     {"mega", "gram", kUnitMegagram},
      {"", "second", kUnitSecond},        {"", "radian", kUnitRadian},         {"", "steradian", kUnitSteradian},
      {"", "hertz", kUnitHertz},          {"", "kelvin", kUnitKelvin},         {"", "degree_celsius", kUnitCelsius},
      {"", "newton", kUnitNewton},        {"kilo", "newton", kUnitKilonewton}, {"", "pascal", kUnitPascal},
      {"kilo", "pascal", kUnitKilopascal}, {"mega", "pascal", kUnitMegapascal}, {"", "watt", kUnitWatt},
      {"kilo", "watt", kUnitKilowatt},
  };
  for (const Row& r : kRows)
    if (prefix == r.prefix && name == r.name) return r.kind;
  static constexpr const char* kUnnamed[] = {"ampere", "mole",  "candela", "joule", "coulomb",   "volt",
                                             "farad",  "ohm",   "siemens", "weber", "tesla",     "henry",
                                             "lumen",  "lux",   "becquerel", "gray", "sievert"};
  if (prefix.empty())
    for (int i = 0; i < static_cast<int>(sizeof kUnnamed / sizeof kUnnamed[0]); ++i)
      if (name == kUnnamed[i]) return kUnitFirstUnnamedSi + i;
  return kUnitUnknown;
}

// A conversion chain this long is a loop or nonsense; it stays unclassified.
constexpr int kMaxConversionDepth = 16;

int ClassifyAt(const Instance* unit, int depth);

// The first kind whose short or long name is the text, ignoring case; 0 when none.
int KindNamed(const std::string& text) {
  if (text.empty()) return kUnitUnknown;
  for (int kind = 2; kind <= kUnitLastNamed; ++kind)
    if (EqualsNoCase(text, kNames[kind].shortName) || EqualsNoCase(text, kNames[kind].longName)) return kind;
  return kUnitUnknown;
}

int ClassifyConversion(const Instance* unit, int depth) {
  const Instance* factor = unit->ref("conversion_factor");
  if (factor == nullptr) return kUnitUnknown;
  const stepkit::Value* component = factor->get("value_component");
  std::optional<double> value = component && !component->isUnset() ? component->untyped().asReal() : std::nullopt;
  if (!value || !std::isfinite(*value)) return kUnitUnknown;
  const Instance* baseUnit = factor->ref("unit_component");
  if (baseUnit == nullptr || !baseUnit->isa("named_unit")) return kUnitUnknown;
  const int base = ClassifyAt(baseUnit, depth + 1);
  if (base == kUnitUnknown) return kUnitUnknown;
  const double x = *value;
  if (base == kUnitCelsius || base == kUnitKelvin) {
    if (std::fabs(x - 1.8) <= 1e-15) return kUnitFahrenheit;
    if (int named = KindNamed(S2GQuery::Text(unit, "name"))) return named;
  }
  const std::vector<Member>* family = FamilyOf(base);
  const double baseSize = family ? SizeIn(*family, base) : 0.0;
  auto row = [&](double tolerance, bool relative) {
    if (!family) return static_cast<int>(kUnitUnknown);
    for (const Member& m : *family) {
      if (m.kind == base) continue;
      const double f = m.size / baseSize;
      if (std::fabs(f - x) <= (relative ? tolerance * std::fabs(f) : tolerance)) return m.kind;
    }
    return static_cast<int>(kUnitUnknown);
  };
  if (int exact = row(1e-15, false)) return exact;
  if (std::fabs(x - 1.0) <= 1e-15) return base;
  return row(0.01, true);
}

int ClassifyAt(const Instance* unit, int depth) {
  if (unit == nullptr || depth > kMaxConversionDepth) return kUnitUnknown;
  int kind = kUnitUnknown;
  if (unit->isa("si_unit")) {
    kind = ClassifySi(unit->enumName("prefix").value_or(""), unit->enumName("name").value_or(""));
  } else if (unit->isa("conversion_based_unit")) {
    kind = ClassifyConversion(unit, depth);
  } else if (unit->isa("context_dependent_unit")) {
    const std::string name = S2GQuery::Text(unit, "name");
    static constexpr std::pair<const char*, int> kNamed[] = {
        {"count", 56}, {"parameter", 57}, {"ratio", 58}, {"revolution", 59}, {"tooth", 60}};
    for (const auto& [text, k] : kNamed)
      if (EqualsNoCase(name, text)) kind = k;
  }
  if (kind == kUnitUnknown && unit->isa("ratio_unit")) kind = kUnitRatio;
  return kind;
}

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

int S2GUnit::Classify(const Instance* unit) { return ClassifyAt(unit, 0); }

const char* S2GUnit::ShortName(int kind) {
  return kind >= 0 && kind <= kUnitLastNamed ? kNames[kind].shortName : "unknown";
}

const char* S2GUnit::LongName(int kind) {
  return kind >= 0 && kind <= kUnitLastNamed ? kNames[kind].longName : "unknown";
}

std::string S2GUnit::GetUnitName(const Instance* unit) const {
  if (unit == nullptr) return "";
  if (unit->isa("named_unit")) return GetNamedUnitName(unit);
  if (unit->isa("derived_unit")) return GetDerivedUnitName(unit);
  return "";
}

std::string S2GUnit::GetNamedUnitName(const Instance* unit) const {
  if (unit == nullptr) return "none";
  const int kind = Classify(unit);
  const bool si = unit->isa("si_unit");
  const std::string_view prefix = si ? unit->enumName("prefix").value_or("") : "";
  const std::string_view siName = si ? unit->enumName("name").value_or("") : "";
  std::string name;
  if (kind != kUnitUnknown) {
    name = ShortName(kind);
  } else if (si) {
    name = std::string(prefix) + std::string(siName);  // "megametre"
  } else if (unit->isa("conversion_based_unit") || unit->isa("context_dependent_unit")) {
    name = S2GQuery::Text(unit, "name");
    if (name.empty())
      name = unit->isa("conversion_based_unit") ? "unnamed conversion unit" : "unnamed context-dependent unit";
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
  const stepkit::Aggregate* elements = unit ? unit->agg("elements") : nullptr;
  if (elements == nullptr) return text;
  for (const Instance* element : elements->refs()) {
    if (element == nullptr) continue;
    const double e = element->real("exponent").value_or(1.0);
    if (!text.empty()) text += e < 0 ? "/" : "*";
    text += GetNamedUnitName(element->ref("unit"));
    const double magnitude = std::isfinite(e) ? std::fabs(e) : 0.0;
    const long n = magnitude < 1e6 ? static_cast<long>(magnitude) : 0;
    if (n != 1) text += "^" + std::to_string(n);
  }
  return text;
}
