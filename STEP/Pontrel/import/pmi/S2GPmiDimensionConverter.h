// Import of a semantic dimension (dimensional_size or dimensional_location, angular ones
// included) presented by a graphic annotation: its kind, nominal value, limits, plus-minus
// tolerance, fit classes and modifiers, with the units and display formats the file gives them.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "S2GPmiConverterBase.h"

class S2GPmiDimensionConverter : public S2GPmiConverterBase {
 public:
  using S2GPmiConverterBase::S2GPmiConverterBase;

  // 0 done (failures of single properties are reported), 10 no annotation, 999.
  long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) override;
  // 0 read, 10 no semantic item, 20 neither kind of dimension, 30 value or limits unreadable,
  // 40 tolerance unreadable, 999.
  long GetStpSemantic(const ov_TzAnnotationData& data) override;
  // 0 written (single failures are reported), 10 owner or annotation missing, 20 the annotation
  // is not a dimension, 999.
  long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) override;
  bool IsSemanticEntity(Entity definition) override;
  int GetPmiKind() override { return V3_ANN_DIMENSION; }
  std::string GetPmiTypeName() override { return "DIMENSION"; }
  Entity GetSemanticEntity() override { return SizeEntity ? SizeEntity : LocationEntity; }

  // Nominal value, limits, notes and modifiers of the dimension (the size or location entity):
  // 0 (also when nothing is found), 10 no entity, 20 not a dimension, 50 value, 70 lower limit,
  // 80 upper limit unreadable, 999.
  long GetDimensionValue(Entity characteristic);
  // Its plus-minus tolerance or fit: 0 (also without one), 10, 20 as above, 30 no upper bound,
  // 40 no lower bound, 50 upper, 60 lower bound unreadable, 70 a fit without its variances,
  // 80 a range of another kind, 999.
  long GetDimensionToleranceValue(Entity characteristic);
  // Code of a dimension modifier's text; 0 for any text not known.
  static int GetModifierCode(std::string_view text);

  Entity SizeEntity = nullptr;
  Entity LocationEntity = nullptr;
  std::string CharacteristicName;
  // The characteristic's name where it says more than the type (the sides of a distance, the
  // sizes of a torus); empty otherwise.
  std::string DetailedName;
  // A location measured from its relating side (directed_dimensional_location).
  bool Directed = false;
  int DimensionType = 0;
  int StandardType = 0;  // 1 envelope requirement, 2 independency
  bool Basic = false;
  bool Reference = false;
  bool HasValue = false;
  double Value = 0;  // millimetres or degrees
  bool ValueZeroFlag = true;
  std::string ValueText;
  int ValueDecimals = 2;
  int UnitSystem = 0;
  int ToleranceRepType = 0;  // 1 symmetric, 2 deviations, 4 limits
  double ToleranceUpper = 0, ToleranceLower = 0;
  std::string ToleranceUpperText, ToleranceLowerText, PlusMinusText;
  std::string ShaftClassText, HoleClassText;
  bool HasLimits = false;
  double UpperLimit = 0, LowerLimit = 0;
  std::string UpperLimitText, LowerLimitText;
  int ToleranceDecimals = 2;
  bool UpperZeroFlag = true, LowerZeroFlag = true;
  std::set<int> ModifierCodes;
  int SymbolType = 0;
  std::string DimensionSuffix;

 private:
  void SetKind(Entity entity, bool size);
  // One warning, and the loss in the model's log, for a dimension measured along a path: the
  // model keeps its sides, not the path.
  void ReportPathNotKept(GxHandle annotation) const;
};
