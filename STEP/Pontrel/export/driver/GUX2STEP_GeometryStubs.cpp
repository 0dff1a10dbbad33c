// Placeholders for the isolated-geometry, datum and tessellation writers, so that the export
// road runs end to end before they exist. Each one is deleted from here as its real writer
// lands in GUX2STEP_Body*.cpp or export/geometry; until then a model holding such content is
// told once per kind that it was not converted.
#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "GUX2STEP.h"
#include "NotConverted.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// True when the body has at least one element of the isolated kind the query lists.
bool HasIsolated(GxHandle body, int (*query)(GxHandle, int*, GxHandle**)) {
  if (!body) return false;
  int count = 0;
  GxHandle* elements = nullptr;
  AxFreeGuard<GxHandle> guard(&elements);
  return query(body, &count, &elements) == 0 && count > 0;
}

}  // namespace

Entity GUX2STEP::ConvertIsolatedFaces(GxHandle body, std::vector<GxHandle>&) {
  if (HasIsolated(body, ax_GetAllIsoFace)) ReportNotConverted("Isolated faces");
  return nullptr;
}
void GUX2STEP::ConvertIsolatedFacesAsShells(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
void GUX2STEP::ConvertIsolatedFacesAsSurfaces(GxHandle, std::int32_t, GxHandle*, Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedSurfacesAndAxes(GxHandle body, Entity, std::vector<GxHandle>&) {
  if (HasIsolated(body, ax_GetAllIsoTSur)) ReportNotConverted("Isolated surfaces");
  return nullptr;
}
void GUX2STEP::ConvertIsolatedTrimmedSurfaces(GxHandle, std::int32_t, GxHandle*, Entity, Entity*, std::vector<Entity>*,
                                              Entity*, std::vector<GxHandle>&) {}
Entity GUX2STEP::ConvertIsolatedWiresAndPoints(GxHandle body, std::vector<GxHandle>&) {
  if (HasIsolated(body, ax_GetAllIsoEdge) || HasIsolated(body, ax_GetAllIsoVertex))
    ReportNotConverted("Isolated curves and points");
  return nullptr;
}
Entity GUX2STEP::CreateSupplementalGeometryRepresentation(Entity, std::vector<Entity>*) { return nullptr; }
// The neutral model holds no datum coordinate systems yet: there is nothing to write.
void GUX2STEP::ConvertDatumCoordinateSystems(GxHandle, Entity) {}
