// The output length unit of the component being written (millimetre or inch) and the unit
// codes and annotation unit systems derived from it.
#pragma once

#include <cstdint>

#include "gux_types.h"
#include "ov_TzVztToStepOpt.h"

// Unit system of an annotation in the neutral model.
enum KovAnUnitType : std::int32_t {
  KovAnUnitNone = 0,
  KovAnUnitMicrometre = 1,
  KovAnUnitMillimetre = 2,
  KovAnUnitCentimetre = 3,
  KovAnUnitMetre = 4,
  KovAnUnitInch = 5,
  KovAnUnitFoot = 6,
};

class G2SUnit {
 public:
  // Unit kinds, numbered as the STEP unit types.
  static constexpr std::int32_t kNone = 0;
  static constexpr std::int32_t kMillimetre = 2;
  static constexpr std::int32_t kCentimetre = 3;
  static constexpr std::int32_t kMetre = 4;
  static constexpr std::int32_t kInch = 5;
  static constexpr std::int32_t kFoot = 6;
  static constexpr std::int32_t kMicrometre = 7;

  explicit G2SUnit(const ov_TzVztToStepOpt* options) : options_(options) {}
  virtual ~G2SUnit() = default;

  std::int32_t GetLengthUnitKind(GxHandle owner) const;
  std::int32_t GetOwnerLengthUnitKind(GxHandle owner) const;
  // Kind of a length value in millimetres per unit (0 when not recognised).
  static std::int32_t LengthValueToUnitKind(double unitMm);

  std::int32_t GetUnitKind() const { return unitKind_; }
  void SetUnitKind(std::int32_t kind) { unitKind_ = kind; }

  double GetLengthFactor() const;
  // Millimetres per unit of the geometry being written: a part keeps its coordinates in the
  // length unit its file had, recorded on its representation; placements are in millimetres.
  void SetSourceUnit(double mmPerUnit) { sourceUnit_ = mmPerUnit > 0.0 ? mmPerUnit : 1.0; }
  double GetSourceUnit() const { return sourceUnit_; }
  // From a coordinate of the model to the output length unit.
  double GetGeometryFactor() const { return sourceUnit_ * GetLengthFactor(); }
  std::int32_t GetAreaUnitCode() const;
  std::int32_t GetVolumeUnitCode() const;
  KovAnUnitType GetAnnotationUnitSystem(GxHandle annotation) const;
  KovAnUnitType GetOwnerUnitSystem(GxHandle annotation) const;

 private:
  const ov_TzVztToStepOpt* options_;
  std::int32_t unitKind_ = 0;
  double sourceUnit_ = 1.0;
};
