#include "S2GPmiAnnotationData.h"

#include <string>
#include <string_view>

#include "PmiVocabulary.h"
#include "S2GPmiConverterBase.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"

namespace {

using Entity = stepkit::Instance*;
constexpr const char* kLinkName = "PMI representation to presentation link";

// Shape aspects the annotation is associated with (not the semantic link, not placeholders).
std::vector<Entity> AssociatedShapeAspects(Entity item) {
  std::vector<Entity> out;
  for (Entity association :
       S2GQuery::UsedIn(item, stepkit::entity::draughting_model_item_association, stepkit::attr::identified_item)) {
    if (association->isa(stepkit::entity::draughting_model_item_association_with_placeholder)) continue;
    // an association without a name (written by some systems) still associates
    if (S2GQuery::Text(association, stepkit::attr::name) == kLinkName) continue;
    Entity definition = association->ref(stepkit::attr::definition);
    if (definition && definition->isa(stepkit::entity::shape_aspect)) out.push_back(definition);
  }
  return out;
}

GxHandle CurrentModel3() {
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  return model3;
}

void DescribeNotSupported(GxHandle annotation, const char* text) {
  if (!annotation) return;
  CheckPmiProperty(v3_SetNotSupportedDescription(annotation, text), annotation, "Not Supported Description");
  ShowMessageLineF(STEP_MSG_WARNING, 0, "PMI kept as text only: %s", text);
}

}  // namespace

int GetPmiKindByName(const char* name) {
  return name ? PmiVocabulary::AnnotationKindOf(name) : 0;
}

int GetPmiKindOfOccurrence(const stepkit::Instance* occurrence) {
  Entity item = occurrence ? occurrence->ref(stepkit::attr::item) : nullptr;
  if (!item || !item->isa(stepkit::entity::geometric_representation_item)) return 0;
  return GetPmiKindByName(S2GQuery::Text(item, stepkit::attr::name).c_str());
}

int GetPmiKindOfCallout(const stepkit::Instance* callout) {
  const stepkit::Aggregate* contents = callout ? callout->agg(stepkit::attr::contents) : nullptr;
  if (!contents) return 0;
  for (Entity element : contents->refs())
    if (int kind = GetPmiKindOfOccurrence(element)) return kind;
  return 0;
}

int GetPmiKindOfSemanticEntity(const stepkit::Instance* entity) {
  if (!entity) return 0;
  if (entity->isa(stepkit::entity::datum_feature)) return V3_ANN_DATUM;
  if (entity->isa(stepkit::entity::datum_target)) return V3_ANN_DATUM_TARGET;
  if (entity->isa(stepkit::entity::geometric_tolerance)) return V3_ANN_GDT;
  if (entity->isa(stepkit::entity::dimensional_size) || entity->isa(stepkit::entity::dimensional_location))
    return V3_ANN_DIMENSION;
  return 0;
}

bool GetStpAnnotationData(ov_TzAnnotationData& out, stepkit::Instance* item) {
  out = ov_TzAnnotationData();
  if (!item) return false;
  if (item->isa(stepkit::entity::annotation_occurrence)) {
    if (item->isa(stepkit::entity::annotation_placeholder_occurrence)) return false;
    std::vector<Entity> planes = S2GQuery::UsedIn(item, stepkit::entity::annotation_plane, stepkit::attr::elements);
    if (planes.size() != 1) {
      CreateNotSupportedModelAnnotation("[annotation occurrence] The number of using annotation planes is wrong.");
      return false;
    }
    out.presentationItems = {item};
    out.annotationPlane = planes.front();
    out.semanticItems = AssociatedShapeAspects(item);
    return true;
  }
  if (!item->isa(stepkit::entity::draughting_callout)) return false;
  std::vector<Entity> planes = S2GQuery::UsedIn(item, stepkit::entity::annotation_plane, stepkit::attr::elements);
  if (planes.size() != 1) {
    CreateNotSupportedModelAnnotation("[draughting callout] The number of using annotation planes is wrong.");
    return false;
  }
  const stepkit::Aggregate* contents = item->agg(stepkit::attr::contents);
  if (!contents) {
    CreateNotSupportedModelAnnotation("[draughting callout] Not have annotation occurrence.");
    return false;
  }
  ov_TzAnnotationData data;
  data.annotationPlane = planes.front();
  data.draughtingCallout = item;
  data.semanticItems = AssociatedShapeAspects(item);
  bool placeholder = false;
  for (Entity element : contents->refs()) {
    if (!element) continue;
    if (element->isa(stepkit::entity::annotation_placeholder_occurrence))
      placeholder = true;
    else
      data.presentationItems.push_back(element);
  }
  if (!data.presentationItems.empty()) {
    out = std::move(data);
    return true;
  }
  if (!placeholder) {
    std::string text =
        "[draughting callout] Not supported annotation occurrence.(" + S2GQuery::Text(item, stepkit::attr::name) + ")";
    CreateNotSupportedModelAnnotation(text.c_str());
  }
  return false;
}

void CreateNotSupportedModelAnnotation(const char* text) {
  GxHandle model = CurrentModel3();
  if (!model || !text) return;
  GxHandle annotation = nullptr;
  if (v3_CreateAnnotation(V3_ANN_NOT_SUPPORTED, model, &annotation) != 0) return;
  DescribeNotSupported(annotation, text);
}

void CreateNotSupportedAnnotation(GxHandle* owner, const char* text) {
  if (!owner || !*owner || !text) return;
  GxHandle annotation = nullptr;
  if (v3_CreateAnnotation3(V3_ANN_NOT_SUPPORTED, *owner, &annotation) != 0) return;
  DescribeNotSupported(annotation, text);
}
