/*
 * Reads the label and related elements of a datum symbol and writes them as STEP entities.
 * GetGuxSemantic fills the label and element list that SetStpSemantic then uses, so it must run
 * first. SetStpSemantic creates the feature, relates it to the datum of its label, and ties the
 * geometry to one or the other. The datum lookup and the writing of geometry usages are static and
 * work on the store alone, so other converters can use them too.
 */
#include "G2SPmiDatumConverter.h"

#include <algorithm>
#include <map>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SShapeAspectCreator.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiDatumConverter::Entity;

// Whoever asks first creates the datum, and later calls with the same label and shape get that
// one. The same label on another shape is another datum. Null means the aspect could not be made,
// and nothing is stored then.
Entity G2SPmiDatumConverter::FindOrCreateDatum(const std::string& label, Entity ofShape, G2SModelStore& store) {
  // Keyed by label and owner shape; the shape's identity stands for the owner.
  const G2SModelStore::DatumKey key(label, reinterpret_cast<GxHandle>(ofShape));
  if (Entity datum = store.GetDatum(key)) return datum;
  Entity datum = G2SShapeAspectCreator().MakeShapeAspect(store, stepkit::entity::datum, ofShape, false);
  if (!datum) return nullptr;
  datum->set(stepkit::attr::identification, label);
  store.SetDatum(key, datum);
  return datum;
}

void G2SPmiDatumConverter::WriteGeometryUsages(G2SModelStore& store, const std::vector<GxHandle>& elements,
                                               const char* description,
                                               const std::function<Entity(Entity item)>& definitionOf) {
  stepkit::Design* design = store.GetDesign();
  if (!design) return;
  // The items written for the geometry, one usage per representation they lie in: one usage
  // may name items of its own representation only.
  std::vector<Entity> order;
  // The map groups the items and the vector keeps the order in which representations were first
  // met. Iterating the map itself would order the output by pointer value, which can change from
  // run to run.
  std::map<Entity, std::vector<Entity>> itemsByRepresentation;
  for (GxHandle element : elements) {
    Entity representation = nullptr;
    Entity item = element ? store.Gux2StpElementGeometricRepresentationItem(element, &representation) : nullptr;
    // Geometry without a written item or representation is left out; if none is left, no usage is
    // written.
    if (!item || !representation) continue;
    auto [it, added] = itemsByRepresentation.try_emplace(representation);
    if (added) order.push_back(representation);
    // Several elements may lead to one item. Dropping the repeat matters for the choice below: two
    // elements with the same item count as a single item.
    if (std::find(it->second.begin(), it->second.end(), item) == it->second.end()) it->second.push_back(item);
  }
  for (Entity representation : order) {
    const std::vector<Entity>& items = itemsByRepresentation[representation];
    const bool single = items.size() == 1;
    Entity usage = design->create(single ? stepkit::entity::geometric_item_specific_usage
                                         : stepkit::entity::item_identified_representation_usage);
    usage->set(stepkit::attr::name, "");
    usage->set(stepkit::attr::description, description);
    // The callback sees the item only when it stands alone; for a set it gets null and must choose
    // a definition without it.
    usage->set(stepkit::attr::definition, definitionOf(single ? items.front() : nullptr));
    usage->set(stepkit::attr::used_representation, representation);
    if (single) {
      usage->set(stepkit::attr::identified_item, items.front());
    } else {
      stepkit::Value set = design->aggregate();
      for (Entity item : items) set.asAggregate()->push(item);
      usage->set(stepkit::attr::identified_item, design->typed("set_representation_item", set));
    }
  }
}

// Each failing stage has its own code, and nothing is stored before the annotation is known to be
// a datum. A missing label is an error, since the datum is found by its label; an empty list of
// related elements is not.
int G2SPmiDatumConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    int flag = 0;
    if (v3_IsAnnDatum(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    bool found = false;
    label_ = ReadAnnotationText(v3_GetDatumLabelString, annotation, &found);
    if (!found) return PMI_STAGE_3;
    related_ = HandleList(annotation, v3_GetAnnRelElem);
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiDatumConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

int G2SPmiDatumConverter::SetStpSemantic(Entity callout, Entity /*shapeAspect*/, bool& created) {
  // without a callout (semantic PMI alone) no placeholder or presentation link is written
  try {
    created = true;
    stepkit::Design& design = *store_->GetDesign();
    if (!callout && related_.empty()) {
      // a datum known only by its label (its targets name it): no feature stands for it
      datum_ = FindOrCreateDatum(label_, shape_, *store_);
      // With neither a callout nor geometry only the datum is written, and datumFeature_ is left
      // unset.
      return datum_ ? 0 : 20;
    }
    // Identified as it is made: by its persistent identifier when those are written.
    const G2SSemanticPmiIdentificationGetter identification(annotation_, options_);
    datumFeature_ = NewShapeAspect(stepkit::entity::datum_feature, "", true,
                                   accessor_->IsConvertPersistentId() ? &identification : nullptr);
    datumFeature_->set(stepkit::attr::name, featureName_);
    // May return a datum that a target or another symbol of the same label and shape already
    // created.
    datum_ = FindOrCreateDatum(label_, shape_, *store_);
    Entity relationship = design.create(stepkit::entity::shape_aspect_relationship);
    relationship->set(stepkit::attr::name, "");
    relationship->set(stepkit::attr::relating_shape_aspect, datumFeature_);
    relationship->set(stepkit::attr::related_shape_aspect, datum_);

    WriteGeometryUsages(*store_, related_, "DATUM", [&](Entity item) {
      // A single plane, curve or point defines the datum itself. Other single items, such as a
      // cylindrical surface, and sets go to the feature, unless the option for the old method
      // sends every single item to the datum.
      const bool toDatum =
          item && ((options_ && options_->UseOldDatumGeometryAssociationMethod) || item->isa(stepkit::entity::plane) ||
                   item->isa(stepkit::entity::curve) || item->isa(stepkit::entity::point));
      return toDatum ? datum_ : datumFeature_;
    });

    FinishSemanticEntity(callout, datumFeature_);
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiDatumConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
