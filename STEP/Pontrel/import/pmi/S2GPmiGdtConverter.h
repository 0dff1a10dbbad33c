// Import of a geometric tolerance into a neutral-model tolerance annotation (type 104): one row
// per tolerance of the frame (a composite frame is a chain of tolerances related as
// "composite"), each with its type, value, zone, modifiers and datum reference frame, the
// datums linked to their datum annotations, and the toleranced geometry as related elements.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "S2GPmiConverterBase.h"
#include "S2GPmiToleranceRow.h"

class S2GPmiGDTConverter : public S2GPmiConverterBase {
 public:
  using S2GPmiConverterBase::S2GPmiConverterBase;

  // 0 done (single failures are reported), 10 no annotation, 999.
  long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) override;
  // The tolerance the presentation is linked to: ReadFrame's codes, 10 no semantic item.
  long GetStpSemantic(const ov_TzAnnotationData& data) override;
  // The whole frame of a tolerance (any row of it): 0, 20 not a tolerance, 30 the top row,
  // 40 a later row unreadable, 999. Also serves tolerances that have no presentation.
  long ReadFrame(Entity tolerance);
  // 0 written (single failures are reported), 10 owner or annotation missing, 20 the annotation
  // is not a tolerance, 999.
  long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) override;
  bool IsSemanticEntity(Entity definition) override;
  // Links every tolerance of the frame, not only the top one, to the annotation.
  void RegisterLinks(const ov_TzAnnotationData& data, GxHandle* annotation) override;
  int GetLeaderZoneType() override { return Rows.empty() ? 0 : Rows.front().ZoneScope; }
  int GetPmiKind() override { return V3_ANN_GDT; }
  std::string GetPmiTypeName() override { return "GDT"; }
  Entity GetSemanticEntity() override { return Tolerance; }

  // Fills one reference datum from its record: 0, 10 a datum without identification.
  long CreateAXRefDatumRefDatumsAndDatums(const S2GRefDatum& record, GxHandle refDatum, GxHandle* owner,
                                          GxHandle annotation, int depth = 0);
  // The next (lower) and the previous (upper) row of a composite frame; null at its end.
  static Entity GetRelatedTolerance(Entity tolerance);
  static Entity GetRelatingTolerance(Entity tolerance);
  // Runs of rows of one type, as (first row, length), for runs longer than one row.
  static std::vector<std::pair<int, int>> GetRowSpans(const std::vector<int>& types);

  Entity Tolerance = nullptr;  // the top row's tolerance
  std::vector<S2GGDTRow> Rows;
};
