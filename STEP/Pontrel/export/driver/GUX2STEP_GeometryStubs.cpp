// Placeholders for the body, geometry and assembly writers so that the export road runs end
// to end before they exist. Each one is deleted from here as its real writer lands in
// GUX2STEP_Body*.cpp / GUX2STEP_Assembly*.cpp or export/geometry.
#include <stepkit/stepkit.h>

#include "GUX2STEP.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

void GUX2STEP::CreateGeometryWriters() {}

// Main representation only: the part's shape_representation holding the origin placement.
void GUX2STEP::ConvertBody(G2SBodyResult& result, GxHandle component, const std::string& name,
                           ov_TzProductData& data, Entity /*shape*/, bool /*external*/) {
  result = G2SBodyResult();
  ClearMaterialUsages();
  int type = 0;
  if (!component || v3_GetComponentType(component, &type) != 0 || type != 3) return;
  Entity context = GetRepresentationContext(component);
  if (!context || !design_) return;
  G2SModelStore& store = modelStore_;
  if (!store.DefaultAxis2Placement3D) {
    Entity origin = design_->create("cartesian_point");
    origin->set("name", "");
    origin->newAgg("coordinates").push(0.0).push(0.0).push(0.0);
    Entity axis = design_->create("direction");
    axis->set("name", "");
    axis->newAgg("direction_ratios").push(0.0).push(0.0).push(1.0);
    Entity ref = design_->create("direction");
    ref->set("name", "");
    ref->newAgg("direction_ratios").push(1.0).push(0.0).push(0.0);
    Entity placement = design_->create("axis2_placement_3d");
    placement->set("name", "");
    placement->set("location", origin);
    placement->set("axis", axis);
    placement->set("ref_direction", ref);
    store.DefaultAxis2Placement3D = placement;
  }
  Entity rep = design_->create("shape_representation");
  rep->set("name", name);
  rep->newAgg("items").push(store.DefaultAxis2Placement3D);
  rep->set("context_of_items", context);
  data.originPlacement = store.DefaultAxis2Placement3D;
  data.shapeRepresentation = rep;
  store.SetProductData(component, data);
  result.MainRepresentation = rep;
}

void GUX2STEP::ConvertAssembly(GxHandle, ov_TzProductData&) {}
Entity GUX2STEP::CreateAssemblyShapeRepresentation(GxHandle, const std::string&, ov_TzProductData&) { return nullptr; }

Entity GUX2STEP::ConvertVolume(GxHandle, const std::string&, Entity, Entity) { return nullptr; }
Entity GUX2STEP::ConvertClosedVolume(GxHandle, const std::string&, std::int32_t*, std::string*) { return nullptr; }
Entity GUX2STEP::ConvertVolumeWithVoids(std::int32_t, GxHandle*, const std::string&, std::int32_t*, std::string*) {
  return nullptr;
}
Entity GUX2STEP::ConvertOpenVolume(std::int32_t, GxHandle*, const std::string&, std::int32_t*, std::string*) {
  return nullptr;
}
std::vector<Entity>* GUX2STEP::ConvertShell(GxHandle, const std::string&, std::int32_t*, std::string*) {
  return nullptr;
}
Entity GUX2STEP::ConvertFaceUse(GxHandle, const std::string&, bool, std::int32_t*, std::string*) { return nullptr; }
Entity GUX2STEP::AddItemToShapeRepresentation(const std::string&, Entity, Entity, std::vector<Entity>&, Entity*,
                                              Entity*, Entity*) {
  return nullptr;
}
std::vector<Entity> GUX2STEP::RelateBodyRepresentations(Entity, Entity, Entity, Entity, const std::vector<Entity>&,
                                                        bool) {
  return {};
}
void GUX2STEP::CreateShapeRepresentationRelationship(Entity, Entity) {}
void GUX2STEP::ClearMaterialUsages() { modelStore_.MaterialShapeRepresentations.clear(); }

Entity GUX2STEP::ConvertFace(GxHandle, int, const char*, GxHandle*) { return nullptr; }
std::vector<Entity>* GUX2STEP::ConvertFaceBounds(GxHandle, bool, Entity) { return nullptr; }
Entity GUX2STEP::ConvertLoop(GxHandle, Entity) { return nullptr; }
Entity GUX2STEP::ConvertLoopEdge(GxHandle, Entity) { return nullptr; }
Entity GUX2STEP::ConvertEdge(GxHandle, GxHandle, Entity) { return nullptr; }
Entity GUX2STEP::ConvertVertex(GxHandle) { return nullptr; }
Entity GUX2STEP::ConvertSurfaceElement(GxHandle, const char*) { return nullptr; }

Entity GUX2STEP::ConvertIsolatedFaces(GxHandle, std::vector<GxHandle>&) { return nullptr; }
void GUX2STEP::ConvertIsolatedFacesAsShells(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
void GUX2STEP::ConvertIsolatedFacesAsSurfaces(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedSurfacesAndAxes(GxHandle, Entity, std::vector<GxHandle>&) { return nullptr; }
void GUX2STEP::ConvertIsolatedTrimmedSurfaces(GxHandle, std::int32_t, GxHandle*, Entity, Entity*, std::vector<Entity>*,
                                              Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedWiresAndPoints(GxHandle, std::vector<GxHandle>&) { return nullptr; }
Entity GUX2STEP::CreateSupplementalGeometryRepresentation(Entity, std::vector<Entity>*) { return nullptr; }
void GUX2STEP::ConvertDatumCoordinateSystems(GxHandle, Entity) {}

void GUX2STEP::GetMainBrepAndPolygonRep(GxHandle, GxHandle* brep, GxHandle* polygonRep, bool* belongsToBrep) {
  if (brep) *brep = nullptr;
  if (polygonRep) *polygonRep = nullptr;
  if (belongsToBrep) *belongsToBrep = false;
}
GxHandle GUX2STEP::MakePolygonFromBrep(GxHandle) { return nullptr; }
void GUX2STEP::LinkPolygonFacesToBrepFaces(GxHandle, GxHandle) {}
Entity GUX2STEP::ConvertPolygonVolume(GxHandle, const std::string&) { return nullptr; }
Entity GUX2STEP::ConvertPolygonVolumeFaces(GxHandle, Entity, const std::string&, Entity) { return nullptr; }
void GUX2STEP::LinkTessellatedToExactGeometry(GxHandle) {}
void GUX2STEP::ConvertPolygonRep(GxHandle, const char*, Entity, Entity) {}
std::vector<Entity> GUX2STEP::ConvertPolygonRepElements(GxHandle, std::vector<GxHandle>&) { return {}; }
std::vector<Entity> GUX2STEP::ConvertPolylineElements(GxHandle, std::vector<GxHandle>&) { return {}; }
std::vector<Entity> GUX2STEP::ConvertPointElements(GxHandle) { return {}; }
