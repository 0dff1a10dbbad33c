// Unit factors, unit-code mappings and measures with units (see STEPUtilUnits.h for who builds
// the unit entities).
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "PmiVocabulary.h"
#include "STEPUtil.h"
#include "stepkit/stepkit.h"
#include "stepkit/units.h"

namespace {

using STEPUtil::kRadiansPerDegree;
using namespace stepkit::units;

// What a unit kind measures.
enum class Category { None, Length, Area, Volume, PlaneAngle };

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
  static const K kinds[] = {{1.0, kMillimetre}, {10.0, kCentimetre}, {1000.0, kMetre},      {25.4, kInch},
                            {304.8, kFoot},     {1e-3, kMicrometre}, {1e-6, kNanometre},    {0.0254, kMilliinch},
                            {2.54e-5, kMicroinch}};
  for (const K& k : kinds)
    if (Near(mm, k.mm, 1e-9)) return k.kind;
  return kUnknownUnit;
}

// Square and cubic kinds exist for the lengths from millimetre to foot, in the same order.
bool HasSquareAndCube(int length) { return length >= kMillimetre && length <= kFoot; }

int UnitKindOf(const stepkit::Instance* unit) {
  if (unit == nullptr) return kUnknownUnit;
  if (unit->isa(stepkit::entity::derived_unit)) {
    const stepkit::Aggregate* elements = unit->agg(stepkit::attr::elements);
    if (elements == nullptr || elements->size() != 1) return kUnknownUnit;
    const stepkit::Instance* e = elements->at(0).asRef();
    if (e == nullptr) return kUnknownUnit;
    int length = UnitKindOf(e->ref(stepkit::attr::unit));
    double exponent = e->real(stepkit::attr::exponent).value_or(0.0);
    if (!HasSquareAndCube(length)) return kUnknownUnit;
    if (exponent == 2.0) return length - kMillimetre + kSquareMillimetre;
    if (exponent == 3.0) return length - kMillimetre + kCubicMillimetre;
    if (exponent == 1.0) return length;
    return kUnknownUnit;
  }
  int kind = -1;
  double factor = STEPUtil::GetUnitFactor(unit, &kind);
  if (kind == STEPUtil::UNIT_FACTOR_LENGTH) return LengthKindOfFactor(factor);
  if (kind == STEPUtil::UNIT_FACTOR_ANGLE) {
    if (Near(factor, 1.0, 1e-9)) return stepkit::units::kRadian;
    if (Near(factor, kRadiansPerDegree, 1e-6)) return stepkit::units::kDegree;
  }
  return kUnknownUnit;
}

Category CategoryOf(int kind) {
  if (isLengthUnit(kind)) return Category::Length;
  if (isAreaUnit(kind)) return Category::Area;
  if (isVolumeUnit(kind)) return Category::Volume;
  if (isPlaneAngleUnit(kind)) return Category::PlaneAngle;
  return Category::None;
}

const char* MeasureLeaf(int kind) {
  switch (CategoryOf(kind)) {
    case Category::Length: return "length_measure_with_unit";
    case Category::PlaneAngle: return "plane_angle_measure_with_unit";
    default: return "measure_with_unit";
  }
}

const char* MeasureType(int kind) {
  switch (CategoryOf(kind)) {
    case Category::Area: return "area_measure";
    case Category::Volume: return "volume_measure";
    case Category::PlaneAngle: return "plane_angle_measure";
    default: return "length_measure";
  }
}

}  // namespace

namespace STEPUtil {

double GetSiUnitFactor(const stepkit::Instance* siUnit, int* kind) {
  if (siUnit == nullptr) return 1.0;
  double factor = 1.0;
  if (auto prefix = siUnit->enumName(stepkit::attr::prefix))
    for (const Prefix& p : kPrefixes)
      if (*prefix == p.name) factor = p.factor;
  std::string_view name = siUnit->enumName(stepkit::attr::name).value_or("");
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
  if (namedUnit->isa(stepkit::entity::conversion_based_unit)) {
    const stepkit::Instance* m = namedUnit->ref(stepkit::attr::conversion_factor);
    if (m == nullptr) return 1.0;
    const stepkit::Instance* component = m->ref(stepkit::attr::unit_component);
    if (component == nullptr || !component->isa(stepkit::entity::si_unit)) return 1.0;
    double c = GetSiUnitFactor(component, kind);
    const stepkit::Value* v = m->get(stepkit::attr::value_component);
    if (v == nullptr || v->isUnset()) return c;
    std::optional<double> value = v->untyped().asReal();
    if (!value) return c;
    std::string_view type = v->typeName();
    if (type == "length_measure" || type == "mass_measure" || type == "positive_length_measure") return c * *value;
    if (type == "plane_angle_measure" || type == "positive_plane_angle_measure") {
      double f = c * *value;
      return std::fabs(f - kRadiansPerDegree) <= 1e-6 ? kRadiansPerDegree : f;
    }
    return c;
  }
  if (namedUnit->isa(stepkit::entity::si_unit)) return GetSiUnitFactor(namedUnit, kind);
  return 1.0;
}

double GetNamedUnitFactor(const stepkit::Instance* unit, int* kind) {
  if (kind) *kind = UNIT_FACTOR_NONE;
  if (unit == nullptr || !unit->isa(stepkit::entity::named_unit)) return 1.0;
  return GetUnitFactor(unit, kind);
}

void GetContextUnitFactors(const std::vector<stepkit::Instance*>& units, double* lengthFactor, double* angleFactor) {
  double length = 1.0, angle = kRadiansPerDegree;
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
  double f = GetNamedUnitFactor(element->ref(stepkit::attr::unit), &kind);
  return kind == UNIT_FACTOR_LENGTH ? f : 1.0;
}

double GetDerivedUnitLengthFactor(const stepkit::Instance* unit) {
  if (unit == nullptr || !unit->isa(stepkit::entity::derived_unit)) return 1.0;
  const stepkit::Aggregate* elements = unit->agg(stepkit::attr::elements);
  if (elements == nullptr || elements->size() != 1) return 1.0;
  return GetLengthFactorOfUnitElement(elements->at(0).asRef());
}

double GetMassFactorOfUnitElement(const stepkit::Instance* element, UnitState* state) {
  if (element == nullptr) return 1.0;
  int kind = UNIT_FACTOR_NONE;
  double f = GetNamedUnitFactor(element->ref(stepkit::attr::unit), &kind);
  double result = kind == UNIT_FACTOR_MASS ? f : 1.0;
  if (state != nullptr) state->massFactor = result;
  return result;
}

double GetUnitFactorFromMillimetre(int unitKind) {
  const double inch = 1.0 / 25.4, foot = 1.0 / 304.8;
  switch (unitKind) {
    case kCentimetre: return 0.1;
    case kMetre: return 0.001;
    case kInch: return inch;
    case kFoot: return foot;
    case kMicrometre: return 1000.0;
    case kNanometre: return 1e6;
    case kMilliinch: return 1.0 / 0.0254;
    case kMicroinch: return 1.0 / 2.54e-5;
    case kSquareMillimetre: return 1.0;
    case kSquareCentimetre: return 0.01;
    case kSquareMetre: return 1e-6;
    case kSquareInch: return inch * inch;
    case kSquareFoot: return foot * foot;
    case kCubicMillimetre: return 1.0;
    case kCubicCentimetre: return 1e-3;
    case kCubicMetre: return 1e-9;
    case kCubicInch: return inch * inch * inch;
    case kCubicFoot: return foot * foot * foot;
    case kRadian: return kRadiansPerDegree;  // from degrees
    default: return 1.0;
  }
}

int GetStepLengthUnit(int lengthUnit) {
  if (lengthUnit == kModelMicrometre) return kMicrometre;
  if (HasSquareAndCube(lengthUnit)) return lengthUnit;
  return kUnknownUnit;
}

int GetStepAreaUnit(int lengthUnit) {
  if (HasSquareAndCube(lengthUnit)) return lengthUnit - kMillimetre + kSquareMillimetre;
  return kUnknownUnit;
}

int GetStepUnit(int dimensionType, int lengthUnit) {
  if (PmiVocabulary::IsAngularDimension(dimensionType)) return kDegree;
  return GetStepLengthUnit(lengthUnit);
}

int GetUnitKind(const stepkit::Instance* unit) { return UnitKindOf(unit); }

int GetMeasureLengthUnit(const stepkit::Instance* measure) {
  if (measure == nullptr) return kUnknownUnit;
  int kind = UnitKindOf(measure->ref(stepkit::attr::unit_component));
  if (HasSquareAndCube(kind)) return kind;
  if (kind == kMicrometre) return kModelMicrometre;
  return kUnknownUnit;
}

bool GetMeasureValueInBaseUnit(const stepkit::Instance* measure, double* value) {
  if (measure == nullptr) return false;
  const stepkit::Value* v = measure->get(stepkit::attr::value_component);
  std::optional<double> stored = v ? v->untyped().asReal() : std::nullopt;
  if (!stored) return true;
  int kind = UnitKindOf(measure->ref(stepkit::attr::unit_component));
  double result = *stored;
  if (CategoryOf(kind) == Category::PlaneAngle)
    result = kind == kRadian ? *stored / kRadiansPerDegree : *stored;
  else if (CategoryOf(kind) != Category::None)
    result = *stored / GetUnitFactorFromMillimetre(kind);
  if (value) *value = result;
  return true;
}

stepkit::Instance* CreateMeasureWithFormat(stepkit::Design& design, double valueMm, int dimensionType,
                                           int lengthUnit, stepkit::Instance* formatQualifier) {
  int kind = GetStepUnit(dimensionType, lengthUnit);
  if (kind == kUnknownUnit) kind = kMillimetre;
  stepkit::Instance* unit = stepkit::units::makeUnit(design, kind);
  stepkit::Instance* measure = design.create(MeasureLeaf(kind));
  if (measure == nullptr) return nullptr;
  measure->setTyped(stepkit::attr::value_component, MeasureType(kind), valueMm * GetUnitFactorFromMillimetre(kind));
  measure->set(stepkit::attr::unit_component, unit);
  if (formatQualifier != nullptr) {
    stepkit::Instance* q = design.create(stepkit::entity::measure_qualification);
    q->set(stepkit::attr::name, "");
    q->set(stepkit::attr::description, "");
    q->set(stepkit::attr::qualified_measure, measure);
    q->newAgg(stepkit::attr::qualifiers).push(formatQualifier);
  }
  return measure;
}

stepkit::Instance* CreateMeasureItemWithFormat(stepkit::Design& design, double valueMm, int dimensionType,
                                               int lengthUnit, stepkit::Instance* formatQualifier) {
  int kind = GetStepUnit(dimensionType, lengthUnit);
  if (kind == kUnknownUnit) kind = kMillimetre;
  stepkit::Instance* unit = stepkit::units::makeUnit(design, kind);
  std::vector<std::string_view> leaves = {"measure_representation_item"};
  const char* leaf = MeasureLeaf(kind);
  if (std::string_view(leaf) != "measure_with_unit") leaves.push_back(leaf);
  if (formatQualifier != nullptr) leaves.push_back("qualified_representation_item");
  stepkit::Instance* item = leaves.size() == 1 ? design.create(leaves[0]) : design.createComplex(leaves);
  if (item == nullptr) return nullptr;
  item->set(stepkit::attr::name, "");
  item->setTyped(stepkit::attr::value_component, MeasureType(kind), valueMm * GetUnitFactorFromMillimetre(kind));
  item->set(stepkit::attr::unit_component, unit);
  if (formatQualifier != nullptr) item->newAgg(stepkit::attr::qualifiers).push(formatQualifier);
  return item;
}

void GetDefaultTolerances(const UnitState& state, double* tolerances) {
  if (tolerances == nullptr) return;
  tolerances[0] = state.pointTolerance;
  tolerances[1] = 1e-12;
  tolerances[2] = state.approximationTolerance;
}

void GetScaledTolerances(const UnitState& state, double* tolerances) {
  if (tolerances == nullptr) return;
  tolerances[0] = state.pointTolerance * state.lengthFactor;
  tolerances[1] = 1e-12;
  tolerances[2] = state.approximationTolerance * state.lengthFactor;
}

}  // namespace STEPUtil
