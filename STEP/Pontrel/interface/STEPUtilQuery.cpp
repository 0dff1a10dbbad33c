// Entity queries over the STEP graph, walks over the component structure, and boxes of
// STEP edges and faces.
#include <algorithm>
#include <cstring>
#include <memory>

#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux_v3.h"
#include "lumo.h"
#include "ov_TzStepToVztOpt.h"
#include "qox.h"
#include "stepkit/stepkit.h"

// Within the library the import's point loader and curve converter serve the boxes; built
// without the import road, points are read as cartesian points and curved edges contribute
// their vertices only.
#if __has_include("S2GCurve.h") && __has_include("S2GPoint.h")
#include "S2GCurve.h"
#include "S2GPoint.h"
#define PONTREL_HAVE_S2GCURVE 1
#endif

namespace {

// Point of a vertex or point entity in file units, as the import's point loader reads it; false
// when it cannot be read.
bool LoadPoint(const stepkit::Instance* point, double* xyz) {
  if (point == nullptr) return false;
#ifdef PONTREL_HAVE_S2GCURVE
  return LoadPointCoordinates(point, xyz) == 0;
#endif
  if (!point->isa("cartesian_point")) return false;
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  const stepkit::Aggregate* c = point->agg("coordinates");
  if (c == nullptr) return false;
  std::size_t k = 0;
  for (const stepkit::Value& v : *c) {
    if (k == 3) break;
    xyz[k++] = v.untyped().asReal().value_or(0.0);
  }
  return true;
}

void AddPoint(const double* p, double* box) {
  double b[6];
  qoxBoxPnt(1, p, b);
  qoxBoxAdd(box, b, box);
}

void EmptyBox(double* box) {
  for (int i = 0; i < 3; ++i) {
    box[i] = STEPUtil::kEmptyBoxMin;
    box[i + 3] = -STEPUtil::kEmptyBoxMin;
  }
}

}  // namespace

namespace STEPUtil {

std::size_t CollectReferencingEntities(const stepkit::Instance* entity, const char* type,
                                       std::vector<stepkit::Instance*>& found) {
  if (entity == nullptr || type == nullptr) return found.size();
  for (stepkit::Instance* r : entity->design().referrers(entity))
    if (r->isa(type)) found.push_back(r);
  return found.size();
}

bool CollectReferencingEntitiesByAttribute(const stepkit::Instance* entity, const char* type, const char* attribute,
                                           std::vector<stepkit::Instance*>& found) {
  if (entity == nullptr || type == nullptr || attribute == nullptr) return false;
  bool known = true;
  std::vector<stepkit::Instance*> users = entity->design().usedIn(entity, type, attribute, &known);
  if (!known) return false;
  found.insert(found.end(), users.begin(), users.end());
  return true;
}

stepkit::Instance* FindReferencingEntityByAttribute(const stepkit::Instance* entity, const char* type,
                                                    const char* attribute) {
  if (entity == nullptr || type == nullptr || attribute == nullptr) return nullptr;
  bool known = true;
  std::vector<stepkit::Instance*> users = entity->design().usedIn(entity, type, attribute, &known);
  return users.empty() ? nullptr : users.front();
}

stepkit::Instance* FindReferencingEntity(const stepkit::Instance* entity, const char* type) {
  if (entity == nullptr || type == nullptr) return nullptr;
  for (stepkit::Instance* r : entity->design().referrers(entity))
    if (r->isa(type)) return r;
  return nullptr;
}

// ---- occurrence walks ----

GxHandle FindOccurrenceByInstancePath(GxHandle component, const std::vector<GxHandle>& path, GxHandle occurrence) {
  if (component == nullptr || occurrence == nullptr) return nullptr;
  {
    int count = 0;
    GxHandle* derived = nullptr;
    AxFreeGuard<GxHandle> guard(&derived);
    if (v3_GetOccurrenceAllDerivedOccurrence(occurrence, &count, &derived) == 0 && derived != nullptr)
      for (int i = 0; i < count; ++i)
        if (GxHandle found = FindOccurrenceByInstancePath(component, path, derived[i])) return found;
  }
  GxHandle tree = nullptr, owner = nullptr;
  if (v3_GetOccurrenceOccTree(occurrence, &tree) != 0 || tree == nullptr) return nullptr;
  if (v3_GetOccTreeComponent(tree, &owner) != 0 || owner != component) return nullptr;
  GxHandle current = occurrence;
  for (GxHandle element : path) {
    if (element == nullptr) return nullptr;
    GxHandle parentInstance = nullptr, configured = nullptr;
    if (v3_GetOccurrenceParentOccInst(current, &parentInstance) != 0 || parentInstance == nullptr) return nullptr;
    if (v3_GetOccInstOriginalConfiguredOccInst(parentInstance, &configured) != 0 || configured != element)
      return nullptr;
    GxHandle parent = nullptr;
    if (v3_GetOccInstParentOccurrence(parentInstance, &parent) != 0 || parent == nullptr) return nullptr;
    current = parent;
  }
  return occurrence;
}

GxHandle GetComponentBody(GxHandle component) {
  if (component == nullptr) return nullptr;
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || count <= 0 || reps == nullptr) return nullptr;
  GxHandle brep = v3_CastCompRepToBrep(reps[0]);
  GxHandle body = nullptr;
  if (brep == nullptr || v3_GetBrepVzt2Body(brep, &body) != 0) return nullptr;
  return body;
}

GxHandle GetComponentRootOccurrence(GxHandle component) {
  if (component == nullptr) return nullptr;
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_GetComponentAllOccTree(component, &count, &trees) != 0 || count <= 0 || trees == nullptr) return nullptr;
  GxHandle root = nullptr;
  if (v3_GetOccTreeRootOccurrence(trees[0], &root) != 0) return nullptr;
  return root;
}

std::vector<GxHandle> GetAssemblyChildInstances(GxHandle component) {
  std::vector<GxHandle> children;
  int type = 0;
  if (component == nullptr || v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_ASSEMBLY)
    return children;
  GxHandle root = GetComponentRootOccurrence(component);
  GxHandle first = nullptr;
  if (root == nullptr || v3_GetOccurrenceFirstChildOccInst(root, &first) != 0 || first == nullptr) return children;
  GxHandle current = first;
  do {
    children.push_back(current);
    GxHandle next = nullptr;
    if (v3_GetOccInstNextInParentOccurrence(current, &next) != 0 || next == nullptr) break;
    // A broken ring must not loop for ever either.
    if (std::find(children.begin(), children.end(), next) != children.end()) break;
    current = next;
  } while (true);
  return children;
}

GxHandle GetComponentUsedRepresentation(GxHandle component) {
  GxHandle root = GetComponentRootOccurrence(component);
  if (root == nullptr) return nullptr;
  GxHandle rep = nullptr;
  if (v3_GetOccurrenceUsedRepresentation(root, &rep) != 0) return nullptr;
  return rep;
}

GxHandle GetOccInstComponent(GxHandle instance) {
  if (instance == nullptr) return nullptr;
  GxHandle occurrence = nullptr, component = nullptr;
  if (v3_GetOccInstChildOccurrence(instance, &occurrence) != 0 || occurrence == nullptr) return nullptr;
  if (v3_GetOccurrenceOriginalComponent(occurrence, &component) != 0) return nullptr;
  return component;
}

GxHandle GetElementOwnerComponent(GxHandle owner) {
  if (owner == nullptr) return nullptr;
  GxHandle component = nullptr;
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

void AddEdgeToBox(const stepkit::Instance* edge, double* box, const ov_TzStepToVztOpt* options,
                  const UnitState& units) {
  if (edge == nullptr || box == nullptr) return;
  const stepkit::Instance* start = edge->ref("edge_start");
  const stepkit::Instance* end = edge->ref("edge_end");
  double points[6];
  bool havePoints = false;
  if (start && end && start->isa("vertex_point") && end->isa("vertex_point") &&
      LoadPoint(start->ref("vertex_geometry"), points) && LoadPoint(end->ref("vertex_geometry"), points + 3)) {
    havePoints = true;
    double b[6];
    qoxBoxPnt(2, points, b);
    qoxBoxAdd(box, b, box);
  }
  const stepkit::Instance* curve = edge->ref("edge_geometry");
  if (curve == nullptr || curve->isa("line")) return;
#ifdef PONTREL_HAVE_S2GCURVE
  bool sameSense = edge->boolean("same_sense").value_or(true);
  S2GCurve converted(curve, sameSense, havePoints ? points : nullptr, havePoints ? points + 3 : nullptr, options);
  if (converted.curve != nullptr) {
    double tol[3], b[6];
    GetDefaultTolerances(units, tol);
    if (nwBoxNbs(tol, converted.curve, b) == 0) qoxBoxAdd(box, b, box);
  }
#else
  (void)options;
  (void)havePoints;
  (void)units;
#endif
}

void AddPolyLoopToBox(const stepkit::Instance* polyLoop, double* box) {
  if (polyLoop == nullptr || box == nullptr) return;
  const stepkit::Aggregate* polygon = polyLoop->agg("polygon");
  if (polygon == nullptr) return;
  for (stepkit::Instance* p : polygon->refs()) {
    double xyz[3];
    if (LoadPoint(p, xyz)) AddPoint(xyz, box);
  }
}

void AddFaceBoundsToBox(const stepkit::Instance* face, double* box, const ov_TzStepToVztOpt* options,
                        const UnitState& units) {
  if (face == nullptr || box == nullptr) return;
  const stepkit::Aggregate* bounds = face->agg("bounds");
  if (bounds == nullptr) return;
  for (stepkit::Instance* bound : bounds->refs()) {
    const stepkit::Instance* loop = bound->ref("bound");
    if (loop == nullptr) continue;
    if (loop->isa("edge_loop")) {
      if (const stepkit::Aggregate* edges = loop->agg("edge_list"))
        for (stepkit::Instance* oriented : edges->refs()) {
          const stepkit::Instance* e = oriented->ref("edge_element");
          if (e != nullptr && e->isa("edge_curve")) AddEdgeToBox(e, box, options, units);
        }
    } else if (loop->isa("poly_loop")) {
      AddPolyLoopToBox(loop, box);
    } else if (loop->isa("vertex_loop")) {
      const stepkit::Instance* v = loop->ref("loop_vertex");
      double xyz[3];
      if (v != nullptr && v->isa("vertex_point") && LoadPoint(v->ref("vertex_geometry"), xyz)) AddPoint(xyz, box);
    }
  }
}

void GetEdgeBoundingBox(const stepkit::Instance* edge, double* box, const ov_TzStepToVztOpt* options,
                        const UnitState& units) {
  if (edge == nullptr || box == nullptr) return;
  EmptyBox(box);
  AddEdgeToBox(edge, box, options, units);
}

void GetFaceBoundingBox(const stepkit::Instance* face, double* box, const ov_TzStepToVztOpt* options,
                        const UnitState& units) {
  if (face == nullptr || box == nullptr) return;
  EmptyBox(box);
  AddFaceBoundsToBox(face, box, options, units);
}

void GetBoxCorners(const double* box, double* corners) {
  if (box == nullptr || corners == nullptr) return;
  const double* mn = box;
  const double* mx = box + 3;
  // minimum; +x; +y; +z; +x+y; +x+z; +y+z; maximum
  static const int moves[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                  {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 3; ++k) corners[c * 3 + k] = moves[c][k] ? mn[k] + (mx[k] - mn[k]) : mn[k];
}

void GetBoxExtent(const double* box, const double* origin, const double* direction, double* minimum,
                  double* maximum) {
  if (box == nullptr || origin == nullptr || direction == nullptr || minimum == nullptr || maximum == nullptr)
    return;
  *minimum = 0.0;
  *maximum = 0.0;
  double corners[24];
  GetBoxCorners(box, corners);
  for (int c = 0; c < 8; ++c) {
    double d[3] = {corners[c * 3] - origin[0], corners[c * 3 + 1] - origin[1], corners[c * 3 + 2] - origin[2]};
    double t = qoxVecDot(d, direction);
    if (c == 0 || t < *minimum) *minimum = t;
    if (c == 0 || t > *maximum) *maximum = t;
  }
}

void GetBoxExtentAlongDirection(const double* minCorner, const double* maxCorner, const double* origin,
                                const double* direction, double* minimum, double* maximum) {
  if (minCorner == nullptr || maxCorner == nullptr) return;
  double box[6] = {minCorner[0], minCorner[1], minCorner[2], maxCorner[0], maxCorner[1], maxCorner[2]};
  GetBoxExtent(box, origin, direction, minimum, maximum);
}

}  // namespace STEPUtil
