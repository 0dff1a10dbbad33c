// Entity queries over the STEP graph, walks over the component structure, and boxes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux_v3.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace STEPUtil {

// Finds the STEP entities that refer to a given one, walks from neutral-model components and
// occurrences to their bodies, children and owners, and measures boxes. The collecting queries
// append to the caller's vector, so the count returned here includes what it already held. The
// walks treat a nonzero v3 result as failure and, but for the derived occurrences, give up with
// null or an empty list. The box functions build on each other: two corners become a box, the box
// eight corners, and the corners an extent.
std::size_t CollectReferencingEntities(const stepkit::Instance* entity, std::string_view type,
                                       std::vector<stepkit::Instance*>& found) {
  if (entity == nullptr) return found.size();
  for (stepkit::Instance* r : entity->design().referrers(entity))
    if (r->isa(type)) found.push_back(r);
  return found.size();
}

bool CollectReferencingEntitiesByAttribute(const stepkit::Instance* entity, std::string_view type,
                                           std::string_view attribute, std::vector<stepkit::Instance*>& found) {
  if (entity == nullptr) return false;
  bool known = true;
  std::vector<stepkit::Instance*> users = entity->design().usedIn(entity, type, attribute, &known);
  // False means a null entity or a type and attribute that usedIn does not know, with found
  // untouched; true with nothing added means that there are no users.
  if (!known) return false;
  found.insert(found.end(), users.begin(), users.end());
  return true;
}

stepkit::Instance* FindReferencingEntityByAttribute(const stepkit::Instance* entity, std::string_view type,
                                                    std::string_view attribute) {
  if (entity == nullptr) return nullptr;
  bool known = true;
  std::vector<stepkit::Instance*> users = entity->design().usedIn(entity, type, attribute, &known);
  // The first user in the order of usedIn; further ones are ignored.
  return users.empty() ? nullptr : users.front();
}

stepkit::Instance* FindReferencingEntity(const stepkit::Instance* entity, std::string_view type) {
  if (entity == nullptr) return nullptr;
  for (stepkit::Instance* r : entity->design().referrers(entity))
    if (r->isa(type)) return r;
  return nullptr;
}

// ---- occurrence walks ----

GxHandle FindOccurrenceByInstancePath(GxHandle component, const std::vector<GxHandle>& path, GxHandle occurrence) {
  // Depth-first search that tries the occurrences derived from this one before the occurrence
  // itself, so a match further down the derivation wins. The path runs from the occurrence
  // upwards: its first element is compared with the occurrence's own parent instance, the next
  // with the instance one level higher.
  if (component == nullptr || occurrence == nullptr) return nullptr;
  {
    int count = 0;
    GxHandle* derived = nullptr;
    AxFreeGuard<GxHandle> guard(&derived);
    // A failed call or an empty list only means that there is nothing derived to try; the
    // occurrence itself is still tested below.
    if (v3_GetOccurrenceAllDerivedOccurrence(occurrence, &count, &derived) == 0 && derived != nullptr)
      for (int i = 0; i < count; ++i)
        if (GxHandle found = FindOccurrenceByInstancePath(component, path, derived[i])) return found;
  }
  GxHandle tree = nullptr, owner = nullptr;
  if (v3_GetOccurrenceOccTree(occurrence, &tree) != 0 || tree == nullptr) return nullptr;
  // The occurrence must stand in a tree of the wanted component, whatever the path says. With an
  // empty path this is the only condition.
  if (v3_GetOccTreeComponent(tree, &owner) != 0 || owner != component) return nullptr;
  GxHandle current = occurrence;
  for (GxHandle element : path) {
    if (element == nullptr) return nullptr;
    GxHandle parentInstance = nullptr, configured = nullptr;
    if (v3_GetOccurrenceParentOccInst(current, &parentInstance) != 0 || parentInstance == nullptr) return nullptr;
    // Compared through the original configured instance, so the path has to hold those originals
    // and not the instances met on the way up.
    if (v3_GetOccInstOriginalConfiguredOccInst(parentInstance, &configured) != 0 || configured != element)
      return nullptr;
    GxHandle parent = nullptr;
    if (v3_GetOccInstParentOccurrence(parentInstance, &parent) != 0 || parent == nullptr) return nullptr;
    current = parent;
  }
  // The answer is the occurrence the climb started from, not the parent it ended at. The climb
  // need not reach the root: it ends with the path.
  return occurrence;
}

GxHandle GetComponentBody(GxHandle component) {
  if (component == nullptr) return nullptr;
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  // A failed call ends here, whereas a successful one with no entries goes on to the
  // representation used through the root occurrence. Only the first entry is looked at, so a
  // component whose first representation is not a brep yields null.
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0) return nullptr;
  // a part with no representation of its own uses another part's through its root occurrence
  GxHandle brep = v3_CastCompRepToBrep(count > 0 && reps ? reps[0] : GetComponentUsedRepresentation(component));
  GxHandle body = nullptr;
  if (brep == nullptr || v3_GetBrepVzt2Body(brep, &body) != 0) return nullptr;
  return body;
}

GxHandle GetComponentRootOccurrence(GxHandle component) {
  if (component == nullptr) return nullptr;
  // Asked several times for every part: the first tree alone, no list made and freed.
  GxHandle tree = nullptr, root = nullptr;
  if (v3_GetComponentFirstOccTree(component, &tree) != 0 || tree == nullptr) return nullptr;
  if (v3_GetOccTreeRootOccurrence(tree, &root) != 0) return nullptr;
  return root;
}

std::vector<GxHandle> GetAssemblyChildInstances(GxHandle component) {
  std::vector<GxHandle> children;
  int type = 0;
  // Parts and failed queries give an empty list, the same as an assembly without children.
  if (component == nullptr || v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_ASSEMBLY)
    return children;
  GxHandle root = GetComponentRootOccurrence(component);
  int count = 0;
  GxHandle* all = nullptr;
  AxFreeGuard<GxHandle> guard(&all);
  if (root == nullptr || v3_GetOccurrenceAllChildOccInst(root, &count, &all) != 0 || all == nullptr) return children;
  // An instance listed twice (a damaged model) is placed once.
  std::unordered_set<GxHandle> met;
  for (int i = 0; i < count && met.insert(all[i]).second; ++i) children.push_back(all[i]);
  return children;
}

GxHandle GetComponentUsedRepresentation(GxHandle component) {
  GxHandle root = GetComponentRootOccurrence(component);
  // Null covers a component without an occurrence tree as well as one whose root cannot be read.
  if (root == nullptr) return nullptr;
  GxHandle rep = nullptr;
  if (v3_GetOccurrenceUsedRepresentation(root, &rep) != 0) return nullptr;
  return rep;
}

GxHandle GetOccInstComponent(GxHandle instance) {
  if (instance == nullptr) return nullptr;
  GxHandle occurrence = nullptr, component = nullptr;
  // Goes down from the instance to the occurrence it places and from there to the component, the
  // opposite way to the climb in FindOccurrenceByInstancePath.
  if (v3_GetOccInstChildOccurrence(instance, &occurrence) != 0 || occurrence == nullptr) return nullptr;
  if (v3_GetOccurrenceOriginalComponent(occurrence, &component) != 0) return nullptr;
  return component;
}

GxHandle GetElementOwnerComponent(GxHandle owner) {
  if (owner == nullptr) return nullptr;
  GxHandle component = nullptr;
  // The owner's kind is found by trying the casts: an occurrence tree first, then a component
  // representation. An owner of any other kind yields null.
  if (GxHandle tree = v3_CastElementOwnerToOccTree(owner)) {
    if (v3_GetOccTreeComponent(tree, &component) != 0) return nullptr;
    return component;
  }
  if (GxHandle rep = v3_CastElementOwnerToCompRep(owner)) {
    if (v3_GetCompRepOwnerComponent(rep, &component) != 0) return nullptr;
    return component;
  }
  return nullptr;
}

// ---- boxes ----

void GetBoxCorners(const double* box, double* corners) {
  // Expects the minimum corner in box[0..2] and the maximum in box[3..5], and room for 24 values
  // in corners.
  if (box == nullptr || corners == nullptr) return;
  const double* mn = box;
  const double* mx = box + 3;
  // minimum; +x; +y; +z; +x+y; +x+z; +y+z; maximum
  static const int moves[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                  {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  // For the box (0, 0, 0) to (2, 3, 4), corner 4 has the moves {1, 1, 0} and becomes (2, 3, 0),
  // stored at corners[12] to corners[14].
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 3; ++k) corners[c * 3 + k] = moves[c][k] ? mn[k] + (mx[k] - mn[k]) : mn[k];
}

void GetBoxExtent(const double* box, const double* origin, const double* direction, double* minimum,
                  double* maximum) {
  // Any null argument leaves both results unwritten.
  if (box == nullptr || origin == nullptr || direction == nullptr || minimum == nullptr || maximum == nullptr)
    return;
  *minimum = 0.0;
  *maximum = 0.0;
  double corners[24];
  GetBoxCorners(box, corners);
  for (int c = 0; c < 8; ++c) {
    double d[3] = {corners[c * 3] - origin[0], corners[c * 3 + 1] - origin[1], corners[c * 3 + 2] - origin[2]};
    // The signed distance from origin along direction, measured in units of the direction's
    // length; a unit vector gives true distances.
    double t = qoxVecDot(d, direction);
    // The first corner sets both limits, so the initial zeros do not count. A box from (1, 1, 1)
    // to (2, 3, 4) seen along (1, 0, 0) from (0, 0, 0) gives 1 to 2, not 0 to 2.
    if (c == 0 || t < *minimum) *minimum = t;
    if (c == 0 || t > *maximum) *maximum = t;
  }
}

void GetBoxExtentAlongDirection(const double* minCorner, const double* maxCorner, const double* origin,
                                const double* direction, double* minimum, double* maximum) {
  // Tested here because the corners are read before GetBoxExtent checks the remaining pointers.
  if (minCorner == nullptr || maxCorner == nullptr) return;
  double box[6] = {minCorner[0], minCorner[1], minCorner[2], maxCorner[0], maxCorner[1], maxCorner[2]};
  GetBoxExtent(box, origin, direction, minimum, maximum);
}

}  // namespace STEPUtil
