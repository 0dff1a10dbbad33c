/*
 * Geometric sets of a body become shape aspects, with nested sets linked to their parents and the
 * set's elements gathered in a shape representation. Convert picks the sets and
 * ConvertFeatureGroup writes each one, calling itself for inner sets and GetFeatureItems for the
 * other features. Elements are not converted here: their entities are looked up by handle in the
 * store's maps, so the body's topology and isolated geometry must have been written first.
 * Features of some types have their curves joined into one composite curve.
 */
#include "G2SGeometricalSetConverter.h"

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SShapeAspectCreator.h"
#include "G2SUdaConverter.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "ov_TzVztToStepOpt.h"

using Entity = G2SGeometricalSetConverter::Entity;

namespace {

// Shared by the aspect, the relationship and the property definition, so a change here shows in
// all three.
constexpr const char* kDescription = "CATIA Geometric Set";

bool IsGeometricSet(int type) { return type == 2 || type == 3; }

// The group's text from one of the name calls; false when it cannot be read.
bool ReadText(int (*call)(GxHandle, char**), GxHandle group, std::string* text) {
  char* buffer = nullptr;
  // Declared after the buffer, so it is destroyed first, while the pointer whose address it holds
  // still exists.
  AxFreeGuard<char> guard(&buffer);
  // On failure *text keeps its old value. Success with a null buffer counts as an empty text.
  if (call(group, &buffer) != 0) return false;
  *text = buffer ? buffer : "";
  return true;
}

// The children of a feature group: element kinds and handles, in order.
struct Children {
  // Parallel to handles: the same index describes one child in both.
  std::vector<unsigned char> kinds;
  std::vector<GxHandle> handles;
};
Children ChildrenOf(GxHandle group) {
  Children out;
  int count = 0;
  unsigned char* kinds = nullptr;
  GxHandle* children = nullptr;
  AxFreeGuard<unsigned char> kindGuard(&kinds);
  AxFreeGuard<GxHandle> childGuard(&children);
  // A failed call looks the same to callers as a group without children: both vectors come back
  // empty.
  if (ax_GetFeatureGroupChildren(group, &count, &kinds, &children) != 0 || !kinds || !children) return out;
  out.kinds.assign(kinds, kinds + count);
  out.handles.assign(children, children + count);
  return out;
}

// A child that is itself a feature or group, with its group type.
bool ChildGroupType(unsigned char kind, GxHandle child, int* type) {
  // The tests run in order and stop at the first that fails, so the attribute type is asked only
  // of a non-null attribute. Use *type only after a true result.
  int attributeType = -1;
  return kind == GX_ET_ATTRIBUTE && child && ax_GetAttrType(child, &attributeType) == 0 &&
         attributeType == GX_ATTR_FEATURE_GROUP && ax_GetFeatureGroupType(child, type) == 0;
}

template <typename Row>
Entity Find(const Row& row, GxHandle key) {
  // A missing key gives null and, unlike a subscript on a map, adds no entry.
  auto found = row.find(key);
  return found == row.end() ? nullptr : found->second;
}

}  // namespace

void G2SGeometricalSetConverter::Convert(GxHandle component, GxHandle body, Entity shape, Entity context) {
  // The component is not tested, as it serves only as the key under which attribute counts are
  // tallied.
  if (!body || !shape || !context || !store_) return;
  for (GxHandle group : CollectFeatureGroups(body)) ConvertFeatureGroup(component, group, shape, context);
}

// Sets at the top are taken directly. Groups of type 20 or 1 are opened one level deep to find
// sets inside them, and other types are passed over. Sets within a collected set are not listed
// here, because ConvertFeatureGroup reaches them by recursion.
std::vector<GxHandle> G2SGeometricalSetConverter::CollectFeatureGroups(GxHandle body) {
  std::vector<GxHandle> out;
  int count = 0;
  GxHandle* groups = nullptr;
  AxFreeGuard<GxHandle> guard(&groups);
  if (ax_GetAllTopFeatureGroup(body, &count, &groups) != 0 || !groups) return out;
  for (int i = 0; i < count; ++i) {
    int type = -1;
    if (!groups[i] || ax_GetFeatureGroupType(groups[i], &type) != 0) continue;
    if (IsGeometricSet(type)) {
      out.push_back(groups[i]);
    } else if (type == 20 || type == 1) {
      const Children children = ChildrenOf(groups[i]);
      for (std::size_t c = 0; c < children.handles.size(); ++c) {
        int childType = -1;
        if (!ChildGroupType(children.kinds[c], children.handles[c], &childType) || !IsGeometricSet(childType)) continue;
        std::string userType;
        // Only sets found inside an opened group are tested for this type. If the type name cannot
        // be read, the set is kept.
        if (ReadText(ax_GetFeatureGroupUserDefinedTypeName, children.handles[c], &userType) && userType == "UDF") {
          std::string name;
          if (ReadText(ax_GetFeatureGroupName, children.handles[c], &name))
            ShowMessageLineF(STEP_MSG_INFO, 3, "Skipped Feature Group of UDF origin (%s).", name.c_str());
          // The set is skipped even when its name could not be read; just the message is lost.
          continue;
        }
        out.push_back(children.handles[c]);
      }
    }
  }
  return out;
}

// Creates the aspect first, then walks the children, and links nested sets and items at the end.
// Returns null only without a group or design, so a set with no contents still yields an aspect
// its parent can refer to.
Entity G2SGeometricalSetConverter::ConvertFeatureGroup(GxHandle component, GxHandle group, Entity shape,
                                                       Entity context, int depth) {
  stepkit::Design* design = store_->GetDesign();
  if (!group || !design) return nullptr;
  Entity aspect =
      G2SShapeAspectCreator().MakeShapeAspect(*store_, stepkit::entity::shape_aspect, shape, false, kDescription);
  std::string name;
  // The result is not tested: a set whose name cannot be read is written with an empty one.
  ReadText(ax_GetFeatureGroupName, group, &name);
  aspect->set(stepkit::attr::name, name);

  // The set's user attributes are properties of its aspect, as a face's are of its own.
  if (options_->XConvertUserProperty) {
    // Must outlive the converter, which is given its address.
    const G2SUdaGetterFromVzt2 attributes(group);
    G2SUdaConverter converter(store_, &attributes, context, options_->AP214RepresentationItemFormat,
                              options_->ConvertUDAMeasureAttribute);
    const G2SUdaCounts counts = converter.ConvertShapeAspect(aspect);
    // A set for which no attribute was counted leaves the tallies untouched.
    if (counts.Total() > 0) AddUdaCounts(store_->UdaTallies[component], &G2SUdaTally::GeometricSetCount, counts);
  }

  std::vector<Entity> items, nested;
  const Children children = ChildrenOf(group);
  for (std::size_t c = 0; c < children.handles.size(); ++c) {
    int type = -1;
    GxHandle child = children.handles[c];
    if (!ChildGroupType(children.kinds[c], child, &type)) continue;
    if (IsGeometricSet(type)) {
      // The outermost set has depth 0. With a limit of 3, depths 0, 1 and 2 would be written and
      // sets below them dropped with a warning. The limit also ends the recursion should a group
      // contain itself.
      if (depth + 1 >= kMaxDepth) {
        ShowMessageLineF(STEP_MSG_WARNING, 0, "Feature Group (%s) nests too deep: its inner sets are left out.",
                         name.c_str());
        continue;
      }
      if (Entity inner = ConvertFeatureGroup(component, child, shape, context, depth + 1)) nested.push_back(inner);
      continue;
    }
    std::string childName;
    char* text = nullptr;
    AxFreeGuard<char> guard(&text);
    // Called directly rather than through ReadText because the warning reports the return code. A
    // feature without a readable name is left out together with its elements.
    const int rc = ax_GetFeatureGroupName(child, &text);
    if (rc != 0) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "Cannot get Feature Group Name in %s. (%d)", name.c_str(), rc);
      continue;
    }
    childName = text ? text : "";
    const std::vector<Entity> found = GetFeatureItems(childName, child);
    if (found.empty())
      ShowMessageLineF(STEP_MSG_WARNING, 0, "Geometric entities are not found for Feature Group (%s).", childName.c_str());
    items.insert(items.end(), found.begin(), found.end());
  }

  // The outer set is the relating aspect and the inner one the related; readers take the nesting
  // from this direction.
  for (Entity inner : nested) {
    Entity relationship = design->create(stepkit::entity::shape_aspect_relationship);
    relationship->set(stepkit::attr::name, "");
    relationship->set(stepkit::attr::description, kDescription);
    relationship->set(stepkit::attr::relating_shape_aspect, aspect);
    relationship->set(stepkit::attr::related_shape_aspect, inner);
  }
  // A set that holds only other sets gets no representation. Otherwise the chain runs from the
  // aspect through the property definition to the shape definition representation, which ties it
  // to the items.
  if (!items.empty()) {
    Entity representation = design->create(stepkit::entity::shape_representation);
    representation->set(stepkit::attr::name, name);
    stepkit::Aggregate& list = representation->newAgg(stepkit::attr::items);
    for (Entity item : items) list.push(item);
    representation->set(stepkit::attr::context_of_items, context);
    Entity property = design->create(stepkit::entity::property_definition);
    property->set(stepkit::attr::name, name);
    property->set(stepkit::attr::description, kDescription);
    property->set(stepkit::attr::definition, aspect);
    Entity definitionRepresentation = design->create(stepkit::entity::shape_definition_representation);
    definitionRepresentation->set(stepkit::attr::definition, property);
    definitionRepresentation->set(stepkit::attr::used_representation, representation);
  }
  return aspect;
}

std::vector<Entity> G2SGeometricalSetConverter::GetFeatureItems(const std::string& name, GxHandle feature) {
  std::vector<Entity> items = CollectElementItems(feature);
  int type = -1;
  // Two items are the least that can be joined. If no composite results, the separate items are
  // returned, so the feature does not lose its geometry.
  if (items.size() >= 2 && ax_GetFeatureGroupType(feature, &type) == 0 && (type == 11 || type == 14))
    if (Entity composite = CreateCompositeCurve(name, items)) return {composite};
  return items;
}

std::vector<Entity> G2SGeometricalSetConverter::CollectElementItems(GxHandle feature) {
  std::vector<Entity> items;
  const Children children = ChildrenOf(feature);
  for (std::size_t c = 0; c < children.handles.size(); ++c) {
    GxHandle element = children.handles[c];
    Entity item = nullptr;
    switch (children.kinds[c]) {
      case GX_ET_VERTEX:
        // The B-rep maps are asked before those of isolated geometry, here and for edges, so an
        // element present in both yields its B-rep entity.
        item = Find(store_->VertexPoints, element);
        if (!item) item = Find(store_->IsolatedPoints, element);
        break;
      case GX_ET_EDGE:
        item = Find(store_->EdgeCurves, element);
        if (!item) item = Find(store_->IsolatedEdgeCurves, element);
        break;
      case GX_ET_FACE:
        item = Find(store_->Faces, element);
        break;
      case GX_ET_VOLUME:
        item = Find(store_->Volumes, element);
        break;
      default:
        break;
    }
    // Elements without an entity are dropped silently, so the result can be shorter than the list
    // of children. The caller warns only when nothing at all was found.
    if (item) items.push_back(item);
  }
  return items;
}

Entity G2SGeometricalSetConverter::CreateCompositeCurve(const std::string& name, const std::vector<Entity>& items) {
  // The curve of each item: a curve itself, or the curve under a B-rep edge.
  std::vector<Entity> curves;
  for (Entity item : items) {
    // An edge_curve is topology, not a curve, so the geometry beneath it must be used as the
    // parent curve of a segment.
    Entity curve = item && item->isa(stepkit::entity::edge_curve) ? item->ref(stepkit::attr::edge_geometry) : item;
    if (curve && curve->isa(stepkit::entity::curve))
      curves.push_back(curve);
    else
      ShowMessageLineF(STEP_MSG_WARNING, 0, "The geometric item referenced by feature group (%s) is not curve.",
                       name.c_str());
  }
  stepkit::Design* design = store_->GetDesign();
  // Counted after the filter: three items of which one is a face still make a composite of two,
  // while two items with one face give null.
  if (curves.size() < 2 || !design) return nullptr;
  Entity composite = design->create(stepkit::entity::composite_curve);
  composite->set(stepkit::attr::name, name);
  stepkit::Aggregate& segments = composite->newAgg(stepkit::attr::segments);
  for (std::size_t i = 0; i < curves.size(); ++i) {
    Entity segment = design->create(stepkit::entity::composite_curve_segment);
    // The last segment has no successor to continue into, so three curves get continuous,
    // continuous, discontinuous.
    segment->setEnum(stepkit::attr::transition, i + 1 < curves.size() ? "continuous" : "discontinuous");
    segment->set(stepkit::attr::same_sense, true);
    segment->set(stepkit::attr::parent_curve, curves[i]);
    segments.push(segment);
  }
  // Nothing here tests the joined curves for crossings, so neither true nor false could be
  // claimed.
  composite->set(stepkit::attr::self_intersect, stepkit::Logical::Unknown);
  return composite;
}
