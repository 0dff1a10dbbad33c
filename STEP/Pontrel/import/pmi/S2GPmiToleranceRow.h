// One row of a tolerance frame read from STEP: one geometric_tolerance with its type, value,
// zone (form, projection, maximum value, unequal disposition, unit basis), modifiers and datum
// reference frame, kept as a plain record until the tolerance converter writes it into the
// neutral model.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "PmiVocabulary.h"
#include "ov_TzStepToVztOpt.h"

class S2GModelStore;
namespace stepkit {
class Instance;
}

// One datum reference of a row: a compartment of the datum system or an element of a common
// datum list.
struct S2GRefDatum {
  using Entity = stepkit::Instance*;
  int Material = 0;            // 1 maximum, 2 least material requirement
  unsigned Modifier = 0;       // 0x1 free state, 0x800 orientation
  unsigned Diameter = 0;       // 0x1 pitch, 0x2 major, 0x4 minor diameter
  unsigned Section = 0;        // 0x1 any cross section, 0x2 any longitudinal section
  unsigned Situation = 0;      // 0x1 point, 0x2 line, 0x4 plane
  unsigned DatumModifier = 0;  // 0x1 contacting feature, 0x2 distance variable, 0x10 translation
  unsigned Freedom = 0;        // 0x1 .. 0x20 degrees of freedom x, y, z, u, v, w
  Entity Datum = nullptr;      // the datum named, when it has an identification
  Entity Reference = nullptr;  // the entity read
  std::vector<S2GRefDatum> Children;  // a common datum list, in its order
};

class S2GGDTRow {
 public:
  using Entity = stepkit::Instance*;
  // Indices of the modifier words.
  using Word = PmiVocabulary::ModifierWord;

  S2GGDTRow(S2GModelStore* store, const ov_TzStepToVztOpt* options, Entity tolerance)
      : Tolerance(tolerance), store_(store), options_(options) {}
  virtual ~S2GGDTRow() = default;
  S2GGDTRow(const S2GGDTRow&) = default;
  S2GGDTRow& operator=(const S2GGDTRow&) = default;

  // 0 read; 10 no tolerance, 30 magnitude without value, 40 a tolerance zone failed,
  // 50 maximum upper tolerance, 60 displacement, 70 unit size, 80 second unit size without
  // value, 999.
  long GetStpGdtSemantic();
  // The datum reference frame of a tolerance with datum reference, in either form.
  void GetDatumReferenceFrame();
  // Form and projection of a zone: 0, 10 no zone, 999.
  long GetToleranceZone(Entity zone);
  // Colours the faces that end a projected zone: 0, 10 none given, 999.
  long SetColorToProjectionEndFace(Entity projectionEnd);
  // Type code 1..14 of the tolerance's class; 0 for none or for two classes at once.
  static int GetGdtType(Entity tolerance);
  // Fills a record whose Reference is set: 0, 10 not a datum reference, 20 met before in the
  // same walk. An element the lists below it name again is left out there: the walk is linear
  // in the file, however the lists share their elements.
  static long GetStpDatumReference(S2GRefDatum& record);
  static void GetRefDatumModifiers(Entity reference, S2GRefDatum& record);
  static constexpr int kMaxCommonDatumDepth = 4;

  Entity Tolerance = nullptr;
  int GdtType = 0;
  bool HasValue = false;  // the magnitude is optional
  double Value = 0;       // millimetres
  int Decimal = 2;
  int UnitSystem = 0;
  int ZonePrefix = 0;  // the symbol of a cylindrical or circular (diameter) or spherical zone
  bool Projected = false;
  double ProjectedValue = 0;
  std::string ProjectedValueText;
  int ProjectedDecimal = 2;
  double MaximumValue = 0;
  std::string MaximumValueText;
  int MaximumDecimal = 2;
  int Disposition = 0;
  double UnequalValue = 0;
  std::string UnequalValueText;
  int UnequalDecimal = 2;
  unsigned Words[PmiVocabulary::kModifierWordCount] = {};
  bool SeparateRequirement = false;
  bool RestrictedZone = false;
  double UnitSize = 0;
  bool HasSecondUnitSize = false;
  double SecondUnitSize = 0;
  int AreaType = 0;
  // One inner list per compartment of the datum system, in order; empty for a compartment
  // that is missing or not a datum reference.
  std::vector<std::vector<S2GRefDatum>> DatumReferences;
  int ZoneScope = 0;  // 1 all around, 2 all over

 private:
  static long GetStpDatumReference(S2GRefDatum& record, int depth, std::unordered_set<Entity>& met);
  int RoundingRule() const;
  S2GModelStore* store_;
  const ov_TzStepToVztOpt* options_;
};
