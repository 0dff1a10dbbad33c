// A geometric-tolerance annotation (kind 104): one AP242 geometric tolerance per row of its
// tolerance frame (G2SGDTRow), the rows of a composite frame chained by "composite"
// relationships, and the first tolerance linked to the annotation's presentation.
#pragma once

#include <string>
#include <vector>

#include "G2SPmiConverterBase.h"
#include "G2SPmiToleranceRow.h"

class G2SPmiGDTConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiGDTConverter() override = default;

  // The first row's kind ("straightness" ... "total runout"), else "general tolerance".
  std::string PmiGeometryType() override;
  // 0, 10 (null), 20 (not a tolerance), 30 (no row, or none readable), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (null callout), 999. created: a tolerance was written.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  bool IsAllAroundZone() const override { return !rows_.empty() && rows_.front().GetZoneType() == 1; }
  bool IsAllOverZone() const override { return !rows_.empty() && rows_.front().GetZoneType() == 2; }
  const char* GetPmiTypeName() const override { return "GDT"; }
  int GetPmiKind() const override { return V3_ANN_GDT; }
  Entity GetSemanticEntity() const override { return semantic_; }
  // Every row's tolerance of the frame, each identified on its own.
  std::vector<Entity> GetIdentifiedSemanticEntities() const override { return tolerances_; }

  const std::vector<G2SGDTRow>& GetRows() const { return rows_; }
  int GetCompositeCount() const { return compositeCount_; }

 private:
  Entity semantic_ = nullptr;
  std::vector<Entity> tolerances_;  // of the rows written, in order
  std::vector<G2SGDTRow> rows_;
  int compositeCount_ = 0;
};
