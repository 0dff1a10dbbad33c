// One row of a tolerance frame of a geometric-tolerance annotation (kind 104): one geometric
// tolerance with its kind, value, zone, modifiers and datum reference frame. The row reads
// itself from the annotation store into plain fields (GetGuxGdtSemantic) and writes itself as
// one AP242 geometric tolerance, the complex instance of geometric_tolerance with the kind and
// property subtypes it needs (LoadGeometricTolerance, G2SPmiGdtWriter.cpp).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "PmiVocabulary.h"
#include "gux_types.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SOptionAccessor;
class G2SUnit;
struct ov_TzVztToStepOpt;

class G2SGDTRow {
 public:
  using Entity = stepkit::Instance*;

  // One datum of a compartment. A reference with children is a common datum (A-B); its own
  // label is then empty. Codes are positions in the list of simple datum reference modifiers
  // (PmiVocabulary::DatumReferenceModifiers), kept in ascending order.
  struct DatumReference {
    std::string Label;
    std::set<int> Codes;
    std::vector<DatumReference> Children;
    bool operator==(const DatumReference&) const = default;
  };
  using Compartment = std::vector<DatumReference>;
  using Frame = std::vector<Compartment>;

  // What a unit basis suffix ("/25", "/25X50", "/#{square}25", ...) gives.
  struct UnitBasis {
    int AreaType = PmiVocabulary::kAreaNone;  // a PmiVocabulary::ZoneArea
    double Size = 0.0;
    std::string SizeText;
    bool HasSecond = false;
    double Second = 0.0;
    std::string SecondText;
  };

  G2SGDTRow(GxHandle annotation, int row, G2SUnit* unit, const G2SOptionAccessor* accessor);
  virtual ~G2SGDTRow() = default;
  G2SGDTRow(const G2SGDTRow&) = default;
  G2SGDTRow& operator=(const G2SGDTRow&) = default;

  // 0, 10 (no annotation or a negative row), 20 (kind not readable), 30 (value not readable),
  // 999 (exception).
  int GetGuxGdtSemantic();

  // Writes the row (see G2SPmiGdtWriter.cpp): 0 with the tolerance, or 10 (no shape), 20 (the
  // kind has no AP242 form), 30 (magnitude not made), 40 (a kind that needs datums has
  // none), 50 (datum system not made), 60/70 (unit size), 80/90 (second unit size), 999.
  int LoadGeometricTolerance(Entity shape, Entity tolerancedAspect, G2SModelStore* store, Entity* tolerance);

  // The geometric_tolerance_modifier values of the row for the protocol written, in the order
  // they are written. Values the protocol's schema lacks are left out and named in dropped.
  std::vector<const char*> GetGdtModifiers(std::vector<const char*>* dropped = nullptr) const;

  // Suffix parsers; false (and nothing set) when the text does not hold what they look for.
  static bool ParseUnequallyDisposedZone(const std::string& suffix, double& value, std::string& text);
  static bool ParseUnitSize(const std::string& suffix, UnitBasis& basis);
  // Area kind of a restricted zone type of the model; kAreaNone when it has none here.
  static int AreaTypeOfRestrictedZone(int zoneType, bool ap242Ed2OrLater);
  // Modifier codes of one reference datum of the model.
  static std::set<int> GetRefDatumModifiers(GxHandle refDatum);
  // The FNV-1a hash of a frame (the datum-system cache key's hash).
  static std::uint64_t HashFrame(const Frame& frame);

  int GetType() const { return type_; }
  int GetZoneType() const { return zoneType_; }
  const Frame& GetDatumReferenceFrame() const { return frame_; }
  Entity GetTolerance() const { return tolerance_; }
  double GetValue() const { return value_; }
  const UnitBasis& GetUnitBasis() const { return basis_; }
  bool HasUnitSize() const { return hasUnitSize_; }
  bool HasUnequalZone() const { return hasUnequal_; }
  double GetUnequalValue() const { return unequalValue_; }

 private:
  int GetGuxDatumSystem(GxHandle cell, Compartment& references) const;
  static DatumReference GetRefDatumReference(GxHandle refDatum, int depth);
  Entity CreateDatumSystem(Entity shape, G2SModelStore& store) const;
  Entity CreateDatumReference(const char* type, const DatumReference& reference, Entity shape,
                              G2SModelStore& store, int depth) const;
  Entity Qualifier(G2SModelStore& store, const std::string& text, double value, int decimals) const;
  Entity CreateLengthMeasure(G2SModelStore& store, const std::string& text, double value, int decimals,
                             bool item) const;
  void CreateToleranceZone(Entity tolerance, Entity shape, G2SModelStore& store) const;

  GxHandle annotation_ = nullptr;
  int row_ = 0;
  const ov_TzVztToStepOpt* options_ = nullptr;
  const G2SOptionAccessor* accessor_ = nullptr;
  G2SUnit* unit_ = nullptr;
  Entity tolerance_ = nullptr;
  std::string featureName_;
  int type_ = 0;
  double value_ = 0.0;
  int decimals_ = -1;
  int unitSystem_ = 0;
  std::string prefix_;
  std::string suffix_;
  std::string lowerText_;
  bool projected_ = false;
  double projectedLength_ = 0.0;
  std::string projectedText_;
  int projectedDecimals_ = -1;
  int modifier_ = 0;
  int conditional_ = 0;
  int association_ = 0;
  int referenceAssociation_ = 0;
  int referenceAssociationParameter_ = 0;
  int continuous_ = 0;
  int diameter_ = 0;
  int section_ = 0;
  bool hasMaximum_ = false;
  double maximumValue_ = 0.0;
  std::string maximumText_;
  int maximumDecimals_ = -1;
  int disposition_ = 0;
  bool hasUnequal_ = false;
  double unequalValue_ = 0.0;
  std::string unequalText_;
  int unequalDecimals_ = -1;
  bool hasUnitSize_ = false;
  UnitBasis basis_;
  int restrictedZoneType_ = 0;
  Frame frame_;
  int zoneType_ = 0;
};
