// Shape-representation dispatch: every item of a part's representations goes to the loader
// of its kind, exact geometry into the B-rep body, faceted and tessellated geometry into the
// polygon representation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

#include "AxFreeGuard.h"
#include "NotConverted.h"
#include "S2GGeometricalSetConverter.h"
#include "S2GStyle.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

namespace {

// A null representation, or one without an items aggregate, gives an empty list, so callers can
// loop without a test. Entries may still be null, which is why the loops check each item.
std::vector<stepkit::Instance*> ItemsOf(const stepkit::Instance* representation) {
  const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
  if (!items) return {};
  return items->refs();
}

// Does not test for null: callers check the representation first.
bool IsDraughting(const stepkit::Instance* r) { return r->isa(stepkit::entity::draughting_model); }

// Whether a tessellated representation of the part (not a draughting model) lists the item.
bool ListedByTessellated(const std::vector<stepkit::Instance*>& representations, const stepkit::Instance* item) {
  // Items are compared by instance pointer, so an equal but separate entity does not count as
  // listed.
  for (const stepkit::Instance* r : representations)
    if (r && r->isa(stepkit::entity::tessellated_shape_representation) && !IsDraughting(r))
      for (const stepkit::Instance* listed : ItemsOf(r))
        if (listed == item) return true;
  return false;
}

}  // namespace

// The B-rep is usable once it also has an occurrence tree: CreatePolygonRep later looks for that
// tree to reach the root occurrence. Null comes back when either step fails.
GxHandle STEP2GUX::CreateBrep(GxHandle component) {
  GxHandle brep = nullptr, tree = nullptr;
  if (v3_CreateBrep(component, &brep) != 0 || !brep) return nullptr;
  if (v3_CreateComponentOccTree(component, brep, &tree) != 0 || !tree) return nullptr;
  return brep;
}

// Looks before it creates, so repeated calls for a component, such as the one made for each solid
// in LoadFacetedBrepItems, go to the same B-rep.
GxHandle STEP2GUX::GetOrCreateBrep(GxHandle component) {
  if (!component) return nullptr;
  if (GxHandle brep = FindBrep(component)) return brep;
  return CreateBrep(component);
}

// The B-rep comes first even when polygons alone are wanted, because the polygon representation is
// declared equal to it and the occurrence tree used below is made along with it.
GxHandle STEP2GUX::CreatePolygonRep(GxHandle component) {
  GxHandle brep = GetOrCreateBrep(component);
  if (!brep) return nullptr;
  GxHandle polygonRep = nullptr;
  if (v3_CreatePolygonRep(component, &polygonRep) != 0 || !polygonRep) return nullptr;
  v3_AddCompRepEqualCompRep(polygonRep, brep);
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_GetComponentAllOccTree(component, &count, &trees) != 0 || count <= 0 || !trees) return nullptr;
  GxHandle root = nullptr;
  // Under geometry type 2 the root occurrence is turned to the polygon representation, so
  // FinishShapeDispatch can later delete an empty B-rep without the occurrence resting on it.
  // Under other types it stays on the B-rep. A root that cannot be read is no failure.
  if (v3_GetOccTreeRootOccurrence(trees[0], &root) == 0 && root)
    v3_SetOccurrenceRepresentation(root, Options->ConvertGeometryType == 2 ? polygonRep : v3_CastBrepToCompRep(brep));
  return polygonRep;
}

// The search comes first because SettleBrepAndPolygonReps may have deleted the representation made
// earlier; a loader that needs one then gets a new one here.
GxHandle STEP2GUX::GetOrCreatePolygonRep(GxHandle component) {
  if (!component) return nullptr;
  if (GxHandle rep = FindPolygonRep(component)) return rep;
  return CreatePolygonRep(component);
}

namespace {
// The exact shapes a part's representations hold: what the B-rep loaders read.
bool IsExactShapeItem(const stepkit::Instance* item) {
  // Needs a non-null item; leaveOut tests for that before it calls. It is handed over as a plain
  // function pointer, so the signature must match leaveOut's parameter.
  return item->isa(stepkit::entity::manifold_solid_brep) || item->isa(stepkit::entity::shell_based_surface_model) ||
         item->isa(stepkit::entity::edge_based_wireframe_model) || item->isa(stepkit::entity::geometric_set);
}

// The tessellated items a part's shape is made of.
bool IsTessellatedShapeItem(const stepkit::Instance* item) {
  // LoadTessellatedShapeItems has a branch for each of these types, so a type added here needs a
  // loader there too.
  return item->isa(stepkit::entity::tessellated_solid) || item->isa(stepkit::entity::tessellated_shell) ||
         item->isa(stepkit::entity::tessellated_wire) || item->isa(stepkit::entity::tessellated_point_set) ||
         item->isa(stepkit::entity::tessellated_face);
}
}  // namespace

// Foretells what the row loaders will make of the items, without loading anything, so its
// conditions have to follow theirs when they change. Geometric sets and wireframe models do not
// count as exact here, although IsExactShapeItem includes them.
void STEP2GUX::ScanRepresentationKinds(const std::vector<Entity>& representations, bool* hasExact,
                                       bool* hasTessellated) {
  bool exact = false, tessellated = false;
  // Bit 0 alone is tested: 1 and 3 switch it on, 2 does not. It lets a solid under a surface
  // representation, or a surface model under a solid one, count as it will be loaded.
  const bool invalidToo = (Options->ConvertInvalidElements & 1) != 0;
  // The same threshold as in LoadFacetedBrepItems; the two must move together.
  const bool facetsAsPolygons = Options->ConvertPolyLoop >= 2;
  for (Entity r : representations) {
    if (!r || !r->isa(stepkit::entity::representation) || !r->agg(stepkit::attr::items)) continue;
    for (Entity item : ItemsOf(r)) {
      if (!item) continue;
      // Once true the flag is not computed again. Without this test a solid followed by a
      // placement in the same list would set it to true and then back to false.
      if (!exact) {
        // The specific types are asked before shape_representation, since they are subtypes of it
        // and the general branch would take them and ignore the invalid-element option.
        if (r->isa(stepkit::entity::advanced_brep_shape_representation))
          exact = item->isa(stepkit::entity::manifold_solid_brep) ||
                  (invalidToo && item->isa(stepkit::entity::shell_based_surface_model));
        else if (r->isa(stepkit::entity::manifold_surface_shape_representation))
          exact = item->isa(stepkit::entity::shell_based_surface_model) ||
                  (invalidToo && item->isa(stepkit::entity::manifold_solid_brep));
        else if (r->isa(stepkit::entity::shape_representation) && !IsDraughting(r))
          exact =
              item->isa(stepkit::entity::manifold_solid_brep) || item->isa(stepkit::entity::shell_based_surface_model);
        // a faceted solid is loaded as B-rep faces unless its loops become polygons
        if (r->isa(stepkit::entity::faceted_brep_shape_representation) && !facetsAsPolygons)
          exact = item->isa(stepkit::entity::manifold_solid_brep);
      }
      // The same latch for tessellated shape. With ConvertPolyLoop at 2 a solid in a faceted
      // representation counts here, as its loops become polygons; at 1 it does not.
      if (!tessellated) {
        if (r->isa(stepkit::entity::faceted_brep_shape_representation))
          tessellated = facetsAsPolygons && item->isa(stepkit::entity::manifold_solid_brep);
        else if ((r->isa(stepkit::entity::tessellated_shape_representation) ||
                  r->isa(stepkit::entity::shape_representation)) &&
                 !IsDraughting(r))
          tessellated = IsTessellatedShapeItem(item);
      }
    }
  }
  // Either output pointer may be null when the caller wants one answer.
  if (hasExact) *hasExact = exact;
  if (hasTessellated) *hasTessellated = tessellated;
}

// Runs under geometry type 3, where both representations already exist. No tessellated shape: the
// polygon representation is deleted. Tessellated shape alone: the B-rep stays but is flagged
// nominal. Both kinds: nothing changes. It must run before the items are loaded, because the
// deletion would take loaded polygons with it.
void STEP2GUX::SettleBrepAndPolygonReps(const std::vector<Entity>& representations, GxHandle brep,
                                        GxHandle polygonRep) {
  bool exact = false, tessellated = false;
  ScanRepresentationKinds(representations, &exact, &tessellated);
  if (!tessellated)
    v3_DeletePolygonRep(polygonRep);
  else if (!exact)
    v3_SetCompRepNominalFlag(v3_CastBrepToCompRep(brep), 1);
}

// What the loaders of one part's shape share while its representations are dispatched.
struct STEP2GUX::ShapeDispatch {
  // Borrowed from the caller of LoadShapeRepresentation, so it must outlive the dispatch.
  // LoadPlainShapeItems needs the whole list to see what the part's other representations hold.
  const std::vector<Entity>* representations = nullptr;
  GxHandle component = nullptr;
  GxHandle body = nullptr;
  GxHandle mainRep = nullptr;
  // 1 takes exact geometry, 2 tessellated geometry, 3 both.
  int32_t geometryType = 3;
  // When false, a solid or surface model under the wrong kind of representation is reported as an
  // error instead of loaded.
  bool invalidToo = false;
  // Shared by all representations of the part, so an item listed in two of them is loaded once, by
  // whichever comes first.
  std::vector<Entity> handled;
  // Datum planes wait here until FinishShapeDispatch, because their size may depend on the box of
  // the geometry loaded by then.
  std::vector<Entity> planes;
  // Shapes the geometry type leaves out (exact ones under 2, tessellated ones under 1): a part
  // left empty by it says so.
  bool leftOutByType = false;
  // Does not mark the items as handled, so another representation that lists them can still load
  // them.
  void leaveOut(const std::vector<Entity>& items, bool (*shape)(const stepkit::Instance*)) {
    for (Entity item : items)
      if (item && shape(item)) leftOutByType = true;
  }
  // true the first time an item is met in this dispatch
  bool firstVisit(Entity item) {
    // A null item answers false as well, which lets the loaders call isa on what passes. A true
    // answer also records the item, so ask once per item, at the point where it is really taken.
    if (!item || std::find(handled.begin(), handled.end(), item) != handled.end()) return false;
    handled.push_back(item);
    return true;
  }
};

// The loader of each kind of shape representation; the first row whose type a representation
// is takes it, so that a subtype's row stands before its supertype's.
const STEP2GUX::ShapeLoaderRow STEP2GUX::ShapeLoaders[] = {
    {"advanced_brep_shape_representation", false, "LoadAdvancedBrepItems", &STEP2GUX::LoadAdvancedBrepItems},
    {"manifold_surface_shape_representation", false, "LoadManifoldSurfaceItems",
     &STEP2GUX::LoadManifoldSurfaceItems},
    {"edge_based_wireframe_shape_representation", false, "LoadEdgeWireframeItems",
     &STEP2GUX::LoadEdgeWireframeItems},
    {"geometrically_bounded_surface_shape_representation", false, "LoadGeometricSetItems",
     &STEP2GUX::LoadGeometricSetItems},
    {"geometrically_bounded_wireframe_shape_representation", false, "LoadGeometricSetItems",
     &STEP2GUX::LoadGeometricSetItems},
    {"constructive_geometry_representation", false, "LoadConstructiveGeometryItems",
     &STEP2GUX::LoadConstructiveGeometryItems},
    {"shell_based_wireframe_shape_representation", false, "LoadShellWireframeItems",
     &STEP2GUX::LoadShellWireframeItems},
    {"faceted_brep_shape_representation", false, "LoadFacetedBrepItems", &STEP2GUX::LoadFacetedBrepItems},
    {"tessellated_shape_representation", true, "LoadTessellatedShapeItems", &STEP2GUX::LoadTessellatedShapeItems},
    {"shape_representation", true, "LoadPlainShapeItems", &STEP2GUX::LoadPlainShapeItems},
};

// Needs a non-null representation. A draughting model is passed over by the rows flagged
// notDraughting and goes on to the next row; when no other row fits, the result is null and its
// items are not loaded as shape.
const STEP2GUX::ShapeLoaderRow* STEP2GUX::ShapeLoaderOf(const stepkit::Instance* representation) {
  for (const ShapeLoaderRow& row : ShapeLoaders)
    if (representation->isa(row.type) && !(row.notDraughting && IsDraughting(representation))) return &row;
  return nullptr;
}

// Uses the same lookup as the dispatch, so the name is that of the loader that would run; null
// when there is no representation or no row for it.
const char* STEP2GUX::ShapeLoaderName(const stepkit::Instance* representation) {
  const ShapeLoaderRow* row = representation ? ShapeLoaderOf(representation) : nullptr;
  return row ? row->name : nullptr;
}

// Solids are loaded as they come; a surface model here depends on the invalid-element option.
// Other items, such as placements, are passed over without a message.
void STEP2GUX::LoadAdvancedBrepItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  // LoadEdgeWireframeItems sets 0 on this same body, so in a part with both kinds of
  // representation the later one decides the value.
  ax_SetBodyType(body, 1);
  for (Entity item : items) {
    if (!d.firstVisit(item)) continue;
    if (item->isa(stepkit::entity::manifold_solid_brep)) {
      LoadManifoldSolidBrep(item, body);
    } else if (item->isa(stepkit::entity::shell_based_surface_model)) {
      // ScanRepresentationKinds applies the same condition, so a surface model that is refused
      // here is not counted as exact shape there either.
      if (d.invalidToo)
        LoadShellBasedSurfaceModel(item, body);
      else
        ShowMessageLineF(STEP_MSG_ERROR, 0,
                         "shell_based_surface_model(entity ID = %d) under advanced_brep_shape_representation "
                         "is invalid.",
                         static_cast<int>(item->id()));
    }
  }
}

// The mirror of LoadAdvancedBrepItems: surface models are the regular content and solids need the
// invalid-element option. It leaves the body type as it finds it.
void STEP2GUX::LoadManifoldSurfaceItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  for (Entity item : items) {
    if (!d.firstVisit(item)) continue;
    if (item->isa(stepkit::entity::shell_based_surface_model)) {
      LoadShellBasedSurfaceModel(item, body);
    } else if (item->isa(stepkit::entity::geometric_set)) {
      // Not among the items such a representation may hold, but some systems put a part's
      // wireframe there: it is kept, as a geometric set elsewhere would be.
      LoadGeometricSet(item, body, 0);
    } else if (item->isa(stepkit::entity::manifold_solid_brep)) {
      if (d.invalidToo)
        LoadManifoldSolidBrep(item, body);
      else
        ShowMessageLineF(STEP_MSG_ERROR, 0,
                         "stp_manifold_solid_brep(entity ID = %d) under stp_manifold_surface_shape_representation "
                         "is invalid.",
                         static_cast<int>(item->id()));
    }
  }
}

void STEP2GUX::LoadEdgeWireframeItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  ax_SetBodyType(body, 0);
  // The order of the two tests matters: firstVisit turns away null items before isa is called on
  // them.
  for (Entity item : items)
    if (d.firstVisit(item) && item->isa(stepkit::entity::edge_based_wireframe_model))
      LoadEdgeBasedWireframeModel(item, body);
}

// Serves both the bounded surface and the bounded wireframe rows. The 0 stands where
// LoadSelectedSetSurface passes the number of one chosen surface, so here no single member is
// picked out.
void STEP2GUX::LoadGeometricSetItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  for (Entity item : items)
    if (d.firstVisit(item) && item->isa(stepkit::entity::geometric_set)) LoadGeometricSet(item, body, 0);
}

// Supplemental geometry: reference geometry of the part, kept as such (datum planes,
// coordinate systems, reference edges and surfaces) so that it is written back there.
void STEP2GUX::LoadConstructiveGeometryItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  GxHandle mainRep = d.mainRep;
  std::vector<Entity>& planes = d.planes;
  // Returns without leaveOut, so reference geometry alone does not cause the warning about a part
  // left empty by the geometry type.
  if (d.geometryType == 2) return;
  for (Entity item : items) {
    if (!d.firstVisit(item)) continue;
    // Must come before the general surface test below, because a plane is also a surface and would
    // otherwise be queued as a reference surface.
    if (item->isa(stepkit::entity::plane)) {
      planes.push_back(item);
    } else if (item->isa(stepkit::entity::axis2_placement_3d)) {
      LoadCoordinateSystem(item, v3_CastCompRepToElementOwner(mainRep));
    } else if (item->isa(stepkit::entity::geometric_set)) {
      // LoadGeometricSet appends to these queues, so the sizes before the call tell which entries
      // are its own. With 3 curves before and 5 after, entries 3 and 4 are marked as supplemental
      // and the first three keep their meaning.
      const size_t curvesBefore = IsolatedCurves.size(), surfacesBefore = IsolatedSurfaces.size();
      LoadGeometricSet(item, body, 0);
      if (Options->ConvertDatumAxis)
        for (size_t i = curvesBefore; i < IsolatedCurves.size(); ++i) {
          DatumAxisCurves.insert(IsolatedCurves[i]);
          // Remembers the set each curve came from, which the queue itself does not hold.
          SupplementalCurveSets[IsolatedCurves[i]] = item;
        }
      if (Options->ConvertDatumPlane != 0)
        SupplementalSurfaces.insert(IsolatedSurfaces.begin() + static_cast<std::ptrdiff_t>(surfacesBefore),
                                    IsolatedSurfaces.end());
    } else if (item->isa(stepkit::entity::line)) {
      // A line is also a curve, so this branch has to stand before the curve branch; otherwise an
      // unbounded line would go into the queue of isolated curves.
      if (Options->ConvertInfiniteLine) InfiniteLines.push_back(item);
    } else if (item->isa(stepkit::entity::curve)) {
      // With ConvertDatumAxis off the curve is dropped here, yet it stays marked as handled.
      if (Options->ConvertDatumAxis) {
        IsolatedCurves.push_back(item);
        // The style list runs parallel to the curve list: each curve pushed needs one entry here,
        // or the styles of later curves shift.
        IsolatedCurveStyleItems.push_back(STEPUtil::FindReferencingEntity(item, stepkit::entity::styled_item));
        DatumAxisCurves.insert(item);
      }
    } else if (item->isa(stepkit::entity::surface)) {
      // a reference surface other than a plane (an extended cylinder, say)
      if (Options->ConvertDatumPlane != 0) {
        IsolatedSurfaces.push_back(item);
        // No style is looked up for a reference surface, but the null keeps this list as long as
        // the surface list.
        IsolatedSurfaceStyleItems.push_back(nullptr);
        SupplementalSurfaces.insert(item);
      }
    } else if (IsTessellatedShapeItem(item)) {
      // the model keeps reference geometry as curves, surfaces and placements only
      ReportNotConverted("Tessellated supplemental geometry");
    }
  }
}

void STEP2GUX::LoadShellWireframeItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  for (Entity item : items)
    if (d.firstVisit(item) && item->isa(stepkit::entity::geometric_set)) LoadGeometricSet(item, body, 0);
  // Sent for each such representation, whatever was loaded from it, because just its geometric
  // sets are converted and not the wire shells.
  ReportMessage("STEP2GUX", 1001, "shell_based_wireframe_shape_representation");
}

// Each solid takes one of two ways: into a polygon volume of its own when ConvertPolyLoop is 2 or
// more, or into the B-rep body as ordinary faces.
void STEP2GUX::LoadFacetedBrepItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle component = d.component;
  GxHandle body = d.body;
  const int32_t geometryType = d.geometryType;
  // Geometry type 1 leaves faceted solids out whatever ConvertPolyLoop says. The lambda captures
  // nothing, which is what lets it convert to the function pointer leaveOut takes.
  if (geometryType == 1)
    return d.leaveOut(items,
                      [](const stepkit::Instance* item) { return item->isa(stepkit::entity::manifold_solid_brep); });
  ax_SetBodyType(body, 1);
  GxHandle polygonRep = nullptr;
  if (Options->ConvertPolyLoop >= 2) {
    polygonRep = GetOrCreatePolygonRep(component);
    if (!polygonRep) return;
  }
  for (Entity item : items) {
    if (!d.firstVisit(item) || !item->isa(stepkit::entity::manifold_solid_brep)) continue;
    // a polygon volume only for a solid: other items would leave empty volumes behind
    GxHandle volume = nullptr, polygonSet = nullptr;
    // The default polygon set is what the faces go into; when it cannot be made, polygonSet stays
    // null and the solid falls to the B-rep branch below.
    if (polygonRep && v3_CreatePolygonRepVolume(polygonRep, &volume) == 0 && volume)
      v3_InitializePolygonVolumeByDefaultPolygonSet(volume, 2, &polygonSet);
    // With type 3 and ConvertPolyLoop 1 there is no polygon set, so the solid goes to the B-rep.
    // With type 2 that way is closed, since exact geometry was not asked for.
    if (polygonSet) {
      LoadFacetedBrepAsPolygons(item, volume, polygonSet);
    } else if (geometryType != 2) {
      GxHandle solidBrep = GetOrCreateBrep(component);
      GxHandle solidBody = nullptr;
      if (solidBrep && v3_GetBrepVzt2Body(solidBrep, &solidBody) == 0 && solidBody)
        LoadManifoldSolidBrep(item, solidBody);
    }
  }
}

// Solids, shells, wires, point sets and faces of a tessellated shape, into the part's
// polygon representation; the faces outside any solid or shell make one volume.
void STEP2GUX::LoadTessellatedShapeItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle component = d.component;
  GxHandle body = d.body;
  if (d.geometryType == 1) return d.leaveOut(items, IsTessellatedShapeItem);
  ax_SetBodyType(body, 1);
  // Normally finds the representation LoadShapeRepresentation made; creates one if it was deleted
  // in the settling.
  GxHandle polygonRep = GetOrCreatePolygonRep(component);
  if (!polygonRep) return;
  std::vector<Entity> looseFaces;
  for (Entity item : items) {
    if (!d.firstVisit(item)) continue;
    if (item->isa(stepkit::entity::tessellated_solid) || item->isa(stepkit::entity::tessellated_shell))
      LoadTessellatedSolidOrShell(item, polygonRep);
    else if (item->isa(stepkit::entity::tessellated_wire))
      LoadTessellatedWire(item, polygonRep);
    else if (item->isa(stepkit::entity::tessellated_point_set))
      LoadTessellatedPointSet(item, polygonRep);
    else if (item->isa(stepkit::entity::tessellated_face))
      looseFaces.push_back(item);
  }
  // Called once after the loop so that faces scattered through the list come together in one
  // volume.
  LoadTessellatedFaceItems(looseFaces, polygonRep);
}

// Works in two passes: first the tessellated items through LoadTessellatedShapeItems, then the
// solids, geometric sets and surface models into the body.
void STEP2GUX::LoadPlainShapeItems(ShapeDispatch& d, const std::vector<Entity>& items) {
  GxHandle body = d.body;
  // Tessellated items listed straight in the part's shape (Open CASCADE writes its
  // triangulated faces so), unless a tessellated representation of the part lists them
  // and loads them with its own units.
  std::vector<Entity> tessellated;
  for (Entity item : items)
    if (item && IsTessellatedShapeItem(item) && !ListedByTessellated(*d.representations, item))
      tessellated.push_back(item);
  // The geometry type is checked inside the call: under type 1 it loads nothing and notes the
  // items as left out, so no test is needed here.
  if (!tessellated.empty()) LoadTessellatedShapeItems(d, tessellated);
  // Has to stay below the tessellated pass, or type 2 would lose the tessellated items of plain
  // representations.
  if (d.geometryType == 2) return d.leaveOut(items, IsExactShapeItem);
  for (Entity item : items) {
    // only what this row converts is taken: a plain shape representation may list a
    // tessellated item that its tessellated representation, met later, must still load
    const bool converted =
        item && (item->isa(stepkit::entity::manifold_solid_brep) || item->isa(stepkit::entity::geometric_set) ||
                 item->isa(stepkit::entity::shell_based_surface_model));
    // The kind is tested before firstVisit because firstVisit records what it is asked about; the
    // other way round, passed-over items would count as handled.
    if (!converted || !d.firstVisit(item)) continue;
    if (item->isa(stepkit::entity::manifold_solid_brep))
      LoadManifoldSolidBrep(item, body);
    else if (item->isa(stepkit::entity::geometric_set))
      LoadGeometricSet(item, body, 0);
    else if (item->isa(stepkit::entity::shell_based_surface_model))
      LoadShellBasedSurfaceModel(item, body);
  }
}

// What the items loaded leave to do: loose geometry, geometrical sets, datum planes, and a
// B-rep left empty (or only nominal) when tessellated geometry alone was asked for.
void STEP2GUX::FinishShapeDispatch(ShapeDispatch& d, Entity productDefinitionShape) {
  GxHandle component = d.component;
  GxHandle body = d.body;
  const int32_t geometryType = d.geometryType;
  const std::vector<Entity>& planes = d.planes;
  // Under type 2 the queues are not built, which keeps loose exact geometry out of the body so
  // that an empty B-rep can be recognised below.
  if (geometryType != 2) {
    LoadIsolatedCurves(body);
    LoadIsolatedSurfaces(body);
    LoadInfiniteLines(body);
  }
  if (Options->ConvertGeometricalSet) {
    S2GGeometricalSetConverter converter(Store);
    converter.Convert(productDefinitionShape, body);
  }
  if (Options->ConvertDatumPlane != 0) {
    double box[6] = {0, 0, 0, 0, 0, 0};
    // Stays false unless ConvertDatumPlane is 2, there are planes, and the box could be computed;
    // LoadDatumPlane is then told that the zeros in box are no real extent. The box is taken after
    // the loose geometry is built, so that geometry counts in it.
    bool bounded = false;
    if (Options->ConvertDatumPlane == 2 && !planes.empty())
      bounded = ax_CalcRoughMinMaxBoxInModel(ax_GetModel(), box) == 0;
    for (Entity plane : planes) LoadDatumPlane(plane, bounded, box);
  }
  if (geometryType == 2) {
    // Settles the B-rep for type 2, which SettleBrepAndPolygonReps does for type 3: an empty one
    // is deleted, one with content is kept as nominal.
    GxHandle found = FindBrep(component);
    if (found) {
      if (IsBrepEmpty(found))
        v3_DeleteBrep(found);
      else
        v3_SetCompRepNominalFlag(v3_CastBrepToCompRep(found), 1);
    }
  }
  // Both conditions are needed. Under type 1 a part with a solid and a tessellated shell has
  // something left out but is not empty, so no warning appears. The test comes last, when
  // everything that could fill the part has been loaded.
  if (d.leftOutByType && IsComponentEmpty(component)) {
    char name[ov::kTextField] = {};
    int length = 0;
    // A name that cannot be read becomes an empty string, and the warning is still given.
    if (v3_GetComponentName(component, sizeof name, &length, name) != 0) name[0] = '\0';
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     geometryType == 1
                         ? "Part \"%s\" is empty: its shape is tessellated only and ConvertGeometryType=1 reads "
                           "exact geometry only; ConvertGeometryType=3 reads both"
                         : "Part \"%s\" is empty: its shape is exact geometry only and ConvertGeometryType=2 reads "
                           "tessellated geometry only; ConvertGeometryType=3 reads both",
                     name);
  }
}

// Prepares the component's representations, sends each STEP representation to its row's loader,
// and finishes once for the whole part. It returns nothing: if the B-rep, its body or a needed
// representation cannot be had, it stops before any item is loaded.
void STEP2GUX::LoadShapeRepresentation(const std::vector<Entity>& representations, Entity productDefinitionShape,
                                       GxHandle component) {
  // The queues are members and outlive a call. Anything left from the previous part would be built
  // into this part's body, and each item list must be cleared together with its style list.
  IsolatedCurves.clear();
  IsolatedCurveStyleItems.clear();
  IsolatedSurfaces.clear();
  IsolatedSurfaceStyleItems.clear();
  InfiniteLines.clear();
  SupplementalCurveSets.clear();
  SupplementalSurfaces.clear();
  run_.polyLoopEdgeCache.clear();

  const int32_t geometryType = Options->ConvertGeometryType;
  const bool invalidToo = (Options->ConvertInvalidElements & 1) != 0;
  GxHandle brep = GetOrCreateBrep(component);
  GxHandle body = nullptr;
  if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return;
  ax_SetCurrentBody(body);
  // Types 2 and 3 get a polygon representation before it is known whether any item needs it; type
  // 3 then drops it again if none does.
  if (geometryType != 1) {
    GxHandle polygonRep = GetOrCreatePolygonRep(component);
    if (!polygonRep) return;
    if (geometryType == 3) SettleBrepAndPolygonReps(representations, brep, polygonRep);
  }
  // Asked for after the settling, since that may have deleted the polygon representation.
  GxHandle mainRep = GetMainCompRep(component);
  if (!mainRep) return;

  ShapeDispatch d;
  d.representations = &representations;
  d.component = component;
  d.body = body;
  d.mainRep = mainRep;
  d.geometryType = geometryType;
  d.invalidToo = invalidToo;
  for (Entity r : representations) {
    if (!r || !r->isa(stepkit::entity::representation) || !r->agg(stepkit::attr::items)) continue;
    // Stays negative when the context gives no uncertainty. A given value is in the source's
    // length unit and is scaled before it is stored: with a length factor of 25.4, an uncertainty
    // of 0.001 becomes 0.0254.
    double sourceTolerance = -1.0;
    // Units are read anew for each representation and before its items, because contexts can
    // differ within one part and the loaders work from run_.units.
    GetContextUnits(r->ref(stepkit::attr::context_of_items), &run_.units.lengthFactor, &run_.units.angleFactor,
                    &run_.units.pointTolerance, &sourceTolerance);
    v3_SetCompRepLengthUnit(mainRep, run_.units.lengthFactor);
    // the export writes the source's own uncertainty back: readers heal by it
    if (sourceTolerance > 0.0 && std::isfinite(sourceTolerance))
      v3_SetCompRepTolCoincOrg(mainRep, run_.units.lengthFactor * sourceTolerance);
    run_.SetModelUnit();
    // A style on the representation itself colours the part as a whole; its elements' own
    // styles stay theirs.
    const S2GDisplayStyle partStyle = GetStpItemStyle(run_.layerTexts, r, S2G_STYLE_SURFACE, -1, nullptr, false);
    if (partStyle.ColorId >= 0) v3_SetCompRepColor(mainRep, &partStyle.Colour);
    const std::vector<Entity> items = ItemsOf(r);

    // A representation without a row loads no items, though its units and style have already been
    // applied to the main representation.
    if (const ShapeLoaderRow* row = ShapeLoaderOf(r)) (this->*row->load)(d, items);
  }
  // Runs after the loop, not within it, because the queues and the datum planes gather items from
  // all the representations.
  FinishShapeDispatch(d, productDefinitionShape);
}

// Builds the key under which parts with the same shape are found. An empty result means the shape
// cannot be shared: a representation goes to some other loader, or an item is neither a solid, a
// surface model nor a placement.
std::vector<STEP2GUX::Entity> STEP2GUX::SharedShapeItems(const std::vector<Entity>& representations) {
  std::vector<Entity> shapes;
  for (Entity r : representations) {
    const ShapeLoaderRow* row = r ? ShapeLoaderOf(r) : nullptr;
    if (!row || (row->load != &STEP2GUX::LoadAdvancedBrepItems && row->load != &STEP2GUX::LoadManifoldSurfaceItems &&
                 row->load != &STEP2GUX::LoadPlainShapeItems))
      return {};
    for (Entity item : ItemsOf(r)) {
      // Placements carry no shape of their own, so they neither enter the key nor prevent sharing.
      if (!item || item->isa(stepkit::entity::placement)) continue;
      if (!item->isa(stepkit::entity::manifold_solid_brep) && !item->isa(stepkit::entity::shell_based_surface_model))
        return {};
      shapes.push_back(item);
    }
  }
  // Sorting by pointer and removing repeats makes the key independent of listing order: B, A, A
  // and A, B both give A, B. Pointer order holds for the loaded design, so the key has no meaning
  // beyond it.
  std::sort(shapes.begin(), shapes.end());
  shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
  return shapes;
}

// Two products whose shapes are the very same solids are one body used by both parts: loaded
// twice, the solids would be written, styled and measured twice.
bool STEP2GUX::UseSharedShape(const std::vector<Entity>& items, GxHandle part) {
  // An empty key means not shareable, so it must not match anything.
  if (items.empty() || !part) return false;
  auto found = SharedShapeParts.find(items);
  // The same solids under another length factor, 25.4 against 1.0 for example, would have another
  // size, so they are not shared. The current factor must already be that of the new part when
  // this is called.
  if (found == SharedShapeParts.end() || found->second.lengthFactor != run_.units.lengthFactor) return false;
  GxHandle rep = v3_GetOccurrenceRepresentation(GetComponentRootOccurrence(found->second.component));
  GxHandle tree = nullptr;
  // True once the new part has an occurrence tree on the other part's representation; on false the
  // shape has not been shared.
  return rep && v3_CreateComponentOccTree(part, rep, &tree) == 0 && tree;
}

// Loads the faces of the solid's outer shell into the given volume and polygon set, which the
// caller has made and which must belong together.
void STEP2GUX::LoadFacetedBrepAsPolygons(Entity solid, GxHandle volume, GxHandle polygonSet) {
  if (!solid || !polygonSet) return;
  ReadItemStyleSet(run_.layerTexts, solid, Store.Styles, -1, nullptr);
  // A solid without a surface colour takes the whole boundary style, layer included, so the layer
  // must be read after this line.
  if (Store.Styles[S2G_STYLE_SURFACE].ColorId < 0) Store.Styles[S2G_STYLE_SURFACE] = Store.Styles[S2G_STYLE_SURFACE_BOUNDARY];
  Entity outer = solid->ref(stepkit::attr::outer);
  const stepkit::Aggregate* faces = outer ? outer->agg(stepkit::attr::cfs_faces) : nullptr;
  if (!faces) return;
  // One map serves all faces of the solid and starts empty for the next, so what one face records
  // is there for its neighbours. A single selected face is loaded with null instead.
  std::map<uint64_t, int64_t> pointMap;
  const int32_t layer = Store.Styles[S2G_STYLE_SURFACE].Layer;
  for (Entity face : faces->refs()) {
    if (!face) continue;
    LoadPolyLoopFace(face, volume, polygonSet, layer, &pointMap);
    // Counts the face whatever the load gave, so progress also moves on over faces that yield
    // nothing; null entries are not counted.
    ++run_.facesDone;
    ProgressTick(run_);
  }
}
