#include "G2SPmiNoteConverter.h"

#include <stepkit/stepkit.h>

#include "G2SOptionAccessor.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"

int G2SPmiNoteConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return 10;
  try {
    int flag = 0;
    if (v3_IsAnnNote(annotation, &flag) != 0 || !flag) return 20;
    GxHandle label = nullptr;
    int set = 0;
    if (v3_GetNoteLabelText(annotation, &label, &set) != 0 || !set || !label) return 30;
    bool found = false;
    text_ = ReadAnnotationText(v3_GetTextString, label, &found);
    if (!found) return 40;
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    url_ = ReadAnnotationText(v3_GetNoteURL, annotation);
    return 0;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiNoteConverter::GetGuxSemantic");
    return 999;
  }
}

int G2SPmiNoteConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  created = false;
  try {
    semanticTexts_.insert(semanticTexts_.begin(), G2SSemanticTextEntry{"", text_});
    if (!url_.empty()) semanticTexts_.insert(semanticTexts_.begin(), G2SSemanticTextEntry{"URL", url_});
    property_ = CreateSemanticTextProperty(semanticTexts_);
    if (!property_) return 10;
    if (shapeAspect) property_->set("definition", shapeAspect);
    Entity placeholder = accessor_->IsAP242Ed2OrLater() ? ConvertPlaceholder(callout) : nullptr;
    CreatePresentationLink(callout, property_, placeholder);
    return 0;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiNoteConverter::SetStpSemantic");
    return 999;
  }
}
