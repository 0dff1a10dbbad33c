#include "S2GGeometricalSetConverter.h"

#include <algorithm>
#include <string>

#include "S2GModelStore.h"
#include "S2GStepQuery.h"
#include "S2GUserAttribute.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

const char kSetAspectName[] = "CATIA Geometric Set";

// Deeper nesting than any writer makes; past it the set is cut and reported.
constexpr size_t kMaxSetDepth = 256;

std::string NameOf(const stepkit::Instance* entity) { return S2GQuery::Text(entity, stepkit::attr::name); }

GxHandle CreateGroup(GxHandle body, int kind, const std::vector<GxHandle>& elements, const std::string& name) {
  GxHandle group = nullptr;
  const std::string decoded = STEPUtil::DecodeStepText(name.c_str());
  if (ax_CreateFeatureGroup(-1, body, kind, static_cast<int>(elements.size()),
                            elements.empty() ? nullptr : elements.data(), decoded.c_str(), &group) != 0)
    return nullptr;
  return group;
}

}  // namespace

void S2GGeometricalSetConverter::Convert(Entity productDefinitionShape, GxHandle body) {
  if (!productDefinitionShape || !body) return;
  for (Entity aspect : CollectTopSets(productDefinitionShape)) CreateSetGroup(aspect, body);
}

std::vector<S2GGeometricalSetConverter::Entity> S2GGeometricalSetConverter::CollectTopSets(
    Entity productDefinitionShape) {
  std::vector<Entity> aspects;
  std::vector<Entity> tops;
  if (!STEPUtil::CollectReferencingEntitiesByAttribute(productDefinitionShape, stepkit::entity::shape_aspect,
                                                       stepkit::attr::of_shape, aspects))
    return tops;
  for (Entity aspect : aspects) {
    // CATIA (and our export) name the aspect after the set and describe it as a geometric set;
    // aspects named for the kind itself are read as well.
    const std::string name = NameOf(aspect), description = S2GQuery::Text(aspect, stepkit::attr::description);
    if (!STEPUtil::IsSameString(description.c_str(), kSetAspectName) &&
        !STEPUtil::IsSameString(name.c_str(), kSetAspectName))
      continue;
    if (!S2GQuery::UsedIn(aspect, stepkit::entity::shape_aspect_relationship, stepkit::attr::related_shape_aspect)
             .empty())
      continue;
    tops.push_back(aspect);
  }
  return tops;
}

GxHandle S2GGeometricalSetConverter::CreateSetGroup(Entity shapeAspect, GxHandle body) {
  if (!shapeAspect) return nullptr;
  if (std::find(Path.begin(), Path.end(), shapeAspect) != Path.end()) {
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Geometric set #%lu contains itself; the loop is cut there.",
                     static_cast<unsigned long>(shapeAspect->id()));
    return nullptr;
  }
  if (Path.size() >= kMaxSetDepth) {
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Geometric set #%lu is nested more than %zu levels deep; cut there.",
                     static_cast<unsigned long>(shapeAspect->id()), kMaxSetDepth);
    return nullptr;
  }
  if (!Converted.insert(shapeAspect).second) {
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Geometric set #%lu belongs to more than one set; kept in the first.",
                     static_cast<unsigned long>(shapeAspect->id()));
    return nullptr;
  }
  Path.push_back(shapeAspect);
  const std::vector<GxHandle> members = CollectMembers(shapeAspect, body);
  Path.pop_back();
  GxHandle group = CreateGroup(body, 2, members, NameOf(shapeAspect));
  if (!group) return nullptr;
  S2GAttributeUdaSetter target(group);
  S2GUdaConverter converter(&target);
  converter.ConvertUda(shapeAspect, true);
  return group;
}

std::vector<GxHandle> S2GGeometricalSetConverter::CollectMembers(Entity shapeAspect, GxHandle body) {
  std::vector<GxHandle> members;
  for (Entity relationship : S2GQuery::UsedIn(shapeAspect, stepkit::entity::shape_aspect_relationship,
                                              stepkit::attr::relating_shape_aspect)) {
    Entity nested = relationship->ref(stepkit::attr::related_shape_aspect);
    if (!nested) continue;
    if (GxHandle group = CreateSetGroup(nested, body)) members.push_back(group);
  }
  for (Entity property :
       S2GQuery::UsedIn(shapeAspect, stepkit::entity::property_definition, stepkit::attr::definition)) {
    for (Entity sdr :
         S2GQuery::UsedIn(property, stepkit::entity::shape_definition_representation, stepkit::attr::definition)) {
      Entity representation =
          S2GQuery::RefOf(sdr, stepkit::attr::used_representation, stepkit::entity::shape_representation);
      const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
      if (!items) continue;
      for (Entity item : items->refs())
        if (item)
          if (GxHandle group = CreateItemGroup(item, body)) members.push_back(group);
    }
  }
  return members;
}

GxHandle S2GGeometricalSetConverter::CreateItemGroup(Entity item, GxHandle body) {
  const std::vector<GxHandle> elements = GetItemElements(item);
  const std::string name = NameOf(item);
  if (elements.empty()) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Cannot get geometric item feature group. (%s)", name.c_str());
    return nullptr;
  }
  GxHandle group = CreateGroup(body, GetMemberKind(elements.front()), elements, name);
  if (!group) ShowMessageLineF(STEP_MSG_ERROR, 0, "Cannot create geometric feature group. (%s)", name.c_str());
  return group;
}

std::vector<GxHandle> S2GGeometricalSetConverter::GetItemElements(Entity item) {
  std::vector<GxHandle> elements;
  if (auto it = Store.EntityElementMap.find(item); it != Store.EntityElementMap.end() && it->second) {
    elements.push_back(it->second);
    return elements;
  }
  if (!item->isa(stepkit::entity::composite_curve)) return elements;
  const stepkit::Aggregate* segments = item->agg(stepkit::attr::segments);
  if (!segments) return elements;
  for (Entity segment : segments->refs()) {
    Entity parent = segment ? segment->ref(stepkit::attr::parent_curve) : nullptr;
    auto it = parent ? Store.EntityElementMap.find(parent) : Store.EntityElementMap.end();
    if (it == Store.EntityElementMap.end() || !it->second) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "Cannot get composite curve segment. (%s)", NameOf(parent).c_str());
      continue;
    }
    elements.push_back(it->second);
  }
  return elements;
}

int S2GGeometricalSetConverter::GetMemberKind(GxHandle element) {
  unsigned char type = 255;
  if (!element || ax_GetElementType(element, &type) != 0) return -1;
  switch (type) {
    case GX_ET_VERTEX:
      return 15;
    case GX_ET_EDGE:
      return 14;
    case GX_ET_FACE:
      return 13;
    case GX_ET_VOLUME: {
      int closed = -1;
      ax_GetVolOpenClose(element, &closed);
      return closed == 0 ? 13 : closed == 1 ? 12 : -1;
    }
    default:
      return -1;
  }
}
