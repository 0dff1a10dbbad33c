// Selected entities: instead of the product structure, one part holding only what the chosen
// entity numbers name (a face, a shell, a solid or surface model, a curve, or a surface of a
// geometric set), each with what it needs around it: the volume and shell that hold a face, the
// context that gives its units. For extracting single entities of a file for inspection.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AxFreeGuard.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

constexpr double kDegree = 0.017453292519943295;

// The first referrer of the entity of that type, or null.
Instance* FirstReferrer(const Instance* entity, std::string_view type) {
  if (!entity) return nullptr;
  const std::vector<Instance*> found = entity->design().referrers(entity, type);
  return found.empty() ? nullptr : found.front();
}

// The entity numbered n when it is of one of the types, tried in order.
Instance* Numbered(const stepkit::Design& design, int32_t n, std::initializer_list<stepkit::EntityName> types) {
  if (n <= 0) return nullptr;
  for (stepkit::EntityName type : types)
    if (Instance* found = design.byId(static_cast<uint64_t>(n), type)) return found;
  return nullptr;
}

// How much a body holds: selected numbers that add to it have converted something.
long BodyContent(GxHandle body) {
  int faces = 0, edges = 0;
  ax_GetBodyFaceNum(body, &faces);
  ax_GetBodyEdgeNum(body, &edges);
  return static_cast<long>(faces) + edges;
}

bool HasPolyLoop(const Instance* face) {
  const stepkit::Aggregate* bounds = face->agg(stepkit::attr::bounds);
  if (!bounds) return false;
  for (Instance* bound : bounds->refs()) {
    Instance* loop = bound ? bound->ref(stepkit::attr::bound) : nullptr;
    if (loop && loop->isa(stepkit::entity::poly_loop)) return true;
  }
  return false;
}

long PolygonFaceCount(GxHandle polygonRep) {
  if (!polygonRep) return 0;
  int count = 0;
  GxHandle* volumes = nullptr;
  AxFreeGuard<GxHandle> guard(&volumes);
  if (v3_GetPolygonRepAllVolume(polygonRep, &count, &volumes) != 0 || !volumes) return 0;
  long faces = 0;
  for (int i = 0; i < count; ++i) {
    int n = 0;
    GxHandle* items = nullptr;
    AxFreeGuard<GxHandle> itemsGuard(&items);
    if (v3_GetPolygonVolumeAllFace(volumes[i], &n, &items) == 0) faces += n;
  }
  return faces;
}

}  // namespace

// The part the selection goes into, named after the file, in millimetres until a context
// says otherwise; null (and nothing left in the model) when it cannot be made.
GxHandle STEP2GUX::CreateSelectionComponent(stepkit::Design* design, const char* componentName, GxHandle* brepOut,
                                            GxHandle* bodyOut) {
  GxHandle component = nullptr;
  if (v3_CreateComponent(ModelHandle, 3, &component) != 0 || !component) return nullptr;
  // a component that cannot take the selection is not left in the model
  auto fail = [&]() -> GxHandle {
    v3_DeleteComponent(component);
    return nullptr;
  };
  GxHandle brep = GetOrCreateBrep(component);
  GxHandle body = nullptr;
  if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return fail();
  {
    int count = 0;
    GxHandle* trees = nullptr;
    AxFreeGuard<GxHandle> guard(&trees);
    if (v3_GetComponentAllOccTree(component, &count, &trees) != 0 || count < 1 || !trees) return fail();
    v3_AttachModelOccTree(ModelHandle, trees[0]);
  }
  ax_SetCurrentBody(body);

  std::string name = componentName ? componentName : "";
  if (name.empty()) name = std::filesystem::path(design->name()).stem().string();
  if (!name.empty()) v3_SetComponentName(component, STEPUtil::DecodeStepText(name.c_str()).c_str());

  GxHandle brepRep = v3_CastBrepToCompRep(brep);
  run_.units.lengthFactor = 1.0;
  run_.units.angleFactor = kDegree;
  v3_SetCompRepLengthUnit(brepRep, 1.0);
  ax_SetModelOrgUnit(ax_GetModel(), 1.0);
  ax_SetModelUnit(ax_GetModel(), 1.0);
  *brepOut = brep;
  *bodyOut = body;
  return component;
}

void STEP2GUX::ApplySelectionContext(Entity representation, GxHandle brepRep) {
  GetContextUnits(representation->ref(stepkit::attr::context_of_items), &run_.units.lengthFactor,
                  &run_.units.angleFactor, &run_.units.pointTolerance);
  ApplyContextTolerance(ax_GetModel(), brepRep, run_.units.lengthFactor,
                        run_.units.lengthFactor * run_.units.pointTolerance);
}

// A curve numbered n (or an edge's curve) is queued and built with the others at the end.
bool STEP2GUX::QueueSelectedCurve(const stepkit::Design& design, int32_t n) {
  Entity edge = Numbered(design, n, {stepkit::entity::edge_curve});
  Entity curve = edge ? edge->ref(stepkit::attr::edge_geometry) : Numbered(design, n, {stepkit::entity::curve});
  if (!curve) return false;
  IsolatedCurves.push_back(curve);
  IsolatedCurveStyleItems.push_back(nullptr);
  return true;
}

// A selected face, solid, shell or surface model in a volume of its own, in the units of the
// representation that holds it.
void STEP2GUX::LoadSelectedVolume(Entity face, Entity shell, Entity owner, GxHandle body) {
  const bool registering = OptionAccessor.IsConvertPmiOrGeometricalSet();
  GxHandle volume = nullptr;
  const std::string volumeName = STEPUtil::DecodeStepText(S2GQuery::Text(owner, stepkit::attr::name).c_str());
  if (ax_addvol2(body, -1, Options->DefaultLayerNumber, 1, 1, 1, -1.0, -1.0, volumeName.c_str(), &volume) == 0 &&
      volume) {
    ax_SetVolLayer(volume, Options->DefaultLayerNumber);
    if (registering) Store.EntityElementMap[owner] = volume;
    long volumeIndex = 0;
    ax_getidx(volume, &volumeIndex);
    GxHandle modelShell = nullptr;
    ax_addshl(volumeIndex, volumeIndex, 0, &modelShell);
    if (modelShell) {
      if (face) {
        GxHandle made = LoadFace(face, true, modelShell, Options->DefaultLayerNumber, nullptr, 1);
        if (made && registering) Store.EntityElementMap[face] = made;
      } else if (shell && shell->isa(stepkit::entity::connected_face_set)) {
        LoadFaceList(shell->agg(stepkit::attr::cfs_faces), true, modelShell);
      } else if (owner->isa(stepkit::entity::manifold_solid_brep)) {
        Entity outer = owner->ref(stepkit::attr::outer);
        LoadFaceList(outer ? outer->agg(stepkit::attr::cfs_faces) : nullptr, true, modelShell);
      } else if (owner->isa(stepkit::entity::shell_based_surface_model)) {
        if (const stepkit::Aggregate* boundary = owner->agg(stepkit::attr::sbsm_boundary))
          for (Entity member : boundary->refs())
            if (member && (member->isa(stepkit::entity::closed_shell) || member->isa(stepkit::entity::open_shell)))
              LoadFaceList(member->agg(stepkit::attr::cfs_faces), true, modelShell);
      }
    }
  }
}

// a surface of a geometric set: only the surface with this number is queued
void STEP2GUX::LoadSelectedSetSurface(stepkit::Design* design, int32_t n, GxHandle body, GxHandle brepRep) {
  for (Entity bounded : design->instancesOf(stepkit::entity::geometrically_bounded_surface_shape_representation)) {
    ApplySelectionContext(bounded, brepRep);
    std::vector<Entity> visited;
    const stepkit::Aggregate* items = bounded->agg(stepkit::attr::items);
    if (!items) continue;
    for (Entity item : items->refs()) {
      if (!item || !item->isa(stepkit::entity::geometric_set) ||
          std::find(visited.begin(), visited.end(), item) != visited.end())
        continue;
      visited.push_back(item);
      LoadGeometricSet(item, body, n);
    }
  }
}

GxHandle STEP2GUX::LoadSelectedEntities(const std::set<int32_t>& entityIds, const char* componentName) {
  run_.totalEntityCount = static_cast<int32_t>(entityIds.size());
  IsolatedCurves.clear();
  IsolatedCurveStyleItems.clear();
  IsolatedSurfaces.clear();
  IsolatedSurfaceStyleItems.clear();
  run_.polyLoopEdgeCache.clear();
  stepkit::Design* design = run_.currentDesign;
  if (!design) return nullptr;

  GxHandle brep = nullptr;
  GxHandle body = nullptr;
  GxHandle component = CreateSelectionComponent(design, componentName, &brep, &body);
  if (!component) return nullptr;
  // a component that cannot take the selection is not left in the model
  auto fail = [&]() -> GxHandle {
    v3_DeleteComponent(component);
    return nullptr;
  };
  GxHandle brepRep = v3_CastBrepToCompRep(brep);
  design->buildBackRefs();

  GxHandle polygonRep = nullptr;
  std::vector<int32_t> missed;
  for (int32_t n : entityIds) {
    const long contentBefore = BodyContent(body) + PolygonFaceCount(polygonRep);
    const size_t queuedBefore = IsolatedCurves.size() + IsolatedSurfaces.size();

    Entity face = Numbered(*design, n, {stepkit::entity::face});
    // the remaining numbers are still visited
    if (!face && QueueSelectedCurve(*design, n)) continue;
    if (face && Options->ConvertPolyLoop >= 2 && HasPolyLoop(face)) {
      if (!polygonRep) polygonRep = GetOrCreatePolygonRep(component);
      if (!polygonRep) return fail();
      GxHandle volume = nullptr, polygonSet = nullptr;
      if (v3_CreatePolygonRepVolume(polygonRep, &volume) == 0 && volume &&
          v3_InitializePolygonVolumeByDefaultPolygonSet(volume, 2, &polygonSet) == 0 && polygonSet)
        LoadPolyLoopFace(face, volume, polygonSet, -1, nullptr);
    }

    Entity shell = face ? FirstReferrer(face, stepkit::entity::connected_face_set) : nullptr;
    if (face && !shell) shell = FirstReferrer(face, stepkit::entity::topological_representation_item);
    if (!face)
      shell =
          Numbered(*design, n,
                   {stepkit::entity::closed_shell, stepkit::entity::open_shell, stepkit::entity::connected_face_set});
    Entity owner = shell ? FirstReferrer(shell, stepkit::entity::geometric_representation_item)
                         : Numbered(*design, n,
                                    {stepkit::entity::manifold_solid_brep, stepkit::entity::shell_based_surface_model});
    Entity representation = owner ? FirstReferrer(owner, stepkit::entity::representation) : nullptr;

    if (representation && owner->isa(stepkit::entity::representation_item)) {
      ApplySelectionContext(representation, brepRep);
      LoadSelectedVolume(face, shell, owner, body);
    } else if (!representation) {
      LoadSelectedSetSurface(design, n, body, brepRep);
    }
    if (BodyContent(body) + PolygonFaceCount(polygonRep) == contentBefore &&
        IsolatedCurves.size() + IsolatedSurfaces.size() == queuedBefore)
      missed.push_back(n);
  }

  LoadIsolatedCurves(body);
  LoadIsolatedSurfaces(body);

  for (int32_t n : missed)
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "Selected entity #%d was not converted: it is no face, shell, solid, curve or surface of a "
                     "geometric set in the file.",
                     static_cast<int>(n));
  // an empty part would pass off an empty model as the selection
  if (IsComponentEmpty(component)) return fail();
  return component;
}
