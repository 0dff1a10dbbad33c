/*
 * Turns one neutral-model annotation into STEP entities: a callout with its annotation plane, the
 * shape aspects it refers to, its semantics, and the associations that tie these together. Convert
 * drives the work and stores its arguments in members, which the helper methods then read, so
 * those helpers depend on Convert having set them. What differs between kinds of annotation is
 * reached through virtual calls, chiefly GetGuxSemantic to read and SetStpSemantic to write.
 * ConvertStackAnnotation is a separate pass over many annotations; it works from the callouts that
 * Convert left in each ov_TzAnnotationData.
 */
#include "G2SPmiConverterBase.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPersistentId.h"
#include "G2SPmiKinds.h"
#include "G2SPmiPlaceholderConverter.h"
#include "G2SPmiRefPlane.h"
#include "G2SPoint.h"
#include "G2SShapeAspectCreator.h"
#include "G2SStyle.h"
#include "G2SUdaConverter.h"
#include "G2SUnit.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiConverterBase::Entity;

namespace {

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

}  // namespace

// A null owner or member is ignored, so callers may pass the result of a failed creation. An
// attribute that is set but holds no aggregate is left as it is, and the member is not added.
void AppendTo(Entity owner, std::string_view attribute, Entity member) {
  if (!owner || !member) return;
  const stepkit::Value* value = owner->get(attribute);
  if (!value || value->isUnset())
    owner->newAgg(attribute).push(member);
  else if (stepkit::Aggregate* list = const_cast<stepkit::Value*>(value)->asAggregate())
    list->push(member);
}

// Any failure gives an empty string with found set to false: a null handle, a getter error, an
// unset value or a length of zero. A caller that must tell a missing text from a present one can
// therefore rely on found.
std::string ReadAnnotationText(int (*getter)(GxHandle, char**, int*, int*), GxHandle handle, bool* found) {
  if (found) *found = false;
  char* text = nullptr;
  // The guard is given the address of the pointer while that is still null, so it covers the
  // buffer the getter stores later. The string returned below is a copy made before the guard goes
  // out of scope.
  AxFreeGuard<char> guard(&text);
  int length = 0, set = 0;
  if (!handle || getter(handle, &text, &length, &set) != 0 || !set || length <= 0 || !text) return {};
  if (found) *found = true;
  return std::string(text, static_cast<std::size_t>(length));
}

// The element is reached in two steps, from annotation to its Vzt3 attribute and from there to the
// element; a null at either step ends in null.
GxHandle GetAnnotationElement(GxHandle annotation) {
  if (!annotation) return nullptr;
  GxHandle attribute3 = v3_GetVzt3Attribute(annotation);
  return attribute3 ? v3_CastAttributeToElement(attribute3) : nullptr;
}

// The pointers are kept, not owned, and must outlive the converter. A null accessor is tolerated
// here and leaves options_ null; Convert refuses to run without an accessor, but options_ is still
// tested wherever it is used.
G2SPmiConverterBase::G2SPmiConverterBase(G2SModelStore* store, const G2SOptionAccessor* accessor, G2SUnit* unit,
                                         G2SPoint* points)
    : store_(store),
      options_(accessor ? accessor->GetOptions() : nullptr),
      accessor_(accessor),
      unit_(unit),
      points_(points) {}

// With the feature name FCF1 and the property Semantic Properties the message reads "FCF1: Failed
// to convert PMI property [Semantic Properties]."; without a feature name the prefix and its colon
// are dropped.
void G2SPmiConverterBase::ReportPropertyLoss(const char* property) const {
  std::string text = featureName_.empty() ? std::string() : featureName_ + ": ";
  text += std::string("Failed to convert PMI property [") + property + "].";
  ShowMessageLine(STEP_MSG_WARNING, 1, text.c_str());
}

// The aspect is attached to shape_, so Convert must have stored the shape before this is called. A
// null description is written as an empty string.
Entity G2SPmiConverterBase::NewShapeAspect(std::string_view type, const char* description, bool productDefinitional,
                                           const G2SIModelIdentificationStringGetter* identification) {
  return G2SShapeAspectCreator().MakeShapeAspect(*store_, type, shape_, productDefinitional,
                                                 description ? description : "", identification);
}

std::vector<Entity> G2SPmiConverterBase::GetIdentifiedSemanticEntities() const {
  Entity entity = GetSemanticEntity();
  return entity ? std::vector<Entity>{entity} : std::vector<Entity>{};
}

// Needs the annotation's element as the source of the attributes and its owner component as the
// key for the tally; if either is missing, nothing is written and the counts come back empty.
G2SUdaCounts G2SPmiConverterBase::ConvertUserAttributes(Entity definition, GxHandle annotation) {
  GxHandle element = GetAnnotationElement(annotation);
  GxHandle owner = GetAnnotationOwnerComponent(annotation);
  if (!definition || !element || !owner || !options_) return {};
  const G2SUdaGetterFromVzt3 attributes(element);
  G2SUdaConverter converter(store_, &attributes, context_, options_->AP214RepresentationItemFormat,
                            options_->ConvertUDAMeasureAttribute);
  // The annotation's own identity names it: its attributes get no identifiers of their own.
  const G2SUdaCounts counts = converter.Convert(definition, false);
  // An annotation that yielded no attributes leaves the tallies untouched, so its component gets
  // no entry on its account.
  if (counts.Total() > 0) AddUdaCounts(store_->UdaTallies[owner], &G2SUdaTally::PmiCount, counts);
  return counts;
}

namespace {

// Entities a characterized_definition can hold, as semantic entities of PMI are written.
bool IsCharacterizedDefinition(Entity entity) {
  // The null test comes first, which lets FinishSemantics pass on whatever GetSemanticEntity
  // returns.
  return entity &&
         (entity->isa(stepkit::entity::shape_aspect) || entity->isa(stepkit::entity::shape_aspect_relationship) ||
          entity->isa(stepkit::entity::dimensional_size) || entity->isa(stepkit::entity::geometric_tolerance));
}

}  // namespace

// The anchor depends on created, as reported by SetStpSemantic, while identifiers and user
// attributes are handled for a reused semantic entity too. accessor_ is used without a test
// because Convert has already rejected a null one.
void G2SPmiConverterBase::FinishSemantics(bool created) {
  if (created && options_ && options_->WriteUuidInAnchorSection) {
    const G2SFreeStringIdentificationGetter name(featureName_);
    G2SPersistentIdConverter(&name).AddAnchor(GetSemanticEntity());
  }
  if (accessor_->IsConvertPersistentId()) {
    const G2SSemanticPmiIdentificationGetter identification(annotation_, options_);
    // The order of the conditions matters: an entity already identified is passed over before
    // anything is written, and an entity is recorded as identified only once its identifier was
    // written.
    for (Entity entity : GetIdentifiedSemanticEntities())
      if (entity && !store_->IdentifiedEntities.count(entity) &&
          WriteUniquePersistentId(*store_, identification, {entity}))
        store_->AddIdentifiedEntity(entity);
  }
  if (options_ && options_->XConvertUserProperty && accessor_->IsAP242Ed2OrLater()) {
    Entity definition = GetSemanticEntity();
    if (IsCharacterizedDefinition(definition)) ConvertUserAttributes(definition, annotation_);
  }
}

bool G2SPmiConverterBase::HasPmiGeometry() { return !HandleList(annotation_, v3_GetGraphicDataElem).empty(); }

// The order is: decide whether there is something to show, write the callout and its plane,
// collect the aspects, write the semantics, then link callout and definition. Each step uses
// results of the earlier ones. State such as placeholderTried_ and semanticTextProperties_ is not
// reset here, which is why a converter object serves a single annotation.
int G2SPmiConverterBase::Convert(Entity shape, GxHandle annotation, Entity draughtingModel, Entity context,
                                 ov_TzAnnotationData& data) {
  if (!shape || !annotation || !draughtingModel || !context || !store_ || !store_->GetDesign() || !accessor_ ||
      !points_)
    return PMI_STAGE_1;
  try {
    ShowMessageLine(STEP_MSG_INFO, 1, "G2SPmiConverterBase::Convert BEGIN");
    annotation_ = annotation;
    shape_ = shape;
    draughtingModel_ = draughtingModel;
    context_ = context;
    stepkit::Design& design = *store_->GetDesign();
    featureName_ = ReadAnnotationText(v3_GetAnnFeatureName, annotation);

    // Gives the warning and the result code together, so that each early exit can be written as
    // "return skip()".
    auto skip = [&]() {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "Annotation doesn't have graphic presentation. Skipped (%s).",
                       featureName_.c_str());
      return PMI_STAGE_2;
    };
    const bool graphics = HasPmiGeometry();
    // The road is looked up only for an annotation without graphics. With graphics it keeps this
    // starting value, which leads into the callout branch below.
    G2SNoGraphicRoad road = G2SNoGraphicRoad::Placeholder;
    if (!graphics) {
      road = GetNoGraphicRoad(*accessor_, annotation, GetPmiKind(), !semanticPartDisabled_);
      if (road == G2SNoGraphicRoad::Skip) return skip();
    }

    // The callout's contents are filled as the presentation is written: an element is listed
    // only for what exists. A callout must show something: without graphics its placeholder
    // (from AP242 edition 2 on) is what it shows; without one the semantic entities stand alone
    // where the kind has them, and the annotation is skipped otherwise.
    Entity callout = nullptr;
    if (road != G2SNoGraphicRoad::SemanticOnly) {
      callout = design.create(stepkit::entity::draughting_callout);
      callout->set(stepkit::attr::name, featureName_);
      callout->newAgg(stepkit::attr::contents);
      Entity occurrence = nullptr;
      if (graphics) ConvertTessellatedPresentation(&occurrence);
      // The occurrence has to be in the contents before any placeholder is made, because
      // ConvertPlaceholder takes its names from the first element there.
      if (occurrence) AppendTo(callout, stepkit::attr::contents, occurrence);
      // The edition is tested first, so before edition 2 ConvertPlaceholder is not called. When an
      // occurrence exists no placeholder is made at this point; FinishSemanticEntity can still add
      // one later.
      if (!occurrence && (!accessor_->IsAP242Ed2OrLater() || !ConvertPlaceholder(callout))) {
        // The callout would have nothing in its contents, so it is taken out of the design again.
        // The pointer must be cleared with it, since the rest of the method tests callout to
        // choose its path.
        design.remove(callout);
        callout = nullptr;
        // Graphics that were present but could not be converted lead to a skip even for a kind
        // whose semantics could stand alone.
        if (graphics || semanticPartDisabled_ || !HasSemanticsWithoutCallout(GetPmiKind())) return skip();
      }
    }
    // An annotation without callout has its semantics read in the second condition here, and
    // leaves data.draughtingCallout unassigned; ConvertStackAnnotation passes over annotations
    // whose callout is null.
    if (callout) {
      WriteCalloutPlane(callout, data);
    } else if (GetGuxSemantic(annotation) != 0) {
      // semantics alone, and none to write: nothing is left of the annotation
      ShowMessageLineF(STEP_MSG_WARNING, 1, "Does not have semantic entity.(%s)", featureName_.c_str());
      return skip();
    }

    // The shape aspect the presentation is associated with; without a callout only a kind whose
    // semantics stand on it gets one.
    const bool needsAspect = callout || SemanticsUseShapeAspect();
    std::vector<Entity> aspects;
    if (needsAspect) ConvertCrossHighlightingElement(shape, aspects);

    // without a callout the semantics were read above
    bool writeSemantics = !callout;
    // Disabling the semantic part, or failing to read it, costs only the semantics: the callout
    // already written stays and is still associated with its aspect.
    if (callout && !semanticPartDisabled_) {
      if (GetGuxSemantic(annotation) != 0)
        ShowMessageLineF(STEP_MSG_WARNING, 1, "Does not have semantic entity.(%s)", featureName_.c_str());
      else
        writeSemantics = true;
    }

    Entity definition = nullptr;
    Entity aspect = nullptr;
    // A zone over the whole part refers to the shape itself. No aspect is made, so SetStpSemantic
    // receives a null aspect and nothing is added to semanticItems.
    if (IsAllOverZone()) {
      definition = shape;
    } else if (needsAspect) {
      aspect = AssociatedAspect(aspects, &definition);
      if (aspect) data.semanticItems.push_back(aspect);
    }

    if (writeSemantics) {
      bool created = false;
      // A nonzero result means failure. With a callout the loss is only reported and Convert goes
      // on to PMI_OK, while semanticEntityCreated_ keeps its initial false.
      if (SetStpSemantic(callout, aspect, created) != 0) {
        ReportPropertyLoss("Semantic Properties");
        // without a callout the semantics were all there was to write
        if (!callout) return PMI_STAGE_3;
      } else {
        semanticEntityCreated_ = created;
        FinishSemantics(created);
      }
    }

    if (accessor_->IsConvertPersistentId()) ConvertRelatedPersistentIds();
    // Comes last because it needs both ends. The empty name sets this association apart from the
    // named links that CreatePresentationLink writes.
    if (callout) CreateDraughtingModelItemAssociation("", callout, definition);
    ShowMessageLine(STEP_MSG_INFO, 1, "G2SPmiConverterBase::Convert END");
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiConverterBase::Convert");
    return PMI_EXCEPTION;
  }
}

void G2SPmiConverterBase::WriteCalloutPlane(Entity callout, ov_TzAnnotationData& data) {
  stepkit::Design& design = *store_->GetDesign();
  data.draughtingCallout = callout;
  // Recorded so that another annotation, presented by this one, can find the callout in
  // FinishSemanticEntity. For that the presenting annotation must be converted first.
  store_->SetAnnotationCallout(annotation_, callout);

  G2SPmiRefPlane refPlane(annotation_);
  Entity placement = nullptr;
  refPlane.CreateStepAxis2Placement3D(*points_, featureName_.c_str(), &placement);
  Entity plane = design.create(stepkit::entity::plane);
  plane->set(stepkit::attr::name, featureName_);
  plane->set(stepkit::attr::position, placement);
  Entity annotationPlane = design.create(stepkit::entity::annotation_plane);
  annotationPlane->set(stepkit::attr::name, featureName_);
  annotationPlane->newAgg(stepkit::attr::elements).push(callout);
  stepkit::Aggregate& planeStyles = annotationPlane->newAgg(stepkit::attr::styles);
  // The style is optional: without a style store or a fill style the aggregate is still there, but
  // empty.
  if (G2SStyleStore* styles = G2SStyle::GetStyleStore(store_))
    if (Entity fill = styles->GetFillAreaStyleAssignment()) planeStyles.push(fill);
  annotationPlane->set(stepkit::attr::item, plane);
  data.annotationPlane = annotationPlane;
  AppendTo(draughtingModel_, stepkit::attr::items, annotationPlane);

  // Ties the callout to the draughting model as an item that can itself be characterized. It is
  // kept in a member so that derived kinds can get at it through GetItemWithinRepresentation.
  Entity within = design.create(stepkit::entity::characterized_item_within_representation);
  within->set(stepkit::attr::name, featureName_);
  within->set(stepkit::attr::description, "");
  within->set(stepkit::attr::item, callout);
  within->set(stepkit::attr::rep, draughtingModel_);
  itemWithinRepresentation_ = within;
}

// Besides the pattern case the choice goes by the number of aspects: three give one group over the
// three, one is used directly, and none leads to a new aspect described by GetPmiTypeName.
// Whatever is chosen is returned and also stored as the definition.
Entity G2SPmiConverterBase::AssociatedAspect(const std::vector<Entity>& aspects, Entity* definition) {
  Entity aspect = nullptr;
  // The assignment inside the condition is intended: a null pattern falls through to the choice by
  // count. An all-around zone skips the pattern attempt, and needs at least two aspects to keep
  // its modifier.
  if (!IsAllAroundZone() && (aspect = CreatePatternShapeAspect())) {
    // a pattern of features keeps its features
  } else if (aspects.size() >= 2) {
    aspect = CreateMultipleElementShapeAspect(aspects);
  } else if (aspects.size() == 1) {
    aspect = aspects.front();
    if (IsAllAroundZone())
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "GDT with All Around modifier only has one related element. The modifier will be "
                       "dropped when converted to STEP. (%s)",
                       featureName_.c_str());
  } else {
    aspect = NewShapeAspect(stepkit::entity::shape_aspect, GetPmiTypeName());
    if (IsAllAroundZone())
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "GDT with All Around modifier has no related elements. The modifier will be dropped "
                       "when converted to STEP. (%s)",
                       featureName_.c_str());
  }
  *definition = aspect;
  return aspect;
}

// A missing item, definition or draughting model gives null and creates nothing, so callers may
// pass on unresolved entities. The placeholder decides the entity type, and its attribute is set
// only on the type made for it.
Entity G2SPmiConverterBase::CreateDraughtingModelItemAssociation(const char* name, Entity item, Entity definition,
                                                                 Entity placeholder) {
  if (!item || !definition || !draughtingModel_) return nullptr;
  stepkit::Design& design = *store_->GetDesign();
  Entity association = design.create(placeholder ? stepkit::entity::draughting_model_item_association_with_placeholder
                                                 : stepkit::entity::draughting_model_item_association);
  if (!association) return nullptr;
  association->set(stepkit::attr::name, name ? name : "");
  association->set(stepkit::attr::description, "");
  association->set(stepkit::attr::definition, definition);
  association->set(stepkit::attr::used_representation, draughtingModel_);
  association->set(stepkit::attr::identified_item, item);
  if (placeholder) association->set(stepkit::attr::annotation_placeholder, placeholder);
  return association;
}

bool G2SPmiConverterBase::CreatePresentationLink(Entity callout, Entity definition, Entity placeholder) {
  // Readers that know no placeholder (XDE among them) find the link only in its plain form:
  // it is written first, and the placeholder form beside it names the placeholder.
  const char* name = "PMI representation to presentation link";
  // Without a placeholder this one association is the whole link; with one, a second association
  // follows and both must succeed for the result to be true.
  if (!CreateDraughtingModelItemAssociation(name, callout, definition)) return false;
  return !placeholder || CreateDraughtingModelItemAssociation(name, callout, definition, placeholder) != nullptr;
}

void G2SPmiConverterBase::FinishSemanticEntity(Entity callout, Entity semantic,
                                               const std::vector<Entity>& alsoPresented) {
  // The placeholder is requested with the annotation's own callout, before a presenter's callout
  // may take its place below. ConvertPlaceholder returns null for a null callout, so a borrowed
  // callout is not given a placeholder by this annotation.
  Entity placeholder = accessor_->IsAP242Ed2OrLater() ? ConvertPlaceholder(callout) : nullptr;
  if (!semanticTexts_.empty())
    if (Entity property = CreateSemanticTextProperty(semanticTexts_))
      property->set(stepkit::attr::definition, semantic);
  if (!callout) {
    // one callout showing several semantic items: the presenting annotation was written first
    GxHandle presenter = nullptr;
    int set = 0;
    if (v3_GetAnnPresentedBy(annotation_, &presenter, &set) == 0 && set && presenter)
      callout = store_->GetAnnotationCallout(presenter);
  }
  // If no presenter was found either, the callout is still null and no link is written; the
  // semantic entity and its text property remain.
  CreatePresentationLink(callout, semantic, placeholder);
  // The main entity may also appear in this list; it is passed over because it was linked just
  // above.
  for (Entity other : alsoPresented)
    if (other && other != semantic) CreatePresentationLink(callout, other, placeholder);
}

Entity G2SPmiConverterBase::CreateSemanticTextProperty(const std::vector<G2SPmiSemanticText>& entries) {
  if (entries.empty()) return nullptr;
  stepkit::Design& design = *store_->GetDesign();
  // A property of descriptive items, one per entry: its name the key, its text the value.
  Entity property = design.create(stepkit::entity::property_definition);
  property->set(stepkit::attr::name, "semantic text");
  property->set(stepkit::attr::description, "");
  Entity representation = design.create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, "semantic text");
  stepkit::Aggregate& items = representation->newAgg(stepkit::attr::items);
  for (const G2SPmiSemanticText& entry : entries) {
    Entity item = design.create(stepkit::entity::descriptive_representation_item);
    item->set(stepkit::attr::name, entry.Key);
    item->set(stepkit::attr::description, entry.Value);
    items.push(item);
  }
  representation->set(stepkit::attr::context_of_items, context_);
  // The property does not refer to its items directly: this entity joins the property to the
  // representation that holds them. Two entries thus give one property, one representation and two
  // items, and the counter rises by one, not by two.
  Entity link = design.create(stepkit::entity::property_definition_representation);
  link->set(stepkit::attr::definition, property);
  link->set(stepkit::attr::used_representation, representation);
  ++semanticTextProperties_;
  return property;
}

// The entries are stored as numbered element properties. With "to_step_semantic_text/n" equal to
// 2, the names read are "to_step_semantic_text/0/key" and "/0/value", then the same for 1. A
// missing count, or one below 1, gives an empty list.
std::vector<G2SPmiSemanticText> G2SPmiConverterBase::GetCustomSemanticText(GxHandle annotation) {
  std::vector<G2SPmiSemanticText> list;
  GxHandle element = GetAnnotationElement(annotation);
  if (!element) return list;
  const std::string prefix = "to_step_semantic_text/";
  int count = 0;
  if (v3_GetElementIntegerProperty(element, (prefix + "n").c_str(), &count) != 0 || count < 1) return list;
  for (int i = 0; i < count; ++i) {
    auto read = [&](const char* what, std::string& out) {
      char* text = nullptr;
      AxFreeGuard<char> guard(&text);
      const std::string name = prefix + std::to_string(i) + "/" + what;
      if (v3_GetElementPropertyAsText(element, name.c_str(), &text) != 0) return false;
      out = text ? text : "";
      return true;
    };
    G2SPmiSemanticText entry;
    const bool key = read("key", entry.Key);
    const bool value = read("value", entry.Value);
    // A gap in the numbering skips that entry and the loop goes on to the next. One filled half is
    // enough: a key without a value is kept with an empty value.
    if (!key && !value) continue;
    if (entry.Key.empty() && entry.Value.empty()) continue;
    list.push_back(std::move(entry));
  }
  return list;
}

Entity G2SPmiConverterBase::ConvertPlaceholder(Entity callout) {
  if (placeholderTried_) return placeholder_;
  if (!draughtingModel_ || !callout) return nullptr;
  // Set before the attempt, so a failure is remembered as well and its warning is given once. A
  // call without callout returned earlier and does not count as the attempt, which leaves a later
  // call with a callout free to make the placeholder.
  placeholderTried_ = true;
  // Named as the presentation is; an annotation without graphics by its own names.
  const stepkit::Aggregate* contents = callout->agg(stepkit::attr::contents);
  Entity occurrence = contents && !contents->empty() ? contents->at(0).asRef() : nullptr;
  // Only a tessellated occurrence at the head of the contents supplies names. For anything else
  // the placeholder takes the feature name, and its geometric set takes PmiGeometryType.
  if (occurrence && !occurrence->isa(stepkit::entity::tessellated_annotation_occurrence)) occurrence = nullptr;
  Entity set = occurrence ? occurrence->ref(stepkit::attr::item) : nullptr;
  G2SPmiPlaceholderRequest request;
  request.Annotation = annotation_;
  if (G2SStyleStore* styles = G2SStyle::GetStyleStore(store_)) request.Style = styles->GetNullStyleAssignment();
  request.PlaceholderName = occurrence ? std::string(occurrence->str(stepkit::attr::name).value_or("")) : featureName_;
  request.GeometricSetName = set ? std::string(set->str(stepkit::attr::name).value_or("")) : PmiGeometryType();
  request.Points = points_;
  G2SPmiPlaceholderConverter converter(unit_, store_, accessor_, G2SPmiPlaceholderConverter::kNone);
  placeholder_ = converter.Convert(std::move(request));
  if (!placeholder_) {
    ReportPropertyLoss("Presentation Placeholder");
    return nullptr;
  }
  AppendTo(callout, stepkit::attr::contents, placeholder_);
  return placeholder_;
}

// Run this after the annotations in the map have been converted, since both ends of a relationship
// are taken from their stored callouts. Without a design there is nothing to relate, which counts
// as success.
int G2SPmiConverterBase::ConvertStackAnnotation(std::map<GxHandle, ov_TzAnnotationData> annotations,
                                                G2SModelStore& store) {
  try {
    stepkit::Design* design = store.GetDesign();
    if (!design) return PMI_OK;
    for (const auto& [a, data] : annotations) {
      std::vector<GxHandle> related = HandleList(a, v3_GetAnnStack);
      for (GxHandle element : HandleList(a, v3_GetAnnAllRelElem3)) {
        GxHandle attribute = element ? v3_CastElementToAttribute(element) : nullptr;
        GxHandle attribute2 = nullptr;
        // The related element must lead back to an annotation through both attribute steps; an
        // element that fails either one is no annotation to relate and is passed over.
        if (!attribute || v3_GetAttributeVzt2Attribute(attribute, &attribute2) != 0 || !attribute2) continue;
        int type = 0, typeSet = 0;
        if (v3_GetAnnType(attribute2, &type, &typeSet) == 0 && typeSet &&
            (type == V3_ANN_GRAPHIC_PMI || type == V3_ANN_FREE_SYMBOL))
          related.push_back(attribute2);
      }
      // The same annotation can turn up both in the stack and among the related elements; the set
      // lets it through once. It is new for each annotation, so if A lists B and B lists A, one
      // relationship is written in each direction.
      std::set<GxHandle> done;
      for (GxHandle b : related) {
        if (!b || !done.insert(b).second) continue;
        auto it = annotations.find(b);
        // The other annotation must be in the map, and both must have a callout, because the
        // relationship joins callouts and not semantic entities.
        if (it == annotations.end() || !data.draughtingCallout || !it->second.draughtingCallout) continue;
        Entity relationship = design->create(stepkit::entity::draughting_callout_relationship);
        relationship->set(stepkit::attr::name, "");
        relationship->set(stepkit::attr::description, "");
        relationship->set(stepkit::attr::relating_draughting_callout, data.draughtingCallout);
        relationship->set(stepkit::attr::related_draughting_callout, it->second.draughtingCallout);
      }
    }
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiConverterBase::ConvertStackAnnotation");
    return PMI_EXCEPTION;
  }
}
