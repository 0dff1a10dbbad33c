#include "G2SPmiNoteConverter.h"

#include <stepkit/stepkit.h>

#include "G2SOptionAccessor.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

int G2SPmiNoteConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    int flag = 0;
    if (v3_IsAnnNote(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    GxHandle label = nullptr;
    int set = 0;
    if (v3_GetNoteLabelText(annotation, &label, &set) != 0 || !set || !label) return PMI_STAGE_3;
    bool found = false;
    text_ = ReadAnnotationText(v3_GetTextString, label, &found);
    if (!found) return PMI_STAGE_4;
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    url_ = ReadAnnotationText(v3_GetNoteURL, annotation);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiNoteConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

int G2SPmiNoteConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  created = false;
  try {
    semanticTexts_.insert(semanticTexts_.begin(), G2SPmiSemanticText{"", text_});
    if (!url_.empty()) semanticTexts_.insert(semanticTexts_.begin(), G2SPmiSemanticText{"URL", url_});
    property_ = CreateSemanticTextProperty(semanticTexts_);
    if (!property_) return PMI_NO_INPUT;
    if (shapeAspect) property_->set(stepkit::attr::definition, shapeAspect);
    Entity placeholder = accessor_->IsAP242Ed2OrLater() ? ConvertPlaceholder(callout) : nullptr;
    CreatePresentationLink(callout, property_, placeholder);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiNoteConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
