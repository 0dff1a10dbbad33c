// Units, measures, value formats and the process-wide import values.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "STEPUtil.h"
#include "stepkit/stepkit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = 0.017453292519943295;

double g_pointTolerance = 0.001;
double g_approximationTolerance = 0.0005;
double g_lengthFactor = 1.0;
double g_massFactor = 1.0;
std::int32_t g_sourceCadId = -100;

struct Prefix {
  const char* name;
  double factor;
};
constexpr Prefix kPrefixes[] = {
    {"exa", 1e18},  {"peta", 1e15}, {"tera", 1e12},  {"giga", 1e9},   {"mega", 1e6},   {"kilo", 1e3},
    {"hecto", 1e2}, {"deca", 1e1},  {"deci", 1e-1},  {"centi", 1e-2}, {"milli", 1e-3}, {"micro", 1e-6},
    {"nano", 1e-9}, {"pico", 1e-12}, {"femto", 1e-15}, {"atto", 1e-18},
};

bool Near(double a, double b, double relative) { return std::fabs(a - b) <= relative * std::fabs(b); }

// Unit kind code of a length named unit from its factor into millimetres.
int LengthKindOfFactor(double mm) {
  struct K {
    double mm;
    int kind;
  };
  static const K kinds[] = {{1.0, 2},  {10.0, 3}, {1000.0, 4}, {25.4, 5},    {304.8, 6},
                            {1e-3, 7}, {1e-6, 8}, {0.0254, 9}, {2.54e-5, 10}};
  for (const K& k : kinds)
    if (Near(mm, k.mm, 1e-9)) return k.kind;
  return 0;
}

// Unit kind code of a unit (named or derived); 0 when not recognised.
int UnitKindOf(const stepkit::Instance* unit) {
  if (unit == nullptr) return 0;
  if (unit->isa("derived_unit")) {
    const stepkit::Aggregate* elements = unit->agg("elements");
    if (elements == nullptr || elements->size() != 1) return 0;
    const stepkit::Instance* e = elements->at(0).asRef();
    if (e == nullptr) return 0;
    int length = UnitKindOf(e->ref("unit"));
    double exponent = e->real("exponent").value_or(0.0);
    if (length < 2 || length > 6) return 0;
    if (exponent == 2.0) return length + 9;
    if (exponent == 3.0) return length + 14;
    if (exponent == 1.0) return length;
    return 0;
  }
  int kind = -1;
  double factor = STEPUtil::GetUnitFactor(unit, &kind);
  if (kind == STEPUtil::UNIT_FACTOR_LENGTH) return LengthKindOfFactor(factor);
  if (kind == STEPUtil::UNIT_FACTOR_ANGLE) {
    if (Near(factor, 1.0, 1e-9)) return 22;
    if (Near(factor, kDegree, 1e-6)) return 21;
  }
  return 0;
}

int CategoryOf(int kind) {
  if (kind >= 2 && kind <= 10) return 0;   // length
  if (kind >= 11 && kind <= 15) return 1;  // area
  if (kind >= 16 && kind <= 20) return 2;  // volume
  if (kind == 21 || kind == 22) return 3;  // plane angle
  return -1;
}

// ---- unit entities for the measures the export writes, one set per design ----

struct UnitCache {
  std::map<int, std::pair<std::uint64_t, stepkit::Instance*>> units;
};

std::map<const stepkit::Design*, UnitCache>& Caches() {
  static std::map<const stepkit::Design*, UnitCache> caches;
  return caches;
}

stepkit::Instance* Lookup(stepkit::Design& design, int kind) {
  auto& entry = Caches()[&design].units[kind];
  if (entry.second != nullptr && design.byId(entry.first) == entry.second) return entry.second;
  return nullptr;
}

void Remember(stepkit::Design& design, int kind, stepkit::Instance* unit) {
  if (unit != nullptr) Caches()[&design].units[kind] = {unit->id(), unit};
}

stepkit::Instance* Dimensions(stepkit::Design& design, double length) {
  stepkit::Instance* d = design.create("dimensional_exponents");
  const char* names[] = {"length_exponent", "mass_exponent", "time_exponent", "electric_current_exponent",
                         "thermodynamic_temperature_exponent", "amount_of_substance_exponent",
                         "luminous_intensity_exponent"};
  for (const char* n : names) d->set(n, 0.0);
  d->set("length_exponent", length);
  return d;
}

stepkit::Instance* SiUnit(stepkit::Design& design, const char* leaf, const char* prefix, const char* name) {
  stepkit::Instance* u = design.createComplex({leaf, "named_unit", "si_unit"});
  u->set("dimensions", stepkit::Value::derived());
  if (prefix != nullptr) u->setEnum("prefix", prefix);
  u->setEnum("name", name);
  return u;
}

stepkit::Instance* MakeUnit(stepkit::Design& design, int kind) {
  if (stepkit::Instance* u = Lookup(design, kind)) return u;
  stepkit::Instance* unit = nullptr;
  switch (kind) {
    case 2: unit = SiUnit(design, "length_unit", "milli", "metre"); break;
    case 3: unit = SiUnit(design, "length_unit", "centi", "metre"); break;
    case 4: unit = SiUnit(design, "length_unit", nullptr, "metre"); break;
    case 7: unit = SiUnit(design, "length_unit", "micro", "metre"); break;
    case 8: unit = SiUnit(design, "length_unit", "nano", "metre"); break;
    case 22: unit = SiUnit(design, "plane_angle_unit", nullptr, "radian"); break;
    case 5:
    case 6:
    case 9:
    case 10:
    case 21: {
      const bool angle = kind == 21;
      const char* name = kind == 5 ? "inch" : kind == 6 ? "foot" : kind == 9 ? "milliinch" : kind == 10 ? "microinch" : "degree";
      double value = kind == 5 ? 25.4 : kind == 6 ? 304.8 : kind == 9 ? 0.0254 : kind == 10 ? 2.54e-5 : kDegree;
      stepkit::Instance* base = MakeUnit(design, angle ? 22 : 2);
      stepkit::Instance* factor = design.create(angle ? "plane_angle_measure_with_unit" : "length_measure_with_unit");
      factor->setTyped("value_component", angle ? "plane_angle_measure" : "length_measure", value);
      factor->set("unit_component", base);
      unit = design.createComplex({"conversion_based_unit", angle ? "plane_angle_unit" : "length_unit", "named_unit"});
      unit->set("dimensions", Dimensions(design, angle ? 0.0 : 1.0));
      unit->set("name", name);
      unit->set("conversion_factor", factor);
      break;
    }
    default:
      if (kind >= 11 && kind <= 20) {
        const bool area = kind <= 15;
        stepkit::Instance* length = MakeUnit(design, kind - (area ? 9 : 14));
        stepkit::Instance* element = design.create("derived_unit_element");
        element->set("unit", length);
        element->set("exponent", area ? 2.0 : 3.0);
        unit = design.create(area ? "area_unit" : "volume_unit");
        unit->newAgg("elements").push(element);
      }
      break;
  }
  Remember(design, kind, unit);
  return unit;
}

const char* MeasureLeaf(int kind) {
  switch (CategoryOf(kind)) {
    case 0: return "length_measure_with_unit";
    case 3: return "plane_angle_measure_with_unit";
    default: return "measure_with_unit";
  }
}

const char* MeasureType(int kind) {
  switch (CategoryOf(kind)) {
    case 0: return "length_measure";
    case 1: return "area_measure";
    case 2: return "volume_measure";
    case 3: return "plane_angle_measure";
    default: return "length_measure";
  }
}

}  // namespace

namespace STEPUtil {

double GetSiUnitFactor(const stepkit::Instance* siUnit, int* kind) {
  if (siUnit == nullptr) return 1.0;
  double factor = 1.0;
  if (auto prefix = siUnit->enumName("prefix"))
    for (const Prefix& p : kPrefixes)
      if (*prefix == p.name) factor = p.factor;
  std::string_view name = siUnit->enumName("name").value_or("");
  int k = UNIT_FACTOR_NONE;
  if (name == "metre") {
    k = UNIT_FACTOR_LENGTH;
    factor *= 1000.0;
  } else if (name == "gram") {
    k = UNIT_FACTOR_MASS;
  } else if (name == "radian") {
    k = UNIT_FACTOR_ANGLE;
  } else {
    factor = 1.0;
  }
  if (kind) *kind = k;
  return factor;
}

double GetUnitFactor(const stepkit::Instance* namedUnit, int* kind) {
  if (kind) *kind = UNIT_FACTOR_NONE;
  if (namedUnit == nullptr) return 1.0;
  if (namedUnit->isa("conversion_based_unit")) {
    const stepkit::Instance* m = namedUnit->ref("conversion_factor");
    if (m == nullptr) return 1.0;
    const stepkit::Instance* component = m->ref("unit_component");
    if (component == nullptr || !component->isa("si_unit")) return 1.0;
    double c = GetSiUnitFactor(component, kind);
    const stepkit::Value* v = m->get("value_component");
    if (v == nullptr || v->isUnset()) return c;
    std::optional<double> value = v->untyped().asReal();
    if (!value) return c;
    std::string_view type = v->typeName();
    if (type == "length_measure" || type == "mass_measure" || type == "positive_length_measure") return c * *value;
    if (type == "plane_angle_measure" || type == "positive_plane_angle_measure") {
      double f = c * *value;
      return std::fabs(f - kDegree) <= 1e-6 ? kDegree : f;
    }
    return c;
  }
  if (namedUnit->isa("si_unit")) return GetSiUnitFactor(namedUnit, kind);
  return 1.0;
}

double GetNamedUnitFactor(const stepkit::Instance* unit, int* kind) {
  if (kind) *kind = UNIT_FACTOR_NONE;
  if (unit == nullptr || !unit->isa("named_unit")) return 1.0;
  return GetUnitFactor(unit, kind);
}

void GetContextUnitFactors(const std::vector<stepkit::Instance*>& units, double* lengthFactor, double* angleFactor) {
  double length = 1.0, angle = kDegree;
  for (const stepkit::Instance* u : units) {
    int kind = UNIT_FACTOR_NONE;
    double f = GetNamedUnitFactor(u, &kind);
    if (kind == UNIT_FACTOR_LENGTH) length = f;
    if (kind == UNIT_FACTOR_ANGLE) angle = f;
  }
  if (lengthFactor) *lengthFactor = length;
  if (angleFactor) *angleFactor = angle;
}

void GetContextUnitFactors(const stepkit::Aggregate* units, double* lengthFactor, double* angleFactor) {
  std::vector<stepkit::Instance*> list;
  if (units != nullptr) list = units->refs();
  GetContextUnitFactors(list, lengthFactor, angleFactor);
}

double GetLengthFactorOfUnitElement(const stepkit::Instance* element) {
  if (element == nullptr) return 1.0;
  int kind = UNIT_FACTOR_NONE;
  double f = GetNamedUnitFactor(element->ref("unit"), &kind);
  return kind == UNIT_FACTOR_LENGTH ? f : 1.0;
}

double GetDerivedUnitLengthFactor(const stepkit::Instance* unit) {
  if (unit == nullptr || !unit->isa("derived_unit")) return 1.0;
  const stepkit::Aggregate* elements = unit->agg("elements");
  if (elements == nullptr || elements->size() != 1) return 1.0;
  return GetLengthFactorOfUnitElement(elements->at(0).asRef());
}

double GetMassFactorOfUnitElement(const stepkit::Instance* element) {
  if (element == nullptr) return 1.0;
  int kind = UNIT_FACTOR_NONE;
  double f = GetNamedUnitFactor(element->ref("unit"), &kind);
  double result = kind == UNIT_FACTOR_MASS ? f : 1.0;
  g_massFactor = result;
  return result;
}

double GetUnitFactorFromMillimetre(int unitKind) {
  const double inch = 1.0 / 25.4, foot = 1.0 / 304.8;
  switch (unitKind) {
    case 3: return 0.1;
    case 4: return 0.001;
    case 5: return inch;
    case 6: return foot;
    case 7: return 1000.0;
    case 8: return 1e6;
    case 9: return 1.0 / 0.0254;
    case 10: return 1.0 / 2.54e-5;
    case 11: return 1.0;
    case 12: return 0.01;
    case 13: return 1e-6;
    case 14: return inch * inch;
    case 15: return foot * foot;
    case 16: return 1.0;
    case 17: return 1e-3;
    case 18: return 1e-9;
    case 19: return inch * inch * inch;
    case 20: return foot * foot * foot;
    case 22: return kDegree;  // from degrees
    default: return 1.0;
  }
}

int GetStepLengthUnit(int lengthUnit) {
  if (lengthUnit == 1) return 7;
  if (lengthUnit >= 2 && lengthUnit <= 6) return lengthUnit;
  return 0;
}

int GetStepAreaUnit(int lengthUnit) {
  if (lengthUnit >= 2 && lengthUnit <= 6) return lengthUnit + 9;
  return 0;
}

int GetStepUnit(int dimensionType, int lengthUnit) {
  if (dimensionType == 5 || dimensionType == 17) return 21;
  return GetStepLengthUnit(lengthUnit);
}

int GetMeasureLengthUnit(const stepkit::Instance* measure) {
  if (measure == nullptr) return 0;
  int kind = UnitKindOf(measure->ref("unit_component"));
  if (kind >= 2 && kind <= 6) return kind;
  if (kind == 7) return 1;
  return 0;
}

bool GetMeasureValueInBaseUnit(const stepkit::Instance* measure, double* value) {
  if (measure == nullptr) return false;
  const stepkit::Value* v = measure->get("value_component");
  std::optional<double> stored = v ? v->untyped().asReal() : std::nullopt;
  if (!stored) return true;
  int kind = UnitKindOf(measure->ref("unit_component"));
  double result = *stored;
  if (CategoryOf(kind) == 3)
    result = kind == 22 ? *stored * 180.0 / kPi : *stored;
  else if (CategoryOf(kind) >= 0)
    result = *stored / GetUnitFactorFromMillimetre(kind);
  if (value) *value = result;
  return true;
}

stepkit::Instance* GetValueFormatQualifier(const stepkit::Instance* measure) {
  if (measure == nullptr) return nullptr;
  const stepkit::Instance* holder = measure;
  if (!measure->isa("qualified_representation_item"))
    holder = FindReferencingEntityByAttribute(measure, "measure_qualification", "qualified_measure");
  if (holder == nullptr) return nullptr;
  if (const stepkit::Aggregate* q = holder->agg("qualifiers"))
    for (stepkit::Instance* i : q->refs())
      if (i->isa("value_format_type_qualifier")) return i;
  return nullptr;
}

bool ParseValueFormatText(std::string_view formatType, int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  if (formatType.size() < 7) return false;
  std::string text(formatType);
  int zero = 1;
  std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    text.replace(dots, 2, " ");
    zero = 0;
  }
  std::size_t s = text.find('S');
  if (s != std::string::npos) text.erase(s, 1);
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos || blank < 3) return false;
  std::size_t point = text.find('.');
  if (point == std::string::npos || point < blank || point + 1 >= text.size()) return false;
  std::string a = text.substr(blank + 1, point - blank - 1);
  std::string d = text.substr(point + 1);
  auto digitsOnly = [](const std::string& x) {
    if (x.empty() || x.size() > 9) return false;
    for (char c : x)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (!digitsOnly(a) || !digitsOnly(d)) return false;
  if (integerDigits) *integerDigits = std::stoi(a);
  if (decimalDigits) *decimalDigits = std::stoi(d);
  if (zeroDisplay) *zeroDisplay = zero;
  return true;
}

bool ParseValueFormat(const stepkit::Instance* measure, int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  const stepkit::Instance* q = GetValueFormatQualifier(measure);
  if (q == nullptr) return false;
  auto text = q->str("format_type");
  if (!text) return false;
  return ParseValueFormatText(*text, integerDigits, decimalDigits, zeroDisplay);
}

bool GetMeasureValueAndFormat(const stepkit::Instance* measure, double* storedValue, double* baseValue,
                              int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (storedValue) *storedValue = kUnsetDouble;
  if (baseValue) *baseValue = kUnsetDouble;
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  if (measure == nullptr) return false;
  const stepkit::Value* v = measure->get("value_component");
  std::optional<double> stored = v ? v->untyped().asReal() : std::nullopt;
  if (stored && storedValue) *storedValue = *stored;
  GetMeasureValueInBaseUnit(measure, baseValue);
  bool format = ParseValueFormat(measure, integerDigits, decimalDigits, zeroDisplay);
  return stored.has_value() && format;
}

std::string FormatDecimal(double value, int integerDigits, int decimalDigits, int roundingMode, int zeroDisplay) {
  if (roundingMode == 0) roundingMode = g_sourceCadId == 105 ? 2 : 1;
  // 10^d must fit the arithmetic below.
  int d = decimalDigits < 0 ? 0 : decimalDigits > 9 ? 9 : decimalDigits;
  std::string out;
  if (value < 0) out += '-';
  std::uint64_t e = 1;
  for (int i = 0; i < d; ++i) e *= 10;
  // The small bias absorbs binary representation errors (1.15 stored as 1.1499...); it is
  // applied to the magnitude so that both signs round alike.
  const double bias = 1e-6;
  double scaled = std::fabs(value) * static_cast<double>(e) + bias;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  std::uint64_t kept = static_cast<std::uint64_t>(whole);
  bool up = false;
  if (roundingMode == 1) {
    up = fraction >= 0.5;
  } else if (roundingMode == 2) {
    if (fraction > 0.5 + 2 * bias)
      up = true;
    else if (fraction >= 0.5)
      up = (kept % 2) == 1;  // a true half goes to the even digit
  }
  if (up) ++kept;
  std::uint64_t f = kept / e;
  std::uint64_t g = kept % e;

  if (integerDigits != 0) {
    if (zeroDisplay == 1) {
      std::string digits = std::to_string(f);
      if (integerDigits > 0 && digits.size() < static_cast<std::size_t>(integerDigits))
        digits.insert(0, static_cast<std::size_t>(integerDigits) - digits.size(), '0');
      out += digits;
    } else if (f != 0) {
      out += std::to_string(f);
    }
  }
  if (d != 0) {
    if (zeroDisplay == 0 && g != 0)
      while (d > 0 && g % 10 == 0) {
        g /= 10;
        --d;
      }
    if (d > 0) {
      std::string digits = std::to_string(g);
      if (digits.size() < static_cast<std::size_t>(d)) digits.insert(0, static_cast<std::size_t>(d) - digits.size(), '0');
      out += '.';
      out += digits;
    }
  }
  return out;
}

stepkit::Instance* CreateMeasureWithFormat(stepkit::Design& design, double valueMm, int dimensionType,
                                           int lengthUnit, stepkit::Instance* formatQualifier) {
  int kind = GetStepUnit(dimensionType, lengthUnit);
  if (kind == 0) kind = 2;
  stepkit::Instance* unit = MakeUnit(design, kind);
  stepkit::Instance* measure = design.create(MeasureLeaf(kind));
  if (measure == nullptr) return nullptr;
  measure->setTyped("value_component", MeasureType(kind), valueMm * GetUnitFactorFromMillimetre(kind));
  measure->set("unit_component", unit);
  if (formatQualifier != nullptr) {
    stepkit::Instance* q = design.create("measure_qualification");
    q->set("name", "");
    q->set("description", "");
    q->set("qualified_measure", measure);
    q->newAgg("qualifiers").push(formatQualifier);
  }
  return measure;
}

stepkit::Instance* CreateMeasureItemWithFormat(stepkit::Design& design, double valueMm, int dimensionType,
                                               int lengthUnit, stepkit::Instance* formatQualifier) {
  int kind = GetStepUnit(dimensionType, lengthUnit);
  if (kind == 0) kind = 2;
  stepkit::Instance* unit = MakeUnit(design, kind);
  std::vector<std::string_view> leaves = {"measure_representation_item"};
  const char* leaf = MeasureLeaf(kind);
  if (std::string_view(leaf) != "measure_with_unit") leaves.push_back(leaf);
  if (formatQualifier != nullptr) leaves.push_back("qualified_representation_item");
  stepkit::Instance* item = leaves.size() == 1 ? design.create(leaves[0]) : design.createComplex(leaves);
  if (item == nullptr) return nullptr;
  item->set("name", "");
  item->setTyped("value_component", MeasureType(kind), valueMm * GetUnitFactorFromMillimetre(kind));
  item->set("unit_component", unit);
  if (formatQualifier != nullptr) item->newAgg("qualifiers").push(formatQualifier);
  return item;
}

void GetDefaultTolerances(double* tolerances) {
  if (tolerances == nullptr) return;
  tolerances[0] = g_pointTolerance;
  tolerances[1] = 1e-12;
  tolerances[2] = g_approximationTolerance;
}

void GetScaledTolerances(double* tolerances) {
  if (tolerances == nullptr) return;
  tolerances[0] = g_pointTolerance * g_lengthFactor;
  tolerances[1] = 1e-12;
  tolerances[2] = g_approximationTolerance * g_lengthFactor;
}

double GetPointTolerance() { return g_pointTolerance; }
void SetPointTolerance(double tolerance) { g_pointTolerance = tolerance; }
double GetApproximationTolerance() { return g_approximationTolerance; }
void SetApproximationTolerance(double tolerance) { g_approximationTolerance = tolerance; }
double GetLengthFactor() { return g_lengthFactor; }
void SetLengthFactor(double factor) { g_lengthFactor = factor; }
double GetMassFactor() { return g_massFactor; }
void SetMassFactor(double factor) { g_massFactor = factor; }
std::int32_t GetSourceCadId() { return g_sourceCadId; }
void SetSourceCadId(std::int32_t cadId) { g_sourceCadId = cadId; }

}  // namespace STEPUtil
