// The related elements of an annotation: the faces, edges and other geometry it annotates,
// possibly seen through assembly occurrences, turned into the shape aspects its presentation
// and semantics point to.
#include <algorithm>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SPmiConverterBase.h"
#include "G2SShapeAspectCreator.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "gux_poly.h"
#include "PmiResult.h"

using Entity = G2SPmiConverterBase::Entity;

namespace {

// Element type codes as ax_GetElementType reports them. Face aspects are cached by element in the
// store; the edge code is needed here only to choose what gets a persistent identifier.
constexpr unsigned char kEdgeType = 2;
constexpr unsigned char kFaceType = 6;

// Brings a handle to the element the rest of the code works on. A polygon face is accepted as it
// stands, before the conversion is tried; a null handle or a failed conversion gives null, so
// callers need test only the result.
GxHandle Vzt2Element(GxHandle element) {
  if (element && v3_CastPolygonFaceToElement(element)) return element;  // a face of a polygon volume
  GxHandle element2 = nullptr;
  if (!element || v3_GetElementVzt2Element(element, &element2) != 0) return nullptr;
  return element2;
}

// The first element an occurrence-bound reference names, or null.
GxHandle ResolveAlias(GxHandle reference) {
  GxHandle alias = nullptr;
  if (v3_GetElementReferenceAlias(reference, &alias) != 0 || !alias) return nullptr;
  // Candidates are tried in list order and those that cannot be converted are skipped, so a
  // reference with several candidates still yields a single element.
  for (GxHandle candidate : HandleList(alias, v3_ResolveElementAlias))
    if (GxHandle element2 = Vzt2Element(candidate)) return element2;
  return nullptr;
}

}  // namespace

// The result is the pair (occurrence, element). A null occurrence means the element is taken in
// its own component, with no assembly path; a null element means nothing was resolved, and
// ConvertRelatedElement then returns null.
G2SPmiConverterBase::RelatedElement G2SPmiConverterBase::ResolveElementReference(GxHandle element) {
  if (!element) return {nullptr, nullptr};
  if (GxHandle reference = v3_CastElementToElementReference(element)) {
    GxHandle occurrence = nullptr;
    if (v3_GetElementReferenceOccurrence(reference, &occurrence) == 0 && occurrence) {
      GxHandle resolved = ResolveAlias(reference);
      // When the alias gives no element the occurrence is dropped too, so a pair does not carry an
      // occurrence without an element.
      return resolved ? RelatedElement{occurrence, resolved} : RelatedElement{nullptr, nullptr};
    }
    // A reference without an occurrence names an element of the component itself.
    return {nullptr, Vzt2Element(v3_CastElementReferenceToElement(reference))};
  }
  return {nullptr, Vzt2Element(element)};
}

// Works in two steps: the aspect of the element itself, then, if an occurrence is given, an aspect
// that sees it through the path of that occurrence. Null means that no aspect could be written for
// the element.
Entity G2SPmiConverterBase::ConvertRelatedElement(const RelatedElement& related) {
  GxHandle element = related.second;
  unsigned char type = 0;
  // A polygon face is known by its cast and not by ax_GetElementType, so it takes part in the face
  // cache like other faces.
  if (element && v3_CastPolygonFaceToElement(element))
    type = kFaceType;
  else if (!element || ax_GetElementType(element, &type) != 0)
    return nullptr;
  Entity aspect = nullptr;
  if (type == kFaceType) {
    auto it = store_->FaceShapeAspects.find(element);
    if (it != store_->FaceShapeAspects.end()) aspect = it->second;
  }
  if (!aspect) {
    // One element is one geometric item: a geometric_item_specific_usage names it, the
    // association readers (Open CASCADE's among them) look for.
    aspect = G2SShapeAspectCreator().ConvertShapeAspectElement(element, shape_, *store_);
    // Every annotation of the face then shares the one aspect.
    if (aspect && type == kFaceType) store_->FaceShapeAspects[element] = aspect;
  }
  // The cached aspect belongs to the element, not to an occurrence: one face seen through two
  // occurrences has one aspect here and differs only in the path aspect built from it below.
  if (!aspect || !related.first) return aspect;

  // The occurrence path, outermost occurrence first. Bounded by the depth of the tree: a
  // corrupt parent chain that loops ends the walk.
  std::vector<Entity> path;
  GxHandle occurrence = related.first;
  for (int depth = 0; occurrence && depth < 4096; ++depth) {
    // Each round goes from an occurrence to its instance and from there to the parent occurrence.
    // For a bolt in a subassembly the walk meets the bolt first and the subassembly second;
    // inserting at the front turns that into subassembly, bolt.
    GxHandle instance = nullptr, configured = nullptr;
    if (v3_GetOccurrenceParentOccInst(occurrence, &instance) != 0 || !instance ||
        v3_GetOccInstOriginalConfiguredOccInst(instance, &configured) != 0 || !configured)
      break;
    GxHandle component = nullptr;
    int split = 0;
    if (v3_GetOccurrenceOriginalComponent(occurrence, &component) == 0 && component)
      v3_IsComponentSplitFromAssembly(component, &split, 0);
    GxHandle parent = nullptr;
    if (v3_GetOccInstParentOccurrence(instance, &parent) != 0) parent = nullptr;
    // The step upward must come before the split test: the continue below would otherwise look at
    // the same occurrence again until the depth bound is reached.
    occurrence = parent;
    // A component split from its assembly adds no level to the path, but its parents still do.
    if (split) continue;
    Entity nauo = store_->GetNextAssemblyUsageOccurrence(configured);
    if (!nauo) break;
    path.insert(path.begin(), nauo);
  }
  // With no level found the plain aspect stands, since ConvertComponentPathShapeAspect returns
  // null for an empty path.
  return path.empty() ? aspect : ConvertComponentPathShapeAspect(aspect, path);
}

// The path must run from the outermost occurrence inward, because its order is written as it is
// given. The cache key is aspect and path together, so annotations that reach the same aspect by
// the same path share one entity.
Entity G2SPmiConverterBase::ConvertComponentPathShapeAspect(Entity aspect, const std::vector<Entity>& path) {
  if (!aspect || path.empty()) return nullptr;
  const ov_TzInstancePath key(aspect, path);
  if (Entity cached = store_->GetComponentPathShapeAspect(key)) return cached;
  stepkit::Design& design = *store_->GetDesign();
  Entity pathAspect = NewShapeAspect(stepkit::entity::component_path_shape_aspect, "");
  if (!pathAspect) return nullptr;
  // A path of one level is named by its occurrence directly; two or more levels need a designator
  // that lists them.
  if (path.size() == 1) {
    pathAspect->set(stepkit::attr::location, path.front());
  } else {
    // The designator's product definitions are derived from its first and last occurrences.
    Entity designator = design.create(stepkit::entity::multi_level_reference_designator);
    designator->set(stepkit::attr::id, "");
    designator->set(stepkit::attr::name, "");
    designator->set(stepkit::attr::description, "");
    stepkit::Aggregate& location = designator->newAgg(stepkit::attr::location);
    for (Entity nauo : path) location.push(nauo);
    pathAspect->set(stepkit::attr::location, designator);
  }
  pathAspect->set(stepkit::attr::component_shape_aspect, aspect);
  // Stored only when fully set, so a failed creation above leaves no entry and a later call tries
  // again.
  store_->SetComponentPathShapeAspect(key, pathAspect);
  return pathAspect;
}

// Fills three records: aspects without duplicates, relatedElements_ with one entry per converted
// element, and relatedAspects_ with one slot per input element. For a face, an unconvertible
// element and the same face again these hold one aspect, two entries, and the slots aspect, null,
// aspect. CreatePatternShapeAspect and ConvertRelatedPersistentIds read the last two, so this has
// to run before them.
int G2SPmiConverterBase::ConvertCrossHighlightingElement(Entity shape, std::vector<Entity>& aspects) {
  if (!shape) return PMI_STAGE_2;
  try {
    int count = 0, set = 0;
    GxHandle* elements = nullptr;
    AxFreeGuard<GxHandle> guard(&elements);
    if (v3_GetAnnAllRelElem3(annotation_, &count, &elements, &set) != 0) {
      ShowMessageLine(STEP_MSG_ERROR, 1, "v3_GetAnnRelElem failed");
      return PMI_STAGE_3;
    }
    if (count == 0 || !set || !elements) return PMI_OK;
    // Slots keep the positions of the annotation's own list, nulls included, because the pattern
    // offsets are used as indices into it; a compacted list would shift the features.
    relatedAspects_.assign(static_cast<std::size_t>(count), nullptr);
    auto keep = [&](Entity aspect, const RelatedElement& related) {
      if (std::find(aspects.begin(), aspects.end(), aspect) == aspects.end()) aspects.push_back(aspect);
      relatedElements_.push_back(related);
    };
    for (int i = 0; i < count; ++i) {
      if (!elements[i]) continue;
      const RelatedElement related = ResolveElementReference(elements[i]);
      if (Entity aspect = ConvertRelatedElement(related)) {
        keep(aspect, related);
        relatedAspects_[static_cast<std::size_t>(i)] = aspect;
        continue;
      }
      // Another annotation is not geometry: it is related through the callouts instead.
    }
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiConverterBase::ConvertCrossHighlightingElement");
    return PMI_EXCEPTION;
  }
}

namespace {
// The whole made of its parts, by one relationship each.
void RelateParts(stepkit::Design& design, stepkit::Instance* whole, const std::vector<stepkit::Instance*>& parts) {
  // The whole is the relating side and the part the related side; an exchange would turn the
  // composition round.
  for (stepkit::Instance* part : parts) {
    stepkit::Instance* relationship = design.create(stepkit::entity::shape_aspect_relationship);
    relationship->set(stepkit::attr::name, "");
    relationship->set(stepkit::attr::relating_shape_aspect, whole);
    relationship->set(stepkit::attr::related_shape_aspect, part);
  }
}
}  // namespace

Entity G2SPmiConverterBase::CreateMultipleElementShapeAspect(const std::vector<Entity>& members) {
  if (members.empty()) return nullptr;
  Entity aspect = NewShapeAspect(
      IsAllAroundZone() ? stepkit::entity::all_around_shape_aspect : stepkit::entity::composite_shape_aspect,
      "multiple elements");
  if (!aspect) return nullptr;
  RelateParts(*store_->GetDesign(), aspect, members);
  return aspect;
}

// The offsets are boundaries into relatedAspects_: feature f owns the slots from offsets[f] up to,
// but not including, offsets[f + 1]. Offsets 0, 2, 4 give two features, slots 0 and 1 and slots 2
// and 3. Fewer than two offsets bound no feature, and a last offset beyond the slots gives null.
Entity G2SPmiConverterBase::CreatePatternShapeAspect() {
  int count = 0, set = 0;
  int* offsets = nullptr;
  AxFreeGuard<int> guard(&offsets);
  if (v3_GetAnnPatternFeatureOffsets(annotation_, &count, &offsets, &set) != 0 || !set || !offsets || count < 2 ||
      offsets[count - 1] > static_cast<int>(relatedAspects_.size()))
    return nullptr;
  // every feature must have been written, or the group would name another pattern
  std::vector<std::vector<Entity>> features;
  for (int f = 0; f + 1 < count; ++f) {
    std::vector<Entity> members;
    for (int i = offsets[f]; i < offsets[f + 1]; ++i) {
      Entity aspect = relatedAspects_[static_cast<std::size_t>(i)];
      if (!aspect) return nullptr;
      // Two slots with the same aspect count as one member, so such a feature may need no
      // composite of its own.
      if (std::find(members.begin(), members.end(), aspect) == members.end()) members.push_back(aspect);
    }
    features.push_back(members);
  }
  stepkit::Design& design = *store_->GetDesign();
  // Created only after the features are collected, so an element without an aspect leaves no
  // half-built pattern in the design.
  Entity pattern = NewShapeAspect(stepkit::entity::composite_group_shape_aspect, "pattern of features");
  if (!pattern) return nullptr;
  std::vector<Entity> parts;
  for (const std::vector<Entity>& members : features) {
    Entity feature = members.front();
    if (members.size() > 1) {
      feature = NewShapeAspect(stepkit::entity::composite_shape_aspect, "unified geometric item");
      if (!feature) return nullptr;
      RelateParts(design, feature, members);
    }
    parts.push_back(feature);
  }
  RelateParts(design, pattern, parts);
  return pattern;
}

void G2SPmiConverterBase::ConvertRelatedPersistentIds() {
  // relatedElements_ holds only elements that gave an aspect, so identifiers are not written for
  // those that were skipped. An element whose type cannot be read is passed over without ending
  // the loop.
  for (const RelatedElement& related : relatedElements_) {
    unsigned char type = 0;
    if (!related.second || ax_GetElementType(related.second, &type) != 0) continue;
    if (type == kFaceType || type == kEdgeType)
      WriteTopologyPersistentId(*store_, related.second, type == kFaceType, options_);
  }
}
