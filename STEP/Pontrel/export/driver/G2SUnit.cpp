#include "G2SUnit.h"

#include <cmath>

#include "gux.h"

namespace {
bool Near(double ratio) { return std::fabs(ratio - 1.0) < 1e-6; }
}  // namespace

std::int32_t G2SUnit::LengthValueToUnitKind(double u) {
  if (Near(u * 1000.0)) return kMicrometre;
  if (Near(u)) return kMillimetre;
  if (Near(u / 10.0)) return kCentimetre;
  if (Near(u / 1000.0)) return kMetre;
  if (Near(u / 25.4)) return kInch;
  if (Near(u / 304.8)) return kFoot;
  return kNone;
}

std::int32_t G2SUnit::GetLengthUnitKind(GxHandle owner) const {
  if (options_->LengthUnit == 0) return kMillimetre;
  if (options_->LengthUnit == 1) return kInch;
  if (!owner) return kMillimetre;
  return GetOwnerLengthUnitKind(owner);
}

std::int32_t G2SUnit::GetOwnerLengthUnitKind(GxHandle owner) const {
  double value = 0.0;
  int rc = 1;
  if (GxHandle rep = v3_CastElementOwnerToCompRep(owner))
    rc = v3_GetCompRepLengthUnit(rep, &value);
  else if (GxHandle tree = v3_CastElementOwnerToOccTree(owner))
    rc = v3_GetOccTreeLengthUnit(tree, &value);
  if (rc != 0) {
    value = 0.0;
    if (ax_GetModelOrgUnit(ax_GetModel(), &value) != 0) return kNone;
  }
  return LengthValueToUnitKind(value);
}

double G2SUnit::GetLengthFactor() const { return unitKind_ == kInch ? 1.0 / 25.4 : 1.0; }
std::int32_t G2SUnit::GetAreaUnitCode() const { return unitKind_ == kInch ? 14 : 11; }
std::int32_t G2SUnit::GetVolumeUnitCode() const { return unitKind_ == kInch ? 19 : 16; }

KovAnUnitType G2SUnit::GetAnnotationUnitSystem(GxHandle annotation) const {
  if (!annotation) return KovAnUnitNone;
  if (!options_->ConvertPmiValueUnitSystem) {
    if (options_->LengthUnit == 0) return KovAnUnitMillimetre;
    if (options_->LengthUnit == 1) return KovAnUnitInch;
  }
  // The neutral-model library has no annotation queries yet (requested): no unit system can
  // be read from the annotation or its owner.
  return GetOwnerUnitSystem(annotation);
}

KovAnUnitType G2SUnit::GetOwnerUnitSystem(GxHandle /*annotation*/) const { return KovAnUnitNone; }
