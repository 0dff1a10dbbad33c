#include "G2SPmiGdtConverter.h"

#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiGDTConverter::Entity;

std::string G2SPmiGDTConverter::PmiGeometryType() {
  try {
    int type = 0, set = 0;
    if (!annotation_ || v3_GetGdtType(annotation_, 0, &type, &set) != 0 || !set) return "general tolerance";
    return PmiVocabulary::ToleranceKindText(type);
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGDTConverter::PmiGeometryType");
    return "general tolerance";
  }
}

int G2SPmiGDTConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    int flag = 0, rows = 0, set = 0;
    if (v3_IsAnnGdt(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    if (v3_GetGdtNumRows(annotation, &rows, &set) != 0 || !set || rows <= 0) return PMI_STAGE_3;
    rows_.clear();
    for (int i = 0; i < rows; ++i) {
      G2SGDTRow row(annotation, i, unit_, accessor_);
      if (row.GetGuxGdtSemantic() == 0) rows_.push_back(row);
    }
    // A frame without a readable row has no semantics to write.
    if (rows_.empty()) return PMI_STAGE_3;
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGDTConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

int G2SPmiGDTConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  compositeCount_ = 0;
  try {
    stepkit::Design& design = *store_->GetDesign();
    Entity first = nullptr, previous = nullptr;
    tolerances_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      Entity tolerance = nullptr;
      if (rows_[i].LoadGeometricTolerance(shape_, shapeAspect, store_, &tolerance) != 0 || !tolerance) {
        ReportPropertyLoss(("Geometric Tolerance Row " + std::to_string(i + 1)).c_str());
        continue;
      }
      if (!first) first = tolerance;
      tolerances_.push_back(tolerance);
      if (previous) {
        // The rows of a composite frame, each refining the one above it.
        Entity relationship = design.create(stepkit::entity::geometric_tolerance_relationship);
        relationship->set(stepkit::attr::name, "composite");
        relationship->set(stepkit::attr::description, "");
        relationship->set(stepkit::attr::relating_geometric_tolerance, previous);
        relationship->set(stepkit::attr::related_geometric_tolerance, tolerance);
        ++compositeCount_;
      }
      previous = tolerance;
    }
    semantic_ = first;
    if (!first) return PMI_OK;
    created = true;
    FinishSemanticEntity(callout, first, tolerances_);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGDTConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
