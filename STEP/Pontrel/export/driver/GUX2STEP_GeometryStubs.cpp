// Placeholders for the body, geometry and assembly writers so that the export road runs end
// to end before they exist. Each one is deleted from here as its real writer lands in
// GUX2STEP_Body*.cpp / GUX2STEP_Assembly*.cpp or export/geometry.
#include <stepkit/stepkit.h>

#include "GUX2STEP.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

Entity GUX2STEP::ConvertIsolatedFaces(GxHandle, std::vector<GxHandle>&) { return nullptr; }
void GUX2STEP::ConvertIsolatedFacesAsShells(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
void GUX2STEP::ConvertIsolatedFacesAsSurfaces(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedSurfacesAndAxes(GxHandle, Entity, std::vector<GxHandle>&) { return nullptr; }
void GUX2STEP::ConvertIsolatedTrimmedSurfaces(GxHandle, std::int32_t, GxHandle*, Entity, Entity*, std::vector<Entity>*,
                                              Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedWiresAndPoints(GxHandle, std::vector<GxHandle>&) { return nullptr; }
Entity GUX2STEP::CreateSupplementalGeometryRepresentation(Entity, std::vector<Entity>*) { return nullptr; }
void GUX2STEP::ConvertDatumCoordinateSystems(GxHandle, Entity) {}

// The first B-rep only; no polygon representation and no tessellation yet.
void GUX2STEP::GetMainBrepAndPolygonRep(GxHandle component, GxHandle* brep, GxHandle* polygonRep,
                                        bool* belongsToBrep) {
  if (brep) *brep = nullptr;
  if (polygonRep) *polygonRep = nullptr;
  if (belongsToBrep) *belongsToBrep = false;
  if (brep) STEPUtil::FindComponentRep(component, v3_CastCompRepToBrep, brep);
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
