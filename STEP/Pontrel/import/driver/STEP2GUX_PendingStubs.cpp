// Placeholders for conversions that are not built yet: healing and PMI.
// A file converts its products, assemblies and shapes without them; where the file holds
// such content (or the run asks for it) the run is told once per kind that it was not
// converted. Delete each one as its real conversion lands.
#include "NotConverted.h"
#include "STEP2GUX.h"
#include "stepkit/stepkit.h"

int32_t STEP2GUX::PostProcessHealing() { return 0; }
int32_t STEP2GUX::CreateGuxSeamBasedOnEdgeSurfGap() { return 0; }
// PMI of a product hangs on the shape aspects of its shape: semantic PMI refers to them
// (tolerances, dimensions, datums), graphic PMI associates them with draughting models.
std::vector<STEP2GUX::Entity> STEP2GUX::CollectAnnotations(Entity productDefinitionShape) {
  if (!productDefinitionShape) return {};
  const stepkit::Design& design = productDefinitionShape->design();
  for (Entity aspect : design.referrers(productDefinitionShape, "shape_aspect")) {
    bool pmi = aspect->isa("datum") || aspect->isa("datum_feature");
    for (const char* user : {"geometric_tolerance", "dimensional_size", "shape_aspect_relationship",
                             "draughting_model_item_association"})
      pmi = pmi || !design.referrers(aspect, user).empty();
    if (pmi) {
      ReportNotConverted("PMI");
      break;
    }
  }
  return {};
}
std::vector<STEP2GUX::Entity> STEP2GUX::CollectDraughtingModelAnnotations(Entity, Entity) { return {}; }
int32_t STEP2GUX::ConvertAnnotation(Entity, GxHandle) {
  ReportNotConverted("PMI");
  return 40;
}
S2GPmiConverterBase* STEP2GUX::CreatePmiConverter(Entity, S2GModelStore*) { return nullptr; }
std::set<STEP2GUX::Entity> STEP2GUX::GetItemShapeAspects(Entity) { return {}; }
