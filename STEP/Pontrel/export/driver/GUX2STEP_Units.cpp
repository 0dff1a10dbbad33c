// Named units, uncertainties and geometric representation contexts, each made once per design.
// The SI units come from the units module (stepkit::units::makeUnit, shared with the measures
// the export writes); the context's conversion-based units ("MILLIMETRE", "INCH", "DEGREE") are
// the export's own named forms and are made here.
#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "GUX2STEP.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {
// Only the length exponent varies between the callers: 1 for lengths, 0 for plane angles. The
// other six are set to 0 explicitly.
Entity CreateExponents(stepkit::Design* design, double length) {
  Entity e = design->create(stepkit::entity::dimensional_exponents);
  e->set(stepkit::attr::length_exponent, length);
  for (const char* a : {"mass_exponent", "time_exponent", "electric_current_exponent",
                        "thermodynamic_temperature_exponent", "amount_of_substance_exponent",
                        "luminous_intensity_exponent"})
    e->set(a, 0.0);
  return e;
}
}  // namespace

Entity GUX2STEP::GetLengthExponents() {
  if (!lengthExponents_) lengthExponents_ = CreateExponents(design_, 1.0);
  return lengthExponents_;
}

// A plane angle is a ratio of two lengths, so all its exponents are 0, the length's too.
Entity GUX2STEP::GetDimensionlessExponents() {
  if (!dimensionlessExponents_) dimensionlessExponents_ = CreateExponents(design_, 0.0);
  return dimensionlessExponents_;
}

// The unit that the factors of conversion-based lengths count in, inches included. The context
// does not list it directly; it is reached through the conversion factor.
Entity GUX2STEP::GetMillimetreUnit() {
  if (!siMillimetre_) siMillimetre_ = stepkit::units::makeUnit(*design_, stepkit::units::kMillimetre);
  return siMillimetre_;
}

Entity GUX2STEP::GetRadianUnit() {
  if (!siRadian_) siRadian_ = stepkit::units::makeUnit(*design_, stepkit::units::kRadian);
  return siRadian_;
}

// Unlike the millimetre and the radian, this SI unit goes into the context's units as it is, with
// no conversion-based form around it.
Entity GUX2STEP::GetSteradianUnit() {
  if (!siSteradian_) siSteradian_ = stepkit::units::makeUnit(*design_, stepkit::units::kSteradian);
  return siSteradian_;
}

Entity GUX2STEP::GetGramUnit() {
  if (siGram_) return siGram_;
  Entity u = design_->createComplex({stepkit::entity::mass_unit, stepkit::entity::si_unit});
  u->setEnum(stepkit::attr::name, "gram");
  // The dimensions of an SI unit follow from its name, so the schema derives them and the
  // attribute is marked as derived rather than given a value.
  u->set(stepkit::attr::dimensions, stepkit::Value::derived());
  siGram_ = u;
  return u;
}

// factor is the number of millimetres in one unit: 25.4 for "INCH", 1.0 for "MILLIMETRE".
Entity GUX2STEP::GetConversionBasedLengthUnit(const std::string& name, double factor) {
  return GetConversionBasedUnit(lengthUnits_, {stepkit::entity::length_unit, stepkit::entity::length_measure_with_unit,
                                               "length_measure", &GUX2STEP::GetLengthExponents,
                                               &GUX2STEP::GetMillimetreUnit},
                                name, factor);
}

// factor is the number of radians in one unit, about 0.01745 for "DEGREE".
Entity GUX2STEP::GetConversionBasedPlaneAngleUnit(const std::string& name, double factor) {
  return GetConversionBasedUnit(angleUnits_,
                                {stepkit::entity::plane_angle_unit, stepkit::entity::plane_angle_measure_with_unit,
                                 "plane_angle_measure", &GUX2STEP::GetDimensionlessExponents,
                                 &GUX2STEP::GetRadianUnit},
                                name, factor);
}

// Shared by lengths and angles: kind names the unit and measure entities, the measure's type, and
// the member functions that give the exponents and the base unit. Those make their entities on
// first use, so nothing has to be prepared before the call.
Entity GUX2STEP::GetConversionBasedUnit(std::map<std::pair<std::string, double>, Entity>& made,
                                        const ConversionKind& kind, const std::string& name, double factor) {
  // The factor is part of the key and compared exactly: the same name with another factor is
  // another unit.
  auto key = std::make_pair(name, factor);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  Entity u = design_->createComplex({stepkit::entity::conversion_based_unit, kind.unit});
  made[key] = u;
  u->set(stepkit::attr::name, name);
  u->set(stepkit::attr::dimensions, (this->*kind.exponents)());
  Entity measure = design_->create(kind.measure);
  // The value is a choice among measure types, so the type's name goes with the number: an inch is
  // a length_measure of 25.4 in millimetres.
  measure->setTyped(stepkit::attr::value_component, kind.measureType, factor);
  measure->set(stepkit::attr::unit_component, (this->*kind.baseUnit)());
  u->set(stepkit::attr::conversion_factor, measure);
  return u;
}

// Null when there is no component, its type cannot be read, or it is neither part nor assembly.
// Unlike CreateProduct, it looks up the tolerance for assemblies too.
Entity GUX2STEP::GetRepresentationContext(GxHandle component) {
  int type = 0;
  if (!component || v3_GetComponentType(component, &type) != 0) return nullptr;
  if (type != V3_COMPONENT_PART && type != V3_COMPONENT_ASSEMBLY) return nullptr;
  double tolerance = 0.01;
  if (GxHandle rep = STEPUtil::GetComponentUsedRepresentation(component)) v3_GetCompRepTolCoincOrg(rep, &tolerance);
  return CreateRepresentationContext(component, tolerance);
}

Entity GUX2STEP::CreateRepresentationContext(GxHandle component, double toleranceMm) {
  if (!design_) return nullptr;
  // The file states the tolerance in the context's length unit, so it is scaled before use. The
  // scaled value, not the one in millimetres, is the key below.
  const double scaled = toleranceMm * unit_.GetLengthFactor();
  // Asked again as last time: the units and the uncertainty it named were made then, and the
  // context is the one found.
  const std::int32_t unitKind = unit_.GetUnitKind();
  // The design is compared too, as a context belongs to the design it was made in and must not be
  // given out for another.
  if (lastContext_.context && lastContext_.component == component && lastContext_.scaled == scaled &&
      lastContext_.unitKind == unitKind && lastContext_.design == design_)
    return lastContext_.context;
  const bool inch = unitKind == G2SUnit::kInch;
  Entity length = inch ? GetConversionBasedLengthUnit("INCH", 25.4) : GetConversionBasedLengthUnit("MILLIMETRE", 1.0);
  std::vector<Entity> units{length, GetConversionBasedPlaneAngleUnit("DEGREE", STEPUtil::kRadiansPerDegree),
                            GetSteradianUnit()};
  // The result is not added to the context's units; the call only sees to it that the gram unit
  // exists once densities are converted.
  if (options_->ConvertDensity) GetGramUnit();

  // Keyed without the component: a hundred parts with the same unit and tolerance share one
  // uncertainty, though each has a context of its own.
  auto ukey = std::make_pair(unitKind, scaled);
  Entity uncertainty;
  auto uit = uncertainties_.find(ukey);
  if (uit != uncertainties_.end()) {
    uncertainty = uit->second;
  } else {
    uncertainty = design_->create(stepkit::entity::uncertainty_measure_with_unit);
    uncertainty->set(stepkit::attr::name, "point coincidence tolerance");
    uncertainty->set(stepkit::attr::description,
                     "maximum model space distance between geometric entities at asserted connectivities");
    uncertainty->setTyped(stepkit::attr::value_component, "length_measure", scaled);
    uncertainty->set(stepkit::attr::unit_component, length);
    uncertainties_[ukey] = uncertainty;
  }

  // One lookup both finds and reserves the place. Only a new entry gets a context made and entered
  // in the model store, so repeated requests do not enter it again.
  auto [cit, made] = contexts_.try_emplace(std::make_pair(component, scaled), nullptr);
  if (made) {
    cit->second = CreateGeometricContext({uncertainty}, units);
    modelStore_.SetTopAssemblyContext(model_, component, cit->second);
  }
  Entity context = cit->second;
  lastContext_ = {component, scaled, unitKind, design_, context};
  return context;
}

// One instance of three context types at once, which is why each attribute's key names the type
// that declares it. Uncertainties and units are written in the order given.
Entity GUX2STEP::CreateGeometricContext(const std::vector<Entity>& uncertainties, const std::vector<Entity>& units) {
  // Made for every part: attributes set by keys resolved once.
  static const stepkit::AttrKey kIdentifier(stepkit::entity::representation_context, stepkit::attr::context_identifier),
      kType(stepkit::entity::representation_context, stepkit::attr::context_type),
      kDimension(stepkit::entity::geometric_representation_context, stepkit::attr::coordinate_space_dimension),
      kUncertainty(stepkit::entity::global_uncertainty_assigned_context, stepkit::attr::uncertainty),
      kUnits(stepkit::entity::global_unit_assigned_context, stepkit::attr::units);
  Entity c = design_->createComplex({stepkit::entity::geometric_representation_context,
                                     stepkit::entity::global_uncertainty_assigned_context,
                                     stepkit::entity::global_unit_assigned_context});
  c->set(kIdentifier, "3");
  c->set(kType, "3D");
  c->set(kDimension, 3);
  auto& u = c->newAgg(kUncertainty);
  for (Entity e : uncertainties) u.push(e);
  auto& us = c->newAgg(kUnits);
  for (Entity e : units) us.push(e);
  return c;
}
