// Related geometry of imported annotations: shape aspects resolved to the faces, edges, curves
// and points made from them, seen through an occurrence when the aspect names one.
#include "S2GPmiRelation.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "S2GModelStore.h"
#include "S2GPmiConverterBase.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;
// Items found through the items they are pieces of: deeper than this is a broken file.
constexpr int kMaxNesting = 64;
}  // namespace

bool IsPatternOfFeatures(const stepkit::Instance* aspect) {
  return aspect && aspect->isa(stepkit::entity::composite_group_shape_aspect) &&
         S2GQuery::Text(aspect, stepkit::attr::description) == "pattern of features";
}

std::vector<stepkit::Instance*> PatternFeatures(stepkit::Instance* pattern) {
  std::vector<Entity> out;
  for (Entity relation :
       S2GQuery::UsedIn(pattern, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect))
    if (Entity member = relation->ref(stepkit::attr::related_shape_aspect); member && member != pattern)
      out.push_back(member);
  return out;
}

std::vector<S2GPmiRelation> S2GPmiRelationConverter::GetRelations(Entity shapeAspect) {
  // Depth first in file order, without recursion: the parts of a composite are pushed last
  // first. An aspect is taken the first time it is met, so a part shared by many composites
  // costs one visit.
  std::unordered_set<Entity> seen;
  std::vector<Entity> pending{shapeAspect};
  std::vector<S2GPmiRelation> out;
  while (!pending.empty()) {
    Entity aspect = pending.back();
    pending.pop_back();
    if (!aspect || !seen.insert(aspect).second) continue;
    if (!aspect->isa(stepkit::entity::composite_shape_aspect)) {
      CollectOne(aspect, out);
      continue;
    }
    const std::vector<Entity> relations =
        S2GQuery::UsedIn(aspect, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect);
    for (auto relation = relations.rbegin(); relation != relations.rend(); ++relation)
      if (Entity part = (*relation)->ref(stepkit::attr::related_shape_aspect); part && !seen.count(part))
        pending.push_back(part);
  }
  return out;
}

void S2GPmiRelationConverter::CollectOne(Entity shapeAspect, std::vector<S2GPmiRelation>& out) {
  if (shapeAspect->isa(stepkit::entity::component_path_shape_aspect)) {
    GetComponentPathRelations(shapeAspect, out);
  } else {
    for (GxHandle element : GetShapeAspectElements(shapeAspect)) out.push_back({element, nullptr});
  }
}

// The aspect inside the component and the usage path to it: "component_shape_aspect" and
// "location" in AP242; a file that has them the other way round is read the same.
namespace {
std::pair<Entity, Entity> ComponentPathParts(Entity pathAspect) {
  Entity aspect = pathAspect->ref(stepkit::attr::component_shape_aspect);
  Entity path = pathAspect->ref(stepkit::attr::location);
  if (aspect && !aspect->isa(stepkit::entity::shape_aspect)) std::swap(aspect, path);
  if (path && path->isa(stepkit::entity::shape_aspect)) std::swap(aspect, path);
  return {aspect && aspect->isa(stepkit::entity::shape_aspect) ? aspect : nullptr, path};
}
}  // namespace

void S2GPmiRelationConverter::GetComponentPathRelations(Entity pathAspect, std::vector<S2GPmiRelation>& out) {
  Entity location = ComponentPathParts(pathAspect).first;
  if (!location) return;
  std::vector<GxHandle> elements = GetShapeAspectElements(location);
  if (elements.empty()) return;
  GxHandle occurrence = GetComponentPathOccurrence(pathAspect);
  if (!occurrence) return;
  for (GxHandle element : elements) out.push_back({element, occurrence});
}

GxHandle S2GPmiRelationConverter::GetComponentPathOccurrence(Entity pathAspect) {
  Entity path = ComponentPathParts(pathAspect).second;
  std::vector<Entity> usages;
  if (path && path->isa(stepkit::entity::multi_level_reference_designator)) {
    const stepkit::Aggregate* list = path->agg(stepkit::attr::location);
    if (!list || list->empty()) return nullptr;
    for (std::size_t i = list->size(); i-- > 0;) {
      Entity usage = list->at(i).asRef();
      if (!usage) return nullptr;
      usages.push_back(usage);
    }
  } else if (path && path->isa(stepkit::entity::next_assembly_usage_occurrence)) {
    usages.push_back(path);
  } else {
    return nullptr;
  }
  std::vector<GxHandle> instances;
  for (Entity usage : usages) {
    auto found = Store->InstanceByAssemblyUsage.find(usage);
    if (found != Store->InstanceByAssemblyUsage.end() && found->second) instances.push_back(found->second);
  }
  if (instances.empty()) return nullptr;
  GxHandle parent = nullptr, component = nullptr, start = nullptr;
  if (v3_GetOccInstParentOccurrence(instances.back(), &parent) != 0 || !parent ||
      v3_GetOccurrenceOriginalComponent(parent, &component) != 0 || !component ||
      v3_GetOccInstChildOccurrence(instances.front(), &start) != 0 || !start)
    return nullptr;
  return STEPUtil::FindOccurrenceByInstancePath(component, instances, start);
}

std::vector<GxHandle> S2GPmiRelationConverter::GetShapeAspectElements(Entity shapeAspect) {
  std::vector<GxHandle> out;
  std::vector<Entity> usages =
      S2GQuery::UsedIn(shapeAspect, stepkit::entity::item_identified_representation_usage, stepkit::attr::definition);
  // (geometric item specific usages are item identified usages: they are among these)
  for (Entity usage : usages) {
    const stepkit::Value* item = usage->get(stepkit::attr::identified_item);
    if (!item) continue;
    if (Entity single = item->asRef()) {
      GetItemElements(single, 0, out);
    } else if (const stepkit::Aggregate* list = item->untyped().asAggregate()) {
      for (Entity member : list->refs())
        if (member && member->isa(stepkit::entity::representation_item)) GetItemElements(member, 0, out);
    }
  }
  return out;
}

void S2GPmiRelationConverter::GetItemElements(Entity item, int depth, std::vector<GxHandle>& out) {
  if (!item || depth > kMaxNesting) return;
  auto found = Store->EntityElementMap.find(item);
  if (found != Store->EntityElementMap.end() && found->second) {
    out.push_back(found->second);
    return;
  }
  if (item->isa(stepkit::entity::curve)) {
    // a curve used only as a piece of a composite curve stands for the composite curve
    for (Entity segment : S2GQuery::UsedIn(item, stepkit::entity::composite_curve_segment, stepkit::attr::parent_curve))
      for (Entity composite : S2GQuery::UsedIn(segment, stepkit::entity::composite_curve, stepkit::attr::segments)) {
        GetItemElements(composite, depth + 1, out);
        return;
      }
  } else if (item->isa(stepkit::entity::geometric_set)) {
    if (const stepkit::Aggregate* elements = item->agg(stepkit::attr::elements))
      for (Entity element : elements->refs())
        if (element && element->isa(stepkit::entity::curve)) GetItemElements(element, depth + 1, out);
  } else if (item->isa(stepkit::entity::vertex_point)) {
    auto vertex = Store->VertexByPoint.find(item);
    if (vertex != Store->VertexByPoint.end() && vertex->second) out.push_back(vertex->second);
  }
}

long S2GPmiConverterBase::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  return RelateToShapeAspects(shapeAspects, annotation, nullptr, nullptr);
}

long S2GPmiConverterBase::RelateToShapeAspects(const std::vector<Entity>& shapeAspects, GxHandle* annotation,
                                               int* firstAspectElements, int* allElements) {
  if (firstAspectElements) *firstAspectElements = 0;
  if (allElements) *allElements = 0;
  try {
    if (shapeAspects.empty()) return PMI_STAGE_1;
    if (!annotation || !*annotation) return PMI_STAGE_2;
    GxHandle owner = nullptr;
    if (v3_GetAnnotationOwner(*annotation, &owner) != 0 || !owner) return PMI_STAGE_3;
    S2GPmiRelationConverter relations(Store);
    std::vector<GxHandle> elements;
    std::unordered_set<GxHandle> taken;
    auto add = [&](const std::vector<S2GPmiRelation>& found) {
      for (const S2GPmiRelation& relation : found)
        if (GxHandle element = ToRelatedElement(relation))
          if (taken.insert(element).second) elements.push_back(element);
    };
    // the features of the first pattern met, each the elements of one member of the group
    std::vector<int> offsets;
    for (const Entity& aspect : shapeAspects) {
      std::vector<S2GPmiRelation> found = relations.GetRelations(aspect);
      if (found.empty())
        ShowMessageLineF(STEP_MSG_WARNING, 0, "Failed to get PMI Relation from shape_aspect. (EID : %d)",
                         aspect ? static_cast<int>(aspect->id()) : 0);
      if (offsets.empty() && IsPatternOfFeatures(aspect)) {
        for (Entity member : PatternFeatures(aspect)) {
          const int start = static_cast<int>(elements.size());
          add(relations.GetRelations(member));
          if (static_cast<int>(elements.size()) > start) offsets.push_back(start);
        }
        if (!offsets.empty()) offsets.push_back(static_cast<int>(elements.size()));
      }
      add(found);
      if (firstAspectElements && &aspect == &shapeAspects.front())
        *firstAspectElements = static_cast<int>(elements.size());
    }
    if (allElements) *allElements = static_cast<int>(elements.size());
    if (!elements.empty())
      CheckPmiProperty(v3_SetAnnRelElem3(*annotation, elements.data(), static_cast<int>(elements.size())), *annotation,
                       "Relating Element");
    if (offsets.size() >= 2)
      CheckPmiProperty(v3_SetAnnPatternFeatureOffsets(*annotation, offsets.data(), static_cast<int>(offsets.size())),
                       *annotation, "Pattern of Features");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::ConvertRelation");
    return PMI_EXCEPTION;
  }
}

GxHandle ToRelatedElement(const S2GPmiRelation& relation) {
  GxHandle e = relation.Element;
  if (!e) return nullptr;
  // a B-rep element, a face of a tessellated body (which has no version-2 type), or an attribute
  GxHandle x = v3_GetElementFromBrepElement(e, 1);
  if (!x) x = v3_CastPolygonFaceToElement(e);
  if (!x) {
    unsigned char type = 0;
    if (ax_GetElementType(e, &type) != 0 || type != 14) return nullptr;
    GxHandle attribute = v3_GetVzt3Attribute(e);
    x = attribute ? v3_CastAttributeToElement(attribute) : nullptr;
  }
  if (!x) return nullptr;
  if (!relation.Occurrence) return x;
  GxHandle tree = v3_GetOccurrenceOccTree(relation.Occurrence);
  GxHandle representation = v3_GetOccurrenceUsedRepresentation(relation.Occurrence);
  if (!tree || !representation) return nullptr;
  GxHandle alias = nullptr, reference = nullptr;
  if (v3_PrepareElementAliasFor(v3_CastCompRepToElementOwner(representation), x, &alias) != 0 || !alias) return nullptr;
  if (v3_CreateElementReference(v3_CastOccTreeToElementOwner(tree), relation.Occurrence, alias, &reference) != 0 ||
      !reference)
    return nullptr;
  return v3_CastElementReferenceToElement(reference);
}
