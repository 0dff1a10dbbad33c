// PMI of a product: the annotations tied to its shape, the kind of each and the converter that
// makes it a neutral-model annotation. An annotation that cannot be converted is kept as a
// text-only annotation naming why, so nothing is lost without a trace.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "S2GImportState.h"
#include "S2GModelStore.h"
#include "S2GPmiAnnotationData.h"
#include "S2GPmiConverterBase.h"
#include "S2GPmiDatumTargetConverter.h"
#include "S2GPmiDimensionConverter.h"
#include "S2GPmiGdtConverter.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {

using Entity = stepkit::Instance*;
constexpr const char* kLinkName = "PMI representation to presentation link";
constexpr const char* kDummyCallout = "Dummy Annotation from ORVANE";

void AddOnce(std::vector<Entity>& set, Entity item) {
  if (item && std::find(set.begin(), set.end(), item) == set.end()) set.push_back(item);
}

// The annotation made from a presentation the item links to the semantic entity, when that
// annotation took another semantic item of the presentation as its own: one callout shows
// several (a hole's diameter and depth, a size inside a tolerance frame), and each of the others
// comes in as an annotation of its own, presented by this one. Null when the presentation is not
// converted or its annotation is (or may be) the entity's own.
GxHandle SharedPresenter(const S2GModelStore& store, Entity item, Entity semantic) {
  for (GxHandle annotation : store.GetLinkedElements(item))
    for (Entity association :
         S2GQuery::UsedIn(item, stepkit::entity::draughting_model_item_association, stepkit::attr::identified_item)) {
      if (S2GQuery::Text(association, stepkit::attr::name) != kLinkName) continue;
      Entity other = association->ref(stepkit::attr::definition);
      if (!other || other == semantic) continue;
      for (GxHandle taken : store.GetLinkedElements(other))
        if (taken == annotation) return annotation;
    }
  return nullptr;
}

// The annotation whose presentation shows the semantic entity while carrying another one.
GxHandle SharedPresenterOf(const S2GModelStore& store, Entity semantic) {
  for (Entity association :
       S2GQuery::UsedIn(semantic, stepkit::entity::draughting_model_item_association, stepkit::attr::definition)) {
    if (S2GQuery::Text(association, stepkit::attr::name) != kLinkName) continue;
    if (GxHandle presenter = SharedPresenter(store, association->ref(stepkit::attr::identified_item), semantic))
      return presenter;
  }
  return nullptr;
}

}  // namespace

bool S2G::DesignHoldsPmi(const stepkit::Design& design) {
  // Supertypes of every kind read, each with its subtypes (a complex instance holds them as
  // partials). Asked without noting: the left-out content report must not count these as looked at.
  static const stepkit::EntityName kKinds[] = {
      stepkit::entity::draughting_model,      stepkit::entity::draughting_callout,
      stepkit::entity::annotation_occurrence, stepkit::entity::geometric_tolerance,
      stepkit::entity::dimensional_size,      stepkit::entity::dimensional_location,
      stepkit::entity::datum_feature,         stepkit::entity::datum,
      stepkit::entity::datum_target};
  for (stepkit::EntityName name : kKinds)
    if (design.holds(name)) return true;
  return false;
}

STEP2GUX::DesignDraughtingModels& STEP2GUX::DraughtingModelsOf(const stepkit::Design& design) {
  const auto key = std::make_pair(static_cast<const void*>(&design), design.name());
  auto found = FileDraughtingModels.find(key);
  if (found == FileDraughtingModels.end()) {
    found = FileDraughtingModels.emplace(key, DesignDraughtingModels()).first;
    for (Entity model : design.instancesOf(stepkit::entity::draughting_model))
      if (!model->isa(stepkit::entity::characterized_representation)) AddOnce(found->second.models, model);
  }
  return found->second;
}

std::vector<STEP2GUX::Entity> STEP2GUX::CollectAnnotations(Entity pds) {
  std::vector<Entity> result;
  if (!pds) return result;
  const stepkit::Design& design = pds->design();
  // each model once: its associations tie every one of its annotations to this shape at once
  std::vector<Entity> models;
  for (Entity aspect : S2GQuery::UsedIn(pds, stepkit::entity::shape_aspect, stepkit::attr::of_shape))
    for (Entity association :
         S2GQuery::UsedIn(aspect, stepkit::entity::draughting_model_item_association, stepkit::attr::definition)) {
      Entity model = association->ref(stepkit::attr::used_representation);
      if (model && std::find(models.begin(), models.end(), model) == models.end() &&
          model->isa(stepkit::entity::draughting_model)) {
        models.push_back(model);
        for (Entity item : CollectDraughtingModelAnnotations(model, pds)) AddOnce(result, item);
      }
    }
  // NX ties the annotations of a part to the shape of its instance
  if (result.empty() && run_.sourceCadId == 105) {
    Entity definition = pds->ref(stepkit::attr::definition);
    if (definition && definition->isa(stepkit::entity::product_definition)) {
      for (Entity usage : S2GQuery::UsedIn(definition, stepkit::entity::next_assembly_usage_occurrence,
                                           stepkit::attr::relating_product_definition)) {
        Entity shape = S2GQuery::FirstUser(usage, stepkit::entity::product_definition_shape, stepkit::attr::definition);
        if (!shape) shape = STEPUtil::FindReferencingEntity(usage, stepkit::entity::product_definition_shape);
        if (!shape || shape == pds) continue;
        for (Entity item : CollectAnnotations(shape)) {
          ShowMessageLineF(STEP_MSG_WARNING, 0, "Annotation \"%.200s\" references instance of empty part.",
                           S2GQuery::Text(item, stepkit::attr::name).c_str());
          AddOnce(result, item);
        }
      }
    }
  }
  // a file with one draughting model holds all its annotations there
  const std::vector<Entity>& fileModels = DraughtingModelsOf(design).models;
  if (fileModels.size() == 1)
    for (Entity item : CollectDraughtingModelAnnotations(fileModels.front(), pds)) AddOnce(result, item);
  return result;
}

std::vector<STEP2GUX::Entity> STEP2GUX::CollectDraughtingModelAnnotations(Entity model, Entity pds) {
  std::vector<Entity> result;
  if (!model) return result;
  auto& index = DraughtingModelsOf(model->design()).itemsByShape;
  auto indexed = index.find(model);
  if (indexed == index.end()) {
    indexed = index.emplace(model, std::map<Entity, std::vector<Entity>>()).first;
    std::vector<Entity> associations;
    STEPUtil::CollectReferencingEntities(model, stepkit::entity::draughting_model_item_association, associations);
    for (Entity association : associations) {
      if (S2GQuery::Text(association, stepkit::attr::name) == kLinkName) continue;
      Entity definition = association->ref(stepkit::attr::definition);
      Entity shape = nullptr;
      if (definition && definition->isa(stepkit::entity::shape_aspect))
        shape = definition->ref(stepkit::attr::of_shape);
      else if (definition && definition->isa(stepkit::entity::product_definition_shape))
        shape = definition;
      if (!shape) continue;
      Entity item = association->ref(stepkit::attr::identified_item);
      if (item && item->isa(stepkit::entity::representation_item)) AddOnce(indexed->second[shape], item);
    }
  }
  if (auto items = indexed->second.find(pds); items != indexed->second.end()) result = items->second;
  if (Options->ConvertIndependentAnnotation) {
    if (const stepkit::Aggregate* items = model->agg(stepkit::attr::items)) {
      for (Entity item : items->refs()) {
        if (!item ||
            !(item->isa(stepkit::entity::draughting_callout) || item->isa(stepkit::entity::annotation_occurrence)))
          continue;
        if (item->isa(stepkit::entity::annotation_plane)) {
          if (const stepkit::Aggregate* elements = item->agg(stepkit::attr::elements))
            for (Entity element : elements->refs()) {
              if (!element) continue;
              if (element->isa(stepkit::entity::draughting_callout)
                      ? S2GQuery::Text(element, stepkit::attr::name) != kDummyCallout
                      : element->isa(stepkit::entity::annotation_occurrence))
                Store.AssociatedAnnotations.insert(element);
            }
        } else {
          Store.AssociatedAnnotations.insert(item);
        }
      }
    }
  }
  return result;
}

int32_t STEP2GUX::ConvertAnnotation(Entity item, GxHandle owner) {
  if (!item || !owner) return PMI_NO_INPUT;
  if (!item->isa(stepkit::entity::annotation_occurrence) && !item->isa(stepkit::entity::draughting_callout))
    return PMI_STAGE_2;
  ov_TzAnnotationData data;
  if (!GetStpAnnotationData(data, item) || data.presentationItems.empty()) return PMI_STAGE_3;
  std::unique_ptr<S2GPmiConverterBase> converter(CreatePmiConverter(data.presentationItems.front(), &Store));
  if (!converter) return PMI_STAGE_4;
  return RunPmiConverter(*converter, owner, "STEP2GUX::ConvertAnnotation",
                         [&](GxHandle* annotation) { return converter->Convert(data, owner, annotation); });
}

int32_t STEP2GUX::ConvertSemanticPmi(Entity semantic, GxHandle owner) {
  if (!semantic || !owner) return PMI_NO_INPUT;
  const int kind = GetPmiKindOfSemanticEntity(semantic);
  if (kind == 0) return PMI_STAGE_2;
  std::unique_ptr<S2GPmiConverterBase> converter(
      CreatePmiConverterOfKind(kind, std::string(semantic->typeName()), &Store));
  if (!converter) return PMI_STAGE_4;
  GxHandle presenter = SharedPresenterOf(Store, semantic);
  return RunPmiConverter(*converter, owner, "STEP2GUX::ConvertSemanticPmi", [&](GxHandle* annotation) {
    const long rc = converter->ConvertSemantic(semantic, owner, annotation);
    if (rc == 0 && presenter && *annotation)
      CheckPmiProperty(v3_SetAnnPresentedBy(*annotation, presenter), *annotation, "Presented By");
    return rc;
  });
}

int32_t STEP2GUX::RunPmiConverter(S2GPmiConverterBase& converter, GxHandle owner, const char* caller,
                                  const std::function<long(GxHandle*)>& convert) {
  long result = 999;
  // a converter that throws loses its annotation, not the product's others
  try {
    GxHandle annotation = nullptr;
    result = convert(&annotation);
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", caller);
  }
  if (result != 0) {
    char text[256];
    std::snprintf(text, sizeof text, "PMI(%.200s) convert error.(%ld)", converter.GetPmiTypeName().c_str(), result);
    CreateNotSupportedAnnotation(&owner, text);
    return PMI_STAGE_5;
  }
  return PMI_OK;
}

S2GPmiConverterBase* STEP2GUX::CreatePmiConverter(Entity annotationItem, S2GModelStore* store) {
  if (!annotationItem) return nullptr;
  Entity geometry = annotationItem->ref(stepkit::attr::item);
  if (!geometry || !geometry->isa(stepkit::entity::geometric_representation_item)) return nullptr;
  const std::string name = S2GQuery::Text(geometry, stepkit::attr::name);
  return CreatePmiConverterOfKind(GetPmiKindByName(name.c_str()), name, store);
}

S2GPmiConverterBase* STEP2GUX::CreatePmiConverterOfKind(int kind, const std::string& name, S2GModelStore* store) {
  switch (kind) {
    case V3_ANN_NOTE: return OptionAccessor.IsConvertNote() ? new S2GPmiNoteConverter(store, Options) : nullptr;
    case V3_ANN_DATUM: return OptionAccessor.IsConvertGdt() ? new S2GPmiDatumConverter(store, Options) : nullptr;
    case V3_ANN_DATUM_TARGET:
      return OptionAccessor.IsConvertGdt() ? new S2GPmiDatumTargetConverter(store, Options) : nullptr;
    case V3_ANN_ROUGHNESS:
      return OptionAccessor.IsConvertSurfFinish() ? new S2GPmiRoughnessConverter(store, Options) : nullptr;
    case V3_ANN_GDT: return OptionAccessor.IsConvertGdt() ? new S2GPmiGDTConverter(store, Options) : nullptr;
    case V3_ANN_DIMENSION:
      return OptionAccessor.IsConvertDimension() ? new S2GPmiDimensionConverter(store, Options) : nullptr;
    case V3_ANN_LINE_WELD:
      return OptionAccessor.IsConvertLineWeld() ? new S2GPmiLineWeldConverter(store, Options) : nullptr;
    case V3_ANN_FREE_SYMBOL:
      return OptionAccessor.IsConvertSymbol() ? new S2GPmiFreeSymbolConverter(store, Options) : nullptr;
    default: break;
  }
  char text[260];
  std::snprintf(text, sizeof text, "Not supported type.(%.230s)", name.c_str());
  CreateNotSupportedModelAnnotation(text);
  return nullptr;
}

std::vector<STEP2GUX::Entity> STEP2GUX::CollectSemanticPmi(Entity pds, bool independentPending) {
  std::vector<Entity> found;
  if (!pds) return found;
  // a presentation the top product's pass over independent annotations converts later
  auto pending = [&](Entity item) {
    if (!independentPending) return false;
    if (Store.AssociatedAnnotations.count(item)) return true;
    for (Entity callout : S2GQuery::UsedIn(item, stepkit::entity::draughting_callout, stepkit::attr::contents))
      if (Store.AssociatedAnnotations.count(callout)) return true;
    return false;
  };
  auto reached = [&](Entity semantic) {
    if (Store.LinkedElements.count(semantic)) return true;
    // a presentation of it was converted, even when its semantics did not read, or will be
    for (Entity association :
         S2GQuery::UsedIn(semantic, stepkit::entity::draughting_model_item_association, stepkit::attr::definition)) {
      if (S2GQuery::Text(association, stepkit::attr::name) != kLinkName) continue;
      Entity item = association->ref(stepkit::attr::identified_item);
      if (!item) continue;
      if (pending(item)) return true;
      // a converted presentation whose annotation carries another of its semantic items
      // reaches this one only as its presenter
      if (Store.LinkedElements.count(item) && !SharedPresenter(Store, item, semantic)) return true;
    }
    // a datum feature whose datum a converted tolerance already made an annotation of
    if (semantic->isa(stepkit::entity::datum_feature))
      for (Entity relation :
           S2GQuery::UsedIn(semantic, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect))
        if (Entity datum = relation->ref(stepkit::attr::related_shape_aspect);
            datum && Store.LinkedElements.count(datum))
          return true;
    return false;
  };
  auto add = [&](Entity entity) {
    if (GetPmiKindOfSemanticEntity(entity) != 0 && !reached(entity)) AddOnce(found, entity);
  };
  // what a tolerance may apply to: the shape itself, its aspects and its dimensions
  std::vector<Entity> targets{pds};
  for (Entity aspect : S2GQuery::UsedIn(pds, stepkit::entity::shape_aspect, stepkit::attr::of_shape)) {
    add(aspect);
    targets.push_back(aspect);
    for (Entity size : S2GQuery::UsedIn(aspect, stepkit::entity::dimensional_size, stepkit::attr::applies_to)) {
      add(size);
      targets.push_back(size);
    }
    for (const char* side : {"relating_shape_aspect", "related_shape_aspect"})
      for (Entity location : S2GQuery::UsedIn(aspect, stepkit::entity::dimensional_location, side)) {
        add(location);
        targets.push_back(location);
      }
  }
  for (Entity target : targets)
    for (Entity tolerance :
         S2GQuery::UsedIn(target, stepkit::entity::geometric_tolerance, stepkit::attr::toleranced_shape_aspect))
      add(tolerance);
  // datums before the kinds that refer to them, then in file order
  auto rank = [](Entity e) {
    const int kind = GetPmiKindOfSemanticEntity(e);
    return kind == V3_ANN_DATUM ? 0 : kind == V3_ANN_DIMENSION ? 1 : kind == V3_ANN_GDT ? 2 : 3;
  };
  std::stable_sort(found.begin(), found.end(), [&](Entity a, Entity b) {
    return std::make_pair(rank(a), a->id()) < std::make_pair(rank(b), b->id());
  });
  return found;
}

std::set<STEP2GUX::Entity> STEP2GUX::GetItemShapeAspects(Entity item) {
  std::set<Entity> out;
  for (Entity usage :
       S2GQuery::UsedIn(item, stepkit::entity::geometric_item_specific_usage, stepkit::attr::identified_item)) {
    Entity definition = usage->ref(stepkit::attr::definition);
    if (definition && definition->isa(stepkit::entity::shape_aspect)) out.insert(definition);
  }
  return out;
}
