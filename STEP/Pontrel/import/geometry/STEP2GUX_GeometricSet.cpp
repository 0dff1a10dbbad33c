// Geometric sets: loose points, curves and surfaces gathered in one item. Points are built at
// once; curves and surfaces are queued for the isolated-geometry loaders, with the set as the
// source of their style.
#include "S2GStyle.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "stepkit/stepkit.h"

void STEP2GUX::LoadGeometricSet(Entity geometricSet, GxHandle body, int32_t entityFilter) {
  if (!geometricSet || !body) return;
  ReadItemStyleSet(run_.layerTexts, geometricSet, Store.Styles, -1, nullptr);
  const stepkit::Aggregate* elements = geometricSet->agg(stepkit::attr::elements);
  if (!elements) return;
  for (const stepkit::Value& value : *elements) {
    Entity element = value.untyped().asRef();
    if (!element || ForcedFailureHook("GeomSet")) {
      ReportEntityFailure(run_, body, FAILURE_PART, geometricSet, "a Geometry select Not Found");
      continue;
    }
    if (element->isa(stepkit::entity::point)) {
      if (entityFilter != 0) continue;
      LoadPoint(body, element, true);
      ProgressTick(run_);
    } else if (element->isa(stepkit::entity::curve)) {
      if (entityFilter != 0) continue;
      IsolatedCurves.push_back(element);
      IsolatedCurveStyleItems.push_back(geometricSet);
    } else if (element->isa(stepkit::entity::surface)) {
      if (entityFilter != 0 && element->id() != static_cast<uint64_t>(entityFilter)) continue;
      IsolatedSurfaces.push_back(element);
      IsolatedSurfaceStyleItems.push_back(geometricSet);
    } else {
      ReportMessage("STEP2GUX::LoadGeometricSet", 1001, "Unknown");
    }
  }
}
