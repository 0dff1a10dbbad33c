// Semantic properties of datums and notes read from the entity their presentation is linked to.
#include <algorithm>
#include <exception>

#include "S2GModelStore.h"
#include "S2GPmiAnnotationData.h"
#include "S2GPmiConverterBase.h"
#include "S2GPropertyValue.h"
#include "S2GStepQuery.h"
#include "S2GUserAttribute.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;
// ConvertRelatingDatum compares association names with this text exactly; an association under
// another name is passed over even if it joins the same two entities.
constexpr const char* kLinkName = "PMI representation to presentation link";
}  // namespace

// Does nothing when the option is off or either side is null. Both passes write through one
// setter, so what they find ends up on the same annotation.
void S2GPmiConverterBase::ConvertUserAttributes(Entity semantic, GxHandle annotation) const {
  if (!Options || !Options->XConvertUserProperty || !semantic || !annotation) return;
  S2GAttributeUdaSetter setter(annotation);
  S2GUdaConverter converter(&setter);
  converter.ConvertUdaByName(semantic, converter.ExcludedName.c_str());
  converter.ConvertUda(semantic, false);
}

// ---- datum ---------------------------------------------------------------------------------

Entity GetDatumFeatureOfDatum(Entity datum) {
  if (!datum) return nullptr;
  // The relationship runs from the feature (relating) to the datum (related), so the feature is
  // reached by searching backwards from the datum. The first datum_feature found wins; other
  // relating aspects, such as a datum_target, are stepped over.
  for (Entity relation :
       S2GQuery::UsedIn(datum, stepkit::entity::shape_aspect_relationship, stepkit::attr::related_shape_aspect)) {
    Entity feature = relation->ref(stepkit::attr::relating_shape_aspect);
    if (feature && feature->isa(stepkit::entity::datum_feature)) return feature;
  }
  return nullptr;
}

// Returns null when an input is missing or the annotation cannot be created. Once it exists it is
// returned even if a property could not be set.
GxHandle CreateDatumAnnotation(GxHandle* owner, Entity datum) {
  if (!owner || !*owner || !datum) return nullptr;
  GxHandle annotation = nullptr;
  if (v3_CreateAnnotation3(V3_ANN_DATUM, *owner, &annotation) != 0 || !annotation) return nullptr;
  // A datum without identification still gets its annotation, just without a label.
  if (std::optional<std::string_view> id = datum->str(stepkit::attr::identification))
    v3_SetDatumLabelString(annotation, std::string(*id).c_str());
  // made from the datum alone, without presentation: an export writes it as semantics
  CheckPmiProperty(v3_SetAnnOriginType(annotation, 13), annotation, "Origin Type");
  return annotation;
}

bool S2GPmiDatumConverter::IsSemanticEntity(Entity definition) {
  // a presentation may be linked to the datum itself rather than to its feature
  return definition && (definition->isa(stepkit::entity::datum_feature) || definition->isa(stepkit::entity::datum));
}

// Accepts a link to the datum itself or to its feature and finds the other end from there. The
// members are assigned only after a non-empty identification is found, so a failed read leaves
// them as they were. STAGE_2 means the item is neither kind, STAGE_3 a feature with no datum,
// STAGE_4 a datum without identification.
long S2GPmiDatumConverter::GetStpSemantic(const ov_TzAnnotationData& data) {
  try {
    Entity item = GetSemanticItem(data);
    if (!item) return PMI_NO_INPUT;
    if (item->isa(stepkit::entity::datum)) {
      std::string id = S2GQuery::Text(item, stepkit::attr::identification);
      if (id.empty()) return PMI_STAGE_4;
      // May be null when no datum_feature points at the datum. That is no failure here:
      // SetGuxSemantic and ConvertRelation both fall back on the datum.
      DatumFeature = GetDatumFeatureOfDatum(item);
      Datum = item;
      Identification = id;
      FrameCode = 3;
      return PMI_OK;
    }
    if (!item->isa(stepkit::entity::datum_feature)) return PMI_STAGE_2;
    // Same relationship as in GetDatumFeatureOfDatum, followed the other way: the feature is the
    // relating side and the datum the related one.
    for (Entity relation :
         S2GQuery::UsedIn(item, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect)) {
      Entity datum = relation->ref(stepkit::attr::related_shape_aspect);
      if (!datum || !datum->isa(stepkit::entity::datum)) continue;
      std::string id = S2GQuery::Text(datum, stepkit::attr::identification);
      // The first datum related to the feature decides. If it has no identification the read ends
      // here and later relations are not tried.
      if (id.empty()) return PMI_STAGE_4;
      DatumFeature = item;
      Datum = datum;
      Identification = id;
      FrameCode = 3;
      return PMI_OK;
    }
    return PMI_STAGE_3;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDatumConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

// Needs a successful GetStpSemantic first, since without Datum it stops at STAGE_2. Nothing is
// written until the annotation has been confirmed to be a datum; after that a property that fails
// goes through CheckPmiProperty and the result is still PMI_OK.
long S2GPmiDatumConverter::SetGuxSemantic(GxHandle* owner, GxHandle* annotation) {
  try {
    if (!owner || !*owner || !annotation || !*annotation) return PMI_NO_INPUT;
    if (!Datum) return PMI_STAGE_2;
    int flag = 0;
    // A failed query and a negative answer end the same way, so a handle of another type is left
    // untouched.
    if (v3_IsAnnDatum(*annotation, &flag) != 0 || !flag) return PMI_STAGE_3;
    if (FrameCode != 0) CheckPmiProperty(v3_SetDatumFrame(*annotation, FrameCode), *annotation, "Frame");
    if (!Identification.empty())
      CheckPmiProperty(v3_SetDatumLabelString(*annotation, Identification.c_str()), *annotation, "Label String");
    // User attributes are taken from one entity: the feature if there is one, otherwise the datum.
    ConvertUserAttributes(DatumFeature ? DatumFeature : Datum, *annotation);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDatumConverter::SetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

// Replaces each datum in the list by the features that stand for it, then leaves the linking to
// the base class. For example, the fallback list {DatumFeature, Datum} shrinks to DatumFeature
// alone, because the datum resolves to the same feature and the duplicate is dropped.
long S2GPmiDatumConverter::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  try {
    if (!annotation || !*annotation) return PMI_NO_INPUT;
    std::vector<Entity> given = shapeAspects;
    // without associated aspects the datum feature and the datum say what is meant
    if (given.empty()) {
      if (DatumFeature) given.push_back(DatumFeature);
      if (Datum) given.push_back(Datum);
    }
    // a datum names no geometry of its own: this annotation's feature does, or, presented
    // through the datum alone, the features that establish it
    std::vector<Entity> aspects;
    // Drops nulls and repeated aspects while keeping the order of first appearance. The loop below
    // passes null entries here on purpose, so the null test must stay.
    auto add = [&aspects](Entity aspect) {
      if (aspect && std::find(aspects.begin(), aspects.end(), aspect) == aspects.end()) aspects.push_back(aspect);
    };
    for (Entity aspect : given) {
      if (!aspect || !aspect->isa(stepkit::entity::datum)) {
        add(aspect);
      } else if (aspect == Datum && DatumFeature) {
        add(DatumFeature);
      } else {
        // Unlike GetDatumFeatureOfDatum this collects every matching relation, and it takes datum
        // targets as well, since a datum can be established by several of them.
        for (Entity relation :
             S2GQuery::UsedIn(aspect, stepkit::entity::shape_aspect_relationship, stepkit::attr::related_shape_aspect))
          if (Entity feature = relation->ref(stepkit::attr::relating_shape_aspect);
              feature && (feature->isa(stepkit::entity::datum_feature) || feature->isa(stepkit::entity::datum_target)))
            add(feature);
      }
    }
    // An empty list is not an error: the base conversion is skipped and the annotation simply
    // stays without related elements. A failure in the base class is logged and does not change
    // the result.
    if (!aspects.empty() && S2GPmiConverterBase::ConvertRelation(aspects, annotation) != 0)
      LogPmiPropertyLoss(*annotation, "Relation");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDatumConverter::ConvertRelation");
    return PMI_EXCEPTION;
  }
}

// Walks from a datum to the presentation linked to it and converts that into a datum annotation.
// Null means that no usable presentation was found or that an exception was reported.
GxHandle S2GPmiConverterBase::ConvertRelatingDatum(GxHandle* owner, Entity datum) {
  try {
    if (!owner || !datum) return nullptr;
    for (Entity association :
         S2GQuery::UsedIn(datum, stepkit::entity::draughting_model_item_association, stepkit::attr::definition)) {
      if (S2GQuery::Text(association, stepkit::attr::name) != kLinkName) continue;
      Entity item = association->ref(stepkit::attr::identified_item);
      if (!item || !item->isa(stepkit::entity::representation_item)) continue;
      // The condition is true for items to skip. A callout is judged by its own kind; anything
      // else must first be an annotation_occurrence before its kind is asked for.
      if (item->isa(stepkit::entity::draughting_callout)
              ? GetPmiKindOfCallout(item) != V3_ANN_DATUM
              : !item->isa(stepkit::entity::annotation_occurrence) || GetPmiKindOfOccurrence(item) != V3_ANN_DATUM)
        continue;
      ov_TzAnnotationData data;
      // Unreadable presentation data does not end the search; the next association gets its turn.
      if (!GetStpAnnotationData(data, item)) continue;
      S2GPmiDatumConverter converter(Store, Options);
      GxHandle annotation = nullptr;
      // The search ends with this presentation whatever Convert reports. The handle starts as
      // null, so the caller gets null if Convert does not fill it.
      converter.Convert(data, *owner, &annotation);
      return annotation;
    }
    return nullptr;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::ConvertRelatingDatum");
    return nullptr;
  }
}

// ---- note ----------------------------------------------------------------------------------

bool S2GPmiNoteConverter::IsSemanticEntity(Entity definition) {
  if (!definition || !definition->isa(stepkit::entity::property_definition)) return false;
  // the user-defined attribute form, or the "semantic text" property our export writes
  return IsUserDefinedAttribute(definition) || S2GQuery::Text(definition, stepkit::attr::name) == "semantic text";
}

// Reads the note from the descriptive items of the property's representation. The members are set
// only after the text item and its description have been found.
long S2GPmiNoteConverter::GetStpSemantic(const ov_TzAnnotationData& data) {
  try {
    Entity item = GetSemanticItem(data);
    if (!item) return PMI_NO_INPUT;
    if (!item->isa(stepkit::entity::property_definition)) return PMI_STAGE_2;
    Entity representation = GetPropertyRepresentation(item);
    if (!representation) return PMI_STAGE_3;
    Entity text = nullptr, url = nullptr;
    if (const stepkit::Aggregate* items = representation->agg(stepkit::attr::items)) {
      for (Entity member : items->refs()) {
        if (!member || !member->isa(stepkit::entity::descriptive_representation_item)) continue;
        std::optional<std::string_view> name = member->str(stepkit::attr::name);
        if (!name) continue;
        // The note text is the item whose name is present but empty, and the link is the one named
        // "URL". An item with no name at all was skipped above, so unset and empty must not be
        // merged. The first item of each kind wins.
        if (!text && name->empty()) text = member;
        if (!url && *name == "URL") url = member;
      }
    }
    if (!text) return PMI_STAGE_4;
    std::optional<std::string_view> description = text->str(stepkit::attr::description);
    // Only an unset description fails. An empty one is accepted, and SetGuxSemantic then creates
    // the text annotation without a string.
    if (!description) return PMI_STAGE_5;
    PropertyDefinition = item;
    NoteText = std::string(*description);
    if (url) Url = S2GQuery::Text(url, stepkit::attr::description);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiNoteConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiNoteConverter::SetGuxSemantic(GxHandle* owner, GxHandle* annotation) {
  try {
    if (!owner || !*owner || !annotation || !*annotation) return PMI_NO_INPUT;
    int flag = 0;
    if (v3_IsAnnNote(*annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    GxHandle text = nullptr;
    // The text is an annotation of its own under the same owner and is attached to the note as its
    // label. If it cannot be created, the URL and origin type below are still written.
    CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_TEXT, *owner, &text), *annotation, "Note Text");
    if (text) {
      if (!NoteText.empty()) CheckPmiProperty(v3_SetTextString(text, NoteText.c_str()), *annotation, "Text String");
      CheckPmiProperty(v3_SetNoteLabelText(*annotation, text), *annotation, "Label Text");
    }
    // a link is kept also when the note has no text of its own
    if (!Url.empty()) CheckPmiProperty(v3_SetNoteURL(*annotation, Url.c_str()), *annotation, "URL");
    CheckPmiProperty(v3_SetAnnOriginType(*annotation, 13), *annotation, "Origin type");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiNoteConverter::SetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

// Given aspects take precedence. Without them the relation comes from what the property describes,
// which needs PropertyDefinition from an earlier GetStpSemantic.
long S2GPmiNoteConverter::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  try {
    if (!annotation || !*annotation) return PMI_NO_INPUT;
    if (!shapeAspects.empty()) {
      if (S2GPmiConverterBase::ConvertRelation(shapeAspects, annotation) != 0) LogPmiPropertyLoss(*annotation, "Relation");
      return PMI_OK;
    }
    if (!PropertyDefinition) return PMI_STAGE_2;
    Entity definition = PropertyDefinition->ref(stepkit::attr::definition);
    if (!definition) return PMI_STAGE_3;
    if (definition->isa(stepkit::entity::shape_aspect)) {
      if (S2GPmiConverterBase::ConvertRelation({definition}, annotation) != 0)
        LogPmiPropertyLoss(*annotation, "Relation");
      return PMI_OK;
    }
    // a note on the product as a whole relates to nothing in particular
    if (definition->isa(stepkit::entity::product_definition)) return PMI_OK;
    // The property describes something that is neither a shape aspect nor a product definition, so
    // there is no geometry to look up.
    return PMI_STAGE_4;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiNoteConverter::ConvertRelation");
    return PMI_EXCEPTION;
  }
}
