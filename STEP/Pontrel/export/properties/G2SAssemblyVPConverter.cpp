#include "G2SAssemblyVPConverter.h"

#include <algorithm>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SUnit.h"
#include "gux.h"

using Entity = G2SAssemblyVPConverter::Entity;

namespace {
const char kChildrenFailure[] = "Failed to convert Assembly Validation Property of 'number of children'.";
const char kCentroidFailure[] = "Failed to convert Assembly Validation Property of 'notional solids centroid'.";
}  // namespace

G2SAssemblyVPConverter::G2SAssemblyVPConverter(G2SModelStore* store, Entity context, bool ap214ItemFormat,
                                               bool avoidError, const G2SUnit* unit)
    : store_(store), properties_(store, context, ap214ItemFormat), errors_(avoidError), unit_(unit) {}

bool G2SAssemblyVPConverter::GetChildInstances(GxHandle component, std::vector<GxHandle>& children) {
  children.clear();
  int type = 0;
  if (!component || v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_ASSEMBLY) return false;
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_GetComponentAllOccTree(component, &count, &trees) != 0 || count < 1 || !trees || !trees[0]) return false;
  GxHandle root = nullptr;
  if (v3_GetOccTreeRootOccurrence(trees[0], &root) != 0 || !root) return false;
  GxHandle first = nullptr;
  if (v3_GetOccurrenceFirstChildOccInst(root, &first) != 0 || !first) return true;
  std::vector<GxHandle> seen;
  for (GxHandle child = first; child;) {
    seen.push_back(child);
    if (!IsSplitChild(child)) children.push_back(child);
    GxHandle next = nullptr;
    if (v3_GetOccInstNextInParentOccurrence(child, &next) != 0 || !next) break;
    // The ring closes at the first child; a ring broken elsewhere must not loop for ever.
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) break;
    child = next;
  }
  return true;
}

bool G2SAssemblyVPConverter::IsSplitChild(GxHandle instance) {
  GxHandle occurrence = nullptr, component = nullptr;
  int flag = 0;
  return v3_GetOccInstChildOccurrence(instance, &occurrence) == 0 && occurrence &&
         v3_GetOccurrenceOriginalComponent(occurrence, &component) == 0 && component &&
         v3_IsComponentSplitFromAssembly(component, &flag, 0) == 0 && flag != 0;
}

bool G2SAssemblyVPConverter::CalculateNotionalSolidsCentroid(const std::vector<GxHandle>& children,
                                                             G2SVPPoint& point) {
  point = {};
  if (children.empty()) return false;
  G2SVPPoint sum{};
  for (GxHandle child : children) {
    double m[16] = {};
    if (v3_GetOccInstTransform(child, m) != 0) return false;
    for (int i = 0; i < 3; ++i) sum[i] += 10.0 * (m[4 * i] + m[4 * i + 1] + m[4 * i + 2]) + m[4 * i + 3];
  }
  for (int i = 0; i < 3; ++i) point[i] = sum[i] / static_cast<double>(children.size());
  return true;
}

Entity G2SAssemblyVPConverter::CreateNumberOfChildrenProperty(int count) {
  Entity property = nullptr, representation = nullptr;
  properties_.CreatePropertyRepresentation(property, representation);
  if (!property || !representation) return nullptr;
  property->set(stepkit::attr::name, "assembly validation property");
  property->set(stepkit::attr::description, "");
  representation->set(stepkit::attr::name, "number of children");
  if (Entity item = properties_.MakeIntegerItem("number of children", count))
    representation->newAgg(stepkit::attr::items).push(item);
  return property;
}

Entity G2SAssemblyVPConverter::CreateNotionalSolidsCentroidProperty(const G2SVPPoint& point) {
  Entity property = nullptr, representation = nullptr;
  properties_.CreatePropertyRepresentation(property, representation);
  if (!property || !representation) return nullptr;
  property->set(stepkit::attr::name, "assembly validation property");
  property->set(stepkit::attr::description, "notional solids centroid");
  const double f = unit_ ? unit_->GetLengthFactor() : 1.0;
  Entity centre = store_->GetDesign()->create(stepkit::entity::cartesian_point);
  centre->set(stepkit::attr::name, "centre point");
  centre->newAgg(stepkit::attr::coordinates).push(point[0] * f).push(point[1] * f).push(point[2] * f);
  representation->set(stepkit::attr::name, "notional solids centroid");
  representation->newAgg(stepkit::attr::items).push(centre);
  return property;
}

void G2SAssemblyVPConverter::ConvertNumberOfChildren(GxHandle component, Entity productDefinition) {
  std::vector<GxHandle> children;
  if (!GetChildInstances(component, children)) {
    errors_.HandleError(v3_CastComponentToElement(component), kChildrenFailure);
    return;
  }
  if (Entity property = CreateNumberOfChildrenProperty(static_cast<int>(children.size())))
    property->set(stepkit::attr::definition, productDefinition);
}

void G2SAssemblyVPConverter::ConvertNotionalSolidsCentroid(GxHandle component, Entity shape) {
  std::vector<GxHandle> children;
  if (!GetChildInstances(component, children)) {
    errors_.HandleError(v3_CastComponentToElement(component), kCentroidFailure);
    return;
  }
  if (children.empty()) return;
  G2SVPPoint point{};
  if (!CalculateNotionalSolidsCentroid(children, point)) {
    errors_.HandleError(v3_CastComponentToElement(component), kCentroidFailure);
    return;
  }
  if (Entity property = CreateNotionalSolidsCentroidProperty(point)) property->set(stepkit::attr::definition, shape);
}
