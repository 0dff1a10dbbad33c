// Import of a datum target (a datum_target, placed_datum_target_feature included) presented by
// a graphic annotation: its index within its datum, its shape, its sizes with the texts the
// file's formats give them, the label texts and the datum annotation it belongs to.
#pragma once

#include <string>
#include <vector>

#include "S2GPmiConverterBase.h"

class S2GPmiDatumTargetConverter : public S2GPmiConverterBase {
 public:
  using S2GPmiConverterBase::S2GPmiConverterBase;

  // 0 done (a relation that cannot be written is reported), 10 no annotation, 999.
  long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) override;
  // 0 read, 10 no semantic item, 20 no datum target or no target id, 30 no datum, 40 a datum
  // without identification, 999.
  long GetStpSemantic(const ov_TzAnnotationData& data) override;
  // 0 written (single failures are reported), 10 owner or annotation missing, 20 nothing read,
  // 30 the annotation is not a datum target, 999.
  long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) override;
  bool IsSemanticEntity(Entity definition) override;
  int GetPmiKind() override { return V3_ANN_DATUM_TARGET; }
  std::string GetPmiTypeName() override { return "DATUM TARGET"; }
  Entity GetSemanticEntity() override { return Target; }

  // The target's shape by its description: 1 point, 2 line or curve, 3 circle, 4 rectangle,
  // 0 area or anything else.
  static int GetTargetType(const std::string& description);
  // The sizes of the target named as its kind has them ("target length", "target diameter",
  // then "target width"), from the first parameter representation that gives the first one;
  // false when there is none.
  bool GetTargetParameters(Entity target, std::vector<std::string>& texts, std::vector<double>& values,
                           std::vector<int>& decimals, int& unitSystem) const;

  Entity Target = nullptr;
  Entity Datum = nullptr;
  Entity DatumFeature = nullptr;
  int TargetType = 0;
  int Index = 0;
  std::string UpperText;
  std::string LowerText;
  bool HasValue1 = false;
  double Value1 = 0;  // millimetres
  std::string Value1Text;
  bool HasValue2 = false;
  double Value2 = 0;
  std::string Value2Text;
  int Decimal = 2;
  int UnitSystem = 0;
};
