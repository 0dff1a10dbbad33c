#include "G2SPmiPresentationOnlyConverter.h"

#include <stepkit/stepkit.h>

#include "G2SOptionAccessor.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"
#include "PmiVocabulary.h"

namespace {

struct Member {
  int kind;
  const char* typeName;       // GetPmiTypeName
  const char* qualifiedName;  // class name in messages
  int (*test)(GxHandle, int*);
};

const Member kMembers[] = {
    {V3_ANN_ROUGHNESS, "ROUGHNESS", "G2SPmiRoughnessConverter", v3_IsAnnRoughness},
    {V3_ANN_LOCATOR, "LOCATOR", "G2SPmiLocatorConverter", v3_IsAnnLocator},
    {V3_ANN_SPOT_WELD, "SPOT WELD", "G2SPmiSpotWeldConverter", v3_IsAnnSpotWeld},
    {V3_ANN_LINE_WELD, "LINE WELD", "G2SPmiLineWeldConverter", v3_IsAnnLineWeld},
    {V3_ANN_TABLE, "TABLE", "G2SPmiTableConverter", nullptr},
    {V3_ANN_GRAPHIC_PMI, "GRAPHIC DATA PMI", "G2SPmiGraphicPMIConverter", v3_IsAnnGraphicDataPmi},
};

const Member* MemberOf(int kind) {
  for (const Member& m : kMembers)
    if (m.kind == kind) return &m;
  return nullptr;
}

void ReportException(int kind, const char* method) {
  const Member* m = MemberOf(kind);
  ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s::%s", m ? m->qualifiedName : "G2SPmiConverterBase", method);
}

}  // namespace

G2SPmiPresentationOnlyConverter::G2SPmiPresentationOnlyConverter(int kind, G2SModelStore* store,
                                                                 const G2SOptionAccessor* accessor, G2SUnit* unit,
                                                                 G2SPoint* points)
    : G2SPmiConverterBase(store, accessor, unit, points), kind_(kind) {}

bool G2SPmiPresentationOnlyConverter::IsPresentationOnlyKind(int kind) { return MemberOf(kind) != nullptr; }

const char* G2SPmiPresentationOnlyConverter::GetPmiTypeName() const {
  const Member* m = MemberOf(kind_);
  return m ? m->typeName : "";
}

const char* G2SPmiPresentationOnlyConverter::GraphicPmiGeometryType(int graphicKind) {
  return PmiVocabulary::AnnotationKindNameToWrite(graphicKind);
}

std::string G2SPmiPresentationOnlyConverter::PmiGeometryType() {
  if (kind_ != V3_ANN_GRAPHIC_PMI) return PmiVocabulary::AnnotationKindNameToWrite(kind_);
  try {
    int graphicKind = 0, set = 0;
    if (v3_GetGraphicDataPmiAnnType(annotation_, &graphicKind, &set) != 0 || !set) return "general note";
    return GraphicPmiGeometryType(graphicKind);
  } catch (...) {
    ReportException(kind_, "PmiGeometryType");
    return "general note";
  }
}

int G2SPmiPresentationOnlyConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    const Member* m = MemberOf(kind_);
    if (!m) return PMI_STAGE_2;
    if (m->test) {
      int flag = 0;
      if (m->test(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    }
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    return PMI_OK;
  } catch (...) {
    ReportException(kind_, "GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

int G2SPmiPresentationOnlyConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  created = false;
  const bool table = kind_ == V3_ANN_TABLE;
  if (!callout && !table) return PMI_NO_INPUT;
  try {
    if (semanticTexts_.empty()) return PMI_OK;
    property_ = CreateSemanticTextProperty(semanticTexts_);
    if (!property_) return table ? 20 : 0;
    if (shapeAspect) property_->set(stepkit::attr::definition, shapeAspect);
    Entity placeholder = table && accessor_->IsAP242Ed2OrLater() ? ConvertPlaceholder(callout) : nullptr;
    CreatePresentationLink(callout, property_, placeholder);
    return PMI_OK;
  } catch (...) {
    ReportException(kind_, "SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
